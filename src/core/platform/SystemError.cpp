#include "core/platform/SystemError.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <string>

namespace calllink {

namespace {

// The message of `error` under the user's locale as the environment names it
// (LC_ALL, LC_MESSAGES, LANG), when that locale is installed and its texts are
// UTF-8; empty otherwise.
std::string userLocaleMessage(int error)
{
    const locale_t user = newlocale(LC_ALL_MASK, "", locale_t(nullptr));
    if (user == locale_t(nullptr))
        return {};
    std::string message;
    if (std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0)
        message = strerror_l(error, user);
    freelocale(user);
    return message;
}

std::string untranslatedMessage(int error)
{
    const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (c == locale_t(nullptr))
        return std::strerror(error);
    std::string message = strerror_l(error, c);
    freelocale(c);
    return message;
}

QString ownWording(int error)
{
    switch (error) {
    case EACCES:
        return QStringLiteral("アクセスが許可されていません");
    case EPERM:
        return QStringLiteral("操作が許可されていません");
    case EROFS:
        return QStringLiteral("読み取り専用のファイルシステムです");
    case ENOSPC:
        return QStringLiteral("ディスクに空き領域がありません");
    case EDQUOT:
        return QStringLiteral("ディスクの使用量が上限に達しています");
    case EFBIG:
        return QStringLiteral("ファイルが大きすぎます");
    case EISDIR:
        return QStringLiteral("ファイルではなくフォルダーです");
    case ENOTDIR:
        return QStringLiteral("パスの途中がフォルダーではありません");
    case ENOENT:
        return QStringLiteral("ファイルまたはフォルダーがありません");
    case ENAMETOOLONG:
        return QStringLiteral("ファイル名が長すぎます");
    case ELOOP:
        return QStringLiteral("シンボリックリンクの階層が多すぎます");
    case EEXIST:
        return QStringLiteral("同じ名前のファイルが既にあります");
    case EXDEV:
        return QStringLiteral("別のファイルシステムへは移動できません");
    case ETXTBSY:
    case EBUSY:
        return QStringLiteral("デバイスまたはファイルが使用中です");
    case EIO:
        return QStringLiteral("入出力エラーが発生しました");
    case ENODEV:
        return QStringLiteral("デバイスがありません");
    case ENXIO:
        return QStringLiteral("デバイスまたはアドレスがありません");
    case EMFILE:
        return QStringLiteral("開いているファイルが多すぎます");
    case ENFILE:
        return QStringLiteral("システム全体で開いているファイルが多すぎます");
    case ENOMEM:
        return QStringLiteral("メモリーが足りません");
    case EAGAIN:
        return QStringLiteral("リソースが一時的に使用できません");
    case EINTR:
        return QStringLiteral("処理が中断されました");
    case EINVAL:
        return QStringLiteral("引数が正しくありません");
    case ENOTTY:
        return QStringLiteral("端末ではないデバイスです");
    case ENOLCK:
        return QStringLiteral("ロックを使用できません");
    case ESTALE:
        return QStringLiteral("ネットワーク上のファイルが無効になりました");
    case EOVERFLOW:
        return QStringLiteral("値が大きすぎます");
    case ETIMEDOUT:
        return QStringLiteral("時間切れになりました");
    default:
        return QString();
    }
}

} // namespace

QString SystemErrorText(int error)
{
    const std::string untranslated = untranslatedMessage(error);
    // A message that differs from the untranslated one is in the user's language.
    const std::string translated = userLocaleMessage(error);
    if (!translated.empty() && translated != untranslated)
        return QString::fromStdString(translated);
    const QString own = ownWording(error);
    return own.isEmpty() ? QString::fromStdString(untranslated) : own;
}

} // namespace calllink

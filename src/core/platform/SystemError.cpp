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
    case EISDIR:
        return QStringLiteral("ファイルではなくフォルダーです");
    case ENOENT:
        return QStringLiteral("ファイルまたはフォルダーがありません");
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

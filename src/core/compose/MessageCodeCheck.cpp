#include "core/compose/MessageCodeCheck.h"

#include "core/platform/MessageBox.h"
#include "core/platform/ShiftJis.h"
#include "core/shell/AppContext.h"

#include <algorithm>

namespace calllink {

QString RemainingDigitsText(int remaining)
{
    return QStringLiteral("残り") + QString::number(remaining) + QStringLiteral("桁");
}

int CodeDigitCount(QStringView code)
{
    return int(
        std::count_if(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }));
}

bool CheckMessageCharacters(const QString &code)
{
    // Judged on the code-page bytes: a double-byte character fails at its lead
    // byte, and a character without a code-page form arrives as "?".
    const QByteArray bytes = sjis::fromUnicode(code);
    for (const char c : bytes) {
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#'))
            return false;
    }
    return true;
}

void ReportMessageCharacterError(AppContext &context, QObject *owner)
{
    context.Boxes.Beep();
    context.Boxes.Critical(owner, QStringLiteral("メッセージ文字エラー"),
                           QStringLiteral("メッセージのダイアル番号に不正な文字が含まれています。\r"
                                          "ダイアル文字には、[ 0 ]～[ 9 ],[ * ],[ # ] "
                                          "のみ使用できます。"));
}

} // namespace calllink

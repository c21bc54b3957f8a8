#include "core/transmit/DialNumberCheck.h"

#include "core/platform/MessageBox.h"
#include "core/platform/ShiftJis.h"
#include "core/shell/AppContext.h"

namespace calllink {

bool CheckDialNumber(const QString &text)
{
    if (text.isEmpty())
        return false;
    // On the code-page bytes, a double-byte character fails at its lead byte.
    const QByteArray bytes = sjis::fromUnicode(text);
    for (const char c : bytes) {
        if (!((c >= '0' && c <= '9') || c == '-' || c == '(' || c == ')'))
            return false;
    }
    return true;
}

void ReportDialNumberError(AppContext &context, QObject *owner)
{
    context.Boxes.Beep();
    context.Boxes.Critical(owner, QStringLiteral("ダイアル文字エラー"),
                           QStringLiteral("ダイアル番号に不正な文字が含まれています。\r"
                                          "ダイアル文字には、[ 0 ]～[ 9 ],[ - ],[ ( ],[ ) ] "
                                          "のみ使用できます。"));
}

} // namespace calllink

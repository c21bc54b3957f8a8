#include "compose/MessageCodeCheck.h"

#include "platform/MessageBox.h"
#include "platform/ShiftJis.h"
#include "shell/AppContext.h"

#include <QLabel>
#include <QLineEdit>
#include <limits>

namespace calllink {

QString RemainingDigitsText(int remaining)
{
    return QStringLiteral("残り") + QString::number(remaining) + QStringLiteral("桁");
}

qint16 CheckMessageText(QLineEdit *box, QLabel *panel, AppContext &context)
{
    // Judged on the code-page bytes: a double-byte character fails at its lead
    // byte, and a character without a code-page form arrives as "?".
    const QByteArray bytes = sjis::fromUnicode(box->text());
    int digits = 0;
    for (const char c : bytes) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c != '*' && c != '#') {
            context.Boxes.Beep();
            BoxRequest request;
            request.title = QStringLiteral("メッセージ文字エラー");
            request.text = QStringLiteral("メッセージのダイアル番号に不正な文字が含まれています。\r"
                                          "ダイアル文字には、[ 0 ]～[ 9 ],[ * ],[ # ] "
                                          "のみ使用できます。");
            request.icon = BoxIcon::Critical;
            context.Boxes.Show(box->window(), request);
            return 0;
        }
    }
    panel->setText(RemainingDigitsText(context.Current.MessageLengthLimit - digits));
    if (digits > context.Current.MessageLengthLimit)
        context.Boxes.Critical(box->window(), QStringLiteral("メッセージのエラー"),
                               QStringLiteral("メッセージが長すぎます。"));
    return static_cast<qint16>(qMin(digits, int(std::numeric_limits<qint16>::max())));
}

} // namespace calllink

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

void ReportMessageCharacterError(AppContext &context, QWidget *owner)
{
    context.Boxes.Beep();
    context.Boxes.Critical(owner, QStringLiteral("メッセージ文字エラー"),
                           QStringLiteral("メッセージのダイアル番号に不正な文字が含まれています。\r"
                                          "ダイアル文字には、[ 0 ]～[ 9 ],[ * ],[ # ] "
                                          "のみ使用できます。"));
}

qint16 CheckMessageText(QLineEdit *box, QLabel *panel, AppContext &context)
{
    const QString code = box->text();
    if (!CheckMessageCharacters(code)) {
        ReportMessageCharacterError(context, box->window());
        return 0;
    }
    int digits = 0;
    for (const QChar c : code) {
        if (c >= u'0' && c <= u'9')
            ++digits;
    }
    panel->setText(RemainingDigitsText(context.Current.MessageLengthLimit - digits));
    if (digits > context.Current.MessageLengthLimit)
        context.Boxes.Critical(box->window(), QStringLiteral("メッセージのエラー"),
                               QStringLiteral("メッセージが長すぎます。"));
    return static_cast<qint16>(qMin(digits, int(std::numeric_limits<qint16>::max())));
}

} // namespace calllink

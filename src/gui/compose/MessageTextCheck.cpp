#include "gui/compose/MessageTextCheck.h"

#include "core/compose/MessageCodeCheck.h"
#include "core/platform/MessageBox.h"
#include "core/shell/AppContext.h"

#include <QLabel>
#include <QLineEdit>
#include <limits>

namespace calllink {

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

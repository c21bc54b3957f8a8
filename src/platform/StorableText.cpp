/*
 * Checks text before it is saved and reports the first character that cannot be encoded. A single
 * offender is enough to refuse the text, so one box appears at most.
 */
#include "platform/StorableText.h"

#include "platform/MessageBox.h"
#include "platform/ShiftJis.h"

namespace calllink {

int CheckStorableText(MessageBoxes &boxes, QWidget *owner, const QString &title,
                      const QString &field, const QString &text)
{
    const QString refused = sjis::firstUnencodable(text);
    if (refused.isEmpty())
        return 0;
    // The code point too: the character may not show in the box's font.
    const char32_t point = refused.size() == 2
                               ? QChar::surrogateToUcs4(refused.at(0), refused.at(1))
                               : refused.at(0).unicode();
    // Pads to at least four digits: 0xE9 shows as U+00E9, while 0x1F600 keeps its five.
    const QString code = QStringLiteral("U+") +
                         QString::number(point, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    boxes.Critical(owner, title,
                   field + QStringLiteral("の「") + refused + QStringLiteral("」(") + code +
                       QStringLiteral(")はファイルに保存できない文字です。"));
    return -1;
}

} // namespace calllink

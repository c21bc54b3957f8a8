#include "core/compose/CharacterCodes.h"

namespace calllink {

QString CharacterCode(int button)
{
    const auto digit = [](int d) { return QChar(u'0' + d % 10); };
    return QString(digit(button / 10 + 1)) + digit(button % 10 + 1);
}

} // namespace calllink

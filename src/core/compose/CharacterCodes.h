#pragma once

#include <QString>

namespace calllink {

// Number of character buttons on a free-message grid and of entries in the main
// window's CodeTable.
inline constexpr int CharacterCodeCount = 100;

// The two-digit code of character button `button` (0 to 99, row by row): the row
// digit then the column digit, 1 to 9 and 10 written as "0". Button 0 gives "11",
// 9 gives "10", 10 gives "21", 90 gives "01" and 99 gives "00".
QString CharacterCode(int button);

} // namespace calllink

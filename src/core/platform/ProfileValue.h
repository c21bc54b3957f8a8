#pragma once

#include <QtGlobal>
#include <string_view>

namespace calllink {

// The leading decimal number of a text as a 16-bit integer: leading blanks skipped,
// an optional sign, digits with an optional fraction, the rest ignored; rounded to
// the nearest integer with halves to the even neighbour; 0 when there is no number;
// saturated at the ends of the 16-bit range.
qint16 LeadingNumber(std::string_view text);

} // namespace calllink

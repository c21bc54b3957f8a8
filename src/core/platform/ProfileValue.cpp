#include "core/platform/ProfileValue.h"

#include <algorithm>
#include <limits>

namespace calllink {

qint16 LeadingNumber(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    const auto isDigit = [&](std::size_t at) {
        return at < s.size() && s[at] >= '0' && s[at] <= '9';
    };

    // The magnitude is kept saturated just above the 16-bit range, so any length of
    // digits is safe.
    constexpr long limit = 1L << 16;
    long whole = 0;
    bool anyDigit = false;
    for (; isDigit(i); ++i) {
        anyDigit = true;
        whole = std::min(limit, whole * 10 + (s[i] - '0'));
    }
    // The fraction decides rounding only: above, below or exactly one half.
    int half = -1; // -1 below a half, 0 exactly a half, 1 above
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (isDigit(i)) {
            anyDigit = true;
            const int first = s[i++] - '0';
            bool restNonZero = false;
            for (; isDigit(i); ++i)
                restNonZero = restNonZero || s[i] != '0';
            if (first > 5 || (first == 5 && restNonZero))
                half = 1;
            else if (first == 5)
                half = 0;
        }
    }
    if (!anyDigit)
        return 0;
    if (half > 0 || (half == 0 && whole % 2 == 1))
        whole = std::min(limit, whole + 1);
    const long value = negative ? -whole : whole;
    if (value > std::numeric_limits<qint16>::max())
        return std::numeric_limits<qint16>::max();
    if (value < std::numeric_limits<qint16>::min())
        return std::numeric_limits<qint16>::min();
    return static_cast<qint16>(value);
}

} // namespace calllink

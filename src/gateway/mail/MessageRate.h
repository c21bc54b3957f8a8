#pragma once

#include <QtGlobal>

#include <deque>

// Mail transactions per minute for the whole LMTP listener: every
// connection counts against one bound (all mail comes from the MTA, so a
// bound per client would be a bound per MTA connection, which it opens at will).

namespace gateway {

class MessageRate
{
public:
    // Counts one transaction at nowMs (a monotonic clock): false, counting
    // nothing, when it would pass `perMinute` in the last minute.
    bool take(int perMinute, qint64 nowMs);

private:
    std::deque<qint64> m_taken;
};

// The monotonic clock MessageRate counts on, in milliseconds.
qint64 MessageClockMs();

} // namespace gateway

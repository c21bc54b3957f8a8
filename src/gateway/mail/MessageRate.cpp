/*
 * Bounds mails over a sliding minute by remembering when each accepted one was counted.
 */
#include "gateway/mail/MessageRate.h"

#include <chrono>

namespace gateway {

namespace {
constexpr qint64 Minute = qint64(60) * 1000;
}

bool MessageRate::take(int perMinute, qint64 nowMs)
{
    // Times are appended in call order, so with a clock that never goes back the oldest is in
    // front.
    while (!m_taken.empty() && m_taken.front() <= nowMs - Minute)
        m_taken.pop_front();
    if (qint64(m_taken.size()) >= perMinute)
        return false;
    m_taken.push_back(nowMs);
    return true;
}

qint64 MessageClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace gateway

#include "gateway/snpp/PageRate.h"

namespace gateway {

namespace {
constexpr qint64 Minute = qint64(60) * 1000;
}

PageRate::PageRate(int perMinute) : m_limit(perMinute)
{
}

void PageRate::setLimit(int perMinute)
{
    m_limit = perMinute;
}

bool PageRate::take(const QString &key, qint64 nowMs, int pages)
{
    // Forget what has left the window, for every client, so the table stays
    // as small as the clients of the last minute.
    for (auto it = m_sent.begin(); it != m_sent.end();) {
        QList<qint64> &times = it.value();
        while (!times.isEmpty() && times.constFirst() <= nowMs - Minute)
            times.removeFirst();
        it = times.isEmpty() ? m_sent.erase(it) : std::next(it);
    }
    QList<qint64> &times = m_sent[key];
    if (times.size() + pages > m_limit) {
        if (times.isEmpty())
            m_sent.remove(key);
        return false;
    }
    for (int i = 0; i < pages; ++i)
        times.append(nowMs);
    return true;
}

} // namespace gateway

#pragma once

#include <QByteArray>
#include <QMap>

namespace gateway {

// Requests answered with an error, by the error's word, since start (for
// /metrics).
class RejectedRequests
{
public:
    void count(const QByteArray &reason) { ++m_counts[reason]; }
    const QMap<QByteArray, qint64> &counts() const { return m_counts; }

private:
    QMap<QByteArray, qint64> m_counts;
};

} // namespace gateway

#pragma once

#include <QHash>
#include <QList>
#include <QString>

// Pages per client per minute, shared by all of a client's connections (a
// client cannot get round the bound by reconnecting). A client is its user
// name when logged in, otherwise its address.

namespace gateway {

class PageRate
{
public:
    explicit PageRate(int perMinute);

    void setLimit(int perMinute);
    // Counts pages for key at nowMs (a monotonic clock): false, counting
    // nothing, when they would pass the key's pages of the last minute.
    bool take(const QString &key, qint64 nowMs, int pages = 1);

private:
    int m_limit;
    QHash<QString, QList<qint64>> m_sent;
};

} // namespace gateway

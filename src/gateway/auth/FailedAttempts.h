#pragma once

#include <QHash>
#include <QString>

namespace gateway {

// Failed secrets by client address, counted across connections and protocols
// (SNPP logins and HTTP tokens alike). A few failures are free; past them each
// attempt waits longer before it is checked, and past many the address is
// refused until it has been quiet for a while. A success forgets the address.
class FailedAttempts
{
public:
    static constexpr int FreeFailures = 5;
    static constexpr int RefuseAfter = 30;
    static constexpr qint64 FirstDelayMs = 250;
    static constexpr qint64 MaxDelayMs = 8000;
    // Failures are forgotten this long after the last one.
    static constexpr qint64 ForgetAfterMs = qint64{10} * 60 * 1000;

    struct Verdict
    {
        bool refused = false;
        qint64 delayMs = 0; // wait this long before checking
    };

    // What an attempt from peer at nowMs must go through.
    Verdict before(const QString &peer, qint64 nowMs) const;
    void failed(const QString &peer, qint64 nowMs);
    void succeeded(const QString &peer);

private:
    struct Record
    {
        int failures = 0;
        qint64 lastMs = 0;
    };
    void prune(qint64 nowMs);

    QHash<QString, Record> m_records;
};

} // namespace gateway

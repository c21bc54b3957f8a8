#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace gateway {

// The places a listener has for connections, shared out so that a few
// addresses cannot take them all: an address holds at most perAddress at once,
// and when every place is taken a newcomer gets the place of a connection that
// has sent nothing whole for a while (idle, or too slow to finish a line or
// request), taken from the address holding the most. Connections are known by
// an opaque key (the listener's connection object).
class ClientSlots
{
public:
    // A connection silent for less than this is never cut for a newcomer.
    static constexpr qint64 MinQuietMs = 1000;

    struct Admission
    {
        bool take = false;
        const void *cut = nullptr; // to be closed to make room, when taken
    };

    void setLimits(int total, int perAddress);
    // How long a connection must have been quiet to be cut (tests shorten it).
    void setMinQuiet(qint64 ms) { m_minQuietMs = ms; }
    int total() const { return m_total; }
    int perAddress() const { return m_perAddress; }

    // Whether a connection's client waits for the gateway (a page being queued
    // or sent): it is not idle then, and never cut.
    using Busy = std::function<bool(const void *connection)>;

    // Whether a connection from peer is taken at nowMs, and whose place it gets.
    // The one to cut is forgotten here at once.
    Admission admit(const QString &peer, qint64 nowMs, const Busy &busy);
    void add(const void *connection, const QString &peer, qint64 nowMs);
    void remove(const void *connection);
    // A whole line or request came in.
    void active(const void *connection, qint64 nowMs);
    int count() const { return static_cast<int>(m_slots.size()); }
    int countOf(const QString &peer) const { return m_perPeer.value(peer); }

private:
    struct Slot
    {
        QString peer;
        qint64 lastActiveMs = 0;
    };
    const void *quietest(qint64 nowMs, const Busy &busy) const;

    qint64 m_minQuietMs = MinQuietMs;
    int m_total = 64;
    int m_perAddress = 8;
    QHash<const void *, Slot> m_slots;
    QHash<QString, int> m_perPeer;
};

} // namespace gateway

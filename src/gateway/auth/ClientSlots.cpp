/*
 * Keeps the book of open connections in two tables that must change together: one slot per
 * connection and a count per address. admit only decides, and frees the place of a connection to
 * be cut; the newcomer is counted once add is called.
 */
#include "gateway/auth/ClientSlots.h"

#include <algorithm>

namespace gateway {

void ClientSlots::setLimits(int total, int perAddress)
{
    m_total = std::max(1, total);
    // The share never exceeds the total: limits of 4 and 10 become 4 and 4.
    m_perAddress = std::clamp(perAddress, 1, m_total);
}

ClientSlots::Admission ClientSlots::admit(const QString &peer, qint64 nowMs, const Busy &busy)
{
    // Tested first, so an address at its limit cannot push out another's connection.
    if (m_perPeer.value(peer) >= m_perAddress)
        return {};
    if (m_slots.size() < m_total)
        return {true, nullptr};
    const void *cut = quietest(nowMs, busy);
    if (cut == nullptr)
        return {};
    remove(cut);
    return {true, cut};
}

void ClientSlots::add(const void *connection, const QString &peer, qint64 nowMs)
{
    m_slots.insert(connection, Slot{peer, nowMs});
    ++m_perPeer[peer];
}

void ClientSlots::remove(const void *connection)
{
    const auto it = m_slots.constFind(connection);
    if (it == m_slots.constEnd())
        return;
    if (--m_perPeer[it->peer] <= 0)
        m_perPeer.remove(it->peer);
    // Erased last, because it->peer is read above.
    m_slots.erase(it);
}

void ClientSlots::active(const void *connection, qint64 nowMs)
{
    const auto it = m_slots.find(connection);
    if (it != m_slots.end())
        it->lastActiveMs = nowMs;
}

// The quiet connection of the address holding the most places, the longest
// quiet among them.
const void *ClientSlots::quietest(qint64 nowMs, const Busy &busy) const
{
    const void *best = nullptr;
    int bestCount = 0;
    qint64 bestSince = 0;
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it) {
        const Slot &slot = it.value();
        if (nowMs - slot.lastActiveMs < m_minQuietMs || (busy && busy(it.key())))
            continue;
        const int count = m_perPeer.value(slot.peer);
        // The larger count wins; between equals, the earlier last activity.
        if (best == nullptr || count > bestCount ||
            (count == bestCount && slot.lastActiveMs < bestSince)) {
            best = it.key();
            bestCount = count;
            bestSince = slot.lastActiveMs;
        }
    }
    return best;
}

} // namespace gateway

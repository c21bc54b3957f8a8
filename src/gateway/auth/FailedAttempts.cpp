/*
 * Counts failures per address and turns the count into a verdict: nothing, a growing delay, then
 * refusal. A success drops the record, and so does enough quiet time, which before and failed both
 * check for themselves since pruning happens only when the table is full.
 */
#include "gateway/auth/FailedAttempts.h"

#include <algorithm>

namespace gateway {

namespace {

// Addresses remembered at most; past it the quiet ones are forgotten first.
constexpr qsizetype MaxRecords = 8192;

} // namespace

FailedAttempts::Verdict FailedAttempts::before(const QString &peer, qint64 nowMs) const
{
    const auto it = m_records.constFind(peer);
    if (it == m_records.constEnd() || nowMs - it->lastMs >= ForgetAfterMs)
        return {};
    if (it->failures >= RefuseAfter)
        return {true, 0};
    if (it->failures < FreeFailures)
        return {};
    // The first delayed attempt waits FirstDelayMs, three failures later eight times that. The cap
    // of 10 keeps the shift small.
    const int doublings = std::min(it->failures - FreeFailures, 10);
    return {false, std::min(MaxDelayMs, FirstDelayMs << doublings)};
}

void FailedAttempts::failed(const QString &peer, qint64 nowMs)
{
    if (m_records.size() >= MaxRecords && !m_records.contains(peer))
        prune(nowMs);
    Record &record = m_records[peer];
    if (nowMs - record.lastMs >= ForgetAfterMs)
        record.failures = 0;
    // Capped, so the count cannot overflow.
    record.failures = std::min(record.failures + 1, RefuseAfter);
    record.lastMs = nowMs;
}

void FailedAttempts::succeeded(const QString &peer)
{
    m_records.remove(peer);
}

void FailedAttempts::prune(qint64 nowMs)
{
    for (auto it = m_records.begin(); it != m_records.end();)
        it = nowMs - it->lastMs >= ForgetAfterMs ? m_records.erase(it) : std::next(it);
    // Still full: an attack from very many addresses; the oldest half goes.
    if (m_records.size() >= MaxRecords) {
        QList<qint64> times;
        for (const Record &record : std::as_const(m_records))
            times.append(record.lastMs);
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        // The median time. Entries equal to it go too, so room is made: of times 1, 2, 3, 4 the
        // cut is 3 and only 4 stays.
        const qint64 cut = times.at(times.size() / 2);
        for (auto it = m_records.begin(); it != m_records.end();)
            it = it->lastMs <= cut ? m_records.erase(it) : std::next(it);
    }
}

} // namespace gateway

#pragma once

#include "gateway/model/PageIntake.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// What the HTTP side reads of the queue and the workers: one page, a list, a
// cancel, and the figures /metrics and /healthz report. Implemented by the
// gateway over its queue.

namespace gateway {

struct PageRecord
{
    qint64 id = 0;
    PageState state = PageState::Queued;
    int destination = 0; // the served book's destination number (1-based)
    QString destinationName;
    QString text;   // the text the pager shows (empty for a code)
    QString fitted; // how the text was fitted to the pager; empty when it was not
    QString code;
    QString reason; // why it failed, was cancelled or is uncertain
    QString client;
    int attempts = 0;
    QDateTime created;
    QDateTime updated;
    QDateTime notBefore; // a queued page goes no earlier (invalid: as soon as a modem is free)
    QString waiting; // why a queued page waits: "hold" (asked for) or "retry" (after an attempt)
    QString node;    // the gateway that last took it (empty: none yet)
    QString modem;   // the modem it last went to
};

struct ModemStatus
{
    QString device;
    bool up = false;
    bool stuck = false; // its worker has not moved for longer than any step may take
};

// The send-time histogram: counts since start, that only grow.
struct SendTimes
{
    // Upper bounds of the buckets, in seconds: a page takes from a few seconds
    // (dial, push, hang up) to minutes (retried busy lines).
    static constexpr std::array<double, 9> Bounds = {5, 10, 15, 20, 30, 45, 60, 120, 300};
    std::array<qint64, Bounds.size()> atMost{}; // sends within each bound (cumulative)
    qint64 count = 0;
    qint64 sumMs = 0;

    void add(qint64 ms)
    {
        for (std::size_t i = 0; i < Bounds.size(); ++i)
            atMost[i] += double(ms) <= Bounds[i] * 1000 ? 1 : 0;
        ++count;
        sumMs += ms;
    }
};

struct QueueFigures
{
    QHash<PageState, qint64> pagesByState;
    qint64 queueLength = 0;       // queued and sending
    qint64 oldestQueuedAgeMs = 0; // 0 with an empty queue
    qint64 retries = 0;           // attempts beyond the first, since start
    SendTimes sendTimes;          // finished sends since start
    QList<ModemStatus> modems;
    bool queueOpen = false;
    qint64 leasesTakenOver = 0; // other nodes' (or an earlier run's) claims, since start
    // Uncertain pages by what made them so: "ended" (the gateway ended while
    // pushing), "lease" (a node's lease ran out while pushing), "line" (the
    // line failed after the code went out).
    QHash<QString, qint64> uncertainByCause;
};

enum class CancelResult { Cancelled, NotFound, NotQueued };

class PageQueueView
{
public:
    virtual ~PageQueueView() = default;

    virtual std::optional<PageRecord> page(qint64 id) = 0;
    // Pages in the given state (any when empty) changed at or after since
    // (any when invalid), oldest first.
    virtual QList<PageRecord> pages(std::optional<PageState> state, const QDateTime &since) = 0;
    virtual CancelResult cancel(qint64 id, const QString &client) = 0;
    virtual QueueFigures figures() = 0;
};

} // namespace gateway

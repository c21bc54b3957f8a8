#pragma once

#include "core/shell/AppContext.h"
#include "gateway/config/GatewayConfig.h"
#include "gateway/intake/BookIntake.h"
#include "gateway/model/PageQueueView.h"
#include "gateway/modem/ModemWorker.h"
#include "gateway/queue/PageQueue.h"
#include "gateway/queue/QueueLock.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <list>
#include <memory>

namespace gateway {

// The running gateway without its listeners: the queue, the intake that fills
// it and a worker per modem that empties it. Pages go to the first free modem,
// oldest first, except that a page waits while an earlier one to the same
// destination is still queued or under way; a page back from a busy line waits
// its retry time while the others go on. A modem that cannot be opened (from
// the start too: its device absent, or refused to the gateway's user) is
// marked down and tried again with a growing pause, as soon as its device is
// there and open to it again.
class Gateway : public QObject
{
    Q_OBJECT
public:
    explicit Gateway(QString catalogue, calllink::Timing times = {}, QObject *parent = nullptr);
    ~Gateway() override;

    // Opens the queue, settles pages a previous run left under way, starts the
    // workers. 0, or -1 after logging why.
    int start(const GatewayConfig &config);
    // A new configuration: the intake and every later send follow it; modems
    // added get a worker, modems removed end theirs once idle.
    void reload(const GatewayConfig &config);
    // Takes no more pages, ends the sends under way as Cancel does; stopped()
    // once every worker is idle. The queue keeps what it holds.
    void stop(int signal);

    BookIntake &intake() { return *m_intake; }
    // Looks for pages to send now (after a change of the queue from outside).
    void wake() { scheduleDispatch(); }
    PageQueue &queue() { return m_queue; }
    bool stopping() const { return m_stopping; }
    // The last read of the queue failed; it is tried again until it answers.
    bool queueFailing() const { return m_queueFailing; }
    // Claims of other nodes (or an earlier run) whose lease ran out, taken
    // over since the start.
    qint64 leasesTakenOver() const { return m_leasesTakenOver; }
    // How long a worker may not answer before it counts as stuck: longer
    // than any one wait for the modem.
    qint64 stuckAfterMs() const { return qint64{m_times.ReplyLimitMs} + StuckMarginMs; }
    static constexpr qint64 StuckMarginMs = 30000;
    static constexpr int PulseMs = 2000;

    // Modems now able to send (not down, not stuck).
    int modemsUp() const;
    // Every configured modem's device, whether it is up and whether its
    // worker is stuck.
    QList<ModemStatus> modemStatus() const;

Q_SIGNALS:
    void stopped();
    // A worker took a page (its send time is measured from here).
    void attemptStarted(qint64 pageId);
    // A worker ended a job (tests follow the flow by it).
    void attemptEnded(qint64 pageId, gateway::StoredState state);

private:
    struct Slot
    {
        ModemWorker *worker = nullptr; // deleted by its thread's end
        std::unique_ptr<QThread> thread;
        bool busy = false;
        bool down = false;
        bool retired = false;
        int backoffMs = 0;
        std::unique_ptr<QTimer> retry;
        // The worker's thread answers a ping between any two steps of a send;
        // one unanswered for long means it hangs (a blocking call that never
        // returns).
        std::shared_ptr<std::atomic<qint64>> answered = std::make_shared<std::atomic<qint64>>(0);
        qint64 pinged = 0;
        bool stuckSaid = false;
    };

    int joinQueue(bool sole);
    void addModem(const QString &device);
    void finishSlot(Slot &slot);
    void dispatch();
    void scheduleDispatch();
    void workerDone(ModemWorker *worker, const WorkerResult &done);
    void modemDown(Slot &slot);
    void checkStopped();
    void queueFailed(const QString &reason);
    void tendLeases();
    void ping();
    bool stuck(const Slot &slot, qint64 now) const;
    // Writes the send-log lines of ends a kill kept out of the log (at start).
    void writeMissingLines();
    // Removes the pages that ended more than KeepDays ago (at start, then hourly).
    void prune();

    QString m_catalogue;
    calllink::Timing m_times;
    GatewayConfig m_config;
    QueueLock m_lock; // a SQLite queue's one gateway
    PageQueue m_queue;
    std::unique_ptr<BookIntake> m_intake;
    std::list<Slot> m_slots;
    QTimer m_wake;
    QTimer m_leases; // renews this node, takes over expired claims, looks for pages
    qint64 m_leasesTakenOver = 0;
    bool m_joined = false;
    QTimer m_pulse;
    QElapsedTimer m_clock;
    QTimer m_prune;
    bool m_dispatchQueued = false;
    bool m_queueFailing = false; // the last read of the queue failed
    bool m_stopping = false;
    int m_endSignal = 0;
};

} // namespace gateway

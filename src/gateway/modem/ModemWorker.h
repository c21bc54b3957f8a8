#pragma once

#include "core/shell/AppContext.h"
#include "core/shell/ModemSettings.h"
#include "gateway/queue/PageQueue.h"
#include "gateway/queue/QueueRules.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace gateway {

// One page for a worker, with the settings in force when it was handed over.
struct WorkerJob
{
    QueuedPage page;       // claimed: its token is this attempt's
    QElapsedTimer claimed; // started before the claim was written
    calllink::ModemSettings settings;
    RetryPolicy policy;
    int portWaitSeconds = 60;
};

// What became of a job.
struct WorkerResult
{
    QueuedPage page;
    AttemptResult result;
    // The end was written; false when another node had taken the page over
    // (the queue holds that node's truth) or the database never answered.
    bool recorded = false;
};

// The worker of one modem, living in a thread of its own (a send sleeps in
// nested event loops, which must not interleave with another modem's). It runs
// the send sequence of calllink-send: the port taken through the system lock
// and its queue of senders, the same bytes, the same end. The page's states
// after "sending" are written by the worker itself, through its own connection
// to the queue, each before the step it announces and each compared with the
// claim's token. The claim's lease is renewed while the send goes on, and not
// trusted past what this node's own monotonic clock says it may still hold.
class ModemWorker : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(ModemWorker *, const WorkerResult &)>;

    // `done` is called in the worker's thread after each job.
    ModemWorker(QString device, QueueSettings queue, QString catalogue, calllink::Timing times,
                Done done);
    ~ModemWorker() override;

    const QString &device() const { return m_device; }

    // Both run in the worker's thread (invoked queued).
    void send(const WorkerJob &job);
    // Ends the send under way as Cancel does (hang-up, reset, DTR drop) and
    // dials nothing more.
    void end(int signal);
    // Ends the worker's thread: at once when idle, else once the send under
    // way has ended as Cancel ends it. The thread's end deletes the worker (its
    // owner connects QThread::finished to deleteLater), so the port and the
    // queue connection are closed in the thread that opened them.
    void retire();

private:
    struct Line;
    int prepare();
    QueueWrite record(const QueuedPage &page, const AttemptResult &result, qint64 notBefore);

    QString m_device;
    QueueSettings m_queue;
    QString m_catalogue;
    calllink::Timing m_times;
    Done m_done;
    std::unique_ptr<Line> m_line;
    int m_endSignal = 0;
    bool m_busy = false;
    bool m_retiring = false;
};

} // namespace gateway

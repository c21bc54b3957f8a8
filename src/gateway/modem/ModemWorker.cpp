#include "gateway/modem/ModemWorker.h"

#include "core/app/HeadlessPlatform.h"
#include "core/platform/ProfileStore.h"
#include "core/transmit/LinkWait.h"
#include "core/transmit/PortWait.h"
#include "core/transmit/SendLog.h"
#include "core/transmit/SendReporter.h"
#include "core/transmit/SendSequence.h"
#include "gateway/log/GatewayLog.h"
#include "gateway/log/LogText.h"

#include <QDateTime>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>

#include <utility>

namespace gateway {

namespace {

constexpr int RecordRetryMs = 1000;
// How long a stopping worker keeps trying to record the end of its send.
constexpr int RecordRetryWhenStoppingMs = 10000;

// Waits in the thread's event loop, so that the lease's timer still runs.
void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The claim as this node sees it: renewed on a timer while the send goes on,
// and trusted only while this node's monotonic clock says the lease cannot
// have run out yet (a quarter of it is kept as margin).
class ClaimLease
{
public:
    ClaimLease(PageQueue &queue, const QueuedPage &page, const QElapsedTimer &claimed)
        : m_queue(queue), m_page(page), m_since(claimed),
          m_trustMs(queue.settings().leaseMs - queue.settings().leaseMs / 4)
    {
        m_timer.setInterval(std::max(queue.settings().leaseMs / 3, 100));
        QObject::connect(&m_timer, &QTimer::timeout, [this] { renew(); });
        m_timer.start();
    }

    bool trusted() const { return !m_lost && m_since.isValid() && m_since.elapsed() < m_trustMs; }
    bool lost() const { return m_lost; }
    // A write that took a fresh lease, started at `since`.
    void renewedAt(const QElapsedTimer &since) { m_since = since; }

    // False when the claim is gone or the database did not answer.
    bool renew()
    {
        if (m_lost)
            return false;
        QElapsedTimer since;
        since.start();
        switch (m_queue.renew(m_page.id, m_page.token)) {
        case QueueWrite::Done:
            m_since = since;
            m_failing = false;
            return true;
        case QueueWrite::Lost:
            m_lost = true;
            LogPage(LogLevel::Warning, m_page, StoredState::Sending,
                    QStringLiteral("the claim on the page was taken over by another node"));
            return false;
        case QueueWrite::DatabaseError:
            if (!m_failing)
                LogPage(LogLevel::Warning, m_page, StoredState::Sending,
                        QStringLiteral("cannot renew the claim on the page: ") + m_queue.error());
            m_failing = true;
            return false;
        }
        return false;
    }

private:
    PageQueue &m_queue;
    const QueuedPage &m_page;
    QElapsedTimer m_since;
    int m_trustMs;
    QTimer m_timer;
    bool m_lost = false;
    bool m_failing = false;
};

// The send's progress goes to the log; the mark that the code is being pushed
// goes to the queue first, under the claim's token.
class WorkerReporter : public calllink::SendReporter
{
public:
    WorkerReporter(calllink::AppContext &context, PageQueue &queue, QueuedPage &page,
                   const QElapsedTimer &claimed)
        : m_context(context), m_queue(queue), m_page(page), m_lease(queue, page, claimed)
    {
    }

    // Whether the sent state was written once the modem took the code, and how,
    // and whether its send-log line is out.
    bool sentWritten() const { return m_sentWritten; }
    bool sentLogged() const { return m_sentLogged; }
    QueueWrite sentWrite() const { return m_sentWrite; }

    void Status(const QString &) override {}
    // Said in the log's own language; the modem's reply and the system's
    // reason follow in the line that ends the attempt.
    void Failure(calllink::SendFault fault, const QString &) override
    {
        LogPage(LogLevel::Warning, m_page, StoredState::Sending, faultText(fault));
    }
    bool IgnoreEvent(const QString &, const QString &text) override
    {
        LogPage(LogLevel::Notice, m_page, StoredState::Sending, text);
        return true;
    }
    void Hold(calllink::SendHold hold, int seconds) override
    {
        // The end hold begins once the modem has taken the code: the page is
        // sent, whatever happens to the rest of the call. A database that does
        // not answer now is written once the send has ended.
        if (hold == calllink::SendHold::End && !m_sentWritten) {
            m_sentWrite = m_queue.finish(m_page.id, m_page.token, StoredState::Sent, QString(), 0,
                                         true, QDateTime::currentMSecsSinceEpoch());
            m_sentWritten = m_sentWrite != QueueWrite::DatabaseError;
            // Said at once rather than after the end hold and the hang-up, so
            // that a kill meanwhile leaves the send log saying it was sent.
            if (m_sentWrite == QueueWrite::Done) {
                QueuedPage sent = m_page;
                sent.state = StoredState::Sent;
                RecordState(sent, StoredState::Sent, QString());
                m_sentLogged = true;
                // Failing, a restart writes the line once more: better twice than never.
                if (m_queue.markLogged(m_page.id) != 0)
                    LogPage(LogLevel::Warning, sent, StoredState::Sent,
                            QStringLiteral("cannot mark the send log's line in the queue: ") +
                                m_queue.error());
            }
            if (m_sentWrite == QueueWrite::Lost)
                LogPage(LogLevel::Error, m_page, StoredState::Sent,
                        QStringLiteral("sent, but another node holds the page now; the queue "
                                       "keeps that node's state"));
            else if (!m_sentWritten)
                LogPage(LogLevel::Error, m_page, StoredState::Sent,
                        QStringLiteral("cannot record it in the queue yet: ") + m_queue.error());
        }
        calllink::HoldFor(m_context, (seconds + 1) * m_context.Times.CountdownTickMs);
    }
    void Running(bool) override {}
    bool Pushing() override
    {
        if (!m_lease.trusted() && !m_lease.renew() && !m_lease.renew()) {
            holdBack(QStringLiteral("the claim on the page cannot be held, so it is not pushed"));
            return false;
        }
        // A connection the database dropped is found by the first statement
        // and opened again for the second.
        QueueWrite write = QueueWrite::DatabaseError;
        QElapsedTimer since;
        for (int attempt = 0; attempt < 2 && write == QueueWrite::DatabaseError; ++attempt) {
            since.start();
            write =
                m_queue.markPushing(m_page.id, m_page.token, QDateTime::currentMSecsSinceEpoch());
        }
        switch (write) {
        case QueueWrite::Done:
            m_lease.renewedAt(since);
            RecordState(m_page, StoredState::Pushing, QString());
            return true;
        case QueueWrite::Lost:
            holdBack(QStringLiteral("another node holds the page now, so it is not pushed"));
            return false;
        case QueueWrite::DatabaseError:
            holdBack(QStringLiteral("cannot mark the page as pushing, so it is not pushed: ") +
                     m_queue.error());
            return false;
        }
        return false;
    }

    // Why the code was not pushed though the line was ready, if so.
    const QString &heldBack() const { return m_heldBack; }

private:
    void holdBack(const QString &why)
    {
        LogPage(LogLevel::Error, m_page, StoredState::Sending, why);
        m_heldBack = why;
    }

    static QString faultText(calllink::SendFault fault)
    {
        switch (fault) {
        case calllink::SendFault::Port:
            return QStringLiteral("the modem's port cannot be used");
        case calllink::SendFault::PortInUse:
            return QStringLiteral("another program holds the modem's port");
        case calllink::SendFault::PortDenied:
            return QStringLiteral("the gateway's user may not open the modem's port");
        case calllink::SendFault::NoAnswer:
            return QStringLiteral("the modem did not answer");
        case calllink::SendFault::Refused:
            return QStringLiteral("the modem refused");
        case calllink::SendFault::None:
            break;
        }
        return QStringLiteral("the send failed");
    }

    calllink::AppContext &m_context;
    PageQueue &m_queue;
    QueuedPage &m_page;
    ClaimLease m_lease;
    QString m_heldBack;
    bool m_sentWritten = false;
    bool m_sentLogged = false;
    QueueWrite m_sentWrite = QueueWrite::DatabaseError;
};

} // namespace

// What the worker builds in its own thread: the queue connection, a context
// and the serial port.
struct ModemWorker::Line
{
    Line(const QString &catalogue, const QString &device)
        : store(QString(), catalogue),
          // What a window would show in a box: logged with the modem it is about.
          boxes([device](const QString &text) {
              Log(LogLevel::Error, QStringLiteral("modem %1: %2").arg(device, text));
          }),
          context(store, boxes, files, help), host(context, [device](int) { return device; })
    {
    }

    PageQueue queue;
    calllink::ProfileStore store;
    calllink::HeadlessBoxes boxes;
    calllink::NoFileDialogs files;
    calllink::NoHelp help;
    calllink::AppContext context;
    calllink::HeadlessHost host;
};

ModemWorker::ModemWorker(QString device, QueueSettings queue, QString catalogue,
                         calllink::Timing times, Done done)
    : m_device(std::move(device)), m_queue(std::move(queue)), m_catalogue(std::move(catalogue)),
      m_times(times), m_done(std::move(done))
{
}

ModemWorker::~ModemWorker() = default;

int ModemWorker::prepare()
{
    if (m_line)
        return 0;
    auto line = std::make_unique<Line>(m_catalogue, m_device);
    const QString name = QStringLiteral("modem-%1").arg(quintptr(this));
    if (line->queue.open(m_queue, name) != 0) {
        Log(LogLevel::Error,
            QStringLiteral("%1: cannot open the queue: %2").arg(m_device, line->queue.error()));
        return -1;
    }
    line->context.Times = m_times;
    line->context.ActiveForm = &line->host;
    if (m_endSignal != 0)
        line->context.RequestEnd(m_endSignal);
    m_line = std::move(line);
    return 0;
}

void ModemWorker::send(const WorkerJob &job)
{
    WorkerResult done;
    done.page = job.page;
    QueuedPage &page = done.page;
    if (prepare() != 0) {
        // Nothing was written: the page goes back and another modem may take it.
        done.result.state = StoredState::Queued;
        done.result.reason = QStringLiteral("the worker cannot reach the queue");
        done.result.modemDown = true;
        m_done(this, done);
        return;
    }
    m_busy = true;
    calllink::AppContext &context = m_line->context;
    context.Modem = job.settings;
    const calllink::SendRequest request = PageSendRequest(page, job.settings);
    WorkerReporter reporter(context, m_line->queue, page, job.claimed);
    calllink::SendOutcome outcome;
    const calllink::PortWait wait =
        calllink::WaitForPort(context, *m_line->host.MSComm1(), job.portWaitSeconds,
                              [&page](calllink::PortWaitNews news, const QString &text,
                                      const calllink::SerialLockHolder &, int, int) {
                                  if (news != calllink::PortWaitNews::StillWaiting)
                                      LogPage(LogLevel::Notice, page, StoredState::Sending, text);
                              });
    if (wait == calllink::PortWait::Ready) {
        outcome = calllink::TransmitMessage(context, request, reporter);
    } else {
        outcome.Cancelled = wait == calllink::PortWait::Ended;
        outcome.Signal = context.EndSignal;
        outcome.Fault = wait == calllink::PortWait::TimedOut ? calllink::SendFault::PortInUse
                                                             : calllink::SendFault::None;
    }
    QString error;
    // Escaped as in the gateway's own log: a client's text writes no line.
    if (calllink::AppendSendLog(calllink::SendLogLine(QDateTime::currentDateTime(),
                                                      EscapeControls(page.destination), request,
                                                      outcome, EscapeControls(page.shown)),
                                &error) != 0)
        Log(LogLevel::Error, QStringLiteral("cannot write the send log: ") + error);
    done.result = AfterAttempt(outcome, page.attempts, page.refusals, job.policy);
    if (!reporter.heldBack().isEmpty() && !outcome.Pushed) {
        // Nothing went out, through no fault of the page: it goes back.
        done.result = AttemptResult{};
        done.result.state = StoredState::Queued;
        done.result.reason = reporter.heldBack();
    }
    const qint64 notBefore =
        QDateTime::currentMSecsSinceEpoch() + qint64(done.result.waitSeconds) * 1000;
    const QueueWrite end =
        reporter.sentWritten() ? reporter.sentWrite() : record(page, done.result, notBefore);
    done.recorded = end == QueueWrite::Done;
    if (end == QueueWrite::Lost && !reporter.sentWritten())
        LogPage(LogLevel::Warning, page, done.result.state,
                QStringLiteral("another node holds the page now; this attempt's end is not "
                               "recorded"));
    page.state = done.result.state;
    page.notBefore = notBefore;
    if (done.result.counted)
        ++page.attempts;
    if (done.result.refused)
        ++page.refusals;
    // A sent page's line went out when the modem took the code.
    if (done.recorded && !(reporter.sentLogged() && done.result.state == StoredState::Sent)) {
        RecordState(page, done.result.state, done.result.reason);
        if (Finished(done.result.state) && m_line->queue.markLogged(page.id) != 0)
            LogPage(LogLevel::Warning, page, done.result.state,
                    QStringLiteral("cannot mark the send log's line in the queue: ") +
                        m_line->queue.error());
    }
    m_busy = false;
    m_done(this, done);
    if (m_retiring)
        thread()->quit(); // the thread's end deletes the worker, in the thread
}

QueueWrite ModemWorker::record(const QueuedPage &page, const AttemptResult &result,
                               qint64 notBefore)
{
    // The send has happened: its end is written once the database answers
    // again; a stopping worker gives up after a while and leaves the row to
    // the lease rules.
    QElapsedTimer stopping;
    bool said = false;
    for (;;) {
        const QueueWrite write = m_line->queue.finish(
            page.id, page.token, result.state, result.reason, notBefore, result.counted,
            QDateTime::currentMSecsSinceEpoch(), result.refused);
        if (write != QueueWrite::DatabaseError)
            return write;
        if (m_endSignal != 0 && !stopping.isValid())
            stopping.start();
        if (stopping.isValid() && stopping.elapsed() > RecordRetryWhenStoppingMs) {
            LogPage(LogLevel::Error, page, result.state,
                    QStringLiteral("cannot record the end in the queue: ") + m_line->queue.error());
            return write;
        }
        if (!said)
            LogPage(LogLevel::Warning, page, result.state,
                    QStringLiteral("cannot record the end in the queue yet (%1); trying again "
                                   "every %2 s")
                        .arg(m_line->queue.error())
                        .arg(RecordRetryMs / 1000));
        said = true;
        Wait(RecordRetryMs);
    }
}

void ModemWorker::retire()
{
    if (m_busy) {
        m_retiring = true;
        end(SIGTERM);
        return;
    }
    thread()->quit();
}

void ModemWorker::end(int signal)
{
    m_endSignal = signal == 0 ? SIGTERM : signal;
    if (m_line)
        m_line->context.RequestEnd(m_endSignal);
}

} // namespace gateway

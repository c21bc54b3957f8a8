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
#include <QThread>

#include <csignal>

#include <utility>

namespace gateway {

namespace {

// The send's progress goes to the log; the mark that the code is being pushed
// goes to the queue first.
class WorkerReporter : public calllink::SendReporter
{
public:
    WorkerReporter(calllink::AppContext &context, PageQueue &queue, QueuedPage &page)
        : m_context(context), m_queue(queue), m_page(page)
    {
    }

    bool sentRecorded() const { return m_sentRecorded; }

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
        // sent, whatever happens to the rest of the call.
        if (hold == calllink::SendHold::End && !m_sentRecorded) {
            m_sentRecorded = true;
            if (m_queue.finish(m_page.id, StoredState::Sent, QString(), 0, true,
                               QDateTime::currentMSecsSinceEpoch()) != 0)
                LogPage(LogLevel::Error, m_page, StoredState::Sent,
                        QStringLiteral("cannot record it in the queue: ") + m_queue.error());
        }
        calllink::HoldFor(m_context, (seconds + 1) * m_context.Times.CountdownTickMs);
    }
    void Running(bool) override {}
    bool Pushing() override
    {
        if (!m_queue.markPushing(m_page.id, QDateTime::currentMSecsSinceEpoch())) {
            LogPage(LogLevel::Error, m_page, StoredState::Sending,
                    QStringLiteral("cannot mark the page as pushing, so it is not pushed: ") +
                        m_queue.error());
            return false;
        }
        RecordState(m_page, StoredState::Pushing, QString());
        return true;
    }

private:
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
    bool m_sentRecorded = false;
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

ModemWorker::ModemWorker(QString device, QString queuePath, QString catalogue,
                         calllink::Timing times, Done done)
    : m_device(std::move(device)), m_queuePath(std::move(queuePath)),
      m_catalogue(std::move(catalogue)), m_times(times), m_done(std::move(done))
{
}

ModemWorker::~ModemWorker() = default;

int ModemWorker::prepare()
{
    if (m_line)
        return 0;
    auto line = std::make_unique<Line>(m_catalogue, m_device);
    const QString name = QStringLiteral("modem-%1").arg(quintptr(this));
    if (line->queue.open(m_queuePath, name) != 0) {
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
    WorkerReporter reporter(context, m_line->queue, page);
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
    done.result = AfterAttempt(outcome, page.attempts, job.policy);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 notBefore = now + qint64(done.result.waitSeconds) * 1000;
    // An attempt recorded as sent in the end hold was counted there.
    if (m_line->queue.finish(page.id, done.result.state, done.result.reason, notBefore,
                             done.result.counted && !reporter.sentRecorded(), now) != 0) {
        // The row keeps its last state; a restart settles it by the usual rules.
        LogPage(LogLevel::Error, page, done.result.state,
                QStringLiteral("cannot record the end in the queue: ") + m_line->queue.error());
    }
    page.state = done.result.state;
    page.notBefore = notBefore;
    if (done.result.counted)
        ++page.attempts;
    RecordState(page, done.result.state, done.result.reason);
    m_busy = false;
    m_done(this, done);
    if (m_retiring)
        thread()->quit(); // the thread's end deletes the worker, in the thread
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

#include "core/transmit/ModemLink.h"

#include "core/platform/CommEvents.h"
#include "core/platform/SerialPort.h"
#include "core/shell/AppContext.h"
#include "core/shell/ModemSettings.h"
#include "core/shell/TransmissionHost.h"
#include "core/transmit/LinkWait.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace calllink {

namespace {

const QString NoAnswerText = QStringLiteral("モデムからの応答がありません。");
const QString PortLostText = QStringLiteral("通信ポートが使用できなくなりました。 エラー:");
const QString InitFailureText = QStringLiteral("通信ポートの初期化に失敗しました。 エラー:");
const QString FailureReplyText = QStringLiteral("モデムが「%1」と応答しました。");
const QString HangUpRefusedText =
    QStringLiteral("回線の切断に失敗しました。 モデムが「%1」と応答しました。");
const QString EventBoxTitle = QStringLiteral("［ｷｬﾝｾﾙ］中断 , ［OK］無視");

// Final results of a modem that could not dial: after one it says nothing more.
constexpr const char *FailureResults[] = {"ERROR", "NO CARRIER", "NO DIALTONE", "BUSY",
                                          "NO ANSWER"};
// Longer than any of them: a line this long is no result.
constexpr qsizetype LongestResult = 11;

// What a wait has received from the modem, looked at once as it comes: an "OK"
// anywhere (also split over two reads), and a final result on a whole line of
// its own before any "OK", so the echoed command cannot pass for a result. Only
// the line being received is kept, and only up to the longest result.
class ModemReply
{
public:
    void append(QStringView text)
    {
        for (const QChar c : text) {
            if (m_ok)
                return;
            if (m_previous == u'O' && c == u'K') {
                m_ok = true;
                return;
            }
            m_previous = c;
            if (c == u'\r' || c == u'\n') {
                if (m_failure.isEmpty() && m_line.size() <= LongestResult) {
                    for (const char *result : FailureResults) {
                        if (m_line == QLatin1String(result))
                            m_failure = m_line;
                    }
                }
                m_line.clear();
            } else if (m_line.size() <= LongestResult) {
                m_line += c;
            }
        }
    }
    // Case matters: a lower-case "ok" is no answer.
    bool hasOk() const { return m_ok; }
    // The first final result before any "OK"; empty when there is none yet.
    QString failure() const { return m_failure; }

private:
    bool m_ok = false;
    QChar m_previous;
    QString m_line;
    QString m_failure;
};

enum class EventKind { StatusLine, Box };

struct EventReport
{
    int event;
    const char16_t *text;
    EventKind kind;
};

constexpr EventReport EventReports[] = {
    {comEvCTS, u"CTS ﾗｲﾝの状態が変化しました", EventKind::StatusLine},
    {comEvDSR, u"DSR ﾗｲﾝの状態が変化しました", EventKind::StatusLine},
    {comEvCD, u"CD ﾗｲﾝの状態が変化しました", EventKind::StatusLine},
    {comEvRing, u"呼び出し信号を検出しました", EventKind::StatusLine},
    {comEvEOF, u"EOF 文字を受信しました", EventKind::StatusLine},
    {comEventBreak, u"ﾌﾞﾚｰｸ信号を検出しました", EventKind::StatusLine},
    {comEventCTSTO, u"CTS 時間切れｴﾗｰを検出しました", EventKind::Box},
    {comEventDSRTO, u"DSR 時間切れｴﾗｰを検出しました", EventKind::Box},
    {comEventFrame, u"ﾌﾚｰﾐﾝｸﾞｴﾗｰが発生しました", EventKind::StatusLine},
    {comEventOverrun, u"ﾃﾞｰﾀ喪失ｴﾗｰが発生しました", EventKind::Box},
    {comEventCDTO, u"ｷｬﾘｱ検出時間切れｴﾗｰを検出しました", EventKind::Box},
    {comEventRxOver, u"ﾊﾞｯﾌｧｵｰﾊﾞﾌﾛｰｴﾗｰが発生しました", EventKind::Box},
    {comEventRxParity, u"ﾊﾟﾘﾃｨｴﾗｰが発生しました", EventKind::StatusLine},
    {comEventTxFull, u"送信ﾊﾞｯﾌｧﾌﾙｴﾗｰが発生しました", EventKind::Box},
};

} // namespace

ModemLink::ModemLink(AppContext &context, const ModemSettings &settings, SendReporter &report)
    : m_context(context), m_settings(settings), m_report(report)
{
}

SerialPort &ModemLink::Port()
{
    return *m_context.ActiveForm->MSComm1();
}

void ModemLink::ShowStatus(const QString &text)
{
    m_report.Status(text);
}

void ModemLink::ClearFault()
{
    m_fault = SendFault::None;
    m_refusal.clear();
}

void ModemLink::fail(SendFault fault, const QString &text)
{
    m_fault = fault;
    m_report.Failure(fault, text);
}

// The device went away under the port (unplugged, other end closed): said once
// per wait that meets it, with the number the port gives for the loss.
void ModemLink::reportPortLost()
{
    QString text = PortLostText + QString::number(Port().LastError());
    if (const QString detail = Port().LastErrorDetail(); !detail.isEmpty())
        text += u'\n' + detail;
    fail(SendFault::Port, text);
}

void ModemLink::startLimit(int ms)
{
    QTimer *timer = m_context.ActiveForm->Timer1();
    timer->stop();
    m_context.TimerElapsed = false;
    // A coarse timer may fire a twentieth early; a limit is never shorter.
    timer->setTimerType(Qt::PreciseTimer);
    timer->start(ms);
}

void ModemLink::stopLimit()
{
    m_context.ActiveForm->Timer1()->stop();
}

int ModemLink::OpenModemPort(const QString &failureText)
{
    SerialPort &serial = Port();
    serial.SetCommPort(m_settings.Port);
    // Settings that are no line format are refused by the opening below.
    serial.SetSettings(m_settings.LineSettings());
    const int error = serial.SetPortOpen(true);
    if (error == SerialError::None || error == SerialError::AlreadyOpen)
        return 0;
    // The fixed text and number first, then which device and why.
    QString text = failureText + QString::number(error);
    if (const QString detail = serial.LastErrorDetail(); !detail.isEmpty())
        text += u'\n' + detail;
    SendFault fault = SendFault::Port;
    if (error == SerialError::PortInUse)
        fault = SendFault::PortInUse;
    else if (error == SerialError::AccessDenied)
        fault = SendFault::PortDenied;
    fail(fault, text);
    return -1;
}

int ModemLink::WaitForModemOK()
{
    return waitForReply(false);
}

int ModemLink::WaitForHangUpOK()
{
    return waitForReply(true);
}

int ModemLink::waitForReply(bool refusalFails)
{
    SerialPort &serial = Port();
    const Timing &times = m_context.Times;
    // A send being stopped gives the modem a short while only; a new Cancel
    // ends the wait at once.
    const bool stopping = m_context.CancelFlag;
    const int cancels = m_context.CancelCount;
    const int noAnswerMs =
        stopping ? std::min(times.NoAnswerMs, times.StoppingWaitMs) : times.NoAnswerMs;
    const qint64 limitMs =
        stopping ? std::min(times.ReplyLimitMs, times.StoppingWaitMs) : times.ReplyLimitMs;
    QElapsedTimer waited;
    waited.start();
    LinkWait wait(m_context);
    // Without a limit while the send goes on, as the modem cannot answer what
    // it has not got; a lost port has nothing left to send.
    if (stopping)
        startLimit(int(limitMs));
    while (serial.OutBufferCount() > 0) {
        if (m_context.CancelCount != cancels) {
            stopLimit();
            return 1;
        }
        if (stopping && m_context.TimerElapsed) {
            fail(SendFault::NoAnswer, NoAnswerText);
            serial.SetPortOpen(false);
            return -1;
        }
        wait.next();
    }

    startLimit(int(std::clamp<qint64>(limitMs - waited.elapsed(), 0, noAnswerMs)));
    ModemReply reply;
    serial.SetInputLen(0);
    for (;;) {
        if (serial.InBufferCount() > 0) {
            reply.append(serial.Input());
            if (const QString failure = reply.failure(); refusalFails && !failure.isEmpty()) {
                stopLimit();
                m_refusal = failure;
                fail(SendFault::Refused, HangUpRefusedText.arg(failure));
                return -1;
            }
            if (reply.hasOk())
                break;
            // Any input gives the modem the full limit again, but never beyond
            // the reply limit: a modem that chatters without answering is silent.
            const qint64 left = limitMs - waited.elapsed();
            startLimit(int(std::clamp<qint64>(left, 0, noAnswerMs)));
        } else if (m_context.CancelCount != cancels) {
            stopLimit();
            return 1;
        } else if (m_context.TimerElapsed) {
            fail(SendFault::NoAnswer, NoAnswerText);
            serial.SetPortOpen(false);
            return -1;
        } else if (!serial.PortOpen()) {
            stopLimit();
            reportPortLost();
            return -1;
        } else {
            wait.next();
        }
    }
    stopLimit();
    return 0;
}

int ModemLink::modemInit(const QString &command)
{
    if (OpenModemPort(InitFailureText) != 0)
        return -1;
    SerialPort &serial = Port();
    serial.ClearInBuffer();
    serial.Output(command + CommandEnd);
    // A silent modem has been reported and its port closed; it counts as done.
    const int result = WaitForModemOK();
    if (result == -1)
        return 0;
    serial.SetPortOpen(false);
    return result;
}

int ModemLink::ModemStartInit()
{
    return modemInit(m_settings.StartInit);
}

int ModemLink::ModemEndInit()
{
    return modemInit(m_settings.EndInit);
}

DialWaitResult ModemLink::WaitForDialOK()
{
    SerialPort &serial = Port();
    LinkWait wait(m_context);
    for (;;) {
        if (m_context.CancelFlag)
            return DialWaitResult::Cancelled;
        if (serial.OutBufferCount() == 0)
            break;
        wait.next();
    }

    // Dialling even a long code with pauses takes well under the reply limit.
    // Input does not restart it: a modem that chatters without ever answering
    // must not hold the line forever.
    startLimit(m_context.Times.ReplyLimitMs);
    serial.SetInputLen(0);
    ModemReply reply;
    for (;;) {
        if (serial.InBufferCount() > 0) {
            reply.append(serial.Input());
            if (const QString failure = reply.failure(); !failure.isEmpty()) {
                stopLimit();
                fail(SendFault::Refused, FailureReplyText.arg(failure));
                m_refusal = failure;
                return DialWaitResult::Failed;
            }
            if (reply.hasOk()) {
                stopLimit();
                m_context.ClearCancelFlag();
                return DialWaitResult::Ok;
            }
        }
        if (m_context.CancelFlag) {
            stopLimit();
            return DialWaitResult::Cancelled;
        }
        if (!serial.PortOpen()) {
            stopLimit();
            reportPortLost();
            return DialWaitResult::Failed;
        }
        if (m_context.TimerElapsed) {
            fail(SendFault::NoAnswer, NoAnswerText);
            return DialWaitResult::Failed;
        }
        wait.next();
    }
}

int ModemLink::ExchangeNow(const QString &command, int ms)
{
    SerialPort &serial = Port();
    const QDeadlineTimer deadline(ms);
    if (!serial.WriteNow((command + CommandEnd).toLatin1(), ms)) {
        m_fault = serial.DeviceOpen() ? SendFault::NoAnswer : SendFault::Port;
        return -1;
    }
    ModemReply reply;
    serial.ReadNow(int(deadline.remainingTime()), [&reply](const QByteArray &received) {
        reply = ModemReply();
        reply.append(QString::fromLatin1(received));
        return reply.hasOk() || !reply.failure().isEmpty();
    });
    if (!reply.failure().isEmpty()) {
        m_fault = SendFault::Refused;
        m_refusal = reply.failure();
        return -1;
    }
    if (!reply.hasOk()) {
        m_fault = SendFault::NoAnswer;
        return -1;
    }
    return 0;
}

int ModemLink::CheckCommEvent()
{
    SerialPort &serial = Port();
    const int event = serial.CommEvent();
    for (const EventReport &report : EventReports) {
        if (report.event != event)
            continue;
        const QString text = QString::fromUtf16(report.text);
        if (report.kind == EventKind::StatusLine) {
            ShowStatus(text);
            return -1;
        }
        if (!m_report.IgnoreEvent(EventBoxTitle, text)) {
            serial.SetPortOpen(false);
            return 0;
        }
        return -1;
    }
    return -1;
}

void ConnectHostTimer(AppContext &context, QTimer *timer)
{
    QObject::connect(timer, &QTimer::timeout, timer, [&context, timer] {
        context.TimerElapsed = true;
        timer->stop();
    });
}

} // namespace calllink

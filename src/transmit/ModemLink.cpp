#include "transmit/ModemLink.h"

#include "platform/CommEvents.h"
#include "platform/MessageBox.h"
#include "platform/SerialPort.h"
#include "shell/AppContext.h"
#include "shell/FormHost.h"
#include "transmit/LinkWait.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace calllink {

namespace {

const QString NoAnswerText = QStringLiteral("モデムからの応答がありません。");
const QString PortLostText = QStringLiteral("通信ポートが使用できなくなりました。 エラー:");
const QString InitFailureText = QStringLiteral("通信ポートの初期化に失敗しました。 エラー:");
const QString FailureReplyText = QStringLiteral("モデムが「%1」と応答しました。");
const QString EventBoxTitle = QStringLiteral("［ｷｬﾝｾﾙ］中断 , ［OK］無視");

// Final results of a modem that could not dial: after one it says nothing more.
constexpr const char *FailureResults[] = {"ERROR", "NO CARRIER", "NO DIALTONE", "BUSY",
                                          "NO ANSWER"};

// What a wait has received from the modem; it only grows.
class ModemReply
{
public:
    void append(const QString &text) { m_text += text; }
    // Case matters: a lower-case "ok" is no answer.
    bool hasOk() const { return m_text.contains(QLatin1String("OK")); }
    // The first final result that is a whole line of its own and comes before
    // any "OK"; empty when there is none yet. Whole lines only, so the echoed
    // command cannot pass for a result.
    QString failure() const
    {
        const qsizetype ok = m_text.indexOf(QLatin1String("OK"));
        qsizetype start = 0;
        for (;;) {
            qsizetype end = start;
            while (end < m_text.size() && m_text[end] != u'\r' && m_text[end] != u'\n')
                ++end;
            if (end == m_text.size() || (ok >= 0 && ok < start))
                return {};
            const QStringView line = QStringView(m_text).sliced(start, end - start);
            for (const char *result : FailureResults) {
                if (line == QLatin1String(result))
                    return line.toString();
            }
            start = end + 1;
        }
    }

private:
    QString m_text;
};

SerialPort &port(AppContext &context)
{
    return *context.ActiveForm->MSComm1();
}

QWidget *owner(AppContext &context)
{
    return context.ActiveForm->HostWindow();
}

void startLimit(AppContext &context, int ms)
{
    QTimer *timer = context.ActiveForm->Timer1();
    timer->stop();
    context.TimerElapsed = false;
    timer->start(ms);
}

void stopLimit(AppContext &context)
{
    context.ActiveForm->Timer1()->stop();
}

// The device went away under the port (unplugged, other end closed): said once
// per wait that meets it, with the number the port gives for the loss.
void reportPortLost(AppContext &context)
{
    BoxRequest request;
    request.text = PortLostText + QString::number(port(context).lastError());
    context.Boxes.Show(owner(context), request);
}

int modemInit(AppContext &context, const QString &command)
{
    if (OpenModemPort(context, InitFailureText) != 0)
        return -1;
    SerialPort &serial = port(context);
    serial.clearInBuffer();
    serial.Output(command + CommandEnd);
    // A silent modem has been reported and its port closed; it counts as done.
    if (WaitForModemOK(context) == -1)
        return 0;
    serial.setPortOpen(false);
    return 0;
}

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

void ShowStatus(AppContext &context, const QString &text)
{
    context.ActiveForm->ShowStatus(text);
}

int OpenModemPort(AppContext &context, const QString &failureText)
{
    SerialPort &serial = port(context);
    serial.setCommPort(context.Modem.Port);
    // Settings that are no line format are refused by the opening below.
    serial.setSettings(context.Modem.LineSettings());
    const int error = serial.setPortOpen(true);
    if (error == SerialError::None || error == SerialError::AlreadyOpen)
        return 0;
    BoxRequest request;
    request.text = failureText + QString::number(error);
    context.Boxes.Show(owner(context), request);
    return -1;
}

int WaitForModemOK(AppContext &context)
{
    SerialPort &serial = port(context);
    LinkWait wait(context);
    // Without a limit, as the modem cannot answer what it has not got; a lost
    // port has nothing left to send.
    while (serial.OutBufferCount() > 0)
        wait.next();

    startLimit(context, context.Times.NoAnswerMs);
    QElapsedTimer waited;
    waited.start();
    ModemReply reply;
    serial.setInputLen(0);
    for (;;) {
        if (serial.InBufferCount() > 0) {
            reply.append(serial.Input());
            if (reply.hasOk())
                break;
            // Any input gives the modem the full limit again, but never beyond
            // the reply limit: a modem that chatters without answering is silent.
            const qint64 left = context.Times.ReplyLimitMs - waited.elapsed();
            startLimit(context, int(std::clamp<qint64>(left, 0, context.Times.NoAnswerMs)));
        } else if (context.TimerElapsed) {
            context.Boxes.Critical(owner(context), ApplicationTitle, NoAnswerText);
            serial.setPortOpen(false);
            return -1;
        } else if (!serial.PortOpen()) {
            stopLimit(context);
            reportPortLost(context);
            return -1;
        } else {
            wait.next();
        }
    }
    stopLimit(context);
    return 0;
}

int ModemStartInit(AppContext &context)
{
    return modemInit(context, context.Modem.StartInit);
}

int ModemEndInit(AppContext &context)
{
    return modemInit(context, context.Modem.EndInit);
}

DialWaitResult WaitForDialOK(AppContext &context)
{
    SerialPort &serial = port(context);
    LinkWait wait(context);
    for (;;) {
        if (context.CancelFlag)
            return DialWaitResult::Cancelled;
        if (serial.OutBufferCount() == 0)
            break;
        wait.next();
    }

    // Dialling even a long code with pauses takes well under the reply limit.
    // Input does not restart it: a modem that chatters without ever answering
    // must not hold the line forever.
    startLimit(context, context.Times.ReplyLimitMs);
    serial.setInputLen(0);
    ModemReply reply;
    const auto failed = [&context](const QString &text) {
        stopLimit(context);
        context.Boxes.Critical(owner(context), ApplicationTitle, text);
        return DialWaitResult::Failed;
    };
    for (;;) {
        if (serial.InBufferCount() > 0) {
            reply.append(serial.Input());
            if (const QString failure = reply.failure(); !failure.isEmpty())
                return failed(FailureReplyText.arg(failure));
            if (reply.hasOk()) {
                stopLimit(context);
                context.CancelFlag = false;
                return DialWaitResult::Ok;
            }
        }
        if (context.CancelFlag) {
            stopLimit(context);
            return DialWaitResult::Cancelled;
        }
        if (!serial.PortOpen()) {
            stopLimit(context);
            reportPortLost(context);
            return DialWaitResult::Failed;
        }
        if (context.TimerElapsed)
            return failed(NoAnswerText);
        wait.next();
    }
}

int CheckCommEvent(AppContext &context)
{
    SerialPort &serial = port(context);
    const int event = serial.CommEvent();
    for (const EventReport &report : EventReports) {
        if (report.event != event)
            continue;
        const QString text = QString::fromUtf16(report.text);
        if (report.kind == EventKind::StatusLine) {
            ShowStatus(context, text);
            return -1;
        }
        BoxRequest request;
        request.title = EventBoxTitle;
        request.text = text;
        request.icon = BoxIcon::Critical;
        request.buttons = BoxButtons::OkCancel;
        if (context.Boxes.Show(owner(context), request) == BoxAnswer::Cancel) {
            serial.setPortOpen(false);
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

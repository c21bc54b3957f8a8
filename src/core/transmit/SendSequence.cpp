#include "core/transmit/SendSequence.h"

#include "core/platform/SerialPort.h"
#include "core/shell/AppContext.h"
#include "core/transmit/LinkWait.h"
#include "core/transmit/ModemLink.h"
#include "core/transmit/SendRequest.h"

namespace calllink {

namespace {

const QString DialFailureText = QStringLiteral("ダイアルの準備に失敗しました。 エラー:");
const QString HangUpFailureText = QStringLiteral("回線の切断に失敗しました。 エラー:");

// How the sequence goes on after a step of its dialling part.
enum class Next {
    GoOn,   // the modem has dialled the string
    HangUp, // release the line and reset the modem
    Stop,   // the user stopped it at a serial event: nothing more is written
};

// Writes a dial string and waits for the modem to have dialled it.
Next dialAndWait(ModemLink &link, const QString &line)
{
    link.Port().Output(line);
    LetEventsRun();
    if (link.CheckCommEvent() == 0)
        return Next::Stop;
    return link.WaitForDialOK() == DialWaitResult::Ok ? Next::GoOn : Next::HangUp;
}

Next dialAndPush(AppContext &context, ModemLink &link, const SendRequest &request,
                 SendOutcome &outcome)
{
    // A program that is to end places no new call.
    if (context.EndRequested)
        return Next::HangUp;
    if (link.OpenModemPort(DialFailureText) != 0)
        return Next::HangUp;
    link.Port().ClearInBuffer();
    link.ShowStatus(QStringLiteral("ダイアル中 : ") + request.Dialled());
    if (const Next next = dialAndWait(link, request.DialLine()); next != Next::GoOn)
        return next;

    link.Report().Hold(SendHold::Start, request.StartWaitSeconds);
    if (context.CancelFlag)
        return Next::HangUp;

    if (!link.Report().Pushing())
        return Next::HangUp;
    link.ShowStatus(QStringLiteral("メッセージ送信中 : ") + request.Pushed());
    outcome.Pushed = true;
    if (const Next next = dialAndWait(link, request.PushLine()); next != Next::GoOn)
        return next;

    outcome.Sent = true;
    link.ShowStatus(QStringLiteral("メッセージを送信しました。"));
    link.Report().Hold(SendHold::End, request.EndWaitSeconds);
    link.Port().SetPortOpen(false);
    return Next::HangUp;
}

// Releases the line. False when a new Cancel came while the hang-up command
// went out.
bool hangUp(AppContext &context, ModemLink &link, const SendRequest &request)
{
    SerialPort &serial = link.Port();
    if (serial.PortOpen())
        serial.SetPortOpen(false);
    if (link.OpenModemPort(HangUpFailureText) != 0)
        return true;
    serial.ClearInBuffer();
    link.ShowStatus(QStringLiteral("回線を切断しています。"));
    serial.Output(request.Settings.KillCommand + CommandEnd);

    // The Cancel that led here is being acted on; only another one ends the wait.
    const int cancels = context.CancelCount;
    LinkWait wait(context);
    for (;;) {
        if (context.CancelCount != cancels)
            return false;
        if (serial.OutBufferCount() == 0)
            break;
        wait.next();
    }
    LetEventsRun();
    serial.SetPortOpen(false);
    return true;
}

// DTR low, then the device closed and its lock given back.
void release(AppContext &context, ModemLink &link)
{
    link.Port().EndSend(context.Times.DtrDropMs);
}

void finish(ModemLink &link)
{
    link.ShowStatus(QStringLiteral("宛先電話番号とメッセージを設定して下さい。"));
    link.Report().Running(false);
}

// Results that a later attempt may not meet again.
constexpr const char *RetryResults[] = {"BUSY", "NO ANSWER", "NO CARRIER", "NO DIALTONE"};

} // namespace

bool RetryableOutcome(const SendOutcome &outcome)
{
    if (outcome.Fault == SendFault::NoAnswer)
        return true;
    if (outcome.Fault != SendFault::Refused)
        return false;
    for (const char *result : RetryResults) {
        if (outcome.Refusal == QLatin1String(result))
            return true;
    }
    return false;
}

SendOutcome TransmitMessage(AppContext &context, const SendRequest &request, SendReporter &report)
{
    ModemLink link(context, request.Settings, report);
    SendOutcome outcome;
    SerialPort &serial = link.Port();
    serial.BeginSend();
    if (context.EndRequested) {
        // Asked to end before anything was written.
        outcome.Cancelled = true;
        outcome.Signal = context.EndSignal;
        release(context, link);
        return outcome;
    }
    link.ShowStatus(QStringLiteral("モデムを初期化しています。"));
    if (serial.PortOpen())
        serial.SetPortOpen(false);
    serial.SetInputLen(1);
    context.ClearCancelFlag();
    report.Running(true);

    if (link.ModemStartInit() == -1) {
        outcome.Fault = link.Fault();
        release(context, link);
        finish(link);
        outcome.Signal = context.EndSignal;
        return outcome;
    }
    // What stopped the dialling part counts, not a silent start initialisation.
    link.ClearFault();
    const Next next = dialAndPush(context, link, request, outcome);
    outcome.Cancelled = !outcome.Sent && context.CancelFlag;
    outcome.Fault = link.Fault();
    outcome.Refusal = link.Refusal();
    if (next == Next::Stop) {
        serial.SetPortOpen(false);
        release(context, link);
        outcome.Signal = context.EndSignal;
        return outcome;
    }
    if (hangUp(context, link, request))
        link.ModemEndInit();
    release(context, link);
    finish(link);
    outcome.Signal = context.EndSignal;
    return outcome;
}

} // namespace calllink

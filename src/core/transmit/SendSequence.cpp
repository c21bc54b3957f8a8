#include "core/transmit/SendSequence.h"

#include "core/platform/SerialPort.h"
#include "core/shell/AppContext.h"
#include "core/transmit/LinkWait.h"
#include "core/transmit/ModemLink.h"
#include "core/transmit/SendRequest.h"

#include <QScopeGuard>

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
    outcome.Cancelled = context.CancelFlag;
    link.Port().SetPortOpen(false);
    return Next::HangUp;
}

// What went wrong in a step of the release, for the outcome's Ending.
void noteEnding(ModemLink &link, const QString &step, SendOutcome &outcome)
{
    switch (link.Fault()) {
    case SendFault::Refused:
        outcome.Ending << step + QStringLiteral(": ") + link.Refusal();
        break;
    case SendFault::NoAnswer:
        outcome.Ending << step + QStringLiteral(": no answer");
        break;
    case SendFault::Port:
    case SendFault::PortInUse:
    case SendFault::PortDenied:
        outcome.Ending << step + QStringLiteral(": port error");
        break;
    case SendFault::None:
        break;
    }
}

// Releases the line and waits for the modem to confirm it. False when a new
// Cancel came meanwhile: the reset is then skipped. A refused or unanswered
// hang-up is reported and noted in the outcome; the reset still follows.
bool hangUp(ModemLink &link, const SendRequest &request, SendOutcome &outcome)
{
    SerialPort &serial = link.Port();
    link.ClearFault();
    if (serial.PortOpen())
        serial.SetPortOpen(false);
    if (link.OpenModemPort(HangUpFailureText) != 0) {
        noteEnding(link, QStringLiteral("hang-up"), outcome);
        return true;
    }
    serial.ClearInBuffer();
    link.ShowStatus(QStringLiteral("回線を切断しています。"));
    serial.Output(request.Settings.KillCommand + CommandEnd);
    const int result = link.WaitForHangUpOK();
    noteEnding(link, QStringLiteral("hang-up"), outcome);
    serial.SetPortOpen(false);
    return result != 1;
}

void resetModem(ModemLink &link, SendOutcome &outcome)
{
    link.ClearFault();
    link.ModemEndInit();
    noteEnding(link, QStringLiteral("reset"), outcome);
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

namespace {

// Says nothing: an abandoned send has nobody to tell.
class SilentReporter : public SendReporter
{
public:
    void Status(const QString &) override {}
    void Failure(SendFault, const QString &) override {}
    bool IgnoreEvent(const QString &, const QString &) override { return true; }
    void Hold(SendHold, int) override {}
    void Running(bool) override {}
};

} // namespace

SendOutcome AbandonSend(AppContext &context)
{
    RunningSend *running = context.Running;
    if (!running || !context.ActiveForm)
        return {};
    context.Running = nullptr;
    SendOutcome &outcome = running->Outcome;
    outcome.Cancelled = true;
    SilentReporter silent;
    ModemLink link(context, running->Request.Settings, silent);
    SerialPort &serial = link.Port();
    if (serial.DeviceOpen()) {
        const int ms = context.Times.StoppingWaitMs;
        link.ClearFault();
        link.ExchangeNow(running->Request.Settings.KillCommand, ms);
        noteEnding(link, QStringLiteral("hang-up"), outcome);
        link.ClearFault();
        link.ExchangeNow(running->Request.Settings.EndInit, ms);
        noteEnding(link, QStringLiteral("reset"), outcome);
    }
    serial.EndSendNow(context.Times.DtrDropMs);
    outcome.Signal = context.EndSignal;
    return outcome;
}

bool CodeMayHaveGoneOut(const SendOutcome &outcome)
{
    return outcome.Pushed && !outcome.Sent &&
           !(outcome.Fault == SendFault::Refused && outcome.Refusal == u"ERROR");
}

bool RetryableOutcome(const SendOutcome &outcome)
{
    // A code that may have gone out is never pushed again: the pager would
    // get the page twice.
    if (CodeMayHaveGoneOut(outcome))
        return false;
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
    RunningSend running{request, outcome};
    context.Running = &running;
    const auto notRunning = qScopeGuard([&context] { context.Running = nullptr; });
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

    const int init = link.ModemStartInit();
    if (init == -1) {
        outcome.Fault = link.Fault();
        release(context, link);
        finish(link);
        outcome.Signal = context.EndSignal;
        return outcome;
    }
    // What stopped the dialling part counts, not a silent start initialisation.
    link.ClearFault();
    // A Cancel during the start initialisation dials nothing.
    const Next next = init == 1 ? Next::HangUp : dialAndPush(context, link, request, outcome);
    if (!outcome.Sent)
        outcome.Cancelled = context.CancelFlag;
    outcome.Fault = link.Fault();
    outcome.Refusal = link.Refusal();
    if (next == Next::Stop) {
        serial.SetPortOpen(false);
        release(context, link);
        outcome.Signal = context.EndSignal;
        return outcome;
    }
    if (hangUp(link, request, outcome))
        resetModem(link, outcome);
    release(context, link);
    finish(link);
    outcome.Signal = context.EndSignal;
    return outcome;
}

} // namespace calllink

/*
 * Runs one transmission from start to end: initialise the modem, dial, hold, push the code, hold,
 * hang up and reset. The steps share the active form's serial port and CancelFlag, and the Next
 * value of the dialling part decides whether the line is released afterwards. Success, failure and
 * Cancel in that part all lead to the hang-up; only a Cancel in a serial-event box skips it.
 */
#include "transmit/SendSequence.h"

#include "platform/SerialPort.h"
#include "shell/AppContext.h"
#include "shell/FormHost.h"
#include "transmit/Countdown.h"
#include "transmit/LinkWait.h"
#include "transmit/ModemLink.h"

#include <QAbstractButton>

namespace calllink {

namespace {

const QString DialFailureText = QStringLiteral("ダイアルの準備に失敗しました。 エラー:");
const QString HangUpFailureText = QStringLiteral("回線の切断に失敗しました。 エラー:");

// How the sequence goes on after a step of its dialling part.
enum class Next {
    GoOn,   // the modem has dialled the string
    HangUp, // release the line and reset the modem
    Stop,   // the user stopped it in a serial-event box: nothing more is written
};

SerialPort &port(AppContext &context)
{
    return *context.ActiveForm->MSComm1();
}

bool charMail(const AppContext &context)
{
    return context.Current.CurrentNTTCharMail != 0;
}

QString dialString(const AppContext &context, const QString &number)
{
    const QString dialled = charMail(context) ? context.Current.CurrentNTTAccNo : number;
    // The closing ";" keeps a Hayes modem in command mode after dialling, so the push string can
    // follow on the same call.
    return context.Modem.DialCommand + dialled + QStringLiteral(";") + CommandEnd;
}

QString pushString(const AppContext &context, const QString &number, const QString &code)
{
    const QString pushed = charMail(context) ? number + code : code;
    return context.Modem.PushCommand + pushed + QStringLiteral(";") + CommandEnd;
}

// Writes a dial string and waits for the modem to have dialled it.
Next dialAndWait(AppContext &context, const QString &line)
{
    port(context).Output(line);
    LetEventsRun();
    // 0 means the user chose Cancel in the event box, which has already closed the port.
    if (CheckCommEvent(context) == 0)
        return Next::Stop;
    return WaitForDialOK(context) == DialWaitResult::Ok ? Next::GoOn : Next::HangUp;
}

Next dialAndPush(AppContext &context, const QString &number, const QString &code)
{
    if (OpenModemPort(context, DialFailureText) != 0)
        return Next::HangUp;
    // An "OK" left over from earlier would otherwise pass for the answer to the dial string.
    port(context).clearInBuffer();
    ShowStatus(context, QStringLiteral("ダイアル中 : ") + number);
    if (const Next next = dialAndWait(context, dialString(context, number)); next != Next::GoOn)
        return next;

    ShowStartWait(context);
    // A Cancel during the start hold is caught here, before any of the code is written.
    if (context.CancelFlag)
        return Next::HangUp;

    ShowStatus(context, QStringLiteral("メッセージ送信中 : ") + code);
    if (const Next next = dialAndWait(context, pushString(context, number, code));
        next != Next::GoOn)
        return next;

    ShowStatus(context, QStringLiteral("メッセージを送信しました。"));
    ShowEndWait(context);
    port(context).setPortOpen(false);
    // Success also returns HangUp: the line still has to be released, and hangUp opens the port
    // again for that.
    return Next::HangUp;
}

// Releases the line. False when a Cancel ended the sequence here, with the port
// left open.
bool hangUp(AppContext &context)
{
    SerialPort &serial = port(context);
    if (serial.PortOpen())
        serial.setPortOpen(false);
    // With no port there is nothing to release; true lets the caller go on to the end
    // initialisation.
    if (OpenModemPort(context, HangUpFailureText) != 0)
        return true;
    serial.clearInBuffer();
    ShowStatus(context, QStringLiteral("回線を切断しています。"));
    serial.Output(context.Modem.KillCommand + CommandEnd);

    LinkWait wait(context);
    for (;;) {
        // After a Cancel in the dialling part the flag is still set, so this returns on the first
        // pass, with KillCommand already handed to the port.
        if (context.CancelFlag)
            return false;
        if (serial.OutBufferCount() == 0)
            break;
        wait.next();
    }
    LetEventsRun();
    serial.setPortOpen(false);
    return true;
}

void finish(AppContext &context)
{
    ShowStatus(context, QStringLiteral("宛先電話番号とメッセージを設定して下さい。"));
    context.ActiveForm->CancelButton()->setEnabled(false);
}

} // namespace

void TransmitMessage(AppContext &context, const QString &number, const QString &code)
{
    ShowStatus(context, QStringLiteral("モデムを初期化しています。"));
    SerialPort &serial = port(context);
    if (serial.PortOpen())
        serial.setPortOpen(false);
    serial.setInputLen(1);
    // Cleared before the button is enabled, as a flag left from the previous run would end the
    // first dial wait at once.
    context.CancelFlag = false;
    context.ActiveForm->CancelButton()->setEnabled(true);

    // Only a port that cannot be opened gives -1; after a silent modem the dialling is still
    // tried.
    if (ModemStartInit(context) == -1) {
        finish(context);
        return;
    }
    if (dialAndPush(context, number, code) == Next::Stop) {
        serial.setPortOpen(false);
        return;
    }
    if (!hangUp(context))
        return;
    ModemEndInit(context);
    finish(context);
}

} // namespace calllink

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

// Where the dialling part of the sequence leaves off.
enum class Next {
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
    return context.Modem.DialCommand + dialled + QStringLiteral(";") + CommandEnd;
}

QString pushString(const AppContext &context, const QString &number, const QString &code)
{
    const QString pushed = charMail(context) ? number + code : code;
    return context.Modem.PushCommand + pushed + QStringLiteral(";") + CommandEnd;
}

// Writes a dial string and waits for the modem to have dialled it.
Next dialAndWait(AppContext &context, const QString &line, bool &dialled)
{
    port(context).Output(line);
    LetEventsRun();
    if (CheckCommEvent(context) == 0)
        return Next::Stop;
    dialled = WaitForDialOK(context) == DialWaitResult::Ok;
    return Next::HangUp;
}

Next dialAndPush(AppContext &context, const QString &number, const QString &code)
{
    if (OpenModemPort(context, DialFailureText) != 0)
        return Next::HangUp;
    port(context).clearInBuffer();
    ShowStatus(context, QStringLiteral("ダイアル中 : ") + number);

    bool dialled = false;
    if (dialAndWait(context, dialString(context, number), dialled) == Next::Stop)
        return Next::Stop;
    if (!dialled)
        return Next::HangUp;

    ShowStartWait(context);
    if (context.CancelFlag)
        return Next::HangUp;

    ShowStatus(context, QStringLiteral("メッセージ送信中 : ") + code);
    bool pushed = false;
    if (dialAndWait(context, pushString(context, number, code), pushed) == Next::Stop)
        return Next::Stop;
    if (!pushed)
        return Next::HangUp;

    ShowStatus(context, QStringLiteral("メッセージを送信しました。"));
    ShowEndWait(context);
    port(context).setPortOpen(false);
    return Next::HangUp;
}

// Releases the line. False when a Cancel ended the sequence here, with the port
// left open.
bool hangUp(AppContext &context)
{
    SerialPort &serial = port(context);
    if (serial.PortOpen())
        serial.setPortOpen(false);
    if (OpenModemPort(context, HangUpFailureText) != 0)
        return true;
    serial.clearInBuffer();
    ShowStatus(context, QStringLiteral("回線を切断しています。"));
    serial.Output(context.Modem.KillCommand + CommandEnd);

    LinkWait wait(context);
    while (serial.OutBufferCount() > 0) {
        if (context.CancelFlag)
            return false;
        wait.next();
    }
    if (context.CancelFlag)
        return false;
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
    context.CancelFlag = false;
    context.ActiveForm->CancelButton()->setEnabled(true);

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

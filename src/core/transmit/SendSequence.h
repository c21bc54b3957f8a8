#pragma once

#include "core/transmit/SendReporter.h"

#include <QString>
#include <QStringList>

namespace calllink {

class AppContext;
struct SendRequest;

// How a send ended. The code counts as sent once the modem has acknowledged
// it; a Cancel after that leaves it sent (Sent and Cancelled), one while the
// code was being written or dialled leaves open whether it went out (Pushed
// and Cancelled, not Sent).
struct SendOutcome
{
    bool Sent = false;                 // the modem acknowledged the message code
    bool Pushed = false;               // the push string (the code) was written
    bool Cancelled = false;            // a Cancel (CancelFlag) stopped it
    SendFault Fault = SendFault::None; // else what stopped it, when it was a failure
    QString Refusal;                   // the modem's result line when it refused
    int Signal = 0;                    // the signal that asked the program to end, if any
    // What went wrong while the line was released ("hang-up: ERROR", "reset:
    // no answer"), for the log; the send's outcome stands.
    QStringList Ending;
};

// The send under way: what it sends and how far it has come.
struct RunningSend
{
    const SendRequest &Request;
    SendOutcome &Outcome;
};

// Ends the send under way (AppContext::Running) at once, without the event
// loop, for a program that must end before it could return to it (its display
// has gone): the hang-up and the reset each wait at most
// Times.StoppingWaitMs for the modem's reply, DTR drops and the device
// closes. The outcome as it then stands (cancelled, with what went wrong in
// the release); nothing is reported. With no send under way, an empty outcome.
SendOutcome AbandonSend(AppContext &context);

// Whether the code was written and the modem never took it, so that the
// centre may have had it: any end after the push line but a refusal of the
// line itself (ERROR).
bool CodeMayHaveGoneOut(const SendOutcome &outcome);

// Whether another attempt may not meet the same end: a busy or silent line,
// no carrier or no dial tone, or a modem that did not answer, all before the
// code was written. Once it was written and not acknowledged, never.
bool RetryableOutcome(const SendOutcome &outcome);

// Sends one request through the ActiveForm, which must be a transmission host:
// start initialisation, the dial string (which leaves the modem in command mode
// with the line held), the start hold, the push string, the end hold, the
// hang-up (KillCommand) and the end initialisation, with progress and failures
// given to `report`. Only the request decides what is written and how long the
// holds last.
//
// A Cancel (CancelFlag) stops the sequence at its next look, in any wait; the
// line is still hung up and the modem reset, each waiting for the modem's reply
// at most Times.StoppingWaitMs. A second Cancel while the hang-up waits skips
// the reset. When the program is to end (AppContext::EndRequested)
// nothing new is dialled.
//
// The port's device is held from the first opening to the end, so no other
// sender comes in between; at the end DTR is dropped for Times.DtrDropMs before
// the device is closed, whatever ended the send.
SendOutcome TransmitMessage(AppContext &context, const SendRequest &request, SendReporter &report);

} // namespace calllink

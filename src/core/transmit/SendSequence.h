#pragma once

#include "core/transmit/SendReporter.h"

#include <QString>

namespace calllink {

class AppContext;
struct SendRequest;

// How a send ended.
struct SendOutcome
{
    bool Sent = false;                 // the modem took the message code
    bool Pushed = false;               // the push string (the code) was written
    bool Cancelled = false;            // a Cancel (CancelFlag) stopped it before
    SendFault Fault = SendFault::None; // else what stopped it, when it was a failure
    QString Refusal;                   // the modem's result line when it refused
    int Signal = 0;                    // the signal that asked the program to end, if any
};

// Whether another attempt may not meet the same end: a busy or silent line,
// no carrier or no dial tone, or a modem that did not answer.
bool RetryableOutcome(const SendOutcome &outcome);

// Sends one request through the ActiveForm, which must be a transmission host:
// start initialisation, the dial string (which leaves the modem in command mode
// with the line held), the start hold, the push string, the end hold, the
// hang-up (KillCommand) and the end initialisation, with progress and failures
// given to `report`. Only the request decides what is written and how long the
// holds last.
//
// A Cancel (CancelFlag) stops the sequence at its next look; the line is still
// hung up and the modem reset. A second Cancel while the hang-up command goes
// out skips the reset. When the program is to end (AppContext::EndRequested)
// nothing new is dialled.
//
// The port's device is held from the first opening to the end, so no other
// sender comes in between; at the end DTR is dropped for Times.DtrDropMs before
// the device is closed, whatever ended the send.
SendOutcome TransmitMessage(AppContext &context, const SendRequest &request, SendReporter &report);

} // namespace calllink

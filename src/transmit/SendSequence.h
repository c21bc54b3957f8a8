#pragma once

#include "transmit/SendReporter.h"

#include <QString>

namespace calllink {

class AppContext;
struct SendRequest;

// How a send ended.
struct SendOutcome
{
    bool Sent = false;                 // the modem took the message code
    bool Cancelled = false;            // a Cancel (CancelFlag) stopped it before
    SendFault Fault = SendFault::None; // else what stopped it, when it was a failure
    QString Refusal;                   // the modem's result line when it refused
};

// Sends one request through the ActiveForm, which must be a transmission host:
// start initialisation, the dial string (which leaves the modem in command mode
// with the line held), the start hold, the push string, the end hold, the
// hang-up (KillCommand) and the end initialisation, with progress and failures
// given to `report`. Only the request decides what is written and how long the
// holds last.
//
// A Cancel (CancelFlag) stops the sequence at its next look and still hangs up
// unless nothing was dialled. After a cancel the port is left open; the next
// transmission closes it first.
SendOutcome TransmitMessage(AppContext &context, const SendRequest &request, SendReporter &report);

} // namespace calllink

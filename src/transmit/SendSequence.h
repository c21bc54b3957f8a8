#pragma once

#include <QString>

namespace calllink {

class AppContext;

// Sends one message code to one pager through the ActiveForm, which must be a
// transmission host: start initialisation, the dial string (DialCommand + number
// + ";", which leaves the modem in command mode with the line held), the start
// countdown, the push string (PushCommand + code + ";"), the end countdown, the
// hang-up (KillCommand) and the end initialisation, with progress on the host's
// status line. For a character-mail destination the dial string carries the
// access number and the push string the number followed by the code.
//
// `number` already carries the extension-line prefix, `code` the end code.
// Every outcome is shown to the user; a Cancel (CancelFlag) stops the sequence
// at its next look and still hangs up unless nothing was dialled. After a
// cancel the port is left open; the next transmission closes it first.
void TransmitMessage(AppContext &context, const QString &number, const QString &code);

} // namespace calllink

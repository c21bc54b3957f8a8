#pragma once

#include <QString>

class QTimer;

namespace calllink {

class AppContext;

// The modem link: how a transmission talks to a Hayes modem through the serial
// port of the ActiveForm, which must be a transmission host (MSComm1, Timer1,
// status line, CancelButton). Command lines end in a single carriage return;
// the reply that ends a wait is an upper-case "OK" anywhere in what the wait has
// received, and the dial waits also end on a final result that says the modem
// could not dial. No wait for a reply outlasts the reply limit, whatever the
// modem sends. Routines that can fail report the failure in a box themselves.
//
// The waits sleep in the event loop (LinkWait) and wake on serial input, drained
// output, Timer1, a Cancel or the loss of the port, so the windows stay usable
// and a waiting transmission costs no processor time.

// Ends every command line.
inline const QString CommandEnd = QStringLiteral("\r");

// Writes `text` into the status line of the ActiveForm.
void ShowStatus(AppContext &context, const QString &text);

// Sets the port number and line settings and opens the port. On failure shows an
// OK box with `failureText` followed by the error number and returns -1. A port
// that is already open counts as opened.
int OpenModemPort(AppContext &context, const QString &failureText);

// Waits until everything written has gone, then for "OK" with the no-answer limit
// (Times.NoAnswerMs, restarted by any input up to Times.ReplyLimitMs in all). 0 on
// "OK"; -1 after the no-answer box or the port-loss box, with the port closed.
// Cancel is not looked at.
int WaitForModemOK(AppContext &context);

// Open, write StartInit (EndInit), wait for "OK", close. -1 only when the port
// cannot be opened; a silent modem is reported by its box and gives 0.
int ModemStartInit(AppContext &context);
int ModemEndInit(AppContext &context);

enum class DialWaitResult {
    Ok,        // "OK" came; CancelFlag is clear
    Cancelled, // CancelFlag was set
    Failed,    // the modem could not dial, did not answer, or the port went away; reported
};

// After a dial string: waits until the output has gone and then for "OK", a
// final result that says the modem could not dial ("ERROR", "NO CARRIER",
// "NO DIALTONE", "BUSY", "NO ANSWER" on a line of its own, shown in a critical
// box), a Cancel, or the end of the reply limit (Times.ReplyLimitMs, not
// restarted by input; the no-answer box). Whichever of "OK" and such a line
// comes first in the reply counts; either wins over a Cancel seen in the same
// pass.
DialWaitResult WaitForDialOK(AppContext &context);

// Reports the port's last event: on the status line (-1), or in a box whose
// Cancel closes the port (0) and whose OK ignores it (-1). Events that mean
// nothing to the user give -1 silently.
int CheckCommEvent(AppContext &context);

// Timer1 of a transmission host: each host connects its timer here. The timer
// fires at most once per start: it notes the no-answer limit and stops.
void ConnectHostTimer(AppContext &context, QTimer *timer);

} // namespace calllink

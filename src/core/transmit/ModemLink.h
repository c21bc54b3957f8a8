#pragma once

#include "core/transmit/SendReporter.h"

#include <QString>

class QTimer;

namespace calllink {

class AppContext;
class SerialPort;
struct ModemSettings;

// Ends every command line.
inline const QString CommandEnd = QStringLiteral("\r");

enum class DialWaitResult {
    Ok,        // "OK" came; CancelFlag is clear
    Cancelled, // CancelFlag was set
    Failed,    // the modem could not dial, did not answer, or the port went away; reported
};

// The modem link: how a send talks to a Hayes modem through the serial port and
// Timer1 of the ActiveForm, which must be a transmission host, with the settings
// the send took when it started. Command lines end in a single carriage return;
// the reply that ends a wait is an upper-case "OK" anywhere in what the wait has
// received, and the dial waits also end on a final result that says the modem
// could not dial. No wait for a reply outlasts the reply limit, whatever the
// modem sends, and each wait looks only at what is new, so a chattering line
// costs no more per character than a quiet one. Failures are reported to the
// reporter, which also remembers the last one (Fault()).
//
// The waits sleep in the event loop (LinkWait) and wake on serial input, drained
// output, Timer1, a Cancel or the loss of the port, so the windows stay usable
// and a waiting send costs no processor time.
class ModemLink
{
public:
    ModemLink(AppContext &context, const ModemSettings &settings, SendReporter &report);

    SerialPort &Port();
    SendReporter &Report() { return m_report; }

    // A step of the send on the reporter's status line.
    void ShowStatus(const QString &text);

    // Sets the port number and line settings and opens the port. On failure
    // reports `failureText` followed by the error number and returns -1. A port
    // that is already open counts as opened.
    int OpenModemPort(const QString &failureText);

    // Waits until everything written has gone, then for "OK" with the no-answer
    // limit (Times.NoAnswerMs, restarted by any input up to Times.ReplyLimitMs in
    // all). 0 on "OK"; 1 when a new Cancel came meanwhile (the port stays open);
    // -1 after reporting no answer or the port's loss, with the port closed.
    // When CancelFlag is already set as the wait begins (the send is being
    // stopped), the whole wait, draining included, lasts at most
    // Times.StoppingWaitMs.
    int WaitForModemOK();
    // The same for the reply to the hang-up command, which also ends on a
    // final result that says the modem refused it ("ERROR"...): reported, kept
    // as Refusal(), -1.
    int WaitForHangUpOK();

    // Open, write StartInit (EndInit), wait for "OK", close. -1 only when the
    // port cannot be opened; a silent modem is reported and gives 0; 1 when a
    // new Cancel ended the wait.
    int ModemStartInit();
    int ModemEndInit();

    // After a dial string: waits until the output has gone and then for "OK", a
    // final result that says the modem could not dial ("ERROR", "NO CARRIER",
    // "NO DIALTONE", "BUSY", "NO ANSWER" on a line of its own), a Cancel, or the
    // end of the reply limit (Times.ReplyLimitMs, not restarted by input).
    // Whichever of "OK" and such a line comes first in the reply counts; either
    // wins over a Cancel seen in the same pass.
    DialWaitResult WaitForDialOK();

    // Reports the port's last event: on the status line (-1), or as an event the
    // reporter may ignore (-1) or take as the end, which closes the port (0).
    // Events that mean nothing to the user give -1 silently.
    int CheckCommEvent();

    // Without the event loop and without reporting (the program is ending
    // where nothing can be shown): writes `command` and waits at most `ms` for
    // "OK" or a final result. 0 on "OK"; -1 otherwise, with Fault() and
    // Refusal() set.
    int ExchangeNow(const QString &command, int ms);

    // The last failure reported, and for a refusal the modem's result line.
    SendFault Fault() const { return m_fault; }
    QString Refusal() const { return m_refusal; }
    void ClearFault();

private:
    void fail(SendFault fault, const QString &text);
    void reportPortLost();
    int waitForReply(bool refusalFails);
    void startLimit(int ms);
    void stopLimit();
    int modemInit(const QString &command);

    AppContext &m_context;
    const ModemSettings &m_settings;
    SendReporter &m_report;
    SendFault m_fault = SendFault::None;
    QString m_refusal;
};

// Timer1 of a transmission host: each host connects its timer here. The timer
// fires at most once per start: it notes the no-answer limit and stops.
void ConnectHostTimer(AppContext &context, QTimer *timer);

} // namespace calllink

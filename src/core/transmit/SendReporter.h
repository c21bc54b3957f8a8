#pragma once

#include <QString>

namespace calllink {

// The waits that hold a send while the pager centre works.
enum class SendHold {
    Start, // after the dial string, while the centre answers
    End,   // after the message code, while the centre completes the call
};

// What went wrong in a send, as far as the one who started it needs to know.
enum class SendFault {
    None,
    Port,      // the port could not be opened, or it went away
    PortInUse, // another program holds the port
    NoAnswer,  // the modem did not answer in time
    Refused,   // the modem answered that it could not dial
};

// Where the send sequence and the modem link report. The windows show it on the
// status line, in the countdown dialogs and in boxes; the command-line sender
// writes it as text. Nothing here may change what is sent.
class SendReporter
{
public:
    virtual ~SendReporter() = default;

    // A step of the send, as the status line shows it.
    virtual void Status(const QString &text) = 0;
    // A failure the user must be told of; the send goes on as the sequence says.
    virtual void Failure(SendFault fault, const QString &text) = 0;
    // A serial event that may be ignored: true goes on, false ends the send.
    virtual bool IgnoreEvent(const QString &title, const QString &text) = 0;
    // Holds the send for `seconds`, or less when the user goes on or cancels
    // (CancelFlag); the sequence reads CancelFlag afterwards.
    virtual void Hold(SendHold hold, int seconds) = 0;
    // The send has started (true) or ended (false): the window's Cancel button.
    virtual void Running(bool running) = 0;
    // The code is about to be pushed. A sender that records what it does (the
    // gateway's queue) writes its mark here; false means the mark could not be
    // written, and the send hangs up without pushing.
    virtual bool Pushing() { return true; }
};

} // namespace calllink

#pragma once

#include "core/transmit/SendReporter.h"
#include "core/transmit/SendRequest.h"

#include <QString>

class QObject;

namespace calllink {

class AppContext;

// A line "calllink: <text>" on standard error, for what happens while the
// program ends and no box may open.
void SayOnStandardError(const QString &text);

// How a window shows a send: the ActiveForm's status line and Cancel button,
// the two countdown dialogs and boxes over the ActiveForm. Once the program is
// to end (AppContext::EndRequested) no box opens: failures go to the status
// line and standard error, and the send log has them.
class WindowReporter : public SendReporter
{
public:
    explicit WindowReporter(AppContext &context) : m_context(context) {}

    void Status(const QString &text) override;
    void Failure(SendFault fault, const QString &text) override;
    bool IgnoreEvent(const QString &title, const QString &text) override;
    void Hold(SendHold hold, int seconds) override;
    void Running(bool running) override;

private:
    QObject *owner() const;

    AppContext &m_context;
};

// The box of a refused request (the call-number or code box of the checks, the
// box that says a number is missing, or the one that says a stored text could
// not be read whole).
void ReportRequestFault(AppContext &context, QObject *owner, const SendRequest &request,
                        RequestFault fault);

// What the dial button and the auto-send run do: take the request from the
// current values and settings now (with `fits`, how whole the stored texts
// among them were read), check it, run the send sequence on the
// ActiveForm and note the attempt in the send log under `destination` (a
// destination's name or the auto-send file), with `shown`, what the pager
// shows for the code. -1 when the check refused to send (reported in its box,
// nothing written). A log that cannot be written is reported in a box once per
// run and stops nothing.
int SendMessage(AppContext &context, const QString &number, const QString &messageCode,
                const QString &destination = QString(), const ReadFits &fits = {},
                const QString &shown = QString());

} // namespace calllink

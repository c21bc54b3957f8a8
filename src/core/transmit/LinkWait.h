#pragma once

#include <QEventLoop>

namespace calllink {

class AppContext;

// Where the modem link's waits spend their time: asleep in the event loop, with
// the windows running, until something they look at may have changed. That is
// input, drained output or the loss of the ActiveForm's port, its Timer1, or a
// Cancel (AppContext::RaiseCancelFlag). A wait checks its conditions, calls
// next(), and checks again; nothing is polled.
class LinkWait
{
public:
    explicit LinkWait(AppContext &context);
    LinkWait(const LinkWait &) = delete;
    LinkWait &operator=(const LinkWait &) = delete;

    // Returns after the next wake-up, having run whatever events came with it.
    void next();

private:
    QEventLoop m_loop;
};

// Lets the events that are pending now run once, without waiting for more.
void LetEventsRun();

// Sleeps in the event loop for `ms`, never less: a timer that fires early is
// armed again for what is left. A Cancel (CancelFlag, also one set before) ends
// the sleep at once.
void HoldFor(AppContext &context, int ms);

} // namespace calllink

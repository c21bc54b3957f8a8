#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

namespace calllink {

// The display going away under the program (the X server gone, as a logout
// can look): Qt says "The X11 connection broke" and ends the process with
// status 1 at once, from inside the event loop. WatchDisplayLoss() calls
// `ending` once when Qt says so, just before that exit, so the program can
// still release what it holds without the event loop. Qt's own message is
// printed as before.
void WatchDisplayLoss(std::function<void()> ending);

// A top-level window destroyed by another client (a window manager, or
// `xdotool windowclose`) is sent a close, as if the user had closed it: the
// program otherwise goes on without a window.
class DestroyedWindowFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
};

} // namespace calllink

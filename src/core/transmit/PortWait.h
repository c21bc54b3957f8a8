#pragma once

#include "core/platform/SerialLock.h"

#include <QString>

#include <functional>

namespace calllink {

class AppContext;
class SerialPort;

enum class PortWait {
    Ready,    // the port is held for the send, or failed otherwise (the send reports it)
    TimedOut, // another program still holds it at the end of the wait
    Ended,    // the program was asked to end (or the wait cancelled) while it waited
};

// What a wait for the port tells as it goes.
enum class PortWaitNews {
    Waiting,      // the first time it finds the port held (the text says so)
    StillWaiting, // each later look (no text)
    GaveUp,       // the wait ran out (the text says so)
};

// Told what happens: the news, a line for a person (empty for StillWaiting),
// who holds the device's lock (pid 0: nobody alive), how many senders are in
// line before this one, and the seconds left of the wait.
using PortWaitSay = std::function<void(PortWaitNews news, const QString &text,
                                       const SerialLockHolder &holder, int ahead, int secondsLeft)>;

// Before a send: takes the settings' port for the send (SerialPort::BeginSend),
// waiting up to `seconds` while another program holds its lock or other senders
// of this program are in line before it. Every run queues in the order it came
// (SerialQueueTicket) and waiters look again every 100 to 250 ms: only the
// first in line tries the port, so none starves while later runs come and go.
// A Cancel (AppContext::RaiseCancelFlag) or an end request ends the wait.
PortWait WaitForPort(AppContext &context, SerialPort &port, int seconds, const PortWaitSay &say);

} // namespace calllink

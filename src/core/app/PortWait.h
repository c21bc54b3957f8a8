#pragma once

#include <QString>

#include <functional>

namespace calllink {

class AppContext;
class SerialPort;

enum class PortWait {
    Ready,    // the port is held for the send, or failed otherwise (the send reports it)
    TimedOut, // another program still holds it at the end of the wait
    Ended,    // the program was asked to end while it waited
};

// Before a send of calllink-send: takes the settings' port for the send
// (SerialPort::BeginSend), waiting up to `seconds` while another program holds
// its lock. The first time it finds the port held it tells `say` which device
// it waits for and who holds it. Every run queues in the order it came
// (SerialQueueTicket) and waiters look again every 100 to 250 ms: only the
// first in line tries the port, so none starves while later runs come and go.
PortWait WaitForPort(AppContext &context, SerialPort &port, int seconds,
                     const std::function<void(const QString &)> &say);

} // namespace calllink

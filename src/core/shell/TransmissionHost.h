#pragma once

#include <QString>

class QObject;
class QTimer;

namespace calllink {

class SerialPort;

// What the window that is ActiveForm offers a send: its serial port, its timer
// and its status line. The window itself is an opaque owner here, handed on to
// the boxes and dialogs a send raises. Members a host lacks return null.
class TransmissionHost
{
public:
    virtual ~TransmissionHost() = default;

    virtual QObject *HostWindow() = 0;

    virtual SerialPort *MSComm1() { return nullptr; }
    virtual QTimer *Timer1() { return nullptr; }
    // Writes the status line's "Message" panel.
    virtual void ShowStatus(const QString &) {}
};

} // namespace calllink

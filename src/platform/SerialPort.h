#pragma once

#include "platform/CommEvents.h"
#include "platform/LineEvents.h"
#include "platform/SerialErrors.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <functional>

namespace calllink {

// The serial port of a transmission host, with the members the modem link uses
// (named as the program's serial control named them) over QSerialPort.
//
// Port numbers 1..4 (COM1..COM4) become device paths through the resolver,
// asked anew at every opening. Settings are "speed,parity,data bits,stop bits"
// as in "1200,n,8,1". Handshaking, DTR and RTS are left as QSerialPort sets them.
//
// The modem link waits by running a QEventLoop until one of the signals below
// (or its own timer or a click) wakes it, then reads InBufferCount,
// OutBufferCount or CommEvent again; nothing here needs polling by the caller.
// Check OutBufferCount() before waiting for OutputDrained(): nothing is emitted
// for output that has already gone.
class SerialPort : public QObject
{
    Q_OBJECT

public:
    // Maps a port number (1..4) to a device path; empty means no device.
    using DeviceResolver = std::function<QString(int port)>;

    explicit SerialPort(DeviceResolver resolver, QObject *parent = nullptr);
    ~SerialPort() override;

    // /dev/ttyS0 for COM1 .. /dev/ttyS3 for COM4.
    static QString DefaultDevicePath(int port);
    // A resolver that answers with CALLLINK_COM<n> when that variable is set and
    // not empty, and asks `base` otherwise. The variable is read at each call.
    static DeviceResolver WithEnvironmentOverride(DeviceResolver base);

    void SetCommPort(int port);
    int CommPort() const { return m_port; }

    // Parses and keeps the line settings; applied at once when the port is open.
    // Returns -1 when the text is not understood (the next opening then fails
    // with SerialError::UnsupportedSettings until good settings are given) or
    // when the open device refuses them.
    int SetSettings(const QString &settings);

    // Opens (true) or closes (false) the port. Returns 0 or a SerialError number;
    // AlreadyOpen when opening an open port, which stays open. Input that was
    // waiting on the device before the opening is discarded.
    int SetPortOpen(bool open);
    bool PortOpen() const;

    // Characters received and not yet taken by Input().
    int InBufferCount() const { return int(m_input.size()); }
    // Discards waiting input, here and in the device (InBufferCount = 0).
    void ClearInBuffer();
    // Characters written and not yet sent, counting those the driver still holds.
    int OutBufferCount() const;

    // How many characters Input() takes; 0 means all that are waiting.
    void SetInputLen(int length) { m_inputLen = length < 0 ? 0 : length; }
    // Takes waiting characters (bytes as Latin-1).
    QString Input();
    // Queues text for sending as Latin-1. Ignored while the port is closed.
    void Output(const QString &text);

    // The most recent line event or error (CommEventCode); it stays until the
    // next one. 0 until the first event.
    int CommEvent() const { return m_event; }

    // Test seam: makes `event` the port's most recent event.
    void InjectEvent(int event);

    // The SerialError number of the last failed opening or of the loss of the
    // device; None after a successful opening.
    int LastError() const { return m_lastError; }

Q_SIGNALS:
    // New characters are waiting.
    void InputArrived();
    // Everything written has left the port (OutBufferCount() is 0 again).
    void OutputDrained();
    // A line event or error became CommEvent().
    void EventOccurred(int event);
    // The device went away while open (modem unplugged, other end of a
    // pseudo-terminal closed). The port has been closed, LastError() is IoError;
    // emitted once per loss. Input received before the loss stays readable.
    void PortLost();

private:
    struct LineFormat
    {
        int speed = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };

    int fail(int error);
    int classifyOpenFailure(const QString &path, QSerialPort::SerialPortError error) const;
    bool applyFormat();
    void closeDevice();
    void readArrived();
    void checkDrained();
    void pollLines();
    void deviceError(QSerialPort::SerialPortError error);
    void loseDevice();
    void setEvent(int event);
    int kernelOutQueue() const;

    DeviceResolver m_resolver;
    QSerialPort m_serial;
    QTimer m_lineTimer;
    QTimer m_drainTimer;
    LineSample m_lines;

    int m_port = 1;
    LineFormat m_format;
    bool m_settingsValid = true;
    QByteArray m_input;
    int m_inputLen = 0;
    int m_event = comEvNone;
    int m_lastError = SerialError::None;
    bool m_busy = false; // inside our own open or close: errors then are reported by them
    bool m_lost = false;
};

} // namespace calllink

#pragma once

#include "core/platform/CommEvents.h"
#include "core/platform/LineEvents.h"
#include "core/platform/SerialErrors.h"
#include "core/platform/SerialHold.h"
#include "core/platform/SerialLock.h"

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
// asked anew at every opening; a symbolic link is followed, so every name of
// one device takes the same lock. Settings are "speed,parity,data bits,stop
// bits" as in "1200,n,8,1". Handshaking, DTR and RTS are left as QSerialPort
// sets them, until the end of a send lowers DTR.
//
// A device that another process holds is not opened, nor is anything written
// to it: by a lock file (SerialLock.h) under any of its names, an flock on the
// device or its exclusive mode (SerialHold.h). The opening fails with
// PortInUse and LastHolder() says who holds it. An open port holds the device
// every way itself: its lock file (the pid in ten columns), one under the name
// it was given by when that is a link of another name, an flock and the
// exclusive mode.
//
// A send holds the device from its first opening to EndSend(): closing the
// port in between only stops its use (PortOpen() is false, output is dropped,
// input discarded) while the device stays open and locked, so no other sender
// can come between two steps of the send.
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
    // device; None after a successful opening. After a loss, LastErrorDetail()
    // names the device and the system's reason.
    int LastError() const { return m_lastError; }
    // Why the last opening failed, for a person: the device and the system's
    // reason, with a hint where one helps. Empty after a successful opening.
    QString LastErrorDetail() const { return m_errorDetail; }
    // Who held the device when the last opening failed with PortInUse.
    SerialLockHolder LastHolder() const { return m_holder; }
    // The device path the port number stands for now, symbolic links followed;
    // empty when none is set.
    QString ResolvedDevice() const;
    // The same as the resolver gives it, links not followed.
    QString GivenDevice() const;

    // From now on the device stays open until EndSend(), whatever SetPortOpen
    // closes in between.
    void BeginSend();
    // Ends what BeginSend() began: lowers DTR for `dtrDropMs` (a modem set to
    // &D2 hangs up whatever it was told) and closes the device. A device
    // without modem lines (a pseudo-terminal) is closed at once; that is no
    // error. The wait runs the event loop.
    void EndSend(int dtrDropMs);

    // For an ending that cannot wait for the event loop (the display gone,
    // the program about to exit): whether the device is still open, writing
    // at once (at most `ms` for the device to take it), reading what comes
    // within `ms` until `enough` says it is enough, and EndSend() without the
    // event loop.
    bool DeviceOpen() const { return m_serial.isOpen(); }
    bool WriteNow(const QByteArray &bytes, int ms);
    QByteArray ReadNow(int ms, const std::function<bool(const QByteArray &)> &enough);
    void EndSendNow(int dtrDropMs);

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
    // EndSend() has lowered DTR (false: the device has no modem lines).
    void DtrDropped(bool lowered);

private:
    struct LineFormat
    {
        int speed = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };

    int fail(int error, const QString &detail = QString());
    int failInUse(const SerialLockHolder &holder);
    int classifyOpenFailure(const QString &path, QSerialPort::SerialPortError error);
    bool applyFormat();
    void closeDevice();
    void releaseHolds();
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
    QTimer m_lockTimer;
    LineSample m_lines;

    int m_port = 1;
    LineFormat m_format;
    bool m_settingsValid = true;
    QByteArray m_input;
    int m_inputLen = 0;
    int m_event = comEvNone;
    int m_lastError = SerialError::None;
    QString m_errorDetail;
    SerialLockHolder m_holder;
    DeviceHold m_deviceHold;
    QString m_aliasLock; // our lock under the name the device was given by
    QString m_device;
    bool m_active = false;  // open for the caller (the device may stay open without)
    bool m_holding = false; // between BeginSend() and EndSend()
    bool m_busy = false;    // inside our own open or close: errors then are reported by them
    bool m_lost = false;
};

// What a person is told of a device that another program holds: which device,
// and the holder's program, pid and lock file.
QString PortInUseText(const QString &device, const SerialLockHolder &holder);

} // namespace calllink

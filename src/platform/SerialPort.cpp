/*
 * Runs one serial device over QSerialPort, with direct system calls where finer detail is needed.
 * Opening resolves a path, checks and opens it, then discards old input. From then on the event
 * loop drives everything: arriving bytes collect in m_input until Input() takes them, a timer
 * compares line samples, and finished writes lead to the drain check. A lost device is handled in
 * two steps, deviceError() marking the loss and loseDevice() closing on a later pass. m_busy and
 * m_lost decide which error notifications count.
 */
#include "platform/SerialPort.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calllink {

namespace {

constexpr int LinePollMs = 100;
constexpr int MaxSpeed = 4000000;

// Accepts only ASCII digits, so an empty text, a sign as in "+9600" or digits of another script
// are refused.
bool allDigits(const QString &text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// What opening the device ourselves says, to tell apart the causes that
// QSerialPort folds into one error.
enum class Probe { Terminal, NotTerminal, Missing, Denied, Busy, Failed };

// Opens the device a second time just to read errno. O_NONBLOCK keeps the call from waiting for a
// carrier, and O_NOCTTY keeps the device from becoming the controlling terminal. The descriptor is
// closed again before returning.
Probe probeDevice(const QString &path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
            return Probe::Missing;
        case EACCES:
        case EPERM:
            return Probe::Denied;
        case EBUSY:
            return Probe::Busy;
        default:
            return Probe::Failed;
        }
    }
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal ? Probe::Terminal : Probe::NotTerminal;
}

} // namespace

SerialPort::SerialPort(DeviceResolver resolver, QObject *parent)
    : QObject(parent), m_resolver(std::move(resolver))
{
    m_lineTimer.setInterval(LinePollMs);
    // Fires once per start; checkDrained() restarts it for as long as the driver holds output.
    m_drainTimer.setSingleShot(true);
    connect(&m_lineTimer, &QTimer::timeout, this, &SerialPort::pollLines);
    connect(&m_drainTimer, &QTimer::timeout, this, &SerialPort::checkDrained);
    connect(&m_serial, &QSerialPort::readyRead, this, &SerialPort::readArrived);
    connect(&m_serial, &QSerialPort::bytesWritten, this, &SerialPort::checkDrained);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &SerialPort::deviceError);
}

SerialPort::~SerialPort()
{
    // Closing through closeDevice() hands queued output to the driver, which destroying m_serial
    // alone would not ensure.
    if (m_serial.isOpen())
        closeDevice();
}

QString SerialPort::DefaultDevicePath(int port)
{
    if (port < 1 || port > 4)
        return {};
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

SerialPort::DeviceResolver SerialPort::WithEnvironmentOverride(DeviceResolver base)
{
    return [base = std::move(base)](int port) {
        const QByteArray value = qgetenv("CALLLINK_COM" + QByteArray::number(port));
        if (!value.isEmpty())
            return QFile::decodeName(value);
        // With no base resolver the path is empty, which SetPortOpen() reports as
        // DeviceNotAvailable.
        return base ? base(port) : QString();
    };
}

void SerialPort::SetCommPort(int port)
{
    // Any number is stored; the range is checked at opening, and a port already open stays on its
    // device.
    m_port = port;
}

int SerialPort::SetSettings(const QString &settings)
{
    const QStringList parts = settings.split(u',');
    // Parsed into a local first, so text that is not understood leaves m_format as it was and only
    // clears m_settingsValid.
    LineFormat format;
    bool ok = parts.size() == 4;
    if (ok) {
        const QString speed = parts[0].trimmed();
        // The length limit keeps toInt() well within int: 9999999 is the largest number it sees.
        // 4000000 passes and 4000001 does not.
        ok =
            allDigits(speed) && speed.size() <= 7 && speed.toInt() > 0 && speed.toInt() <= MaxSpeed;
        format.speed = ok ? speed.toInt() : 0;
    }
    if (ok) {
        const QString parity = parts[1].trimmed().toLower();
        if (parity == u"n")
            format.parity = QSerialPort::NoParity;
        else if (parity == u"e")
            format.parity = QSerialPort::EvenParity;
        else if (parity == u"o")
            format.parity = QSerialPort::OddParity;
        else if (parity == u"m")
            format.parity = QSerialPort::MarkParity;
        else if (parity == u"s")
            format.parity = QSerialPort::SpaceParity;
        else
            ok = false;
    }
    if (ok) {
        const QString bits = parts[2].trimmed();
        ok = bits.size() == 1 && bits[0] >= u'5' && bits[0] <= u'8';
        // The QSerialPort::DataBits enumerators equal their bit counts, so the digit converts
        // directly.
        if (ok)
            format.dataBits = QSerialPort::DataBits(bits.toInt());
    }
    if (ok) {
        // Linux has no 1.5 stop bits.
        const QString stop = parts[3].trimmed();
        ok = stop == u"1" || stop == u"2";
        format.stopBits = stop == u"2" ? QSerialPort::TwoStop : QSerialPort::OneStop;
    }

    m_settingsValid = ok;
    if (!ok)
        return -1;
    m_format = format;
    // The new format is already stored here, so a refusal by the open device returns -1 but keeps
    // it for the next opening.
    if (m_serial.isOpen() && !applyFormat())
        return -1;
    return 0;
}

bool SerialPort::applyFormat()
{
    // Stops at the first refusal, with the earlier settings already in force. On a closed port
    // QSerialPort just remembers the values and applies them in open().
    return m_serial.setBaudRate(m_format.speed) && m_serial.setParity(m_format.parity) &&
           m_serial.setDataBits(m_format.dataBits) && m_serial.setStopBits(m_format.stopBits);
}

int SerialPort::SetPortOpen(bool open)
{
    if (!open) {
        if (m_serial.isOpen())
            closeDevice();
        // Also reached when the port is already closed, which drops input left readable after a
        // device loss.
        m_input.clear();
        return 0;
    }
    // Bypasses fail(), so LastError() keeps describing the connection that is still open.
    if (m_serial.isOpen())
        return SerialError::AlreadyOpen;
    if (m_port < 1 || m_port > 4)
        return fail(SerialError::PortNumberInvalid);
    if (!m_settingsValid)
        return fail(SerialError::UnsupportedSettings);

    const QString path = m_resolver ? m_resolver(m_port) : QString();
    if (path.isEmpty())
        return fail(SerialError::DeviceNotAvailable);
    struct stat info
    {
    };
    // stat() follows symbolic links, so a link to a character device passes while a regular file
    // is turned away before QSerialPort touches it.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return fail(errno == EACCES ? SerialError::AccessDenied : SerialError::DeviceNotAvailable);
    if (!S_ISCHR(info.st_mode))
        return fail(SerialError::DeviceNotAvailable);

    m_serial.setPortName(path);
    applyFormat();
    // QSerialPort signals errors from inside open(); the flag makes deviceError() ignore them,
    // since the return value reports the failure.
    m_busy = true;
    const bool opened = m_serial.open(QIODevice::ReadWrite);
    m_busy = false;
    if (!opened)
        return fail(classifyOpenFailure(path, m_serial.error()));

    // A pseudo-terminal keeps what the other end wrote while the port was closed;
    // none of it answers anything we are about to send.
    m_serial.clear(QSerialPort::Input);
    m_serial.readAll();
    // Characters from an earlier connection may remain here, because losing the device does not
    // clear them.
    m_input.clear();

    // Left set, this would make deviceError() ignore every error of the new connection.
    m_lost = false;
    m_lastError = SerialError::None;
    // The baseline for the first pollLines(). If any() is false the timer stays off, and this
    // connection gets no line events from polling.
    m_lines = sampleLines(int(m_serial.handle()));
    if (m_lines.any())
        m_lineTimer.start();
    return 0;
}

bool SerialPort::PortOpen() const
{
    return m_serial.isOpen();
}

int SerialPort::fail(int error)
{
    m_lastError = error;
    return error;
}

int SerialPort::classifyOpenFailure(const QString &path, QSerialPort::SerialPortError error) const
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return SerialError::DeviceNotAvailable;
    case QSerialPort::PermissionError:
    case QSerialPort::UnsupportedOperationError:
        break;
    default:
        return SerialError::IoError;
    }
    // QSerialPort says "permission" for a held lock file, EACCES and EBUSY alike,
    // and "unsupported" both for settings the device refuses and for a device
    // that is no terminal at all.
    switch (probeDevice(path)) {
    case Probe::Missing:
    case Probe::NotTerminal:
        return SerialError::DeviceNotAvailable;
    case Probe::Denied:
        return SerialError::AccessDenied;
    case Probe::Busy:
        return SerialError::DeviceBusy;
    case Probe::Failed:
        return SerialError::IoError;
    case Probe::Terminal:
        break;
    }
    // Our own open succeeded on a terminal, so the cause lies elsewhere and the original error
    // decides.
    return error == QSerialPort::PermissionError ? SerialError::AccessDenied
                                                 : SerialError::UnsupportedSettings;
}

// Shared by a requested close, the destructor and a device loss. It leaves m_input alone so that
// received characters can still be read, and m_busy silences errors raised by the flush or the
// close.
void SerialPort::closeDevice()
{
    m_lineTimer.stop();
    m_drainTimer.stop();
    m_busy = true;
    // What was written and is still queued here goes to the driver first: a
    // hang-up command written just before the program ends must not be lost.
    m_serial.flush();
    m_serial.close();
    m_busy = false;
}

void SerialPort::ClearInBuffer()
{
    m_input.clear();
    if (m_serial.isOpen()) {
        m_serial.readAll();
        m_serial.clear(QSerialPort::Input);
    }
}

int SerialPort::OutBufferCount() const
{
    if (!m_serial.isOpen())
        return 0;
    // Adds both queues: 10 bytes still in QSerialPort and 6 in the driver give 16.
    return int(m_serial.bytesToWrite()) + kernelOutQueue();
}

int SerialPort::kernelOutQueue() const
{
    int queued = 0;
    // A device that cannot answer counts as empty, so checkDrained() does not keep waiting for it.
    if (::ioctl(int(m_serial.handle()), TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

QString SerialPort::Input()
{
    // With m_inputLen 5 and 3 bytes waiting, 3 are taken; with 0, all of them. The rest stays for
    // the next call.
    const qsizetype count =
        m_inputLen > 0 ? std::min<qsizetype>(m_inputLen, m_input.size()) : m_input.size();
    const QString text = QString::fromLatin1(m_input.constData(), count);
    m_input.remove(0, count);
    return text;
}

void SerialPort::Output(const QString &text)
{
    if (!m_serial.isOpen() || text.isEmpty())
        return;
    m_serial.write(text.toLatin1());
}

void SerialPort::InjectEvent(int event)
{
    setEvent(event);
}

void SerialPort::setEvent(int event)
{
    // Stored before the signal, so a slot that reads CommEvent() sees this event.
    m_event = event;
    Q_EMIT EventOccurred(event);
}

void SerialPort::readArrived()
{
    const QByteArray chunk = m_serial.readAll();
    if (chunk.isEmpty())
        return;
    // Appended before either signal, so slots find the bytes in place. The 0x1A byte stays in the
    // input, and a chunk holding several raises one event.
    m_input += chunk;
    if (chunk.contains('\x1a'))
        setEvent(comEvEOF);
    Q_EMIT InputArrived();
}

void SerialPort::checkDrained()
{
    if (!m_serial.isOpen() || m_serial.bytesToWrite() > 0)
        return;
    // QSerialPort has handed everything to the driver, but a UART may still be
    // shifting it out; look again when that should be done.
    const int queued = kernelOutQueue();
    if (queued > 0) {
        // Counts ten bits per character: 12 bytes at 1200 take 100 ms. 120 bytes would take 1000
        // ms, but the clamp looks again after 200. The 64-bit product avoids overflow.
        const int ms = int(qint64(queued) * 10 * 1000 / std::max(m_format.speed, 1));
        m_drainTimer.start(std::clamp(ms, 2, 200));
        return;
    }
    Q_EMIT OutputDrained();
}

void SerialPort::pollLines()
{
    if (!m_serial.isOpen())
        return;
    const LineSample now = sampleLines(int(m_serial.handle()));
    // Returning here keeps the last usable sample, so the next comparison starts from it.
    if (!now.any())
        return;
    for (int event : lineEventsBetween(m_lines, now))
        setEvent(event);
    m_lines = now;
}

void SerialPort::deviceError(QSerialPort::SerialPortError error)
{
    if (m_busy || m_lost || !m_serial.isOpen())
        return;
    // Other error kinds leave the port open.
    if (error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
        error != QSerialPort::ResourceError)
        return;
    // A vanished device makes QSerialPort report an error on every pass of the
    // event loop. Closing from inside its notification is not safe, so close on
    // the next pass and ignore the rest until then.
    m_lost = true;
    QMetaObject::invokeMethod(this, &SerialPort::loseDevice, Qt::QueuedConnection);
}

void SerialPort::loseDevice()
{
    // The port may have been closed, or closed and reopened, since the call was queued. Reopening
    // clears m_lost, so the new connection is not shut by the old loss.
    if (!m_lost || !m_serial.isOpen())
        return;
    closeDevice();
    m_lastError = SerialError::IoError;
    Q_EMIT PortLost();
}

} // namespace calllink

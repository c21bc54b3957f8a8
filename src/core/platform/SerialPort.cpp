#include "core/platform/SerialPort.h"

#include "core/platform/SystemError.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calllink {

namespace {

constexpr int LinePollMs = 100;
constexpr int MaxSpeed = 4000000;
// Well inside the 30 s after which QLockFile takes a lock for stale.
constexpr int LockRefreshMs = 10000;

bool allDigits(const QString &text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// What opening the device ourselves says, to tell apart the causes that
// QSerialPort folds into one error.
enum class Probe { Terminal, NotTerminal, Missing, Denied, Busy, Failed };

Probe probeDevice(const QString &path, int &error)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    error = errno;
    if (fd < 0) {
        switch (error) {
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

QString systemReason(const QString &path, int error)
{
    return path + QStringLiteral(": ") + SystemErrorText(error);
}

QString notTerminal(const QString &path)
{
    return path + QStringLiteral(": シリアル デバイス（端末）ではありません。");
}

// Serial devices belong to a group (dialout on Debian) whose members may use them.
QString permissionDenied(const QString &path)
{
    QString groupName = QStringLiteral("dialout");
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        if (const struct group *entry = ::getgrgid(info.st_gid); entry && entry->gr_gid != 0)
            groupName = QString::fromLocal8Bit(entry->gr_name);
    }
    QString user = QStringLiteral("ユーザー名");
    if (const passwd *entry = ::getpwuid(::getuid()))
        user = QString::fromLocal8Bit(entry->pw_name);
    return systemReason(path, EACCES) +
           QStringLiteral("\n（このデバイスを使うには %1 グループに入る必要があります。"
                          "sudo adduser %2 %1 のあと、ログインし直して下さい。）")
               .arg(groupName, user);
}

// Whether the device's lock changed hands while it was being taken: another
// sender has created its lock file but not yet written its pid into it, or has
// just removed it. (A file naming a process that has gone is a stale lock.)
bool lockChangingHands(const QString &device)
{
    const QString path = SerialLockFile(device);
    return !path.isEmpty() && SerialLockPid(path) <= 0;
}

// The lock a program given `given` takes: LCK..<its file name>, beside the
// device's own lock; empty when that is the device's own lock.
QString aliasLockFile(const QString &given, const QString &device)
{
    const QString own = SerialLockFile(device);
    if (own.isEmpty() || given == device)
        return QString();
    const QString alias =
        QFileInfo(own).path() + QStringLiteral("/LCK..") + QFileInfo(given).fileName();
    return alias == own ? QString() : alias;
}

} // namespace

QString PortInUseText(const QString &device, const SerialLockHolder &holder)
{
    QStringList parts;
    if (holder.pid != 0) {
        parts << (holder.program.isEmpty() ? QStringLiteral("不明なプログラム") : holder.program)
              << QStringLiteral("プロセス番号 %1").arg(holder.pid);
    }
    parts << holder.lockFile;
    if (!holder.reason.isEmpty())
        parts << holder.reason;
    if (!holder.owner.isEmpty() && (holder.pid == 0 || !holder.reason.isEmpty()))
        parts << QStringLiteral("所有者 %1").arg(holder.owner);
    return QStringLiteral("%1 は他のプログラムが使用中です（%2）。")
        .arg(device, parts.join(QStringLiteral("、")));
}

SerialPort::SerialPort(DeviceResolver resolver, QObject *parent)
    : QObject(parent), m_resolver(std::move(resolver))
{
    m_lineTimer.setInterval(LinePollMs);
    m_drainTimer.setSingleShot(true);
    connect(&m_lineTimer, &QTimer::timeout, this, &SerialPort::pollLines);
    connect(&m_drainTimer, &QTimer::timeout, this, &SerialPort::checkDrained);
    connect(&m_serial, &QSerialPort::readyRead, this, &SerialPort::readArrived);
    connect(&m_serial, &QSerialPort::bytesWritten, this, &SerialPort::checkDrained);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &SerialPort::deviceError);
    m_lockTimer.setInterval(LockRefreshMs);
    connect(&m_lockTimer, &QTimer::timeout, this, [this] { RefreshSerialLock(m_device); });
}

SerialPort::~SerialPort()
{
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
        return base ? base(port) : QString();
    };
}

void SerialPort::SetCommPort(int port)
{
    m_port = port;
}

int SerialPort::SetSettings(const QString &settings)
{
    const QStringList parts = settings.split(u',');
    LineFormat format;
    bool ok = parts.size() == 4;
    if (ok) {
        const QString speed = parts[0].trimmed();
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
    if (m_serial.isOpen() && !applyFormat())
        return -1;
    return 0;
}

bool SerialPort::applyFormat()
{
    return m_serial.setBaudRate(m_format.speed) && m_serial.setParity(m_format.parity) &&
           m_serial.setDataBits(m_format.dataBits) && m_serial.setStopBits(m_format.stopBits);
}

int SerialPort::SetPortOpen(bool open)
{
    if (!open) {
        m_active = false;
        m_input.clear();
        if (m_serial.isOpen() && !m_holding)
            closeDevice();
        return 0;
    }
    if (m_serial.isOpen()) {
        if (m_active)
            return SerialError::AlreadyOpen;
        // Held between two steps of a send: what came meanwhile answers nothing.
        ClearInBuffer();
        applyFormat();
        m_active = true;
        return 0;
    }
    m_holder = SerialLockHolder();
    if (m_port < 1 || m_port > 4)
        return fail(SerialError::PortNumberInvalid,
                    QStringLiteral("COM%1 は使えません（COM1～COM4）。").arg(m_port));
    if (!m_settingsValid)
        return fail(SerialError::UnsupportedSettings, QStringLiteral("通信設定を使えません。"));

    const QString given = m_resolver ? m_resolver(m_port) : QString();
    m_device = given;
    if (given.isEmpty())
        return fail(SerialError::DeviceNotAvailable,
                    QStringLiteral("COM%1 に使うデバイスが設定されていません。").arg(m_port));
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(given).constData(), &info) != 0) {
        const int error = errno;
        return error == EACCES ? fail(SerialError::AccessDenied, permissionDenied(given))
                               : fail(SerialError::DeviceNotAvailable, systemReason(given, error));
    }
    if (!S_ISCHR(info.st_mode))
        return fail(SerialError::DeviceNotAvailable, notTerminal(given));
    const QString canonical = QFileInfo(given).canonicalFilePath();
    const QString path = canonical.isEmpty() ? given : canonical;
    m_device = path;

    // QSerialPort would take another program's classic lock, or any older than
    // 30 s, for stale: such a device is left alone.
    if (const SerialLockHolder holder = SerialLockHolderOf(path, given); holder.held)
        return failInUse(holder);
    RemoveDeadSerialLock(path);
    // An flock or the exclusive mode of another program: the device is not
    // opened for use (no settings applied, nothing written).
    SerialLockHolder deviceHolder;
    int holdError = 0;
    if (m_deviceHold.Take(path, deviceHolder, holdError) == DeviceHold::Outcome::Held)
        return failInUse(deviceHolder);
    m_aliasLock = aliasLockFile(given, path);
    if (!m_aliasLock.isEmpty() && CreateSerialLockFile(m_aliasLock) != 0) {
        SerialLockHolder holder = SerialLockHolderOf(path, given);
        if (!holder.held)
            holder.lockFile = m_aliasLock;
        m_aliasLock.clear();
        releaseHolds();
        return failInUse(holder);
    }

    m_serial.setPortName(path);
    applyFormat();
    m_busy = true;
    const bool opened = m_serial.open(QIODevice::ReadWrite);
    m_busy = false;
    if (!opened) {
        releaseHolds();
        return fail(classifyOpenFailure(path, m_serial.error()));
    }
    // QSerialPort writes the pid bare; other serial programs read ten columns.
    PadOwnSerialLock(SerialLockFile(path));
    // QSerialPort sets the exclusive mode itself; it is asked for all the same.
    ::ioctl(int(m_serial.handle()), TIOCEXCL);

    // A pseudo-terminal keeps what the other end wrote while the port was closed;
    // none of it answers anything we are about to send.
    m_serial.clear(QSerialPort::Input);
    m_serial.readAll();
    m_input.clear();

    m_lost = false;
    m_active = true;
    m_lastError = SerialError::None;
    m_errorDetail.clear();
    m_lines = sampleLines(int(m_serial.handle()));
    if (m_lines.any())
        m_lineTimer.start();
    m_lockTimer.start();
    return 0;
}

QString SerialPort::GivenDevice() const
{
    return m_resolver ? m_resolver(m_port) : QString();
}

QString SerialPort::ResolvedDevice() const
{
    const QString given = m_resolver ? m_resolver(m_port) : QString();
    const QString canonical = given.isEmpty() ? QString() : QFileInfo(given).canonicalFilePath();
    return canonical.isEmpty() ? given : canonical;
}

void SerialPort::BeginSend()
{
    m_holding = true;
}

void SerialPort::EndSend(int dtrDropMs)
{
    m_holding = false;
    m_active = false;
    m_input.clear();
    if (!m_serial.isOpen())
        return;
    // The last command goes out before the line drops.
    m_serial.flush();
    int dtr = TIOCM_DTR;
    const bool lowered = ::ioctl(int(m_serial.handle()), TIOCMBIC, &dtr) == 0;
    Q_EMIT DtrDropped(lowered);
    if (lowered && dtrDropMs > 0) {
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(dtrDropMs);
        loop.exec();
    }
    if (m_serial.isOpen())
        closeDevice();
}

bool SerialPort::WriteNow(const QByteArray &bytes, int ms)
{
    if (!m_serial.isOpen())
        return false;
    const int fd = int(m_serial.handle());
    const QDeadlineTimer deadline(ms);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written > 0) {
            done += written;
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd entry{fd, POLLOUT, 0};
        const int left = int(deadline.remainingTime());
        if (left <= 0 || ::poll(&entry, 1, left) < 0)
            return false;
    }
    return true;
}

QByteArray SerialPort::ReadNow(int ms, const std::function<bool(const QByteArray &)> &enough)
{
    QByteArray received;
    if (!m_serial.isOpen())
        return received;
    const int fd = int(m_serial.handle());
    const QDeadlineTimer deadline(ms);
    for (;;) {
        const int left = int(deadline.remainingTime());
        if (left <= 0)
            return received;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return received;
        char buffer[256];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            return received;
        received.append(buffer, count);
        if (enough(received))
            return received;
    }
}

void SerialPort::EndSendNow(int dtrDropMs)
{
    m_holding = false;
    m_active = false;
    m_input.clear();
    if (!m_serial.isOpen())
        return;
    int dtr = TIOCM_DTR;
    if (::ioctl(int(m_serial.handle()), TIOCMBIC, &dtr) == 0 && dtrDropMs > 0) {
        timespec pause{dtrDropMs / 1000, long(dtrDropMs % 1000) * 1000000};
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    closeDevice();
}

bool SerialPort::PortOpen() const
{
    return m_active && m_serial.isOpen();
}

int SerialPort::fail(int error, const QString &detail)
{
    m_lastError = error;
    if (!detail.isEmpty())
        m_errorDetail = detail;
    return error;
}

int SerialPort::failInUse(const SerialLockHolder &holder)
{
    m_holder = holder;
    return fail(SerialError::PortInUse, PortInUseText(m_device, holder));
}

int SerialPort::classifyOpenFailure(const QString &path, QSerialPort::SerialPortError error)
{
    m_errorDetail = path + QStringLiteral(": ") + m_serial.errorString();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return SerialError::DeviceNotAvailable;
    case QSerialPort::PermissionError: {
        // A device the user may not open is said at once: QSerialPort has
        // taken and dropped its lock by then, which looks like a lock
        // changing hands.
        int reason = 0;
        if (probeDevice(path, reason) == Probe::Denied) {
            m_errorDetail = permissionDenied(path);
            return SerialError::AccessDenied;
        }
        // Another sender took the lock between our look and the opening.
        if (const SerialLockHolder holder = SerialLockHolderOf(path); holder.held)
            return failInUse(holder);
        if (lockChangingHands(path))
            return failInUse(SerialLockHolderOf(path));
        break;
    }
    case QSerialPort::UnsupportedOperationError:
        break;
    default:
        return SerialError::IoError;
    }
    // QSerialPort says "permission" for EACCES and EBUSY alike, and
    // "unsupported" both for settings the device refuses and for a device that
    // is no terminal at all.
    int reason = 0;
    switch (probeDevice(path, reason)) {
    case Probe::Missing:
        m_errorDetail = systemReason(path, reason);
        return SerialError::DeviceNotAvailable;
    case Probe::NotTerminal:
        m_errorDetail = notTerminal(path);
        return SerialError::DeviceNotAvailable;
    case Probe::Denied:
        m_errorDetail = permissionDenied(path);
        return SerialError::AccessDenied;
    case Probe::Busy:
        m_errorDetail =
            systemReason(path, EBUSY) + QStringLiteral("（他のプログラムが使用中です）");
        return SerialError::DeviceBusy;
    case Probe::Failed:
        m_errorDetail = systemReason(path, reason);
        return SerialError::IoError;
    case Probe::Terminal:
        break;
    }
    if (error == QSerialPort::PermissionError) {
        // The lock file could not be taken, and nobody alive holds it.
        m_errorDetail = SerialLockFile(path) + QStringLiteral(": ") + m_serial.errorString();
        return SerialError::AccessDenied;
    }
    m_errorDetail = path + QStringLiteral(": 通信設定 %1 を使えません。").arg(m_format.speed);
    return SerialError::UnsupportedSettings;
}

void SerialPort::closeDevice()
{
    m_active = false;
    m_lineTimer.stop();
    m_drainTimer.stop();
    m_lockTimer.stop();
    m_busy = true;
    // What was written and is still queued here goes to the driver first: a
    // hang-up command written just before the program ends must not be lost.
    m_serial.flush();
    m_serial.close();
    m_busy = false;
    releaseHolds();
}

void SerialPort::releaseHolds()
{
    m_deviceHold.Release();
    if (!m_aliasLock.isEmpty())
        RemoveOwnSerialLock(m_aliasLock);
    m_aliasLock.clear();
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
    if (!PortOpen())
        return 0;
    return int(m_serial.bytesToWrite()) + kernelOutQueue();
}

int SerialPort::kernelOutQueue() const
{
    int queued = 0;
    if (::ioctl(int(m_serial.handle()), TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

QString SerialPort::Input()
{
    const qsizetype count =
        m_inputLen > 0 ? std::min<qsizetype>(m_inputLen, m_input.size()) : m_input.size();
    QString text = QString::fromLatin1(m_input.constData(), count);
    m_input.remove(0, count);
    return text;
}

void SerialPort::Output(const QString &text)
{
    if (!PortOpen() || text.isEmpty())
        return;
    m_serial.write(text.toLatin1());
}

void SerialPort::InjectEvent(int event)
{
    setEvent(event);
}

void SerialPort::setEvent(int event)
{
    m_event = event;
    Q_EMIT EventOccurred(event);
}

void SerialPort::readArrived()
{
    const QByteArray chunk = m_serial.readAll();
    if (chunk.isEmpty() || !m_active)
        return;
    m_input += chunk;
    if (chunk.contains('\x1a'))
        setEvent(comEvEOF);
    Q_EMIT InputArrived();
}

void SerialPort::checkDrained()
{
    if (!PortOpen() || m_serial.bytesToWrite() > 0)
        return;
    // QSerialPort has handed everything to the driver, but a UART may still be
    // shifting it out; look again when that should be done.
    const int queued = kernelOutQueue();
    if (queued > 0) {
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
    if (!now.any())
        return;
    if (m_active) {
        for (int event : lineEventsBetween(m_lines, now))
            setEvent(event);
    }
    m_lines = now;
}

void SerialPort::deviceError(QSerialPort::SerialPortError error)
{
    // Qt reports the failed call's errno at once: keep it for the user's wording.
    const int cause = errno;
    if (m_busy || m_lost || !m_serial.isOpen())
        return;
    if (error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
        error != QSerialPort::ResourceError)
        return;
    // A vanished device makes QSerialPort report an error on every pass of the
    // event loop. Closing from inside its notification is not safe, so close on
    // the next pass and ignore the rest until then.
    m_lost = true;
    m_errorDetail = m_device + QStringLiteral(": ") +
                    (cause != 0 ? SystemErrorText(cause) : m_serial.errorString());
    QMetaObject::invokeMethod(this, &SerialPort::loseDevice, Qt::QueuedConnection);
}

void SerialPort::loseDevice()
{
    if (!m_lost || !m_serial.isOpen())
        return;
    closeDevice();
    m_lastError = SerialError::IoError;
    Q_EMIT PortLost();
}

} // namespace calllink

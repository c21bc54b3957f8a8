#include "core/platform/SerialLock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

namespace calllink {

namespace {

// Where QSerialPort looks, in its order.
constexpr const char *LockDirectories[] = {
    "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock",
};

// A pid a process could have: kill() would take anything else for another
// target (0, a group, every process).
bool validPid(qint64 pid)
{
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max();
}

bool processAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The process is provably gone: nothing with that pid exists.
bool processGone(qint64 pid)
{
    return validPid(pid) && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The program a pid runs, as QLockFile tells it: the name of its executable.
// Empty when that cannot be read (another user's process).
QString executableName(qint64 pid)
{
    const QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return QFileInfo(target).fileName();
}

// Alive, and running the program it says it runs (a pid may have been reused).
bool sameProcess(qint64 pid, const QString &program)
{
    if (!processAlive(pid))
        return false;
    const QString running = executableName(pid);
    return program.isEmpty() || running.isEmpty() || running == QFileInfo(program).fileName();
}

QString commandName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

QString userName(uid_t uid)
{
    if (const passwd *entry = ::getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

struct LockContent
{
    qint64 pid = 0;
    QString program;
    QString host;
};

// What looking at a lock candidate found.
enum class Candidate {
    Missing,    // no such file
    Lock,       // a regular file, read
    Odd,        // a link, a FIFO, a device, a directory: never opened
    Unreadable, // a regular file this process may not read
};

constexpr qsizetype LockReadLimit = 4096;

// Reads at most LockReadLimit bytes of the candidate `path`, without following
// a link and without blocking: only a regular file is opened, and the file
// opened must be the one looked at. `info` says what it is and whose.
Candidate readCandidate(const QString &path, QByteArray &bytes, struct stat &info)
{
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT ? Candidate::Missing : Candidate::Unreadable;
    if (!S_ISREG(info.st_mode))
        return Candidate::Odd;
    const int fd =
        ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return Candidate::Missing;
        return errno == ELOOP || errno == ENXIO ? Candidate::Odd : Candidate::Unreadable;
    }
    struct stat opened
    {
    };
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return Candidate::Odd;
    }
    info = opened;
    bytes.resize(LockReadLimit);
    ssize_t count = 0;
    do {
        count = ::read(fd, bytes.data(), size_t(bytes.size()));
    } while (count < 0 && errno == EINTR);
    ::close(fd);
    bytes.resize(count > 0 ? qsizetype(count) : 0);
    return count < 0 ? Candidate::Unreadable : Candidate::Lock;
}

// Parses a lock file in any form serial programs write: the pid in ASCII (ten
// columns and a line feed, or unpadded), QLockFile's lines of pid, program and
// host, or the pid as four binary bytes in the machine's order (older UUCP).
// False when it names no pid.
bool parseLock(const QByteArray &bytes, LockContent &content)
{
    const bool text = std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == ' ' || c == '\n' || c == '\r' || c == '\t';
    });
    if (bytes.size() == qsizetype(sizeof(qint32)) && !text) {
        qint32 value = 0;
        std::memcpy(&value, bytes.constData(), sizeof value);
        content.pid = value;
        return content.pid > 0;
    }
    const QList<QByteArray> lines = bytes.split('\n');
    bool ok = false;
    content.pid = lines.value(0).trimmed().toLongLong(&ok);
    content.program = QString::fromUtf8(lines.value(1).trimmed());
    content.host = QString::fromUtf8(lines.value(2).trimmed());
    return ok && content.pid > 0;
}

bool otherHost(const LockContent &content)
{
    return !content.host.isEmpty() && content.host != QSysInfo::machineHostName();
}

// The lock file `path` as `holder` when somebody holds it: a live process of
// this host, one on another host (which cannot be looked at), a process this
// one may not signal, or a file that cannot be judged (no regular file, not
// readable). False when it is missing, names nobody, or its process has gone.
bool liveHolder(const QString &path, SerialLockHolder &holder)
{
    QByteArray bytes;
    struct stat info
    {
    };
    const Candidate candidate = readCandidate(path, bytes, info);
    if (candidate == Candidate::Missing)
        return false;
    holder = SerialLockHolder();
    holder.lockFile = path;
    holder.owner = userName(info.st_uid);
    if (candidate == Candidate::Odd) {
        holder.held = true;
        holder.reason = S_ISLNK(info.st_mode) ? QStringLiteral("symbolic link")
                                              : QStringLiteral("not a regular file");
        return true;
    }
    if (candidate == Candidate::Unreadable) {
        holder.held = true;
        holder.reason = QStringLiteral("unreadable");
        return true;
    }
    LockContent content;
    if (!parseLock(bytes, content) || !validPid(content.pid))
        return false;
    holder.pid = content.pid;
    holder.program = content.program;
    if (otherHost(content)) {
        holder.held = true;
        holder.reason = QStringLiteral("host ") + content.host;
        return true;
    }
    if (!sameProcess(content.pid, content.program))
        return false;
    holder.held = true;
    if (::kill(pid_t(content.pid), 0) != 0)
        holder.reason = QStringLiteral("process of another user");
    if (holder.program.isEmpty())
        holder.program = commandName(content.pid);
    return true;
}

bool sameDevice(const QString &path, dev_t device)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode) &&
           info.st_rdev == device;
}

// Whether the device is a terminal by what the kernel says of it: a device the
// kernel files under another subsystem (/dev/null, a disk) is open in many
// processes and says nothing about who holds a lock. Pseudo-terminals have no
// entry and count as terminals.
bool terminalDevice(dev_t device)
{
    const QString subsystem =
        QFileInfo(
            QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(major(device)).arg(minor(device)))
            .symLinkTarget();
    return subsystem.isEmpty() || QFileInfo(subsystem).fileName() == u"tty";
}

// Whether process `pid` has the device open. Only one's own processes (or all,
// as root) can be looked at; others count as not having it.
bool hasDeviceOpen(qint64 pid, dev_t device)
{
    const QByteArray directory = QStringLiteral("/proc/%1/fd").arg(pid).toLatin1();
    DIR *fds = ::opendir(directory.constData());
    if (!fds)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        if (sameDevice(QFile::decodeName(directory + '/' + entry->d_name), device)) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// Whether a lock file's name stands for the device: "LCK..name" for a name
// under /dev ("_" for "/"), "LCK.major.minor" (as lockdev writes it) or the
// System V "LCK.fs.major.minor"; or `alias`, the lock name of a link by which
// the device was given.
bool namesDevice(const QString &name, dev_t device, const QString &alias)
{
    if (name == alias)
        return true;
    if (name.startsWith(QLatin1String("LCK.."))) {
        const QString rest = name.mid(5);
        if (rest.isEmpty())
            return false;
        QString path = rest;
        path.replace(u'_', u'/');
        return sameDevice(QStringLiteral("/dev/") + path, device) ||
               sameDevice(QStringLiteral("/dev/") + rest, device);
    }
    const QStringList numbers = name.mid(4).split(u'.');
    if (numbers.size() != 2 && numbers.size() != 3)
        return false;
    bool majorOk = false;
    bool minorOk = false;
    const uint majorNumber = numbers[numbers.size() - 2].toUInt(&majorOk);
    const uint minorNumber = numbers.last().toUInt(&minorOk);
    return majorOk && minorOk && majorNumber == major(device) && minorNumber == minor(device);
}

QString lockName(const QString &device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(u'/', u'_');
    return QStringLiteral("LCK..") + name;
}

} // namespace

QString SerialLockFile(const QString &device)
{
    const QString name = u'/' + lockName(device);
    for (const char *directory : LockDirectories) {
        QString path = QLatin1String(directory) + name;
        const QFileInfo info{QLatin1String(directory)};
        if (info.isReadable() && (QFile::exists(path) || info.isWritable()))
            return path;
    }
    return QString();
}

SerialLockHolder SerialLockHolderOf(const QString &device, const QString &given)
{
    const QString ownLock = SerialLockFile(device);
    SerialLockHolder holder;
    if (!ownLock.isEmpty() && liveHolder(ownLock, holder))
        return holder;
    holder = SerialLockHolder();
    holder.lockFile = ownLock;
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(device).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return holder;
    // Every lock of every directory serial programs use, by any name of the
    // device: its other names under /dev, its numbers, the link it was given
    // by, or a name only the holder knows (it then has the device open).
    const QString alias = given.isEmpty() ? QString() : lockName(QFileInfo(given).fileName());
    const QString own = QFileInfo(holder.lockFile).canonicalFilePath();
    const bool terminal = terminalDevice(info.st_rdev);
    QStringList seen;
    for (const char *directory : LockDirectories) {
        const QString place = QFileInfo(QLatin1String(directory)).canonicalFilePath();
        if (place.isEmpty() || seen.contains(place))
            continue;
        seen << place;
        const QStringList names =
            QDir(place).entryList({QStringLiteral("LCK.*")}, QDir::AllEntries | QDir::System);
        for (const QString &name : names) {
            // Places in this program's line and tickets being written are no locks.
            if (name.contains(QLatin1String(".wait-")) || name.contains(QLatin1String(".new-")))
                continue;
            const QString path = QLatin1String(directory) + u'/' + name;
            const bool named = namesDevice(name, info.st_rdev, alias);
            SerialLockHolder found;
            if (place + u'/' + name == own || !liveHolder(path, found))
                continue;
            // A file that cannot be judged holds only the device it names.
            if (named || (found.pid != 0 && found.reason.isEmpty() && terminal &&
                          hasDeviceOpen(found.pid, info.st_rdev)))
                return found;
        }
    }
    return holder;
}

qint64 SerialLockPid(const QString &path)
{
    QByteArray bytes;
    struct stat info
    {
    };
    LockContent content;
    if (readCandidate(path, bytes, info) != Candidate::Lock || !parseLock(bytes, content))
        return 0;
    return content.pid;
}

void RemoveDeadSerialLock(const QString &device)
{
    if (const QString path = SerialLockFile(device); !path.isEmpty())
        RemoveStaleSerialLockFile(path);
}

void RemoveStaleSerialLockFile(const QString &path)
{
    QByteArray bytes;
    struct stat info
    {
    };
    LockContent content;
    if (readCandidate(path, bytes, info) != Candidate::Lock || !parseLock(bytes, content) ||
        otherHost(content) || !processGone(content.pid))
        return;
    // Only the file judged: one put in its place meanwhile stays.
    struct stat now
    {
    };
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &now) == 0 && now.st_dev == info.st_dev &&
        now.st_ino == info.st_ino)
        ::unlink(name.constData());
}

void RefreshSerialLock(const QString &device)
{
    const QString path = SerialLockFile(device);
    if (!path.isEmpty() && SerialLockPid(path) == qint64(::getpid()))
        ::utimes(QFile::encodeName(path).constData(), nullptr);
}

} // namespace calllink

namespace calllink {

SerialQueueTicket::SerialQueueTicket(const QString &device)
{
    const QFileInfo lock(SerialLockFile(device));
    m_directory = lock.path();
    m_prefix = lock.fileName() + QStringLiteral(".wait-");
    // Wall-clock nanoseconds, zero-padded so that names sort as they came.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 stamp = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    m_name =
        m_prefix + QStringLiteral("%1-%2").arg(stamp, 20, 10, QLatin1Char('0')).arg(::getpid());
    // Written whole under another name first, so no waiter ever reads it
    // empty and takes it for a place left behind.
    const QString written = m_directory + u'/' + lock.fileName() +
                            QStringLiteral(".new-%1-%2").arg(::getpid()).arg(stamp);
    QFile file(written);
    if (lock.fileName().isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        m_name.clear();
        return;
    }
    const QByteArray content =
        QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n' +
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n';
    const bool whole = file.write(content) == content.size() && file.flush();
    file.close();
    if (!whole || ::rename(QFile::encodeName(written).constData(),
                           QFile::encodeName(m_directory + u'/' + m_name).constData()) != 0) {
        QFile::remove(written);
        m_name.clear();
    }
}

SerialQueueTicket::~SerialQueueTicket()
{
    if (!m_name.isEmpty())
        QFile::remove(m_directory + u'/' + m_name);
}

int SerialQueueTicket::Ahead() const
{
    if (m_name.isEmpty())
        return 0;
    int ahead = 0;
    const QStringList names =
        QDir(m_directory).entryList({m_prefix + u'*'}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (name >= m_name)
            break;
        const QString path = m_directory + u'/' + name;
        QByteArray bytes;
        struct stat info
        {
        };
        // Anything but a regular file is no place of ours, and is left alone.
        if (readCandidate(path, bytes, info) != Candidate::Lock)
            continue;
        const QList<QByteArray> lines = bytes.split('\n');
        bool ok = false;
        const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
        if (ok && validPid(pid) && sameProcess(pid, QString::fromUtf8(lines.value(1).trimmed())))
            ++ahead;
        else
            QFile::remove(path);
    }
    return ahead;
}

} // namespace calllink

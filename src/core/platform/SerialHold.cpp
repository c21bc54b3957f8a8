#include "core/platform/SerialHold.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSysInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace calllink {

namespace {

QString commandName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.read(256).trimmed());
}

// Pseudo-terminal slaves (/dev/pts/N) have majors 136 to 143.
bool pseudoTerminal(dev_t rdev)
{
    return major(rdev) >= 136 && major(rdev) <= 143;
}

// Whether descriptor `fd` of a process (its /proc fd folder) is the master of
// pseudo-terminal number `index`.
bool ptyMaster(const QByteArray &folder, const char *fd, unsigned index)
{
    char target[64] = {};
    const QByteArray link = folder + "/fd/" + fd;
    const ssize_t size = ::readlink(link.constData(), target, sizeof target - 1);
    if (size <= 0 || (qstrcmp(target, "/dev/ptmx") != 0 && qstrcmp(target, "/dev/pts/ptmx") != 0))
        return false;
    QFile info(QString::fromLatin1(folder + "/fdinfo/" + fd));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : info.read(4096).split('\n')) {
        if (line.startsWith("tty-index:"))
            return line.mid(10).trimmed().toUInt() == index;
    }
    return false;
}

// A process other than this one that has the terminal `rdev` open, not
// counting the other end of a pseudo-terminal (which keeps its slave open
// too); 0 when none can be seen (only one's own processes can, or all of
// them as root).
qint64 processWithDeviceOpen(dev_t rdev)
{
    DIR *processes = ::opendir("/proc");
    if (!processes)
        return 0;
    const bool pty = pseudoTerminal(rdev);
    qint64 found = 0;
    while (const dirent *process = ::readdir(processes)) {
        bool number = false;
        const qint64 pid = QByteArray(process->d_name).toLongLong(&number);
        if (!number || pid == qint64(::getpid()))
            continue;
        const QByteArray folder = "/proc/" + QByteArray(process->d_name);
        const QByteArray fdFolder = folder + "/fd";
        DIR *fds = ::opendir(fdFolder.constData());
        if (!fds)
            continue;
        bool slave = false;
        bool master = false;
        while (const dirent *entry = ::readdir(fds)) {
            struct stat info
            {
            };
            if (entry->d_name[0] == '.' ||
                ::stat((fdFolder + '/' + entry->d_name).constData(), &info) != 0 ||
                !S_ISCHR(info.st_mode))
                continue;
            if (info.st_rdev == rdev)
                slave = true;
            else if (pty &&
                     ptyMaster(folder, entry->d_name, minor(rdev) + (major(rdev) - 136) * 256))
                master = true;
        }
        ::closedir(fds);
        if (slave && !master) {
            found = pid;
            break;
        }
    }
    ::closedir(processes);
    return found;
}

SerialLockHolder deviceHolder(const QString &device, qint64 pid, const QString &reason)
{
    SerialLockHolder holder;
    holder.held = true;
    holder.pid = pid;
    holder.program = pid != 0 ? commandName(pid) : QString();
    holder.lockFile = device;
    holder.reason = reason;
    return holder;
}

QByteArray lockContent(const QByteArray &rest)
{
    return QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n' + rest;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}

} // namespace

DeviceHold::~DeviceHold()
{
    Release();
}

DeviceHold::Outcome DeviceHold::Take(const QString &device, SerialLockHolder &holder, int &error)
{
    Release();
    const int fd =
        ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        struct stat info
        {
        };
        // EBUSY: another process has the terminal in exclusive mode.
        if (error == EBUSY && ::stat(QFile::encodeName(device).constData(), &info) == 0) {
            holder = deviceHolder(device, processWithDeviceOpen(info.st_rdev),
                                  QStringLiteral("exclusive mode (TIOCEXCL)"));
            return Outcome::Held;
        }
        return Outcome::OpenFailed;
    }
    int exclusive = 0;
    struct stat info
    {
    };
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0 && ::fstat(fd, &info) == 0) {
        // A pseudo-terminal keeps the mode of a holder that has gone for as
        // long as its other end is open: only a process that has it open
        // holds it. (Another device loses it with its last closing.)
        const qint64 pid = processWithDeviceOpen(info.st_rdev);
        if (pid != 0 || !pseudoTerminal(info.st_rdev)) {
            ::close(fd);
            holder = deviceHolder(device, pid, QStringLiteral("exclusive mode (TIOCEXCL)"));
            return Outcome::Held;
        }
    }
    int locked = 0;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        holder = DeviceFlockHolder(device);
        if (!holder.held)
            holder = deviceHolder(device, 0, QStringLiteral("flock"));
        return Outcome::Held;
    }
    // A file system without flock leaves the other holds to count.
    m_fd = fd;
    return Outcome::Taken;
}

void DeviceHold::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

SerialLockHolder DeviceFlockHolder(const QString &device)
{
    SerialLockHolder holder;
    struct stat info
    {
    };
    QFile locks(QStringLiteral("/proc/locks"));
    if (::stat(QFile::encodeName(device).constData(), &info) != 0 ||
        !locks.open(QIODevice::ReadOnly))
        return holder;
    // "1: FLOCK  ADVISORY  WRITE 4242 00:19:3 0 EOF": the holder's pid, then
    // the file's device (hexadecimal major:minor) and inode.
    const QByteArray place = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0') +
                             ':' +
                             QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') +
                             ':' + QByteArray::number(quint64(info.st_ino));
    const QList<QByteArray> lines = locks.read(1 << 20).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A blocked request ("->") holds nothing.
        if (fields.size() < 6 || fields.value(1) != "FLOCK" || fields.value(4) == "->" ||
            fields.value(5) != place)
            continue;
        const qint64 pid = fields.value(4).toLongLong();
        if (pid == qint64(::getpid()))
            continue;
        return deviceHolder(device, pid, QStringLiteral("flock"));
    }
    return holder;
}

int CreateSerialLockFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray written = name + ".new-" + QByteArray::number(::getpid());
    const QByteArray content =
        lockContent(QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
                    QSysInfo::machineHostName().toUtf8() + '\n');
    ::unlink(written.constData());
    const int fd =
        ::open(written.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    // Readable by every program that honours locks, whatever the umask.
    const bool whole = ::fchmod(fd, 0644) == 0 && writeAll(fd, content);
    ::close(fd);
    bool linked = whole && ::link(written.constData(), name.constData()) == 0;
    // One left by a process that has gone is taken over.
    if (whole && !linked && errno == EEXIST) {
        RemoveStaleSerialLockFile(path);
        linked = ::link(written.constData(), name.constData()) == 0;
    }
    ::unlink(written.constData());
    return linked ? 0 : -1;
}

void PadOwnSerialLock(const QString &path)
{
    if (SerialLockPid(path) != qint64(::getpid()))
        return;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info
    {
    };
    QByteArray bytes(4096, '\0');
    const ssize_t count = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
                              ? ::pread(fd, bytes.data(), size_t(bytes.size()), 0)
                              : -1;
    if (count > 0) {
        bytes.resize(count);
        const qsizetype end = bytes.indexOf('\n');
        const QByteArray padded = lockContent(end < 0 ? QByteArray() : bytes.mid(end + 1));
        // A file the truncation fails on still begins with the new content,
        // which is all that readers of the lock read.
        if (::pwrite(fd, padded.constData(), size_t(padded.size()), 0) == ssize_t(padded.size())) {
            [[maybe_unused]] const int truncated = ::ftruncate(fd, off_t(padded.size()));
        }
    }
    ::close(fd);
}

void RemoveOwnSerialLock(const QString &path)
{
    if (SerialLockPid(path) == qint64(::getpid()))
        ::unlink(QFile::encodeName(path).constData());
}

} // namespace calllink

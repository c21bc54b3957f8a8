#include "core/platform/SerialLock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

namespace calllink {

namespace {

// Where QSerialPort looks, in its order.
constexpr const char *LockDirectories[] = {
    "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock",
};

bool processAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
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

} // namespace

QString SerialLockFile(const QString &device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(u'/', u'_');
    name.prepend(QLatin1String("/LCK.."));
    for (const char *directory : LockDirectories) {
        const QString path = QLatin1String(directory) + name;
        const QFileInfo info{QLatin1String(directory)};
        if (info.isReadable() && (QFile::exists(path) || info.isWritable()))
            return path;
    }
    return QString();
}

SerialLockHolder SerialLockHolderOf(const QString &device)
{
    SerialLockHolder holder;
    holder.lockFile = SerialLockFile(device);
    QFile file(holder.lockFile);
    if (holder.lockFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return holder;
    const QList<QByteArray> lines = file.read(4096).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return holder;
    const QString program = QString::fromUtf8(lines.value(1).trimmed());
    const QString host = QString::fromUtf8(lines.value(2).trimmed());
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) {
        holder.pid = pid;
        holder.program = program;
        return holder;
    }
    if (!sameProcess(pid, program))
        return holder;
    holder.pid = pid;
    holder.program = program.isEmpty() ? commandName(pid) : program;
    return holder;
}

void RefreshSerialLock(const QString &device)
{
    const QString path = SerialLockFile(device);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    bool ok = false;
    if (file.readLine(32).trimmed().toLongLong(&ok) == qint64(::getpid()) && ok)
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
    QFile file(m_directory + u'/' + m_name);
    if (lock.fileName().isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        m_name.clear();
        return;
    }
    file.write(QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n' +
               QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n');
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
        QFile file(m_directory + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.read(4096).split('\n');
        bool ok = false;
        const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
        if (ok && pid > 0 && sameProcess(pid, QString::fromUtf8(lines.value(1).trimmed())))
            ++ahead;
        else
            file.remove();
    }
    return ahead;
}

} // namespace calllink

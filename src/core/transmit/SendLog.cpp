#include "core/transmit/SendLog.h"

#include "core/transmit/SendRequest.h"
#include "core/transmit/SendSequence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calllink {

namespace {

QString field(const QString &text)
{
    QString clean = text;
    for (QChar &c : clean) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    return clean;
}

QString systemError(const QString &what, int number)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(number));
}

QString oldLogPath(const QString &path, int number)
{
    return path + u'.' + QString::number(number);
}

int lockFile(int fd, int operation)
{
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result < 0 && errno == EINTR);
    return result;
}

QByteArray baseName(const QString &path)
{
    return QFile::encodeName(QFileInfo(path).fileName());
}

// Creates the missing folders of `path` (which may be links the user made),
// each readable by its owner only.
int makeFolders(const QString &path)
{
    QString made;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        made += u'/' + part;
        if (::mkdir(QFile::encodeName(made).constData(), 0700) != 0 && errno != EEXIST)
            return -1;
    }
    return 0;
}

// The log's own folder, opened without following a link: a folder of the
// user's, made (0700) with `create` when missing. -1 with `error` saying why,
// or with no error when it is missing and not to be made.
int openLogFolder(bool create, QString *error)
{
    const QString folder = QFileInfo(SendLogPath()).path();
    const QByteArray name = QFile::encodeName(folder);
    constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(name.constData(), Flags);
    // No folder yet, and nothing to read in it.
    if (fd < 0 && errno == ENOENT && !create)
        return -1;
    if (fd < 0 && errno == ENOENT) {
        if (makeFolders(QFileInfo(folder).path()) != 0 ||
            (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)) {
            *error = systemError(folder, errno);
            return -1;
        }
        fd = ::open(name.constData(), Flags);
    }
    if (fd < 0) {
        *error = errno == ENOTDIR || errno == ELOOP
                     ? folder + QStringLiteral(": not a folder (a link is not followed)")
                     : systemError(folder, errno);
        return -1;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(fd);
        *error = folder + QStringLiteral(": not the user's own folder");
        return -1;
    }
    return fd;
}

// Whether an opened log file may be used: a regular file of the user's. Sets
// `error` when not.
bool usableLogFile(int fd, const QString &path, QString *error)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0) {
        *error = systemError(path, errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = path + QStringLiteral(": not a regular file");
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        *error = path + QStringLiteral(": not the user's own file");
        return false;
    }
    return true;
}

// Opens a log file in the log's folder without following a link or blocking
// (a FIFO), and takes it only when it is a regular file of the user's. -1
// with `error` set, or with errno ENOENT and no error when it is missing.
int openLogFile(int folder, const QString &path, int flags, QString *error)
{
    const int fd = ::openat(folder, baseName(path).constData(),
                            flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno != ENOENT || (flags & O_CREAT) != 0)
            // ENXIO: a FIFO nobody reads (opened for writing without blocking).
            *error = errno == ELOOP   ? path + QStringLiteral(": a link, not followed")
                     : errno == ENXIO ? path + QStringLiteral(": not a regular file")
                                      : systemError(path, errno);
        return -1;
    }
    if (!usableLogFile(fd, path, error)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Opens `path` with `flags` and locks it; retries until the locked file is
// still the one at `path` (another writer may have rotated it in between).
// Sets `locked` false when the file system has no locks: the file is then
// opened unlocked. -1 as openLogFile().
int openLocked(int folder, const QString &path, int flags, int operation, bool *locked,
               QString *error)
{
    // A rotation takes microseconds; so many in a row mean something else
    // keeps replacing the file, and the last one opened is taken as it is.
    constexpr int Rounds = 100;
    const QByteArray name = baseName(path);
    for (int round = 1;; ++round) {
        const int fd = openLogFile(folder, path, flags, error);
        if (fd < 0)
            return -1;
        *locked = lockFile(fd, operation) == 0;
        struct stat opened
        {
        };
        struct stat current
        {
        };
        if (!*locked || round == Rounds ||
            (::fstat(fd, &opened) == 0 &&
             ::fstatat(folder, name.constData(), &current, AT_SYMLINK_NOFOLLOW) == 0 &&
             opened.st_dev == current.st_dev && opened.st_ino == current.st_ino))
            return fd;
        ::close(fd);
    }
}

// Shifts send.log.N to send.log.N+1 from the oldest kept down, dropping the
// one beyond SendLogKept, then send.log to send.log.1. -1 when a rename fails.
int rotate(int folder, const QString &path)
{
    for (int number = SendLogKept - 1; number >= 1; --number) {
        if (::renameat(folder, baseName(oldLogPath(path, number)).constData(), folder,
                       baseName(oldLogPath(path, number + 1)).constData()) != 0 &&
            errno != ENOENT)
            return -1;
    }
    return ::renameat(folder, baseName(path).constData(), folder,
                      baseName(oldLogPath(path, 1)).constData());
}

} // namespace

QString SendLogPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/calllink/send.log");
}

QStringList SendLogFiles()
{
    const QString path = SendLogPath();
    QStringList files;
    for (int number = SendLogKept; number >= 1; --number)
        files.append(oldLogPath(path, number));
    files.append(path);
    return files;
}

int OpenSendLogFiles(std::vector<std::unique_ptr<QFile>> *files, QString *error)
{
    files->clear();
    const QString path = SendLogPath();
    const int folder = openLogFolder(false, error);
    if (folder < 0)
        return error->isEmpty() ? 0 : -1;
    // A shared lock on the current log keeps the writers from rotating it
    // while the files are opened; once open, they read the same whatever the
    // writers do.
    bool locked = false;
    const int guard = openLocked(folder, path, O_RDONLY, LOCK_SH, &locked, error);
    if (guard < 0 && !error->isEmpty()) {
        ::close(folder);
        return -1;
    }
    int result = 0;
    for (const QString &name : SendLogFiles()) {
        const int fd = openLogFile(folder, name, O_RDONLY, error);
        if (fd < 0) {
            if (error->isEmpty())
                continue;
            result = -1;
            break;
        }
        auto file = std::make_unique<QFile>(name);
        if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            *error = name + QStringLiteral(": ") + file->errorString();
            result = -1;
            break;
        }
        files->push_back(std::move(file));
    }
    if (guard >= 0)
        ::close(guard);
    ::close(folder);
    if (result != 0)
        files->clear();
    return result;
}

QString SignalName(int signal)
{
    if (const char *name = ::sigabbrev_np(signal))
        return QStringLiteral("SIG") + QLatin1String(name);
    return QStringLiteral("signal %1").arg(signal);
}

namespace {

QString attemptText(const SendOutcome &outcome)
{
    const QString signal =
        outcome.Signal != 0 ? QStringLiteral(" (") + SignalName(outcome.Signal) + u')' : QString();
    if (outcome.Sent)
        return outcome.Cancelled ? QStringLiteral("sent, then cancelled") + signal
                                 : QStringLiteral("sent");
    if (outcome.Cancelled) {
        return (outcome.Pushed ? QStringLiteral("cancelled, the code may have gone out")
                               : QStringLiteral("cancelled before the code")) +
               signal;
    }
    // Written and never acknowledged: the centre may have taken it.
    const QString uncertain =
        CodeMayHaveGoneOut(outcome) ? QStringLiteral(", the code may have gone out") : QString();
    switch (outcome.Fault) {
    case SendFault::Refused:
        return QStringLiteral("refused ") + outcome.Refusal + uncertain;
    case SendFault::NoAnswer:
        return QStringLiteral("no answer") + uncertain;
    case SendFault::Port:
        return QStringLiteral("port error") + uncertain;
    case SendFault::PortInUse:
        return QStringLiteral("port in use");
    case SendFault::PortDenied:
        return QStringLiteral("port access denied");
    case SendFault::None:
        break;
    }
    return QStringLiteral("stopped") + uncertain;
}

} // namespace

QString SendOutcomeText(const SendOutcome &outcome)
{
    QString text = attemptText(outcome);
    for (const QString &note : outcome.Ending)
        text += QStringLiteral("; ") + note;
    return text;
}

QString SendLogLine(const QDateTime &when, const QString &destination, const SendRequest &request,
                    const SendOutcome &outcome, const QString &shown)
{
    return SendLogLine(when, destination, request, SendOutcomeText(outcome), shown);
}

QString SendLogLine(const QDateTime &when, const QString &destination, const SendRequest &request,
                    const QString &outcomeText, const QString &shown)
{
    const QStringList fields{when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                             field(destination),
                             field(request.Number),
                             field(request.Pushed()),
                             field(shown),
                             field(outcomeText)};
    return fields.join(u'\t') + u'\n';
}

int AppendSendLog(const QString &line, QString *error)
{
    const QString path = SendLogPath();
    const int folder = openLogFolder(true, error);
    if (folder < 0)
        return -1;
    const QByteArray bytes = line.toUtf8();
    int fd = -1;
    // Rotated once at most: a new log already past the limit (filled by
    // another writer meanwhile) takes the line as it is.
    for (bool rotated = false;; rotated = true) {
        bool locked = false;
        fd = openLocked(folder, path, O_WRONLY | O_APPEND | O_CREAT, LOCK_EX, &locked, error);
        if (fd < 0) {
            ::close(folder);
            return -1;
        }
        struct stat info
        {
        };
        // Without a lock the line is still appended whole, only never rotated;
        // a log that cannot be rotated grows rather than lose the line.
        if (rotated || !locked || ::fstat(fd, &info) != 0 || info.st_size == 0 ||
            info.st_size + bytes.size() <= SendLogLimit || rotate(folder, path) != 0)
            break;
        // Rotated: append to the new send.log, locked afresh.
        ::close(fd);
    }
    ::close(folder);
    ssize_t written;
    do {
        written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
    const int writeError = errno;
    ::close(fd);
    if (written != bytes.size()) {
        *error = written < 0 ? systemError(path, writeError)
                             : path + QStringLiteral(": written in part");
        return -1;
    }
    return 0;
}

} // namespace calllink

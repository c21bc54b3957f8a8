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

} // namespace

QString SendLogPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/calllink/send.log");
}

QString SignalName(int signal)
{
    if (const char *name = ::sigabbrev_np(signal))
        return QStringLiteral("SIG") + QLatin1String(name);
    return QStringLiteral("signal %1").arg(signal);
}

QString SendOutcomeText(const SendOutcome &outcome)
{
    if (outcome.Sent)
        return QStringLiteral("sent");
    if (outcome.Cancelled) {
        QString text = outcome.Pushed ? QStringLiteral("cancelled after the code")
                                      : QStringLiteral("cancelled before the code");
        if (outcome.Signal != 0)
            text += QStringLiteral(" (") + SignalName(outcome.Signal) + u')';
        return text;
    }
    switch (outcome.Fault) {
    case SendFault::Refused:
        return QStringLiteral("refused ") + outcome.Refusal;
    case SendFault::NoAnswer:
        return QStringLiteral("no answer");
    case SendFault::Port:
        return QStringLiteral("port error");
    case SendFault::PortInUse:
        return QStringLiteral("port in use");
    case SendFault::None:
        break;
    }
    return QStringLiteral("stopped");
}

QString SendLogLine(const QDateTime &when, const QString &destination, const SendRequest &request,
                    const SendOutcome &outcome)
{
    return SendLogLine(when, destination, request, SendOutcomeText(outcome));
}

QString SendLogLine(const QDateTime &when, const QString &destination, const SendRequest &request,
                    const QString &outcomeText)
{
    const QStringList fields{when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                             field(destination), field(request.Number), field(request.Pushed()),
                             field(outcomeText)};
    return fields.join(u'\t') + u'\n';
}

int AppendSendLog(const QString &line, QString *error)
{
    const QString path = SendLogPath();
    const QString directory = QFileInfo(path).path();
    if (!QDir().mkpath(directory)) {
        *error = directory + QStringLiteral(": cannot create the directory");
        return -1;
    }
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = systemError(path, errno);
        return -1;
    }
    const QByteArray bytes = line.toUtf8();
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

// calllink-modemsim: a Hayes modem on a pseudo-terminal, so the program can send
// a message on a machine without a modem. Prints the device path on the first
// line of standard output; point CALLLINK_COM1 (or the Devices section of
// CallLink.INI) at it and watch the log.

#include "HayesModem.h"
#include "PtyLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace calllink::modemsim;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so cleanup runs as after a normal exit.
bool catchTermination()
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0;
}

class Log
{
public:
    bool open(const QString &path)
    {
        if (path.isEmpty())
            return m_file.open(stderr, QIODevice::WriteOnly);
        m_file.setFileName(path);
        return m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }
    QString errorString() const { return m_file.errorString(); }

    void write(const QString &text)
    {
        const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        m_file.write((stamp + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8());
        m_file.flush();
    }

private:
    QFile m_file;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("calllink-modemsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                                .arg(CALLLINK_VERSION_MAJOR)
                                                .arg(CALLLINK_VERSION_MINOR)
                                                .arg(CALLLINK_VERSION_PATCH));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A Hayes modem on a pseudo-terminal. Prints the device path on the first line,\n"
        "then answers AT commands: E, V, Q, Z, &F, S registers (S11 = tone time in ms,\n"
        "S8 = seconds per \",\"), X, M, L, H, +FCLASS and D; a dial string ending in \";\"\n"
        "gets OK once dialled. Runs until SIGTERM or SIGINT.\n\n"
        "Example: calllink-modemsim --link /tmp/modem &  then  CALLLINK_COM1=/tmp/modem calllink"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption linkOption(
        QStringLiteral("link"), QStringLiteral("Also make PATH a symbolic link to the device."),
        QStringLiteral("PATH"));
    const QCommandLineOption logOption(
        QStringLiteral("log"), QStringLiteral("Append the log to FILE instead of standard error."),
        QStringLiteral("FILE"));
    parser.addOption(linkOption);
    parser.addOption(logOption);
    parser.process(app);

    Log log;
    if (!log.open(parser.value(logOption))) {
        std::fprintf(stderr, "calllink-modemsim: cannot open the log: %s\n",
                     qPrintable(log.errorString()));
        return 1;
    }
    if (!catchTermination()) {
        std::perror("calllink-modemsim: signals");
        return 1;
    }
    PtyLine line;
    if (!line.open()) {
        std::fprintf(stderr, "calllink-modemsim: no pseudo-terminal: %s\n",
                     qPrintable(line.errorString()));
        return 1;
    }

    const QString link = parser.value(linkOption);
    if (!link.isEmpty()) {
        // Replace a link left by an earlier run, never anything else.
        if (QFileInfo(link).isSymLink())
            QFile::remove(link);
        if (!QFile::link(line.slavePath(), link)) {
            std::fprintf(stderr, "calllink-modemsim: cannot create the link %s\n",
                         qPrintable(link));
            return 1;
        }
    }

    HayesModem modem;
    QObject::connect(&line, &PtyLine::received, &modem, &HayesModem::receive);
    QObject::connect(&modem, &HayesModem::transmit, &line, &PtyLine::send);
    QObject::connect(&modem, &HayesModem::logged, &app,
                     [&log](const QString &text) { log.write(text); });

    QSocketNotifier terminate(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, &app, [] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });

    std::printf("%s\n", qPrintable(line.slavePath()));
    std::fflush(stdout);
    log.write(QStringLiteral("modem ready on %1").arg(line.slavePath()));

    const int result = app.exec();

    log.write(QStringLiteral("modem stopped"));
    if (!link.isEmpty() && QFileInfo(link).symLinkTarget() == line.slavePath())
        QFile::remove(link);
    return result;
}

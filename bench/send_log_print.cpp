// send_log_print: the memory calllink-send needs to print a large send log.
//
// Writes a send log of SIZE megabytes (first argument, default 200) into a
// temporary state directory, runs `calllink-send --log` on it with standard
// output to /dev/null, and prints the log's size beside the child's peak
// resident memory. The log is copied in pieces, so the peak should stay a few
// megabytes whatever the size.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    QTemporaryDir dir;
    const QString logDir = dir.filePath(QStringLiteral("state/calllink"));
    QDir().mkpath(logDir);
    QFile log(logDir + QStringLiteral("/send.log"));
    if (!dir.isValid() || !log.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "send_log_print: cannot write the log\n");
        return 1;
    }
    QByteArray block;
    for (int n = 0; block.size() < (1 << 20); ++n)
        block +=
            "2026-01-01 08:00:00\tdestination\t0312345678\t" + QByteArray::number(n) + "##\tsent\n";
    for (qint64 written = 0; written < megabytes << 20; written += block.size())
        log.write(block);
    log.close();

    QProcess send;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    send.setProcessEnvironment(env);
    send.setStandardOutputFile(QStringLiteral("/dev/null"));
    QElapsedTimer clock;
    clock.start();
    send.start(QStringLiteral(CALLLINK_SEND_PROGRAM), {QStringLiteral("--log")});
    if (!send.waitForFinished(-1) || send.exitCode() != 0) {
        std::fprintf(stderr, "send_log_print: calllink-send --log failed\n");
        return 1;
    }
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("log %lld MB printed in %.2f s; peak resident memory of calllink-send %ld kB\n",
                static_cast<long long>(log.size() >> 20), clock.elapsed() / 1000.0,
                usage.ru_maxrss);
    return 0;
}

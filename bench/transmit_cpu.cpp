// transmit_cpu: the processor time one transmission costs while it mostly waits.
//
// Starts calllink-modemsim, sends one message to it with calllink-send and
// the common waiting times StartTimer 3 and EndTimer 2, and prints the
// sender's CPU time (user + system) over the wall time of the transmission. The
// waits sleep in the event loop, so the figure should stay at 1 % or below.
// Every file it writes lives in a temporary directory.

#include "BenchFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

// CPU time of the children waited for so far: the sender, not the simulator,
// which is still running when this is read.
double childCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    bench::useOwnDirectories(dir);

    QProcess simulator;
    const QString simulatorLog = dir.filePath(QStringLiteral("modemsim.log"));
    simulator.start(QStringLiteral(CALLLINK_MODEMSIM), {QStringLiteral("--log"), simulatorLog});
    if (!simulator.waitForReadyRead(10000)) {
        std::fprintf(stderr, "transmit_cpu: calllink-modemsim did not start\n");
        return 1;
    }
    const QByteArray device = simulator.readLine().trimmed();

    bench::writeFile(dir.filePath(QStringLiteral("config/calllink/CallLink.INI")),
                     "[Settings]\r\nPort=1\r\nBaudRate=1200\r\nStartTimer=3\r\nEndTimer=2\r\n");
    // DefoultTimer=1: the common waiting times count, as for a destination that uses them.
    const QString book = dir.filePath(QStringLiteral("bench.clk"));
    bench::writeFile(book,
                     "[Member]\r\nCount=1\r\nMember1=bench\r\n[Member1]\r\nDial=0312345678\r\n"
                     "DefoultTimer=1\r\nPBType=0\r\nMessageCount=0\r\n");

    QProcess sender;
    // Its progress lines are not the figure; a failure shows in its exit status.
    sender.setStandardOutputFile(QProcess::nullDevice());
    sender.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer wall;
    const double cpuBefore = childCpuSeconds();
    wall.start();
    sender.start(QStringLiteral(CALLLINK_SEND_PROGRAM),
                 {QStringLiteral("--device"), QString::fromLocal8Bit(device),
                  QStringLiteral("--book"), book, QStringLiteral("--entry"), QStringLiteral("1"),
                  QStringLiteral("--code"), QStringLiteral("11223344")});
    const bool sent = sender.waitForFinished(120000) &&
                      sender.exitStatus() == QProcess::NormalExit && sender.exitCode() == 0;
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const double cpu = childCpuSeconds() - cpuBefore;

    simulator.terminate();
    simulator.waitForFinished(5000);
    QFile log(simulatorLog);
    const bool hungUp = log.open(QIODevice::ReadOnly) && log.readAll().contains("< ATH0");

    std::printf("transmission: wall %.2f s, CPU %.3f s, CPU/wall %.2f %%%s%s\n", elapsed, cpu,
                100.0 * cpu / elapsed, sent ? "" : " (calllink-send failed!)",
                hungUp ? "" : " (the simulator saw no hang-up!)");
    return sent && hungUp ? 0 : 1;
}

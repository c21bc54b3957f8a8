// transmit_cpu: the processor time one transmission costs while it mostly waits.
//
// Starts calllink-modemsim, sends one message to it through the AutoRun window
// with the common waiting times StartTimer 3 and EndTimer 2, and prints this
// process's CPU time (user + system) over the wall time of the transmission. The
// waits sleep in the event loop, so the figure should stay at 1 % or below.
// Runs headless (offscreen) unless QT_QPA_PLATFORM says otherwise; every file it
// writes lives in a temporary directory.

#include "platform/HelpViewer.h"
#include "platform/Paths.h"
#include "platform/ProfileStore.h"
#include "platform/ProgramMessageBoxes.h"
#include "platform/QtFileDialogs.h"
#include "shell/AppContext.h"
#include "shell/ModemSettings.h"
#include "transmit/AutoSend.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

using namespace calllink;

namespace {

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    // Boxes, should any come, are answered at once and written to standard error.
    qputenv("CALLLINK_TEST_BOX_ANSWERS", "");
    qunsetenv("CALLLINK_TEST_BOX_LOG");
    QApplication app(argc, argv);

    QProcess simulator;
    const QString simulatorLog = dir.filePath(QStringLiteral("modemsim.log"));
    simulator.start(QStringLiteral(CALLLINK_MODEMSIM), {QStringLiteral("--log"), simulatorLog});
    if (!simulator.waitForReadyRead(10000)) {
        std::fprintf(stderr, "transmit_cpu: calllink-modemsim did not start\n");
        return 1;
    }
    const QByteArray device = simulator.readLine().trimmed();
    qputenv("CALLLINK_COM1", device);

    ProfileStore store(SettingsDirectory(),
                       InstalledDataDirectory() + QStringLiteral("/LinkCons.DAT"));
    QDir().mkpath(store.SettingsDirectory());
    writeFile(store.ResolvePath(keys::BasicSettingsFile),
              "[Settings]\r\nPort=1\r\nBaudRate=1200\r\nStartTimer=3\r\nEndTimer=2\r\n");
    const QString file = dir.filePath(QStringLiteral("bench.cla"));
    writeFile(file, "[AutoSend]\r\nTitle=bench\r\nDial=0312345678\r\nMessage=11223344\r\n"
                    "EndCode=##\r\n");

    ProgramMessageBoxes boxes;
    HelpViewer help(InstalledDataDirectory() + QStringLiteral("/help"));
    QtFileDialogs files(help);
    AppContext context(store, boxes, files, help);
    LoadSettings(store, context.Modem);
    // The common waiting times count, as for a destination that uses them.
    context.Current.CurrentDefoultTimer = 1;

    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    wall.start();
    RunAutoSend(context, file);
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;

    simulator.terminate();
    simulator.waitForFinished(5000);
    QFile log(simulatorLog);
    const bool hungUp = log.open(QIODevice::ReadOnly) && log.readAll().contains("< ATH0");

    std::printf("transmission: wall %.2f s, CPU %.3f s, CPU/wall %.2f %%%s\n", elapsed, cpu,
                100.0 * cpu / elapsed, hungUp ? "" : " (the simulator saw no hang-up!)");
    return hungUp ? 0 : 1;
}

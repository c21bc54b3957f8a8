// send_startup: how long calllink-send --dry-run takes from start to exit, beside
// the floor of a minimal Qt Core program (qt_core_floor).
//
// Writes basic settings, a small address book and an auto-send file into a
// temporary configuration directory, then runs, as whole processes and in turn,
// the floor and calllink-send --dry-run on the auto-send file, on a stored
// message of the book and on a text of the book (which the encoder also turns
// into the pager type's code). Each dry run reads the settings, the catalogue
// and its input, builds the send request, prints the modem command lines and
// exits 0. After one checked warm-up run of each, RUNS rounds (first argument,
// default 50) are timed; the figures are the wall time of each run from spawn to
// exit and the child's peak resident memory, as median [min-max], and each dry
// run's time over the floor's of the same round. A ratio near 1 says that the
// program starts as lightly as Qt Core allows; what lies above it is libraries
// loaded and work done at start.

#include "BenchFiles.h"
#include "core/platform/ShiftJis.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

struct Command
{
    const char *Label;
    QString Program;
    QStringList Arguments;
    std::vector<double> Milliseconds;
    std::vector<double> PeakKilobytes;
    std::vector<double> Ratios; // over the floor's run of the same round
};

QByteArray profileBytes(const QString &text)
{
    return calllink::sjis::fromUnicode(QString(text).replace(u'\n', QStringLiteral("\r\n")));
}

// One run with standard output thrown away: wall time and peak memory, or false
// when it could not be started or did not exit 0.
bool timeRun(Command &command)
{
    QByteArrayList bytes{QFile::encodeName(command.Program)};
    for (const QString &argument : command.Arguments)
        bytes << argument.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return false;
    command.Milliseconds.push_back(clock.nsecsElapsed() / 1e6);
    command.PeakKilobytes.push_back(double(usage.ru_maxrss));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The warm-up: the command exits 0 and, for a dry run, prints the dial line.
bool check(const Command &command, bool dryRun)
{
    QProcess process;
    process.start(command.Program, command.Arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "send_startup: %s failed: %s\n", command.Label,
                     process.readAllStandardError().constData());
        return false;
    }
    if (dryRun && !process.readAllStandardOutput().contains("ATDT0312345678;")) {
        std::fprintf(stderr, "send_startup: %s printed no dial line\n", command.Label);
        return false;
    }
    return true;
}

struct Spread
{
    double Median, Min, Max;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 50;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    bench::useOwnDirectories(dir);

    const QString book = dir.filePath(QStringLiteral("book.clk"));
    const QString page = dir.filePath(QStringLiteral("page.cla"));
    const bool written =
        bench::writeFile(dir.filePath(QStringLiteral("config/calllink/CallLink.INI")),
                         profileBytes(QStringLiteral("[Settings]\nPort=1\nBaudRate=1200\n"
                                                     "StartInit=ATE1V1Q0\nEndInit=ATE1V1Q0\n"
                                                     "DialCommand=ATDT\nPushCommand=ATDT\n"
                                                     "KillCommand=ATH1\n"))) &&
        bench::writeFile(book, profileBytes(QStringLiteral("[Member]\nCount=3\nMember1=山田\n"
                                                           "Member2=佐藤\nMember3=鈴木\n"
                                                           "[Member1]\nDial=0312345678\nPBType=2\n"
                                                           "MessageCount=2\nMessage1=至急\n"
                                                           "MessageCode1=1122\nMessage2=帰宅\n"
                                                           "MessageCode2=*2*2\n"
                                                           "[Member2]\nDial=0398765432\nPBType=0\n"
                                                           "MessageCount=0\n"
                                                           "[Member3]\nDial=09011223344\nPBType=1\n"
                                                           "MessageCount=0\n"))) &&
        bench::writeFile(page, profileBytes(QStringLiteral("[AutoSend]\nTitle=bench\nComment=\n"
                                                           "Dial=0312345678\nMessage=1122\n"
                                                           "EndCode=##\n")));
    if (!written) {
        std::fprintf(stderr, "send_startup: cannot write the fixture files\n");
        return 1;
    }

    const QString send = QStringLiteral(CALLLINK_SEND_PROGRAM);
    const QStringList toYamada{QStringLiteral("--dry-run"), QStringLiteral("--book"), book,
                               QStringLiteral("--to"), QStringLiteral("山田")};
    std::vector<Command> commands{
        {"Qt Core floor",
         QStringLiteral(CALLLINK_FLOOR_PROGRAM),
         {QStringLiteral("--dry-run"), QStringLiteral("--book"), book},
         {},
         {},
         {}},
        {"--dry-run FILE.cla", send, {QStringLiteral("--dry-run"), page}, {}, {}, {}},
        {"--dry-run --message",
         send,
         toYamada + QStringList{QStringLiteral("--message"), QStringLiteral("至急")},
         {},
         {},
         {}},
        {"--dry-run --text",
         send,
         toYamada + QStringList{QStringLiteral("--text"), QStringLiteral("あい")},
         {},
         {},
         {}},
    };
    for (size_t i = 0; i < commands.size(); ++i) {
        if (!check(commands[i], i > 0))
            return 1;
    }
    for (int round = 0; round < rounds; ++round) {
        for (Command &command : commands) {
            if (!timeRun(command)) {
                std::fprintf(stderr, "send_startup: %s failed\n", command.Label);
                return 1;
            }
        }
        for (size_t i = 1; i < commands.size(); ++i)
            commands[i].Ratios.push_back(commands[i].Milliseconds.back() /
                                         commands[0].Milliseconds.back());
    }

    std::printf("calllink-send start-up, %d rounds, whole processes; median [min-max]\n", rounds);
    std::printf("%-22s %-22s %-22s %s\n", "", "wall ms", "peak memory MB", "ratio to floor");
    for (const Command &command : commands) {
        const Spread ms = spread(command.Milliseconds);
        const Spread mb = spread(command.PeakKilobytes);
        std::printf("%-22s %7.1f [%5.1f-%6.1f] %7.1f [%5.1f-%6.1f]", command.Label, ms.Median,
                    ms.Min, ms.Max, mb.Median / 1024, mb.Min / 1024, mb.Max / 1024);
        if (!command.Ratios.empty()) {
            const Spread ratio = spread(command.Ratios);
            std::printf(" %6.2f [%4.2f-%5.2f]", ratio.Median, ratio.Min, ratio.Max);
        }
        std::printf("\n");
    }
    return 0;
}

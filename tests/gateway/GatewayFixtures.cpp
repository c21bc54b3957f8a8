#include "gateway/GatewayFixtures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>

namespace calllink::test {

QString GatewayBook(int count)
{
    QString text = QStringLiteral("[Member]\nCount=%1\n").arg(count);
    for (int n = 1; n <= count; ++n)
        text += QStringLiteral("Member%1=d%1\n").arg(n);
    for (int n = 1; n <= count; ++n) {
        text += QStringLiteral("[Member%1]\nDial=03100000%2\nDefoultTimer=1\nPBType=0\n"
                               "MesLength=24\nMessageCount=1\nMessage1=至急\nMessageCode1=1122\n")
                    .arg(n)
                    .arg(n, 2, 10, QLatin1Char('0'));
    }
    return text;
}

gateway::GatewayConfig QuickConfig(const QString &book, const QString &queue,
                                   const QStringList &modems)
{
    gateway::GatewayConfig config;
    config.book = book;
    config.queue = queue;
    config.modems = modems;
    ModemSettings &s = config.settings;
    s.Port = 1;
    s.BaudRate = QStringLiteral("1200");
    s.StartInit = QStringLiteral("ATE1V1Q0");
    s.EndInit = QStringLiteral("ATE1V1Q0");
    s.PBXFlag = QStringLiteral("0");
    s.PBXNumber = QStringLiteral("0");
    s.PBXCommand = QStringLiteral(",");
    s.DialCommand = QStringLiteral("ATDT");
    s.PushCommand = QStringLiteral("ATDT");
    s.KillCommand = QStringLiteral("ATH1");
    s.StartTimer = 1;
    s.EndTimer = 1;
    config.retryWaitSeconds = 1;
    config.portWaitSeconds = 5;
    return config;
}

QStringList PushedCodes(const FakeModem &modem)
{
    QStringList codes;
    for (const QByteArray &line : modem.lines()) {
        if (line.startsWith("ATDT") && line.endsWith("##;"))
            codes << QString::fromLatin1(line.mid(4, line.size() - 7));
    }
    return codes;
}

QProcessEnvironment GatewayProgramEnvironment(const TestContext &tc)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CALLLINK_TEST_TICK_MS"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), tc.path(QStringLiteral("state")));
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    return env;
}

quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool WaitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        // Wakes on any event of this thread (modem bytes, queued results) or
        // after a short while.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

int RunProgram(const QString &program, const QStringList &arguments, QByteArray *output, int ms)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return -1;
    QByteArray out;
    const bool ended = WaitFor(
        [&] {
            out += process.readAll();
            return process.state() == QProcess::NotRunning;
        },
        ms);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    out += process.readAll();
    if (output != nullptr)
        *output = out;
    return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace calllink::test

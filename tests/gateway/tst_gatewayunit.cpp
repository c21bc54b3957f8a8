// The shipped service and default configuration: systemd-analyze verify finds
// nothing in the unit (with the program and manual pages it names in place),
// the unit runs the gateway as systemd expects it to, and the default file
// checks clean, listens on loopback only and serves no one: logins and tokens
// are asked for, and none is configured.

#include "fixtures/TestContext.h"
#include "gateway/config/GatewayConfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace calllink::test;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const QString Dist = QStringLiteral(CALLLINK_DIST_DIR "/gateway/");

} // namespace

class tst_GatewayUnit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unitVerifies()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
            QFAIL("systemd-analyze is missing (package systemd)");
        TestContext tc;
        QByteArray unit = readAll(Dist + QStringLiteral("calllink-gateway.service"));
        QVERIFY(!unit.isEmpty());
        for (const char *line :
             {"Type=notify\n", "WatchdogSec=", "Restart=on-failure\n", "User=calllink-gateway\n",
              "SupplementaryGroups=dialout\n", "StateDirectory=calllink-gateway\n",
              "ConfigurationDirectory=calllink\n", "DeviceAllow=char-ttyS rw\n",
              "DeviceAllow=char-ttyAMA rw\n", "DeviceAllow=char-rfcomm rw\n",
              "DeviceAllow=char-pts rw\n", "ProtectSystem=strict\n",
              // A refused file fails the reload; a bad one at start is not retried.
              "ExecReload=/usr/sbin/calllink-gateway --config /etc/calllink/gateway.conf "
              "--check-config\nExecReload=/bin/kill -HUP $MAINPID\n",
              "RestartPreventExitStatus=78\n"})
            QVERIFY2(unit.contains(line), line);
        // The unit as installed, with the program just built in its place.
        unit.replace("/usr/sbin/calllink-gateway", CALLLINK_GATEWAY_PROGRAM);
        const QString unitPath = tc.path(QStringLiteral("unit/calllink-gateway.service"));
        QVERIFY(writeAll(unitPath, unit));
        const QString man = tc.path(QStringLiteral("man"));
        QVERIFY(writeAll(man + QStringLiteral("/man8/calllink-gateway.8"),
                         readAll(Dist + QStringLiteral("calllink-gateway.8"))));
        QVERIFY(writeAll(man + QStringLiteral("/man5/calllink-gateway.conf.5"),
                         readAll(Dist + QStringLiteral("calllink-gateway.conf.5"))));
        QProcess verify;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MANPATH"), man);
        verify.setProcessEnvironment(env);
        verify.start(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), unitPath});
        QVERIFY(verify.waitForFinished(60000));
        const QByteArray said = verify.readAllStandardError() + verify.readAllStandardOutput();
        QVERIFY2(verify.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
    }

    void defaultConfigurationServesNoOne()
    {
        const QString path = Dist + QStringLiteral("gateway.conf");
        gateway::GatewayConfig config;
        QList<gateway::ConfigProblem> problems;
        QCOMPARE(gateway::ReadGatewayConfig(path, config, problems), 0);
        QVERIFY(config.snpp.address.isLoopback());
        QCOMPARE(config.snpp.port, quint16(444));
        QVERIFY(config.book.isEmpty());
        QVERIFY(config.snpp.users.isEmpty());
        QVERIFY(config.modems.isEmpty());
        // Listening, but every SNPP client must log in and every HTTP request
        // show a token, and none is configured.
        QVERIFY(config.snpp.requireLogin);
        QVERIFY(config.http.address.isLoopback());
        QVERIFY(config.http.requireToken());
        QVERIFY(config.http.tokens.isEmpty());
        // Its check says that pages wait for a modem (and, where the package
        // is not installed, that the queue's directory is not there yet).
        QStringList warnings;
        for (const gateway::ConfigProblem &warning : std::as_const(config.warnings)) {
            if (!warning.text.startsWith(QStringLiteral("Queue=")))
                warnings << warning.text;
        }
        QCOMPARE(warnings, QStringList{QStringLiteral("no modem in [Modems]: pages wait in the "
                                                      "queue until one is configured")});
        QCOMPARE(config.queue, QStringLiteral("/var/lib/calllink-gateway/queue.db"));
    }
    // The queue is the service's alone, whatever umask it was started with.
    void ownUmask()
    {
        TestContext tc;
        QVERIFY(writeAll(tc.path(QStringLiteral("book.clk")),
                         "[Member]\r\nCount=1\r\nMember1=d1\r\n[Member1]\r\nDial=031\r\n"));
        QVERIFY(writeAll(tc.path(QStringLiteral("gateway.conf")),
                         "[Gateway]\nBook=book.clk\nQueue=queue.db\nSnppListen=127.0.0.1:0\n"
                         "HttpListen=127.0.0.1:0\n[Modems]\nModem1=/dev/null\n"));
        QProcess gateway;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), tc.path(QStringLiteral("state")));
        env.remove(QStringLiteral("NOTIFY_SOCKET"));
        gateway.setProcessEnvironment(env);
        gateway.setWorkingDirectory(tc.path(QString()));
        gateway.setProcessChannelMode(QProcess::MergedChannels);
        gateway.start(QStringLiteral("sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("umask 000; exec \"$0\" --config gateway.conf"),
                       QStringLiteral(CALLLINK_GATEWAY_PROGRAM)});
        QVERIFY(gateway.waitForStarted());
        QByteArray said;
        while (!said.contains("ready:") && gateway.waitForReadyRead(20000))
            said += gateway.readAll();
        gateway.terminate();
        QVERIFY(gateway.waitForFinished(20000));
        QVERIFY2(said.contains("ready:"), said.constData());
        const QFileInfo queue(tc.path(QStringLiteral("queue.db")));
        QVERIFY(queue.exists());
        QCOMPARE(queue.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                        QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }
};

QTEST_GUILESS_MAIN(tst_GatewayUnit)
#include "tst_gatewayunit.moc"

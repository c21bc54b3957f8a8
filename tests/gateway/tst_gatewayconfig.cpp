// The gateway's configuration file: every problem reported with its line, the
// defaults, files in the encodings the profile store reads, and
// calllink-gateway --check-config's output and exit status.

#include "fixtures/TestContext.h"
#include "gateway/GatewayFixtures.h"
#include "gateway/auth/Secrets.h"
#include "gateway/config/GatewayConfig.h"
#include "gateway/queue/PageQueue.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace calllink;
using namespace calllink::test;
using gateway::ConfigProblem;
using gateway::GatewayConfig;

namespace {

QString write(const TestContext &tc, const QString &name, const QByteArray &bytes)
{
    const QString path = tc.path(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

QStringList problemLines(const QList<ConfigProblem> &problems)
{
    QStringList lines;
    for (const ConfigProblem &p : problems)
        lines << QStringLiteral("%1: %2").arg(p.line).arg(p.text);
    return lines;
}

} // namespace

class tst_GatewayConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_tc = std::make_unique<TestContext>();
        m_tc->writeText(m_tc->path(QStringLiteral("book.clk")), GatewayBook(3));
        m_secret = gateway::hashSecret("s3cret");
        QVERIFY(!m_secret.isEmpty());
        // The queue's password: one file the service's alone, one others may read.
        const std::pair<const char *, QFile::Permissions> files[] = {
            {"own.pw", QFile::ReadOwner}, {"open.pw", QFile::ReadOwner | QFile::ReadOther}};
        for (const auto &[name, mode] : files) {
            QFile file(m_tc->path(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("secret\n") == 7);
            file.close();
            QVERIFY(file.setPermissions(mode));
        }
    }

    void problems_data()
    {
        QTest::addColumn<QString>("text");
        // Each expected problem as "line: part of its text"; empty for none.
        QTest::addColumn<QStringList>("expected");
        const QString head = QStringLiteral("[Gateway]\nBook=book.clk\nQueue=q.db\n");
        QTest::newRow("fine") << head + QStringLiteral("SnppListen=127.0.0.1:4444\n[Modems]\n"
                                                       "Modem1=/dev/ttyUSB0\n[Aliases]\nops=d1\n")
                              << QStringList();
        QTest::newRow("unknown section and key")
            << head + QStringLiteral("Colour=blue\n[Printer]\nx=1\n")
            << QStringList{QStringLiteral("4: unknown key Colour="),
                           QStringLiteral("5: unknown section [Printer]")};
        QTest::newRow("not a line of an INI file")
            << head + QStringLiteral("just words\n") << QStringList{QStringLiteral("4: neither")};
        QTest::newRow("key before any section")
            << QStringLiteral("Book=x\n") + head << QStringList{QStringLiteral("1: a key before")};
        QTest::newRow("key twice")
            << head + QStringLiteral("Queue=other.db\n")
            << QStringList{QStringLiteral("4: Queue= again (first on line 3)")};
        const QString shared = QStringLiteral(
            "[Gateway]\nBook=book.clk\nQueue=postgresql://calllink@db.example.org:5433/calllink\n");
        QTest::newRow("a shared queue")
            << shared + QStringLiteral("QueuePasswordFile=own.pw\nNode=paging-a\nLeaseSeconds=30\n")
            << QStringList();
        QTest::newRow("a password others may read")
            << shared + QStringLiteral("QueuePasswordFile=open.pw\n")
            << QStringList{QStringLiteral("4: QueuePasswordFile=") + m_tc->path(u"open.pw"_qs) +
                           QStringLiteral(" may be read or changed by others (mode 0404)")};
        QTest::newRow("a password in the queue's address")
            << QStringLiteral("[Gateway]\nQueue=postgresql://calllink:pw@db/calllink\n")
            << QStringList{QStringLiteral("2: Queue=: a password does not belong")};
        QTest::newRow("not a queue's address")
            << QStringLiteral("[Gateway]\nQueue=postgresql://db/calllink\n")
            << QStringList{QStringLiteral("2: Queue=: not of the form")};
        QTest::newRow("a password for a SQLite queue")
            << head + QStringLiteral("QueuePasswordFile=own.pw\n")
            << QStringList{QStringLiteral("4: QueuePasswordFile= belongs to a postgresql://")};
        QTest::newRow("node and lease")
            << head + QStringLiteral("Node=two words\nLeaseSeconds=1\n")
            << QStringList{QStringLiteral("4: Node= must be"),
                           QStringLiteral("5: LeaseSeconds= must be a whole number from 2")};
        QTest::newRow("bad listen address")
            << head + QStringLiteral("SnppListen=localhost\n")
            << QStringList{QStringLiteral("4: SnppListen= must be host:port")};
        QTest::newRow("numbers out of range")
            << head + QStringLiteral("MaxClients=0\nIdleTimeout=soon\n")
            << QStringList{QStringLiteral("4: MaxClients= must be a whole number"),
                           QStringLiteral("5: IdleTimeout= must be a whole number")};
        QTest::newRow("places per address below the total")
            << head + QStringLiteral("MaxClients=8\nMaxClientsPerAddress=8\nSessionTimeout=0\n")
            << QStringList{QStringLiteral("5: MaxClientsPerAddress= must be a whole number"),
                           QStringLiteral("6: SessionTimeout= must be a whole number")};
        QTest::newRow("rights of nobody")
            << head + QStringLiteral("[Rights]\nnobody=page\n")
            << QStringList{QStringLiteral("5: nobody is neither in [Users] nor in [Tokens]")};
        QTest::newRow("flag") << head + QStringLiteral("RequireLogin=perhaps\n")
                              << QStringList{QStringLiteral("4: RequireLogin= must be yes or no")};
        QTest::newRow("missing book") << QStringLiteral("[Gateway]\nBook=nothere.clk\nQueue=q.db\n")
                                      << QStringList{QStringLiteral("2: Book=")};
        QTest::newRow("modems")
            << head +
                   QStringLiteral("[Modems]\nModem1=ttyS0\nModem2=/dev/ttyS1\nModem3=/dev/ttyS1\n"
                                  "Printer=/dev/lp0\n")
            << QStringList{QStringLiteral("5: Modem1= must be the path"),
                           QStringLiteral("7: /dev/ttyS1 is Modem2 already"),
                           QStringLiteral("8: unknown key Printer=")};
        QTest::newRow("aliases")
            << head + QStringLiteral("[Aliases]\nops=nobody\nnight shift=d1\n")
            << QStringList{QStringLiteral("5: alias ops: no destination named \"nobody\""),
                           QStringLiteral("6: alias night shift must be printable ASCII")};
        QTest::newRow("a secret in clear")
            << head + QStringLiteral("[Users]\nnagios=hunter2\n")
            << QStringList{QStringLiteral("5: the value of user nagios is not one printed by")};
        QTest::newRow("waiting for a user nobody configured")
            << head + QStringLiteral("WaitUntilSent=ghost\n")
            << QStringList{QStringLiteral("4: WaitUntilSent= names ghost")};
        QTest::newRow("HTTP listener, tokens and Alertmanager")
            << head + QStringLiteral("HttpListen=0.0.0.0:8444\n[Tokens]\nci=s3cret\n"
                                     "[Alertmanager]\nLabel= \nRepeatWindow=-1\nResolved=maybe\n"
                                     "Colour=red\n")
            << QStringList{QStringLiteral("6: the value of token ci is not one printed by"),
                           QStringLiteral("8: Label= must name a label"),
                           QStringLiteral("9: RepeatWindow= must be a whole number"),
                           QStringLiteral("10: Resolved= must be yes or no"),
                           QStringLiteral("11: unknown key Colour=")};
        QTest::newRow("HTTP off loopback without tokens")
            << head + QStringLiteral("HttpListen=[::]:8444\n")
            << QStringList{QStringLiteral("4: HttpListen= is not a loopback address but there is "
                                          "no [Tokens]")};
        QTest::newRow("bad HTTP listen address")
            << head + QStringLiteral("HttpListen=8444\n")
            << QStringList{QStringLiteral("4: HttpListen= must be host:port")};
        QTest::newRow("SNPP off loopback without users")
            << head + QStringLiteral("SnppListen=0.0.0.0:444\n")
            << QStringList{QStringLiteral("4: SnppListen= is not a loopback address but there is "
                                          "no user in [Users]")};
        QTest::newRow("one port for both listeners")
            << head + QStringLiteral("SnppListen=127.0.0.1:8444\nHttpListen=127.0.0.1:8444\n")
            << QStringList{QStringLiteral("5: SNPP and HTTP cannot both listen on port 8444")};
        QTest::newRow("a template placeholder that names nothing")
            << head + QStringLiteral("[Alertmanager]\nTemplate={mark} {lable.alertname} {count}\n")
            << QStringList{QStringLiteral("5: Template= holds {lable.alertname}, which names "
                                          "nothing")};
        QTest::newRow("mail")
            << head + QStringLiteral("[Mail]\nLmtpListen=0.0.0.0:2424\nBody=everything\n"
                                     "MaxRecipients=0\nMaxMessageSize=10\nLmtpPort=1\n"
                                     "MessagesPerMinute=0\n")
            << QStringList{
                   QStringLiteral("5: LmtpListen= must be a Unix socket path or a loopback"),
                   QStringLiteral("6: Body= must be none, first-line or all"),
                   QStringLiteral("7: MaxRecipients= must be a whole number"),
                   QStringLiteral("8: MaxMessageSize= must be a whole number"),
                   QStringLiteral("9: unknown key LmtpPort="),
                   QStringLiteral("10: MessagesPerMinute= must be a whole number")};
        QTest::newRow("modem settings")
            << head + QStringLiteral("[Settings]\nBaudRate=fast\nDialTone=yes\n")
            << QStringList{QStringLiteral("5: BaudRate= must be a whole number"),
                           QStringLiteral("6: unknown key DialTone=")};
    }

    void problems()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        const QString path = write(*m_tc, QStringLiteral("gateway.conf"), text.toUtf8());
        GatewayConfig config;
        QList<ConfigProblem> problems;
        const int result = gateway::ReadGatewayConfig(path, config, problems);
        const QStringList found = problemLines(problems);
        QCOMPARE(result, expected.isEmpty() ? 0 : -1);
        QCOMPARE(found.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(found[i].startsWith(expected[i]), qPrintable(found.join(u'\n')));
    }

    // A modem path the service's sandbox hides is valid, but said.
    void sandboxWarnings_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("expected"); // part of the warning; empty for none
        QTest::newRow("serial device") << QStringLiteral("/dev/ttyAMA0") << QString();
        QTest::newRow("link by id") << QStringLiteral("/dev/serial/by-id/usb-x") << QString();
        QTest::newRow("state directory")
            << QStringLiteral("/var/lib/calllink-gateway/modem") << QString();
        QTest::newRow("tmp") << QStringLiteral("/tmp/modem") << QStringLiteral("PrivateTmp=yes");
        QTest::newRow("tmp, not clean")
            << QStringLiteral("/dev/../tmp/modem") << QStringLiteral("PrivateTmp=yes");
        QTest::newRow("var tmp") << QStringLiteral("/var/tmp/m")
                                 << QStringLiteral("PrivateTmp=yes");
        QTest::newRow("home") << QStringLiteral("/home/yamada/modem")
                              << QStringLiteral("ProtectHome=yes");
        QTest::newRow("a directory named like tmp") << QStringLiteral("/tmpfs/modem") << QString();
    }

    void sandboxWarnings()
    {
        QFETCH(QString, device);
        QFETCH(QString, expected);
        const QString path = write(
            *m_tc, QStringLiteral("sandbox.conf"),
            QStringLiteral("[Gateway]\nQueue=q.db\n[Modems]\nModem1=%1\n").arg(device).toUtf8());
        GatewayConfig config;
        QList<ConfigProblem> problems;
        QCOMPARE(gateway::ReadGatewayConfig(path, config, problems), 0);
        QCOMPARE(config.modems, QStringList{device});
        if (expected.isEmpty()) {
            QVERIFY2(config.warnings.isEmpty(),
                     qPrintable(problemLines(config.warnings).join(u'\n')));
            return;
        }
        QCOMPARE(config.warnings.size(), 1);
        QCOMPARE(config.warnings[0].line, 4);
        QVERIFY2(config.warnings[0].text.contains(expected), qPrintable(config.warnings[0].text));
    }

    // What is valid but worth saying: each warning as "line: part of its text".
    void warnings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        const QString modem = QStringLiteral("[Modems]\nModem1=/dev/ttyS0\n");
        QTest::newRow("none") << QStringLiteral("[Gateway]\nQueue=q.db\n") + modem << QStringList();
        QTest::newRow("no modem") << QStringLiteral("[Gateway]\nQueue=q.db\n")
                                  << QStringList{QStringLiteral("0: no modem in [Modems]")};
        QTest::newRow("no queue directory")
            << QStringLiteral("[Gateway]\nQueue=gone/q.db\n") + modem
            << QStringList{QStringLiteral("2: Queue=")};
        QTest::newRow("a queue on PostgreSQL, no directory to have")
            << QStringLiteral("[Gateway]\nQueue=postgresql://calllink@db:5432/calllink\n") + modem
            << QStringList();
        QTest::newRow("waits of 0") << QStringLiteral("[Gateway]\nQueue=q.db\n") + modem +
                                           QStringLiteral("[Settings]\nStartTimer=0\nEndTimer=0\n")
                                    << QStringList{QStringLiteral("6: StartTimer=0 waits 18 s"),
                                                   QStringLiteral("7: EndTimer=0 waits 5 s")};
    }

    void warnings()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        const QString path = write(*m_tc, QStringLiteral("warned.conf"), text.toUtf8());
        GatewayConfig config;
        QList<ConfigProblem> problems;
        QCOMPARE(gateway::ReadGatewayConfig(path, config, problems), 0);
        const QStringList found = problemLines(config.warnings);
        QCOMPARE(found.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(found[i].startsWith(expected[i]), qPrintable(found.join(u'\n')));
    }

    void defaultsAndValues()
    {
        const QString text = QStringLiteral("[Gateway]\nBook=book.clk\nQueue=q.db\n"
                                            "SnppListen=[::]:1444\nWaitUntilSent=nagios\n"
                                            "[Users]\nnagios=%1\n[Modems]\nModem2=/dev/b\n"
                                            "Modem1=/dev/a\n[Settings]\nKillCommand=ATH1\n")
                                 .arg(m_secret);
        const QString path = write(*m_tc, QStringLiteral("values.conf"), text.toUtf8());
        GatewayConfig config;
        QList<ConfigProblem> problems;
        QCOMPARE(gateway::ReadGatewayConfig(path, config, problems), 0);
        QCOMPARE(config.book, m_tc->path(QStringLiteral("book.clk")));
        QCOMPARE(config.queue, m_tc->path(QStringLiteral("q.db")));
        QCOMPARE(config.snpp.port, quint16(1444));
        // Off loopback, login is required unless the file says otherwise.
        QVERIFY(config.snpp.requireLogin);
        QCOMPARE(config.snpp.users.value(QStringLiteral("nagios")), m_secret);
        QVERIFY(config.snpp.waitUntilSent.contains(QStringLiteral("nagios")));
        QCOMPARE(config.modems, (QStringList{QStringLiteral("/dev/a"), QStringLiteral("/dev/b")}));
        QCOMPARE(config.settings.KillCommand, QStringLiteral("ATH1"));
        QCOMPARE(config.settings.DialCommand, QStringLiteral("ATDT"));

        const QString loopback =
            write(*m_tc, QStringLiteral("loop.conf"), "[Gateway]\nQueue=q.db\n");
        QCOMPARE(gateway::ReadGatewayConfig(loopback, config, problems), 0);
        QCOMPARE(config.snpp.address, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(config.snpp.port, quint16(444));
        QVERIFY(!config.snpp.requireLogin);
        QVERIFY(config.book.isEmpty());
        QVERIFY(!config.mail.enabled());
        QCOMPARE(config.mail.messagesPerMinute, 600);
        QCOMPARE(config.mail.body, gateway::MailBody::FirstLine);

        const QString mail = write(*m_tc, QStringLiteral("mail.conf"),
                                   "[Gateway]\nQueue=q.db\n[Mail]\nLmtpListen=127.0.0.1:2424\n"
                                   "Body=all\nSenders=cron@example.org, @ops.example.net\n"
                                   "MaxRecipients=5\nIdleTimeout=30\nMessagesPerMinute=120\n");
        QCOMPARE(gateway::ReadGatewayConfig(mail, config, problems), 0);
        QCOMPARE(config.mail.address, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(config.mail.port, quint16(2424));
        QCOMPARE(config.mail.body, gateway::MailBody::All);
        QCOMPARE(config.mail.senders, (QStringList{QStringLiteral("cron@example.org"),
                                                   QStringLiteral("@ops.example.net")}));
        QCOMPARE(config.mail.maxRecipients, 5);
        QCOMPARE(config.mail.idleTimeout, 30);
        QCOMPARE(config.mail.messagesPerMinute, 120);
        const QString socket = write(*m_tc, QStringLiteral("socket.conf"),
                                     "[Gateway]\nQueue=q.db\n[Mail]\nLmtpListen=/run/x/lmtp\n");
        QCOMPARE(gateway::ReadGatewayConfig(socket, config, problems), 0);
        QCOMPARE(config.mail.socketPath, QStringLiteral("/run/x/lmtp"));
        QVERIFY(config.mail.enabled());
    }

    void encodings_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::newRow("Shift-JIS") << QStringLiteral("Shift_JIS");
        QTest::newRow("UTF-8") << QStringLiteral("UTF-8");
        QTest::newRow("UTF-16") << QStringLiteral("UTF-16LE");
    }

    void encodings()
    {
        QFETCH(QString, encoding);
        // A book with a Japanese name, and an alias naming it.
        m_tc->writeText(
            m_tc->path(QStringLiteral("jp.clk")),
            QStringLiteral("[Member]\nCount=1\nMember1=山田\n[Member1]\nDial=0312345678\n"));
        const QString text = QStringLiteral(
            "[Gateway]\r\nBook=jp.clk\r\nQueue=q.db\r\n[Aliases]\r\nyamada=山田\r\n");
        QStringEncoder encoder(encoding.toLatin1().constData());
        QByteArray bytes = encoder.encode(text);
        if (encoding == u"UTF-16LE")
            bytes.prepend("\xff\xfe");
        const QString path = write(*m_tc, QStringLiteral("enc.conf"), bytes);
        GatewayConfig config;
        QList<ConfigProblem> problems;
        QVERIFY2(gateway::ReadGatewayConfig(path, config, problems) == 0,
                 qPrintable(problemLines(problems).join(u'\n')));
        QCOMPARE(config.aliases.value(QStringLiteral("yamada")), QStringLiteral("山田"));
    }

    void checkConfigCommand()
    {
        const QString path = write(*m_tc, QStringLiteral("cli.conf"),
                                   "[Gateway]\nQueue=q.db\nMaxClients=-3\n[Modems]\nModem1=x\n");
        QProcess run;
        run.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM),
                  {QStringLiteral("--config"), path, QStringLiteral("--check-config")});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 1);
        const QStringList lines =
            QString::fromUtf8(run.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(path + QStringLiteral(":3: MaxClients=")));
        QVERIFY(lines[1].startsWith(path + QStringLiteral(":5: Modem1=")));

        const QString fine = write(*m_tc, QStringLiteral("fine.conf"), "[Gateway]\nQueue=q.db\n");
        run.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM),
                  {QStringLiteral("--config"), fine, QStringLiteral("--check-config")});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 0);

        // A warning does not fail the check.
        const QString hidden = write(*m_tc, QStringLiteral("hidden.conf"),
                                     "[Gateway]\nQueue=q.db\n[Modems]\nModem1=/tmp/modem\n");
        run.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM),
                  {QStringLiteral("--config"), hidden, QStringLiteral("--check-config")});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(run.readAllStandardError().startsWith(
            (hidden + QStringLiteral(":4: warning: Modem1=/tmp/modem: ")).toUtf8()));
        QCOMPARE(run.readAllStandardOutput(),
                 (hidden + QStringLiteral(": no problems\n")).toUtf8());

        // The daemon does not start on a file with problems, with the status
        // its unit does not restart on, and says why on standard error.
        run.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM), {QStringLiteral("--config"), path});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 78);
        const QByteArray said = run.readAllStandardError();
        QVERIFY2(said.contains(":3: MaxClients=") && said.contains("not started"),
                 said.constData());
    }

    // --list with its filters, and --requeue of a page an administrator checked.
    void queueCommands()
    {
        const QString path = write(*m_tc, QStringLiteral("queue.conf"), "[Gateway]\nQueue=q.db\n");
        {
            gateway::PageQueue queue;
            QCOMPARE(queue.open(m_tc->path(QStringLiteral("q.db")), QStringLiteral("fill")), 0);
            for (const gateway::StoredState state :
                 {gateway::StoredState::Sent, gateway::StoredState::Failed,
                  gateway::StoredState::Uncertain, gateway::StoredState::Queued}) {
                gateway::QueuedPage page;
                page.destination = QStringLiteral("d");
                page.number = QStringLiteral("0310000001");
                page.code = QStringLiteral("1");
                QCOMPARE(queue.add(page), 0);
                qint64 token = 0;
                if (state != gateway::StoredState::Queued) {
                    QCOMPARE(queue.claim(page.id, QStringLiteral("/dev/m"), 1, token),
                             gateway::QueueWrite::Done);
                    QCOMPARE(queue.finish(page.id, token, state, QStringLiteral("why"), 0, true, 1),
                             gateway::QueueWrite::Done);
                }
            }
            queue.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fill"));
        QByteArray err;
        const auto gatewayRun = [&path, &err](QStringList arguments, QByteArray &out) {
            QProcess run;
            run.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM),
                      QStringList{QStringLiteral("--config"), path} + arguments);
            if (!run.waitForFinished(30000))
                return -1;
            out = run.readAllStandardOutput();
            err = run.readAllStandardError();
            return run.exitCode();
        };
        const auto column = [](const QByteArray &out, int n) {
            QStringList values;
            for (const QByteArray &line : out.split('\n').mid(1))
                if (!line.isEmpty())
                    values << QString::fromUtf8(line.split('\t').value(n));
            return values;
        };
        QByteArray out;
        QCOMPARE(gatewayRun({QStringLiteral("--list")}, out), 0);
        QVERIFY(out.startsWith("id\tstate\tdestination\t"));
        QCOMPARE(column(out, 1), (QStringList{"sent", "failed", "uncertain", "queued"}));
        QCOMPARE(gatewayRun({QStringLiteral("--list"), QStringLiteral("--state"),
                             QStringLiteral("failed,uncertain"), QStringLiteral("--limit"),
                             QStringLiteral("1")},
                            out),
                 0);
        QCOMPARE(column(out, 0), QStringList{"3"});
        QCOMPARE(
            gatewayRun(
                {QStringLiteral("--list"), QStringLiteral("--state"), QStringLiteral("lost")}, out),
            2);
        QCOMPARE(gatewayRun({QStringLiteral("--requeue"), QStringLiteral("1")}, out), 1);
        QVERIFY2(err.contains("page 1 is sent"), err.constData());
        QCOMPARE(gatewayRun({QStringLiteral("--requeue"), QStringLiteral("3")}, out), 0);
        QCOMPARE(gatewayRun({QStringLiteral("--list"), QStringLiteral("--state"),
                             QStringLiteral("queued")},
                            out),
                 0);
        QCOMPARE(column(out, 0), (QStringList{"3", "4"}));
        QVERIFY2(column(out, 6).constFirst().startsWith("requeued from the command line by "),
                 out.constData());
    }

private:
    std::unique_ptr<TestContext> m_tc;
    QString m_secret;
};

QTEST_GUILESS_MAIN(tst_GatewayConfig)
#include "tst_gatewayconfig.moc"

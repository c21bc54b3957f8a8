// The SNPP listener over real loopback sockets: ordinary clients (raw lines and
// Net::SNPP), and hostile ones that must be cut off without disturbing others.
#include "fixtures/RecordingIntake.h"

#include "gateway/auth/SecretChecker.h"
#include "gateway/auth/Secrets.h"
#include "gateway/snpp/SnppServer.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <vector>

using namespace gateway;

namespace {

// A client on loopback collecting the reply lines it receives.
class Client
{
public:
    explicit Client(quint16 port, const QHostAddress &from = QHostAddress::LocalHost)
    {
        // Loopback has all of 127/8: each test address is a client of its own.
        socket.bind(from);
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            buffer += socket.readAll();
            qsizetype end;
            while ((end = buffer.indexOf("\r\n")) >= 0) {
                lines.append(QString::fromUtf8(buffer.left(end)));
                buffer.remove(0, end + 2);
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool waitLines(qsizetype n, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return lines.size() >= n; }, ms);
    }
    bool waitClosed(int ms = 10000)
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                               ms);
    }
    void send(const QByteArray &bytes) { socket.write(bytes); }

    QTcpSocket socket;
    QByteArray buffer;
    QStringList lines;
};

} // namespace

class TestSnppServer : public QObject
{
    Q_OBJECT

private:
    SecretChecker m_checker{verifySecret};

    std::unique_ptr<SnppServer> start(RecordingIntake &intake, SnppOptions options = {})
    {
        options.port = 0;
        auto server = std::make_unique<SnppServer>(intake, m_checker, options);
        if (server->listen() != 0)
            return nullptr;
        return server;
    }

    // A well-behaved client pages while a hostile one is, or was, connected.
    static void pageAlongside(quint16 port, RecordingIntake &intake, const QString &text,
                              const QHostAddress &from = QHostAddress::LocalHost)
    {
        Client good(port, from);
        QVERIFY(good.waitLines(1));
        good.send("PAGE 2\r\nMESS " + text.toUtf8() + "\r\nSEND\r\nQUIT\r\n");
        QVERIFY(good.waitLines(5));
        QCOMPARE(good.lines.at(3).left(3), QStringLiteral("250"));
        QVERIFY(intake.queuedTexts().contains(QStringLiteral("2|") + text));
    }

private Q_SLOTS:
    // Pipelined lines, a message whose CR LF ends it (the next line is a
    // command of its own), and the close after QUIT.
    void pagesOverLoopback()
    {
        RecordingIntake intake;
        const auto server = start(intake);
        QVERIFY(server);
        Client client(server->serverPort());
        client.send("PAGE 1\r\nMESS first\r\nsecond line\r\nSEND\r\nQUIT\r\n");
        QVERIFY(client.waitLines(6));
        QVERIFY(client.lines.at(0).startsWith(QLatin1String("220 ")));
        QCOMPARE(client.lines.mid(1, 3), QStringList({"250 Pager ID Accepted", "250 Message OK",
                                                      "500 Command Not Implemented"}));
        QVERIFY(client.lines.at(4).startsWith(QLatin1String("250 Message Sent Successfully")));
        QCOMPARE(client.lines.at(5), QStringLiteral("221 OK, Goodbye"));
        QVERIFY(client.waitClosed());
        QCOMPARE(intake.queuedTexts(), QStringList{"1|first"});
        QCOMPARE(intake.queued.at(0).peer, QStringLiteral("127.0.0.1"));
        QTRY_COMPARE(server->connectionCount(), 0);
    }

    void hostileClients_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reply");
        QTest::newRow("over-long line")
            << QByteArray("PAGE 1\r\nMESS x\r\n" + QByteArray(100000, 'A'))
            << "421 Line Too Long, Goodbye";
        QTest::newRow("binary bytes")
            << QByteArray("PAGE 1\r\nMESS x\r\n\x00\xff\xfe\x1b[2J\r\nSEND\r\n", 26)
            << "421 Binary Data, Goodbye";
        QTest::newRow("message too long")
            << QByteArray("PAGE 1\r\nDATA\r\n" + QByteArray(600, 'x') + "\r\n" +
                          QByteArray(600, 'x') + "\r\n.\r\nSEND\r\n")
            << "421 Message Too Long, Goodbye";
        QTest::newRow("too many pages") << QByteArray("PAGE 1\r\nMESS a\r\nSEND\r\nPAGE 1\r\nMESS "
                                                      "b\r\nSEND\r\nPAGE 1\r\nMESS c\r\nSEND\r\n")
                                        << "421 Too Many Pages, Try Again Later, Goodbye";
    }

    // The hostile client gets its 421 and is cut off; what it entered
    // half-way is not queued; a client connected meanwhile is served (logged
    // in: the pages per minute of anonymous clients count by address).
    void hostileClients()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reply);
        RecordingIntake intake;
        SnppOptions options;
        options.pagesPerMinute = 2;
        options.users.insert(QStringLiteral("ann"), hashSecret("pw"));
        const auto server = start(intake, options);
        QVERIFY(server);
        QSignalSpy cut(server.get(), &SnppServer::clientCutOff);
        Client bystander(server->serverPort());
        QVERIFY(bystander.waitLines(1));
        Client hostile(server->serverPort());
        QVERIFY(hostile.waitLines(1));
        hostile.send(bytes);
        QVERIFY(hostile.waitClosed());
        QCOMPARE(hostile.lines.constLast(), reply);
        QCOMPARE(cut.size(), 1);
        QCOMPARE(cut.at(0).at(1).toString(), reply);
        const QStringList allowed{"1|a", "1|b"};
        for (const QString &queued : intake.queuedTexts())
            QVERIFY2(allowed.contains(queued), qPrintable(queued));
        bystander.send("LOGI ann pw\r\nPAGE 2\r\nMESS still here\r\nSEND\r\n");
        QVERIFY(bystander.waitLines(5));
        QVERIFY(bystander.lines.at(4).startsWith(QLatin1String("250 Message Sent")));
    }

    // 500 connections at once: those past the bound get 421 and are closed;
    // the others are served; a place freed is taken again.
    void manyConnections()
    {
        RecordingIntake intake;
        SnppOptions options;
        options.maxClients = 64;
        options.maxClientsPerAddress = 16;
        const auto server = start(intake, options);
        QVERIFY(server);
        std::vector<std::unique_ptr<Client>> clients;
        clients.reserve(500);
        for (int i = 0; i < 500; ++i)
            clients.push_back(std::make_unique<Client>(server->serverPort()));
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const auto &c : clients)
                    if (c->lines.isEmpty())
                        return false;
                return true;
            },
            30000));
        int greeted = 0;
        int refused = 0;
        for (const auto &c : clients) {
            if (c->lines.at(0).startsWith(QLatin1String("220 ")))
                ++greeted;
            else if (c->lines.at(0) ==
                     QLatin1String("421 Too Many Connections From Your Address, Goodbye"))
                ++refused;
        }
        // One address holds no more than its share; another is served meanwhile.
        QCOMPARE(greeted, 16);
        QCOMPARE(refused, 484);
        QCOMPARE(server->connectionCount(), 16);
        pageAlongside(server->serverPort(), intake, QStringLiteral("beside the crowd"),
                      QHostAddress(QStringLiteral("127.0.0.2")));
        // One of the 16 pages.
        for (const auto &c : clients) {
            if (!c->lines.at(0).startsWith(QLatin1String("220 ")))
                continue;
            c->send("PAGE 1\r\nMESS crowded\r\nSEND\r\n");
            QVERIFY(c->waitLines(4));
            QVERIFY(c->lines.at(3).startsWith(QLatin1String("250 Message Sent")));
            break;
        }
        clients.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server->connectionCount(), 0, 10000);
        pageAlongside(server->serverPort(), intake, QStringLiteral("after the crowd"));
    }

    // Every place taken by quiet clients of a few addresses: a newcomer gets
    // the place of a quiet one of the address holding the most.
    void fullOfIdleClients()
    {
        RecordingIntake intake;
        SnppOptions options;
        options.maxClients = 6;
        options.maxClientsPerAddress = 4;
        const auto server = start(intake, options);
        QVERIFY(server);
        server->setQuietBeforeCut(std::chrono::milliseconds(0));
        std::vector<std::unique_ptr<Client>> idle;
        for (const char *from :
             {"127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3", "127.0.0.4"})
            idle.push_back(
                std::make_unique<Client>(server->serverPort(), QHostAddress(QLatin1String(from))));
        for (const auto &c : idle)
            QVERIFY(c->waitLines(1));
        QTRY_COMPARE(server->connectionCount(), 6);
        pageAlongside(server->serverPort(), intake, QStringLiteral("newcomer"),
                      QHostAddress(QStringLiteral("127.0.0.9")));
        const QString cutLine = QStringLiteral("421 Idle While Others Wait, Goodbye");
        const auto cutCount = [&](int from, int to) {
            int n = 0;
            for (int i = from; i < to; ++i)
                n += idle.at(i)->lines.contains(cutLine) ? 1 : 0;
            return n;
        };
        QTRY_COMPARE(cutCount(0, 3), 1);
        QCOMPARE(cutCount(3, 6), 0);
    }

    // Lines restart the idle time, but a session ends at its time limit
    // however often its client sends.
    void sessionTimeLimit()
    {
        RecordingIntake intake;
        SnppOptions options;
        options.sessionTimeout = 1;
        const auto server = start(intake, options);
        QVERIFY(server);
        Client chatty(server->serverPort());
        QVERIFY(chatty.waitLines(1));
        QTimer drip;
        drip.setInterval(100);
        QObject::connect(&drip, &QTimer::timeout, [&chatty] { chatty.send("RESE\r\n"); });
        drip.start();
        QVERIFY(chatty.waitClosed());
        QCOMPARE(chatty.lines.constLast(), QStringLiteral("421 Session Time Limit, Goodbye"));
    }

    // A client sending one byte at a time and never a whole line is idle: cut
    // off after the idle time, while a client sending lines is served.
    void slowClient()
    {
        RecordingIntake intake;
        const auto server = start(intake);
        QVERIFY(server);
        server->setIdleInterval(std::chrono::milliseconds(1500));
        Client slow(server->serverPort());
        QVERIFY(slow.waitLines(1));
        QTimer drip;
        drip.setInterval(100);
        QObject::connect(&drip, &QTimer::timeout, [&slow] { slow.send("M"); });
        drip.start();
        pageAlongside(server->serverPort(), intake, QStringLiteral("not idle"));
        QVERIFY(slow.waitClosed());
        drip.stop();
        QCOMPARE(slow.lines.constLast(), QStringLiteral("421 Idle Timeout, Goodbye"));
        QCOMPARE(intake.queuedTexts(), QStringList{"2|not idle"});
    }

    // SIGTERM: every client hears 421, nothing half entered is queued, and no
    // new connection is taken.
    void stopAccepting()
    {
        RecordingIntake intake;
        const auto server = start(intake);
        QVERIFY(server);
        const quint16 port = server->serverPort();
        Client halfway(port);
        Client idle(port);
        QVERIFY(halfway.waitLines(1) && idle.waitLines(1));
        halfway.send("PAGE 1\r\nMESS never sent\r\n");
        QVERIFY(halfway.waitLines(3));
        server->stopAccepting();
        QVERIFY(halfway.waitClosed() && idle.waitClosed());
        QCOMPARE(halfway.lines.constLast(), QStringLiteral("421 Gateway Shutting Down, Goodbye"));
        QCOMPARE(idle.lines.constLast(), QStringLiteral("421 Gateway Shutting Down, Goodbye"));
        QVERIFY(intake.queued.isEmpty());
        Client late(port);
        QVERIFY(late.waitClosed());
        QVERIFY(late.lines.isEmpty());
    }

    // A client waiting for its page stays until the sends under way have
    // ended, so that it hears the page was sent rather than "stays queued".
    void stopKeepsClientsThatWaitForTheirPage()
    {
        RecordingIntake intake;
        SnppOptions options;
        options.users.insert(QStringLiteral("ann"), hashSecret("pw"));
        options.waitUntilSent.insert(QStringLiteral("ann"));
        const auto server = start(intake, options);
        QVERIFY(server);
        Client waiter(server->serverPort());
        QVERIFY(waiter.waitLines(1));
        waiter.send("LOGI ann pw\r\nPAGE 1\r\nMESS wait for me\r\nSEND\r\n");
        QVERIFY(QTest::qWaitFor([&] { return intake.ids.size() == 1; }));
        QVERIFY(waiter.waitLines(4));
        server->stopAccepting();
        intake.finish(intake.ids.constFirst(), PageState::Sent);
        QVERIFY(waiter.waitLines(5));
        QCOMPARE(waiter.lines.constLast(), QStringLiteral("250 Message Sent Successfully"));
        server->endSessions();
        QVERIFY(waiter.waitClosed());
        QCOMPARE(waiter.lines.constLast(), QStringLiteral("421 Gateway Shutting Down, Goodbye"));
    }

    // SIGHUP: new options reach the open connections, which stay open.
    void reloadKeepsConnections()
    {
        RecordingIntake intake;
        SnppOptions options;
        const auto server = start(intake, options);
        QVERIFY(server);
        Client client(server->serverPort());
        QVERIFY(client.waitLines(1));
        options.port = server->serverPort();
        options.requireLogin = true;
        options.users.insert(QStringLiteral("ann"), hashSecret("pw"));
        QCOMPARE(server->setOptions(options), 0);
        client.send("PAGE 1\r\nLOGI ann pw\r\nPAGE 1\r\n");
        QVERIFY(client.waitLines(4));
        QCOMPARE(client.lines.mid(1), QStringList({"550 Error, Login Required",
                                                   "250 Login Accepted", "250 Pager ID Accepted"}));
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    }

    void listenFailure()
    {
        RecordingIntake intake;
        const auto first = start(intake);
        QVERIFY(first);
        SnppOptions options;
        options.port = first->serverPort();
        SnppServer second(intake, m_checker, options);
        QCOMPARE(second.listen(), -1);
        // A reload naming a busy port keeps the one it listens on.
        const auto third = start(intake);
        QVERIFY(third);
        const quint16 kept = third->serverPort();
        QCOMPARE(third->setOptions(options), -1);
        Client client(kept);
        QVERIFY(client.waitLines(1));
        QVERIFY(client.lines.at(0).startsWith(QLatin1String("220 ")));
    }

    // Net::SNPP, used unchanged, against the listener.
    void netSnpp_data()
    {
        QTest::addColumn<bool>("requireLogin");
        QTest::newRow("anonymous") << false;
        QTest::newRow("logged in") << true;
    }

    void netSnpp()
    {
        QFETCH(bool, requireLogin);
        RecordingIntake intake;
        SnppOptions options;
        options.requireLogin = requireLogin;
        options.users.insert(QStringLiteral("monitor"), hashSecret("alert me"));
        const auto server = start(intake, options);
        QVERIFY(server);
        QStringList arguments{QStringLiteral(CALLLINK_SNPP_CLIENT),
                              QString::number(server->serverPort())};
        if (requireLogin)
            arguments << QStringLiteral("monitor") << QStringLiteral("alert me");
        QProcess perl;
        perl.start(QStringLiteral("perl"), arguments);
        QVERIFY(perl.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(perl.state() == QProcess::NotRunning, 30000);
        const QString out = QString::fromUtf8(perl.readAllStandardOutput());
        QVERIFY2(perl.exitCode() == 0,
                 qPrintable(out + QString::fromUtf8(perl.readAllStandardError())));
        QVERIFY(out.contains(QLatin1String("unknown pager: 550")));
        QVERIFY(out.endsWith(QLatin1String("done\n")));
        QCOMPARE(intake.queuedTexts(), QStringList({"alice|Disk full on db1", "1|two pagers",
                                                    "2|two pagers", "3|first line .dotted"}));
        QCOMPARE(intake.queued.at(1).holdUntil, QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(intake.queued.at(3).subject, QStringLiteral("nightly"));
        QCOMPARE(intake.queued.at(3).callerId, QStringLiteral("0312345678"));
        QCOMPARE(intake.queued.at(0).client,
                 requireLogin ? QStringLiteral("monitor") : QStringLiteral("anonymous"));
    }

    void netSnppWrongSecret()
    {
        RecordingIntake intake;
        SnppOptions options;
        options.requireLogin = true;
        options.users.insert(QStringLiteral("monitor"), hashSecret("alert me"));
        const auto server = start(intake, options);
        QVERIFY(server);
        QProcess perl;
        perl.start(QStringLiteral("perl"),
                   {QStringLiteral(CALLLINK_SNPP_CLIENT), QString::number(server->serverPort()),
                    QStringLiteral("monitor"), QStringLiteral("guess")});
        QVERIFY(perl.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(perl.state() == QProcess::NotRunning, 30000);
        QVERIFY(perl.exitCode() != 0);
        QVERIFY(QString::fromUtf8(perl.readAllStandardError())
                    .contains(QLatin1String("login: 550 Error, Invalid Login")));
        QVERIFY(intake.queued.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSnppServer)
#include "tst_snppserver.moc"

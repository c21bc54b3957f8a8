// calllink-gateway killed (SIGKILL) at random moments while 200 accepted pages
// flow to two fake modems, and started again each time: in the end every page
// was sent exactly once, or is uncertain and was sent at most once; none is
// lost, none went twice. Then SIGTERM ends a run cleanly with the queue kept.
// On SQLite, and on PostgreSQL with CALLLINK_TEST_QUEUE=postgresql (where each
// restart waits for the killed run's node lease to run out).

#include "fixtures/FakeModem.h"
#include "fixtures/TestContext.h"
#include "gateway/GatewayFixtures.h"
#include "gateway/QueueServer.h"
#include "gateway/SendCheck.h"
#include "gateway/queue/PageQueue.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <tuple>

using namespace calllink;
using namespace calllink::test;
using gateway::PageQueue;
using gateway::QueuedPage;
using gateway::StoredState;

namespace {

constexpr int Pages = 200;
constexpr int Destinations = 5;

QString configText(const QString &queue, const QString &modemA, const QString &modemB)
{
    return QStringLiteral("[Gateway]\nBook=book.clk\nQueue=%3\nLeaseSeconds=2\n"
                          "SnppListen=127.0.0.1:0\nHttpListen=127.0.0.1:0\n"
                          "[Modems]\nModem1=%1\nModem2=%2\n"
                          "[Settings]\nStartInit=ATE1V1Q0\nEndInit=ATE1V1Q0\nPBXFlag=0\n"
                          "DialCommand=ATDT\nPushCommand=ATDT\nKillCommand=ATH1\nStartTimer=1\n"
                          "EndTimer=1\n")
        .arg(modemA, modemB, queue);
}

// One node of a shared queue, with one modem.
QString nodeConfigText(const QString &queue, const QString &node, const QString &modem)
{
    return QStringLiteral("[Gateway]\nBook=book.clk\nQueue=%1\nNode=%2\nLeaseSeconds=2\n"
                          "SnppListen=127.0.0.1:0\nHttpListen=127.0.0.1:0\n"
                          "[Modems]\nModem1=%3\n"
                          "[Settings]\nStartInit=ATE1V1Q0\nEndInit=ATE1V1Q0\nPBXFlag=0\n"
                          "DialCommand=ATDT\nPushCommand=ATDT\nKillCommand=ATH1\nStartTimer=1\n"
                          "EndTimer=1\n")
        .arg(queue, node, modem);
}

bool open(PageQueue &queue, const QString &path)
{
    static int n = 0;
    return queue.open(path, QStringLiteral("check%1").arg(++n)) == 0;
}

// Pages still to go (queued, or caught under way by the kill).
int unfinished(const QString &path)
{
    PageQueue queue;
    if (!open(queue, path))
        return -1;
    return queue.count(StoredState::Queued) + queue.count(StoredState::Sending) +
           queue.count(StoredState::Pushing);
}

// Starts the gateway program on `config`, its log on this test's output.
bool startGateway(QProcess &run, const QProcessEnvironment &env, const QString &config)
{
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM), {QStringLiteral("--config"), config});
    return run.waitForStarted();
}

} // namespace

class tst_GatewayKill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedAtRandomMomentsLosesNothingAndSendsNothingTwice()
    {
        TestContext tc;
        const QString dir = tc.path(QStringLiteral("gw"));
        QVERIFY(QDir().mkpath(dir));
        tc.writeText(dir + QStringLiteral("/book.clk"), GatewayBook(Destinations));
        FakeModem a;
        FakeModem b;
        QVERIFY(a.isOpen() && b.isOpen());
        PushLog pushed;
        pushed.watch(a);
        pushed.watch(b);
        QueueServer server;
        QVERIFY2(server.ready(), qPrintable(server.error()));
        const QString queuePath = server.freshQueue(dir + QStringLiteral("/queue.db"));
        QVERIFY2(!queuePath.isEmpty(), qPrintable(server.error()));
        const QString config = dir + QStringLiteral("/gateway.conf");
        {
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(configText(queuePath, a.devicePath(), b.devicePath()).toUtf8());
        }
        // The accepted pages: in the queue, each with a code of its own.
        fillQueue(queuePath);
        if (QTest::currentTestFailed())
            return;
        QProcessEnvironment env = GatewayProgramEnvironment(tc);
        env.insert(QStringLiteral("CALLLINK_TEST_REPLY_LIMIT_MS"), QStringLiteral("3000"));

        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        int kills = 0;
        while (kills < 12 && unfinished(queuePath) > 0) {
            QProcess run;
            QVERIFY(startGateway(run, env, config));
            // The fakes answer from this event loop while the gateway runs.
            const int ms = int(random.bounded(50, 700));
            WaitFor([&] { return run.state() == QProcess::NotRunning; }, ms);
            QCOMPARE(run.state(), QProcess::Running);
            ::kill(pid_t(run.processId()), SIGKILL);
            QVERIFY(WaitFor([&] { return run.state() == QProcess::NotRunning; }, 10000));
            ++kills;
        }
        // A last run sends what is left; SIGTERM then ends it with status 0.
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM), {QStringLiteral("--config"), config});
        QVERIFY(run.waitForStarted());
        // Its signal handling is in place once it says it is ready.
        QByteArray said;
        QVERIFY(WaitFor(
            [&] {
                said += run.readAllStandardError();
                return said.contains("ready:");
            },
            20000));
        QVERIFY(WaitFor([&] { return unfinished(queuePath) == 0; }, 120000));
        ::kill(pid_t(run.processId()), SIGTERM);
        QVERIFY(WaitFor([&] { return run.state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);

        int uncertain = 0;
        checkEachSentOnce(queuePath, pushed.codes(), uncertain);
        if (QTest::currentTestFailed())
            return;
        // The send log's last word on each page is the queue's, kills or not.
        QFile log((server.postgres() ? tc.path(QStringLiteral("state")) : dir) +
                  QStringLiteral("/calllink/send.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QHash<qint64, QString> lastSaid;
        static const QRegularExpression stateLine(QStringLiteral("\tgateway page (\\d+) (\\w+)"));
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QRegularExpressionMatch m = stateLine.match(QString::fromUtf8(line));
            if (m.hasMatch())
                lastSaid.insert(m.captured(1).toLongLong(), m.captured(2));
        }
        PageQueue queue;
        QVERIFY(open(queue, queuePath));
        QList<QueuedPage> pages;
        QCOMPARE(queue.all(pages), 0);
        for (const QueuedPage &page : pages)
            QCOMPARE(lastSaid.value(page.id), StateName(page.state));
        const qsizetype pushes = PushedCodes(a).size() + PushedCodes(b).size();
        qInfo("%d kills, %d uncertain pages, %lld pushes", kills, uncertain,
              static_cast<long long>(pushes));
    }

    // Two nodes on one PostgreSQL queue, each with its own modem, while one of
    // them is killed, or frozen past its lease and let go on, again and again:
    // the other takes its pages over, a node that finds its claim gone does
    // not push, and no page goes twice.
    void twoNodesShareTheQueueThroughKillsAndFreezes()
    {
        QueueServer server;
        QVERIFY2(server.ready(), qPrintable(server.error()));
        if (!server.postgres())
            QSKIP("nodes share a queue on PostgreSQL");
        TestContext tc;
        const QString dir = tc.path(QStringLiteral("gw"));
        QVERIFY(QDir().mkpath(dir));
        tc.writeText(dir + QStringLiteral("/book.clk"), GatewayBook(Destinations));
        FakeModem a;
        FakeModem b;
        QVERIFY(a.isOpen() && b.isOpen());
        // Both answer slowly, the node that meets the faults more so, so that
        // they find it in the middle of its sends.
        for (FakeModem *modem : {&a, &b})
            modem->setResponder([](const QByteArray &) -> FakeModem::Reply {
                return {"\r\n", "OK\r\n"};
            });
        a.setChunkGap(120);
        b.setChunkGap(40);
        PushLog pushed;
        pushed.watch(a);
        pushed.watch(b);
        const QString queuePath = server.freshQueue(dir + QStringLiteral("/queue.db"));
        QVERIFY2(!queuePath.isEmpty(), qPrintable(server.error()));
        const QString configA = dir + QStringLiteral("/a.conf");
        const QString configB = dir + QStringLiteral("/b.conf");
        for (const auto &[path, node, modem] :
             {std::tuple{configA, QStringLiteral("a"), a.devicePath()},
              std::tuple{configB, QStringLiteral("b"), b.devicePath()}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(nodeConfigText(queuePath, node, modem).toUtf8());
        }
        fillQueue(queuePath);
        if (QTest::currentTestFailed())
            return;
        QProcessEnvironment env = GatewayProgramEnvironment(tc);
        env.insert(QStringLiteral("CALLLINK_TEST_REPLY_LIMIT_MS"), QStringLiteral("3000"));

        QProcess steady;
        QVERIFY(startGateway(steady, env, configB));
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        int faults = 0;
        while (faults < 8 && unfinished(queuePath) > 0) {
            QProcess run;
            QVERIFY(startGateway(run, env, configA));
            WaitFor([&] { return run.state() == QProcess::NotRunning; },
                    int(random.bounded(300, 1500)));
            QCOMPARE(run.state(), QProcess::Running);
            if (random.bounded(2) == 0) {
                ::kill(pid_t(run.processId()), SIGKILL);
            } else {
                // Frozen past its lease (2 s), then on again for a while.
                ::kill(pid_t(run.processId()), SIGSTOP);
                WaitFor([&] { return run.state() == QProcess::NotRunning; }, 3500);
                ::kill(pid_t(run.processId()), SIGCONT);
                WaitFor([&] { return run.state() == QProcess::NotRunning; },
                        int(random.bounded(200, 1000)));
                ::kill(pid_t(run.processId()), SIGTERM);
            }
            QVERIFY(WaitFor([&] { return run.state() == QProcess::NotRunning; }, 20000));
            ++faults;
        }
        QVERIFY(WaitFor([&] { return unfinished(queuePath) == 0; }, 120000));
        ::kill(pid_t(steady.processId()), SIGTERM);
        QVERIFY(WaitFor([&] { return steady.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(steady.exitCode(), 0);
        int uncertain = 0;
        checkEachSentOnce(queuePath, pushed.codes(), uncertain);
        qInfo("%d faults, %d uncertain pages, %lld pushes on a, %lld on b", faults, uncertain,
              static_cast<long long>(PushedCodes(a).size()),
              static_cast<long long>(PushedCodes(b).size()));
    }

private:
    static void fillQueue(const QString &queuePath)
    {
        PageQueue queue;
        QVERIFY(open(queue, queuePath));
        for (int i = 0; i < Pages; ++i) {
            QueuedPage page;
            page.destination = QStringLiteral("d%1").arg(i % Destinations + 1);
            page.position = i % Destinations + 1;
            page.number =
                QStringLiteral("03100000%1").arg(i % Destinations + 1, 2, 10, QLatin1Char('0'));
            page.code = QStringLiteral("9%1").arg(i, 4, 10, QLatin1Char('0'));
            page.endCode = QStringLiteral("##");
            page.startWait = 1;
            page.endWait = 1;
            page.created = 1;
            QCOMPARE(queue.add(page), 0);
        }
    }

    // The shared checker over the queue's pages at the end.
    static void checkEachSentOnce(const QString &queuePath, const QStringList &pushed,
                                  int &uncertain)
    {
        PageQueue queue;
        QVERIFY(open(queue, queuePath));
        QList<QueuedPage> pages;
        QCOMPARE(queue.all(pages), 0);
        QCOMPARE(pages.size(), Pages);
        CheckEachSentOnce(pages, pushed, uncertain);
    }
};

QTEST_GUILESS_MAIN(tst_GatewayKill)
#include "tst_gatewaykill.moc"

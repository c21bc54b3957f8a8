// calllink-gateway killed (SIGKILL) at random moments while 200 accepted pages
// flow to two fake modems, and started again each time: in the end every page
// was sent exactly once, or is uncertain and was sent at most once; none is
// lost, none went twice. Then SIGTERM ends a run cleanly with the queue kept.

#include "fixtures/FakeModem.h"
#include "fixtures/TestContext.h"
#include "gateway/GatewayFixtures.h"
#include "gateway/queue/PageQueue.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace calllink;
using namespace calllink::test;
using gateway::PageQueue;
using gateway::QueuedPage;
using gateway::StoredState;

namespace {

constexpr int Pages = 200;
constexpr int Destinations = 5;

QString configText(const QString &modemA, const QString &modemB)
{
    return QStringLiteral("[Gateway]\nBook=book.clk\nQueue=queue.db\nSnppListen=127.0.0.1:0\n"
                          "HttpListen=127.0.0.1:0\n"
                          "[Modems]\nModem1=%1\nModem2=%2\n"
                          "[Settings]\nStartInit=ATE1V1Q0\nEndInit=ATE1V1Q0\nPBXFlag=0\n"
                          "DialCommand=ATDT\nPushCommand=ATDT\nKillCommand=ATH1\nStartTimer=1\n"
                          "EndTimer=1\n")
        .arg(modemA, modemB);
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
        const QString config = dir + QStringLiteral("/gateway.conf");
        {
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(configText(a.devicePath(), b.devicePath()).toUtf8());
        }
        // The accepted pages: in the queue, each with a code of its own.
        const QString queuePath = dir + QStringLiteral("/queue.db");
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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CALLLINK_TEST_TICK_MS"), QStringLiteral("1"));
        env.insert(QStringLiteral("CALLLINK_TEST_REPLY_LIMIT_MS"), QStringLiteral("3000"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), tc.path(QStringLiteral("state")));
        env.remove(QStringLiteral("NOTIFY_SOCKET"));

        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        int kills = 0;
        while (kills < 12 && unfinished(queuePath) > 0) {
            QProcess run;
            run.setProcessEnvironment(env);
            run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            run.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM),
                      {QStringLiteral("--config"), config});
            QVERIFY(run.waitForStarted());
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

        const QStringList pushed = PushedCodes(a) + PushedCodes(b);
        PageQueue queue;
        QVERIFY(open(queue, queuePath));
        QList<QueuedPage> pages;
        QCOMPARE(queue.all(pages), 0);
        QCOMPARE(pages.size(), Pages);
        int uncertain = 0;
        for (const QueuedPage &page : pages) {
            const qsizetype times = pushed.count(page.code);
            if (page.state == StoredState::Uncertain) {
                ++uncertain;
                QVERIFY2(times <= 1, qPrintable(page.code));
            } else {
                QCOMPARE(page.state, StoredState::Sent);
                QVERIFY2(
                    times == 1,
                    qPrintable(QStringLiteral("%1 pushed %2 times").arg(page.code).arg(times)));
            }
        }
        // The send log's last word on each page is the queue's, kills or not.
        QFile log(dir + QStringLiteral("/calllink/send.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QHash<qint64, QString> lastSaid;
        static const QRegularExpression stateLine(QStringLiteral("\tgateway page (\\d+) (\\w+)"));
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QRegularExpressionMatch m = stateLine.match(QString::fromUtf8(line));
            if (m.hasMatch())
                lastSaid.insert(m.captured(1).toLongLong(), m.captured(2));
        }
        for (const QueuedPage &page : pages)
            QCOMPARE(lastSaid.value(page.id), StateName(page.state));
        qInfo("%d kills, %d uncertain pages, %lld pushes", kills, uncertain,
              static_cast<long long>(pushed.size()));
    }
};

QTEST_GUILESS_MAIN(tst_GatewayKill)
#include "tst_gatewaykill.moc"

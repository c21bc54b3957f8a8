// The queue's rules as tables (where a page goes after an attempt, and after
// the gateway ended without recording one), and its storage: order per
// destination, retry times, a claim taken once, pages kept across reopening,
// counted and chosen by state, a queue written before pages recorded how
// their text was fitted, pages taken once under a key; claims by token and
// lease, taken over when the lease runs out, and nodes that cannot share a
// name; a role that logs in with its password file. On SQLite, and on
// PostgreSQL with CALLLINK_TEST_QUEUE=postgresql.

#include "fixtures/TestContext.h"
#include "gateway/QueueServer.h"
#include "gateway/queue/PageQueue.h"
#include "gateway/queue/QueueRules.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace calllink;
using namespace calllink::test;
using gateway::AttemptResult;
using gateway::PageQueue;
using gateway::QueuedPage;
using gateway::QueueSettings;
using gateway::QueueWrite;
using gateway::StoredState;

Q_DECLARE_METATYPE(gateway::StoredState)
Q_DECLARE_METATYPE(gateway::QueueWrite)
Q_DECLARE_METATYPE(calllink::SendFault)

namespace {

QueuedPage make(const QString &number, const QString &code, qint64 notBefore = 0)
{
    QueuedPage page;
    page.destination = QStringLiteral("d");
    page.number = number;
    page.code = code;
    page.endCode = QStringLiteral("##");
    page.created = 1000;
    page.notBefore = notBefore;
    return page;
}

QList<qint64> ids(const QList<QueuedPage> &pages)
{
    QList<qint64> out;
    for (const QueuedPage &p : pages)
        out << p.id;
    return out;
}

// The due pages, or one page of id -1 when the queue could not say.
QList<QueuedPage> due(PageQueue &queue, qint64 now, int limit)
{
    QList<QueuedPage> pages;
    if (queue.due(now, limit, pages) != 0) {
        QueuedPage failed;
        failed.id = -1;
        return {failed};
    }
    return pages;
}

qint64 claimed(PageQueue &queue, qint64 id, const QString &modem, qint64 now)
{
    qint64 token = 0;
    return queue.claim(id, modem, now, token) == QueueWrite::Done ? token : -1;
}

} // namespace

class tst_GatewayQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<QueueServer>();
        QVERIFY2(m_server->ready(), qPrintable(m_server->error()));
    }

    void cleanupTestCase() { m_server.reset(); }

    void init()
    {
        m_tc = std::make_unique<TestContext>();
        m_path = m_server->freshQueue(m_tc->path(QStringLiteral("queue.db")));
        QVERIFY2(!m_path.isEmpty(), qPrintable(m_server->error()));
    }

    void recoveredState_data()
    {
        QTest::addColumn<StoredState>("left");
        QTest::addColumn<StoredState>("after");
        QTest::newRow("queued") << StoredState::Queued << StoredState::Queued;
        QTest::newRow("sending, nothing pushed") << StoredState::Sending << StoredState::Queued;
        QTest::newRow("pushing") << StoredState::Pushing << StoredState::Uncertain;
        QTest::newRow("sent") << StoredState::Sent << StoredState::Sent;
        QTest::newRow("failed") << StoredState::Failed << StoredState::Failed;
        QTest::newRow("cancelled") << StoredState::Cancelled << StoredState::Cancelled;
        QTest::newRow("uncertain") << StoredState::Uncertain << StoredState::Uncertain;
    }

    void recoveredState()
    {
        QFETCH(StoredState, left);
        QFETCH(StoredState, after);
        QCOMPARE(gateway::RecoveredState(left), after);
    }

    void afterAttempt_data()
    {
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<int>("signal");
        QTest::addColumn<SendFault>("fault");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<StoredState>("state");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<int>("wait");
        QTest::addColumn<bool>("down");
        const QString none;
        QTest::newRow("sent") << true << true << 0 << SendFault::None << none << 0
                              << StoredState::Sent << true << 0 << false;
        QTest::newRow("pushed, then the port went")
            << false << true << 0 << SendFault::Port << none << 0 << StoredState::Uncertain << true
            << 0 << false;
        QTest::newRow("SIGTERM after the code")
            << false << true << 15 << SendFault::None << none << 0 << StoredState::Uncertain << true
            << 0 << false;
        QTest::newRow("SIGTERM before the code") << false << false << 15 << SendFault::None << none
                                                 << 3 << StoredState::Queued << false << 0 << false;
        QTest::newRow("busy") << false << false << 0 << SendFault::Refused << QStringLiteral("BUSY")
                              << 0 << StoredState::Queued << true << 60 << false;
        QTest::newRow("busy, last try")
            << false << false << 0 << SendFault::Refused << QStringLiteral("BUSY") << 4
            << StoredState::Failed << true << 0 << false;
        QTest::newRow("modem silent") << false << false << 0 << SendFault::NoAnswer << none << 1
                                      << StoredState::Queued << true << 60 << false;
        QTest::newRow("modem says ERROR to the dial")
            << false << false << 0 << SendFault::Refused << QStringLiteral("ERROR") << 0
            << StoredState::Queued << false << 0 << true;
        QTest::newRow("no dial tone")
            << false << false << 0 << SendFault::Refused << QStringLiteral("NO DIALTONE") << 4
            << StoredState::Queued << false << 0 << true;
        QTest::newRow("modem says ERROR to the code line")
            << false << true << 0 << SendFault::Refused << QStringLiteral("ERROR") << 0
            << StoredState::Queued << true << 60 << false;
        QTest::newRow("ERROR to the code line, last try")
            << false << true << 0 << SendFault::Refused << QStringLiteral("ERROR") << 4
            << StoredState::Failed << true << 0 << false;
        QTest::newRow("no carrier after the code")
            << false << true << 0 << SendFault::Refused << QStringLiteral("NO CARRIER") << 0
            << StoredState::Uncertain << true << 0 << false;
        QTest::newRow("port cannot be opened") << false << false << 0 << SendFault::Port << none
                                               << 2 << StoredState::Queued << false << 0 << true;
        QTest::newRow("port refused to the gateway's user")
            << false << false << 0 << SendFault::PortDenied << none << 2 << StoredState::Queued
            << false << 0 << true;
        QTest::newRow("port held by another program")
            << false << false << 0 << SendFault::PortInUse << none << 0 << StoredState::Queued
            << false << 0 << false;
    }

    void afterAttempt()
    {
        QFETCH(bool, sent);
        QFETCH(bool, pushed);
        QFETCH(int, signal);
        QFETCH(SendFault, fault);
        QFETCH(QString, refusal);
        QFETCH(int, attempts);
        SendOutcome outcome;
        outcome.Sent = sent;
        outcome.Pushed = pushed;
        outcome.Signal = signal;
        outcome.Cancelled = signal != 0 && !sent;
        outcome.Fault = fault;
        outcome.Refusal = refusal;
        const AttemptResult result =
            gateway::AfterAttempt(outcome, attempts, 0, gateway::RetryPolicy{60, 5});
        QTEST(result.state, "state");
        QTEST(result.counted, "counted");
        QTEST(result.waitSeconds, "wait");
        QTEST(result.modemDown, "down");
    }

    // A dial refused with ERROR is the modem's fault and counts no attempt,
    // but the refusals are counted apart, and the page fails at their bound
    // instead of going from modem to modem for ever.
    void refusedDialsAreBounded_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<StoredState>("state");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("counted");
        QTest::newRow("first ERROR")
            << QStringLiteral("ERROR") << 0 << StoredState::Queued << true << false;
        QTest::newRow("ERROR below the bound")
            << QStringLiteral("ERROR") << 2 << StoredState::Queued << true << false;
        QTest::newRow("ERROR at the bound")
            << QStringLiteral("ERROR") << 3 << StoredState::Failed << true << false;
        QTest::newRow("ERROR past the bound (lowered since)")
            << QStringLiteral("ERROR") << 9 << StoredState::Failed << true << false;
        QTest::newRow("no dial tone is the line's, never the page's")
            << QStringLiteral("NO DIALTONE") << 9 << StoredState::Queued << false << false;
        QTest::newRow("busy after refusals")
            << QStringLiteral("BUSY") << 3 << StoredState::Queued << false << true;
    }

    void refusedDialsAreBounded()
    {
        QFETCH(QString, refusal);
        QFETCH(int, refusals);
        SendOutcome outcome;
        outcome.Fault = SendFault::Refused;
        outcome.Refusal = refusal;
        gateway::RetryPolicy policy{60, 5};
        policy.maxRefusals = 4;
        const AttemptResult result = gateway::AfterAttempt(outcome, 0, refusals, policy);
        QTEST(result.state, "state");
        QTEST(result.refused, "refused");
        QTEST(result.counted, "counted");
        if (result.state == StoredState::Failed)
            QVERIFY2(result.reason.contains(
                         QStringLiteral("refused to dial it (ERROR) %1 times").arg(refusals + 1)),
                     qPrintable(result.reason));
        else if (refusal != QLatin1String("BUSY"))
            QVERIFY(result.modemDown);
    }

    void dueKeepsOrderPerDestinationAndWaitsForRetryTimes()
    {
        PageQueue queue;
        QCOMPARE(queue.open(m_path, QStringLiteral("t")), 0);
        QueuedPage a1 = make(QStringLiteral("031"), QStringLiteral("1"));
        QueuedPage b1 = make(QStringLiteral("032"), QStringLiteral("2"));
        QueuedPage a2 = make(QStringLiteral("031"), QStringLiteral("3"));
        QueuedPage later = make(QStringLiteral("033"), QStringLiteral("4"), 5000);
        for (QueuedPage *p : {&a1, &b1, &a2, &later})
            QCOMPARE(queue.add(*p), 0);
        QCOMPARE(ids(due(queue, 2000, 10)), (QList<qint64>{a1.id, b1.id}));
        QCOMPARE(ids(due(queue, 2000, 1)), (QList<qint64>{a1.id}));
        qint64 wake = 0;
        QCOMPARE(queue.nextWake(2000, wake), 0);
        QCOMPARE(wake, qint64(5000));
        // a1 under way holds a2 back; b1 on its busy retry holds nothing else.
        const qint64 a1Token = claimed(queue, a1.id, QStringLiteral("/dev/a"), 2000);
        QCOMPARE(a1Token, 1);
        QCOMPARE(claimed(queue, a1.id, QStringLiteral("/dev/b"), 2000), -1);
        const qint64 b1Token = claimed(queue, b1.id, QStringLiteral("/dev/b"), 2000);
        QCOMPARE(queue.finish(b1.id, b1Token, StoredState::Queued, QStringLiteral("refused BUSY"),
                              9000, true, 2000),
                 QueueWrite::Done);
        QCOMPARE(ids(due(queue, 6000, 10)), (QList<qint64>{later.id}));
        QCOMPARE(queue.finish(a1.id, a1Token, StoredState::Sent, QString(), 0, false, 6000),
                 QueueWrite::Done);
        QCOMPARE(ids(due(queue, 6000, 10)), (QList<qint64>{a2.id, later.id}));
        QCOMPARE(ids(due(queue, 9000, 10)), (QList<qint64>{b1.id, a2.id, later.id}));
        QueuedPage stored;
        QCOMPARE(queue.page(b1.id, stored), 0);
        QCOMPARE(stored.attempts, 1);
        QCOMPARE(stored.reason, QStringLiteral("refused BUSY"));
    }

    void aPageHeldForLaterHoldsBackNoOther()
    {
        PageQueue queue;
        QCOMPARE(queue.open(m_path, QStringLiteral("t")), 0);
        QueuedPage held = make(QStringLiteral("031"), QStringLiteral("1"), 3600000);
        QueuedPage next = make(QStringLiteral("031"), QStringLiteral("2"));
        QueuedPage after = make(QStringLiteral("031"), QStringLiteral("3"));
        for (QueuedPage *p : {&held, &next, &after})
            QCOMPARE(queue.add(*p), 0);
        // Among the due pages of one destination the order still holds.
        QCOMPARE(ids(due(queue, 2000, 10)), (QList<qint64>{next.id}));
        // Once it is due, the held page goes first again.
        QCOMPARE(ids(due(queue, 3600000, 10)), (QList<qint64>{held.id}));
    }

    void endedPagesAreRemovedAfterTheirTime()
    {
        PageQueue queue;
        QCOMPARE(queue.open(m_path, QStringLiteral("t")), 0);
        QueuedPage old = make(QStringLiteral("031"), QStringLiteral("1"));
        QueuedPage waiting = make(QStringLiteral("031"), QStringLiteral("2"));
        QueuedPage recent = make(QStringLiteral("032"), QStringLiteral("3"));
        for (QueuedPage *p : {&old, &waiting, &recent})
            QCOMPARE(queue.add(*p), 0);
        const qint64 oldToken = claimed(queue, old.id, QStringLiteral("/dev/a"), 900);
        const qint64 recentToken = claimed(queue, recent.id, QStringLiteral("/dev/b"), 900);
        QCOMPARE(queue.finish(old.id, oldToken, StoredState::Sent, QString(), 0, false, 1000),
                 QueueWrite::Done);
        QCOMPARE(
            queue.finish(recent.id, recentToken, StoredState::Failed, QString(), 0, true, 9000),
            QueueWrite::Done);
        QCOMPARE(queue.prune(5000), 1);
        QueuedPage gone;
        QVERIFY(queue.page(old.id, gone) != 0);
        QList<QueuedPage> left;
        QCOMPARE(queue.all(left), 0);
        QCOMPARE(ids(left), (QList<qint64>{waiting.id, recent.id}));
    }

    void reopeningSettlesPagesCaughtUnderWay()
    {
        QList<qint64> pageIds;
        {
            PageQueue queue;
            QCOMPARE(queue.open(m_path, QStringLiteral("first")), 0);
            for (int i = 0; i < 5; ++i) {
                QueuedPage p = make(QStringLiteral("03%1").arg(i), QString::number(i));
                QCOMPARE(queue.add(p), 0);
                pageIds << p.id;
            }
            QVERIFY(claimed(queue, pageIds[0], QStringLiteral("/dev/a"), 1) > 0);
            const qint64 t1 = claimed(queue, pageIds[1], QStringLiteral("/dev/b"), 1);
            QCOMPARE(queue.markPushing(pageIds[1], t1, 2), QueueWrite::Done);
            const qint64 t2 = claimed(queue, pageIds[2], QStringLiteral("/dev/a"), 1);
            QCOMPARE(queue.markPushing(pageIds[2], t2, 2), QueueWrite::Done);
            QCOMPARE(queue.finish(pageIds[2], t2, StoredState::Sent, QString(), 0, false, 3),
                     QueueWrite::Done);
            QVERIFY(queue.cancel(pageIds[3], 3));
            QVERIFY(!queue.cancel(pageIds[2], 3));
            // Ends here without recording the rest, as a crash would.
        }
        PageQueue queue;
        QCOMPARE(queue.open(m_path, QStringLiteral("second")), 0);
        QList<QueuedPage> moved;
        QCOMPARE(queue.recover(moved), 0);
        QCOMPARE(ids(moved), (QList<qint64>{pageIds[0], pageIds[1]}));
        QList<QueuedPage> all;
        QCOMPARE(queue.all(all), 0);
        QList<StoredState> states;
        for (const QueuedPage &p : all)
            states << p.state;
        QCOMPARE(states,
                 (QList<StoredState>{StoredState::Queued, StoredState::Uncertain, StoredState::Sent,
                                     StoredState::Cancelled, StoredState::Queued}));
        // New pages never take an old id.
        QueuedPage next = make(QStringLiteral("039"), QStringLiteral("9"));
        next.created = 500;
        QCOMPARE(queue.add(next), 0);
        QCOMPARE(next.id, pageIds.last() + 1);
        // The uncertain page is never handed out again.
        QVERIFY(!ids(due(queue, 10, 10)).contains(pageIds[1]));

        // Counted and chosen by the database as the pages stand.
        QHash<StoredState, qint64> counts;
        qint64 oldest = 0;
        QCOMPARE(queue.stateCounts(counts, oldest), 0);
        QCOMPARE(counts, (QHash<StoredState, qint64>{{StoredState::Queued, 3},
                                                     {StoredState::Uncertain, 1},
                                                     {StoredState::Sent, 1},
                                                     {StoredState::Cancelled, 1}}));
        QCOMPARE(oldest, 500);
        QList<QueuedPage> chosen;
        QCOMPARE(queue.select({StoredState::Queued, StoredState::Uncertain}, 0, chosen), 0);
        QCOMPARE(ids(chosen), (QList<qint64>{pageIds[0], pageIds[1], pageIds[4], next.id}));
        chosen.clear();
        QCOMPARE(queue.select({}, 1000, chosen), 0);
        QVERIFY(ids(chosen).contains(pageIds[4]) && !ids(chosen).contains(next.id));
    }

    // A node that was frozen or cut off past its lease finds its claim gone:
    // it cannot push, and nothing it writes with its old token lands, while
    // the node that took the page over goes on. A page caught pushing becomes
    // uncertain, and takes only a late "sent" of the token that pushed it.
    void expiredLeasesAreTakenOverAndStaleTokensWriteNothing()
    {
        PageQueue a;
        PageQueue b;
        QCOMPARE(a.open(node(QStringLiteral("a"), 1), QStringLiteral("a")), 0);
        QCOMPARE(b.open(node(QStringLiteral("b"), 60000), QStringLiteral("b")), 0);
        QueuedPage waiting = make(QStringLiteral("031"), QStringLiteral("1"));
        QueuedPage pushed = make(QStringLiteral("032"), QStringLiteral("2"));
        QCOMPARE(a.add(waiting), 0);
        QCOMPARE(b.add(pushed), 0);
        const qint64 stale = claimed(a, waiting.id, QStringLiteral("/dev/a"), 10);
        const qint64 pushing = claimed(a, pushed.id, QStringLiteral("/dev/a"), 10);
        QCOMPARE(a.markPushing(pushed.id, pushing, 11), QueueWrite::Done);

        // b's own claims are not touched while their lease holds.
        QueuedPage held = make(QStringLiteral("033"), QStringLiteral("3"));
        QCOMPARE(b.add(held), 0);
        const qint64 heldToken = claimed(b, held.id, QStringLiteral("/dev/b"), 10);
        QList<QueuedPage> moved;
        QVERIFY(QTest::qWaitFor([&] { return b.takeOverExpired(moved) == 0 && moved.size() == 2; },
                                5000));
        QCOMPARE(ids(moved), (QList<qint64>{waiting.id, pushed.id}));
        QCOMPARE(moved[0].state, StoredState::Queued);
        QCOMPARE(moved[1].state, StoredState::Uncertain);
        QVERIFY(moved[1].reason.contains(QStringLiteral("node a")));
        QCOMPARE(b.renew(held.id, heldToken), QueueWrite::Done);

        const qint64 fresh = claimed(b, waiting.id, QStringLiteral("/dev/b"), 20);
        QVERIFY(fresh > stale);
        QCOMPARE(a.renew(waiting.id, stale), QueueWrite::Lost);
        QCOMPARE(a.markPushing(waiting.id, stale, 21), QueueWrite::Lost);
        QCOMPARE(
            a.finish(waiting.id, stale, StoredState::Queued, QStringLiteral("stale"), 0, true, 21),
            QueueWrite::Lost);
        QCOMPARE(a.finish(waiting.id, stale, StoredState::Sent, QString(), 0, false, 21),
                 QueueWrite::Lost);
        QCOMPARE(b.markPushing(waiting.id, fresh, 22), QueueWrite::Done);
        QueuedPage stored;
        QCOMPARE(b.page(waiting.id, stored), 0);
        QCOMPARE(stored.state, StoredState::Pushing);
        QCOMPARE(stored.node, QStringLiteral("b"));
        QCOMPARE(stored.modem, QStringLiteral("/dev/b"));
        QCOMPARE(stored.attempts, 0);

        // The uncertain page: a wrong token or another end changes nothing.
        QCOMPARE(a.finish(pushed.id, pushing + 1, StoredState::Sent, QString(), 0, false, 30),
                 QueueWrite::Lost);
        QCOMPARE(
            a.finish(pushed.id, pushing, StoredState::Failed, QStringLiteral("x"), 0, true, 30),
            QueueWrite::Lost);
        QCOMPARE(claimed(b, pushed.id, QStringLiteral("/dev/b"), 30), -1);
        QHash<QString, qint64> causes;
        QCOMPARE(b.uncertainCauses(causes), 0);
        QCOMPARE(causes, (QHash<QString, qint64>{{QStringLiteral("lease"), 1}}));
        QCOMPARE(a.finish(pushed.id, pushing, StoredState::Sent, QString(), 0, false, 31),
                 QueueWrite::Done);
        QCOMPARE(b.page(pushed.id, stored), 0);
        QCOMPARE(stored.state, StoredState::Sent);

        causes.clear();
        QCOMPARE(b.uncertainCauses(causes), 0);
        QVERIFY(causes.isEmpty());
    }

    // One name, one live gateway: a second one is refused while the first
    // renews; once the first's lease ran out (or it left) the name is free,
    // and the old holder's renewals fail from then on.
    void aNodeNameIsHeldByOneGatewayAtATime()
    {
        PageQueue first;
        PageQueue second;
        QCOMPARE(first.open(node(QStringLiteral("n"), 60000), QStringLiteral("first")), 0);
        QCOMPARE(second.open(node(QStringLiteral("n"), 60000), QStringLiteral("second")), 0);
        QCOMPARE(first.joinNode(false), QueueWrite::Done);
        QCOMPARE(second.joinNode(false), QueueWrite::Lost);
        QCOMPARE(first.renewNode(), QueueWrite::Done);
        QCOMPARE(first.leaveNode(), QueueWrite::Done);
        QCOMPARE(second.joinNode(false), QueueWrite::Done);
        QCOMPARE(first.renewNode(), QueueWrite::Lost);
        QCOMPARE(first.joinNode(false), QueueWrite::Lost);

        PageQueue other;
        QCOMPARE(other.open(node(QStringLiteral("other"), 1), QStringLiteral("other")), 0);
        QCOMPARE(other.joinNode(false), QueueWrite::Done);
        PageQueue again;
        QCOMPARE(again.open(node(QStringLiteral("other"), 1), QStringLiteral("again")), 0);
        QVERIFY(QTest::qWaitFor([&] { return again.joinNode(false) == QueueWrite::Done; }, 5000));
        QCOMPARE(other.renewNode(), QueueWrite::Lost);
    }

    // A page one node adds wakes the others where the database can tell them.
    void addedPagesWakeTheOtherNodes()
    {
        PageQueue a;
        PageQueue b;
        QCOMPARE(a.open(node(QStringLiteral("a"), 15000), QStringLiteral("a")), 0);
        QCOMPARE(b.open(node(QStringLiteral("b"), 15000), QStringLiteral("b")), 0);
        int woken = 0;
        QCOMPARE(a.listen(this, [&woken] { ++woken; }), m_server->postgres());
        if (!m_server->postgres())
            QSKIP("SQLite tells nothing; the gateway polls");
        QueuedPage page = make(QStringLiteral("031"), QStringLiteral("1"));
        QCOMPARE(b.add(page), 0);
        QVERIFY(QTest::qWaitFor([&] { return woken == 1; }, 5000));
        QList<QueuedPage> batch{make(QStringLiteral("032"), QStringLiteral("2"))};
        QList<qint64> earlier;
        QCOMPARE(b.addOnce(batch, {gateway::PageKey{QStringLiteral("k"), 99999}}, earlier, 1), 0);
        QVERIFY(QTest::qWaitFor([&] { return woken == 2; }, 5000));
    }

    // Nodes adding at once never share an id, and ids keep growing.
    void idsComeFromTheDatabase()
    {
        PageQueue a;
        PageQueue b;
        QCOMPARE(a.open(node(QStringLiteral("a"), 15000), QStringLiteral("a")), 0);
        QCOMPARE(b.open(node(QStringLiteral("b"), 15000), QStringLiteral("b")), 0);
        QList<qint64> seen;
        for (int i = 0; i < 4; ++i) {
            QList<QueuedPage> batch{make(QStringLiteral("031"), QStringLiteral("1")),
                                    make(QStringLiteral("032"), QStringLiteral("2"))};
            QCOMPARE((i % 2 == 0 ? a : b).add(batch), 0);
            seen << ids(batch);
        }
        QList<qint64> expected;
        for (qint64 id = 1; id <= 8; ++id)
            expected << id;
        QCOMPARE(seen, expected);
    }

    // A batch of any size is stored whole, in order, under ids taken one
    // after the other, across the statements it is split into; keyed pages
    // among them (a key given twice in the batch, a key of a page stored
    // before) are taken once.
    void batchesOfAnySizeAreStoredWholeAndInOrder_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("keyed");
        for (const int size : {1, 2, 31, 32, 33, 77}) {
            QTest::addRow("%d plain", size) << size << false;
            QTest::addRow("%d keyed", size) << size << true;
        }
    }
    void batchesOfAnySizeAreStoredWholeAndInOrder()
    {
        QFETCH(int, size);
        QFETCH(bool, keyed);
        using gateway::PageKey;
        PageQueue queue;
        QCOMPARE(queue.open(m_path, QStringLiteral("batch")), 0);
        QueuedPage before = make(QStringLiteral("030"), QStringLiteral("1"));
        QList<qint64> earlier;
        QList<QueuedPage> first{before};
        QCOMPARE(queue.addOnce(first, {PageKey{QStringLiteral("old"), 99999}}, earlier, 1), 0);
        before = first.constFirst();
        QList<QueuedPage> batch;
        QList<PageKey> keys;
        QList<qint64> expectedEarlier;
        QStringList storedCodes;
        for (int i = 0; i < size; ++i) {
            const QString code = QString::number(2000 + i);
            batch << make(QStringLiteral("031"), code);
            // Every third page keyed; the last of a keyed batch repeats the
            // first page's key, and the one before it the key stored before.
            PageKey key;
            if (keyed && i % 3 == 0)
                key.key = QStringLiteral("k%1").arg(i);
            if (keyed && size > 2 && i == size - 1)
                key.key = QStringLiteral("k0");
            if (keyed && size > 2 && i == size - 2)
                key.key = QStringLiteral("old");
            key.expires = 99999;
            keys << key;
            expectedEarlier << (key.key == u"old" ? before.id : 0);
            if (key.key != u"old" && !(key.key == u"k0" && i > 0))
                storedCodes << code;
        }
        if (keyed) {
            QCOMPARE(queue.addOnce(batch, keys, earlier, 2), 0);
        } else {
            QCOMPARE(queue.add(batch), 0);
            earlier = QList<qint64>(size, 0);
        }
        if (keyed && size > 2)
            expectedEarlier.last() = batch.constFirst().id;
        QCOMPARE(earlier, expectedEarlier);
        QList<QueuedPage> all;
        QCOMPARE(queue.all(all), 0);
        QCOMPARE(all.size(), storedCodes.size() + 1);
        all.removeFirst();
        QStringList codes;
        for (qsizetype i = 0; i < all.size(); ++i) {
            QCOMPARE(all.at(i).id, before.id + 1 + i);
            QCOMPARE(all.at(i).state, StoredState::Queued);
            QCOMPARE(all.at(i).number, QStringLiteral("031"));
            codes << all.at(i).code;
        }
        QCOMPARE(codes, storedCodes);
        // What the batch says of each page stored is what the queue holds.
        qsizetype next = 0;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            if (earlier.at(i) == 0)
                QCOMPARE(batch.at(i).id, all.at(next++).id);
        }
        // The batch's keys are held: each takes no second page.
        if (keyed) {
            QList<QueuedPage> again{make(QStringLiteral("031"), QStringLiteral("9"))};
            QCOMPARE(queue.addOnce(again, {PageKey{QStringLiteral("k0"), 99999}}, earlier, 3), 0);
            QCOMPARE(earlier, (QList<qint64>{batch.constFirst().id}));
        }
    }

    // A server that restarted under an open queue: the next write may fail,
    // the one after it goes through on a new connection, and the ids go on.
    void theQueueWritesAgainAfterTheServerRestarted()
    {
        if (!m_server->postgres())
            QSKIP("a SQLite queue has no server");
        PageQueue queue;
        QCOMPARE(queue.open(m_path, QStringLiteral("restart")), 0);
        QList<QueuedPage> batch{make(QStringLiteral("031"), QStringLiteral("1")),
                                make(QStringLiteral("032"), QStringLiteral("2"))};
        QCOMPARE(queue.add(batch), 0);
        QVERIFY2(m_server->stop() && m_server->start(), qPrintable(m_server->error()));
        QList<QueuedPage> later{make(QStringLiteral("033"), QStringLiteral("3"))};
        if (queue.add(later) != 0)
            QCOMPARE(queue.add(later), 0);
        QCOMPARE(later.constFirst().id, 3);
        QList<qint64> earlier;
        QList<QueuedPage> keyed{make(QStringLiteral("034"), QStringLiteral("4"))};
        QCOMPARE(queue.addOnce(keyed, {gateway::PageKey{QStringLiteral("k"), 99999}}, earlier, 1),
                 0);
        QCOMPARE(keyed.constFirst().id, 4);
        QCOMPARE(queue.count(StoredState::Queued), 4);
    }

    // An end the queue holds is marked until its send-log line is out, so
    // that a start after a kill in between writes the line.
    void endsAreMarkedUntilTheirLineIsWritten()
    {
        PageQueue queue;
        QCOMPARE(queue.open(m_path, QStringLiteral("t")), 0);
        QueuedPage sent = make(QStringLiteral("031"), QStringLiteral("1"));
        QueuedPage retried = make(QStringLiteral("032"), QStringLiteral("2"));
        QueuedPage cancelled = make(QStringLiteral("033"), QStringLiteral("3"));
        for (QueuedPage *p : {&sent, &retried, &cancelled})
            QCOMPARE(queue.add(*p), 0);
        const qint64 a = claimed(queue, sent.id, QStringLiteral("/dev/a"), 10);
        const qint64 b = claimed(queue, retried.id, QStringLiteral("/dev/b"), 10);
        QVERIFY(a > 0 && b > 0);
        QCOMPARE(queue.finish(sent.id, a, StoredState::Sent, QString(), 0, true, 20),
                 QueueWrite::Done);
        QCOMPARE(
            queue.finish(retried.id, b, StoredState::Queued, QStringLiteral("BUSY"), 99, true, 20),
            QueueWrite::Done);
        QVERIFY(queue.cancel(cancelled.id, 20));
        QList<QueuedPage> missing;
        QCOMPARE(queue.unlogged(missing), 0);
        QCOMPARE(ids(missing), QList<qint64>{sent.id});
        QCOMPARE(queue.markLogged(sent.id), 0);
        QCOMPARE(queue.unlogged(missing), 0);
        QVERIFY(missing.isEmpty());
    }

    // Refusals are kept with the page across its claims, and an administrator's
    // requeue clears them with its attempts.
    void refusalsAreKeptWithThePage()
    {
        PageQueue queue;
        QCOMPARE(queue.open(m_path, QStringLiteral("t")), 0);
        QueuedPage page = make(QStringLiteral("031"), QStringLiteral("1"));
        QCOMPARE(queue.add(page), 0);
        for (int round = 1; round <= 2; ++round) {
            const qint64 token = claimed(queue, page.id, QStringLiteral("/dev/a"), 10);
            QVERIFY(token > 0);
            QCOMPARE(queue.finish(page.id, token, StoredState::Queued, QStringLiteral("ERROR"), 0,
                                  false, 20, true),
                     QueueWrite::Done);
        }
        const qint64 token = claimed(queue, page.id, QStringLiteral("/dev/a"), 30);
        QCOMPARE(queue.finish(page.id, token, StoredState::Failed, QStringLiteral("refused"), 0,
                              false, 40, true),
                 QueueWrite::Done);
        QueuedPage back;
        QCOMPARE(queue.page(page.id, back), 0);
        QCOMPARE(back.refusals, 3);
        QCOMPARE(back.attempts, 0);
        QVERIFY(queue.requeue(page.id, QStringLiteral("checked"), 50));
        QCOMPARE(queue.page(page.id, back), 0);
        QCOMPARE(back.refusals, 0);
        QCOMPARE(back.state, StoredState::Queued);
    }

    // A queue of the schema before refusals were counted is upgraded in
    // place: its pages stay, with no refusal counted, and count them from then.
    void aQueueOfTheSchemaBeforeRefusalsIsUpgraded()
    {
        qint64 id = 0;
        {
            PageQueue queue;
            QCOMPARE(queue.open(m_path, QStringLiteral("t")), 0);
            QueuedPage page = make(QStringLiteral("031"), QStringLiteral("12"));
            QCOMPARE(queue.add(page), 0);
            id = page.id;
        }
        QVERIFY(sql(QStringLiteral("ALTER TABLE pages DROP COLUMN refusals")));
        QVERIFY(sql(QStringLiteral("UPDATE queue_meta SET value = 3 WHERE name = "
                                   "'schema_version'")));
        PageQueue queue;
        QCOMPARE(queue.open(m_path, QStringLiteral("t")), 0);
        QueuedPage old;
        QCOMPARE(queue.page(id, old), 0);
        QCOMPARE(old.code, u"12"_qs);
        QCOMPARE(old.refusals, 0);
        const qint64 token = claimed(queue, id, QStringLiteral("/dev/a"), 10);
        QCOMPARE(queue.finish(id, token, StoredState::Queued, QStringLiteral("ERROR"), 0, false, 20,
                              true),
                 QueueWrite::Done);
        QCOMPARE(queue.page(id, old), 0);
        QCOMPARE(old.refusals, 1);
        // The upgrade is recorded: the next opening has nothing to add.
        queue.close();
        QVERIFY2(queue.open(m_path, QStringLiteral("t")) == 0, qPrintable(queue.error()));
        QCOMPARE(queue.page(id, old), 0);
        QCOMPARE(old.refusals, 1);
    }

    // A role that must give its password logs in with the one in
    // QueuePasswordFile=, and is refused, with the server's reason, without
    // it or with a wrong one.
    void aPasswordFileLogsInToTheServer_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("opens");
        QTest::newRow("the right password") << QByteArray("s3cret-of-the-queue\n") << true;
        QTest::newRow("a wrong password") << QByteArray("not-it\n") << false;
        QTest::newRow("no password file") << QByteArray() << false;
    }

    void aPasswordFileLogsInToTheServer()
    {
        if (!m_server->postgres())
            QSKIP("a SQLite queue has no login");
        QFETCH(QByteArray, file);
        QFETCH(bool, opens);
        // Roles belong to the whole cluster: one of its own for each row.
        static int roles = 0;
        const QString location = m_server->passwordRole(
            m_path, QStringLiteral("paging%1").arg(++roles), QStringLiteral("s3cret-of-the-queue"));
        QVERIFY2(!location.isEmpty(), qPrintable(m_server->error()));
        QueueSettings settings;
        settings.location = location;
        settings.node = QStringLiteral("paging-a");
        if (!file.isEmpty()) {
            settings.passwordFile = m_tc->writeFile(QStringLiteral("queue-password"), file);
            QVERIFY(QFile::setPermissions(settings.passwordFile,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        // libpq's own password file must not answer for the test.
        qputenv("PGPASSFILE", m_tc->path(QStringLiteral("no-pgpass")).toLocal8Bit());
        PageQueue queue;
        QCOMPARE(queue.open(settings, QStringLiteral("pw")) == 0, opens);
        if (opens) {
            QList<QueuedPage> batch{make(QStringLiteral("041"), QStringLiteral("1"))};
            QCOMPARE(queue.add(batch), 0);
        } else {
            QVERIFY2(queue.error().contains(QStringLiteral("password")), qPrintable(queue.error()));
        }
    }

    // A queue written by a newer gateway is refused with a clear word, and
    // left as it is.
    void aNewerSchemaIsRefused()
    {
        {
            PageQueue queue;
            QCOMPARE(queue.open(m_path, QStringLiteral("t")), 0);
        }
        QVERIFY(setNewerSchema());
        PageQueue queue;
        QCOMPARE(queue.open(m_path, QStringLiteral("t")), -1);
        QVERIFY2(queue.error().contains(QStringLiteral("schema version %1, newer than this "
                                                       "gateway's %2")
                                            .arg(PageQueue::SchemaVersion + 1)
                                            .arg(PageQueue::SchemaVersion)),
                 qPrintable(queue.error()));
    }

    void aQueueWrittenBeforeFittingOpensAndKeepsItsPages()
    {
        if (m_server->postgres())
            QSKIP("queues of that time were SQLite files");
        {
            // The table as queues were written before pages said how their
            // text was fitted.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), u"old"_qs);
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral(
                "CREATE TABLE pages (id BIGINT PRIMARY KEY, state VARCHAR(16) NOT NULL,"
                " destination TEXT NOT NULL, position INTEGER NOT NULL, text TEXT NOT NULL,"
                " shown TEXT NOT NULL, number VARCHAR(200) NOT NULL, code TEXT NOT NULL,"
                " end_code VARCHAR(200) NOT NULL, char_mail INTEGER NOT NULL,"
                " access_number VARCHAR(200) NOT NULL, start_wait INTEGER NOT NULL,"
                " end_wait INTEGER NOT NULL, client VARCHAR(200) NOT NULL,"
                " peer VARCHAR(200) NOT NULL, created BIGINT NOT NULL, updated BIGINT NOT NULL,"
                " not_before BIGINT NOT NULL, attempts INTEGER NOT NULL, reason TEXT NOT NULL,"
                " modem VARCHAR(200) NOT NULL, dest_key VARCHAR(420) NOT NULL)")));
            QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO pages VALUES (7, 'queued', 'd', 1, '', '', '031', '12', '##', 0, '',"
                " 18, 5, 'c', 'p', 1, 1, 0, 0, '', '', '031')")));
            db.close();
        }
        QSqlDatabase::removeDatabase(u"old"_qs);
        PageQueue queue;
        QCOMPARE(queue.open(m_path, QStringLiteral("t")), 0);
        QueuedPage old;
        QCOMPARE(queue.page(7, old), 0);
        QCOMPARE(old.code, u"12"_qs);
        QVERIFY(old.fitted.isEmpty());
        QueuedPage fitted = make(QStringLiteral("032"), QStringLiteral("34"));
        fitted.fitted = QStringLiteral("shortened to the first 2 characters");
        QCOMPARE(queue.add(fitted), 0);
        QCOMPARE(fitted.id, 8);
        QueuedPage back;
        QCOMPARE(queue.page(8, back), 0);
        QCOMPARE(back.fitted, fitted.fitted);
    }

    void keyedPagesTakenOnceAcrossReopening()
    {
        using gateway::PageKey;
        const QString alert = QStringLiteral("alert:1");
        qint64 first = 0;
        {
            PageQueue queue;
            QCOMPARE(queue.open(m_path, QStringLiteral("first")), 0);
            // One batch: a keyed page, an unkeyed one, and the key again.
            QList<QueuedPage> pages = {make(QStringLiteral("031"), QStringLiteral("1")),
                                       make(QStringLiteral("032"), QStringLiteral("2")),
                                       make(QStringLiteral("031"), QStringLiteral("1"))};
            QList<qint64> earlier;
            QCOMPARE(queue.addOnce(pages, {PageKey{alert, 5000}, PageKey{}, PageKey{alert, 5000}},
                                   earlier, 1000),
                     0);
            first = pages[0].id;
            QCOMPARE(earlier, (QList<qint64>{0, 0, first}));
            QCOMPARE(queue.count(StoredState::Queued), 2);
        }
        // A restart keeps the key: the same key inside its time takes no page.
        PageQueue queue;
        QCOMPARE(queue.open(m_path, QStringLiteral("second")), 0);
        QList<QueuedPage> again = {make(QStringLiteral("031"), QStringLiteral("1"))};
        QList<qint64> earlier;
        QCOMPARE(queue.addOnce(again, {PageKey{alert, 9000}}, earlier, 4999), 0);
        QCOMPARE(earlier, (QList<qint64>{first}));
        QCOMPARE(queue.count(StoredState::Queued), 2);
        // Once it expired, the key takes a new page and lives anew.
        QCOMPARE(queue.addOnce(again, {PageKey{alert, 9000}}, earlier, 5000), 0);
        QCOMPARE(earlier, (QList<qint64>{0}));
        QVERIFY(again[0].id > first);
        QList<QueuedPage> third = {make(QStringLiteral("031"), QStringLiteral("1"))};
        QCOMPARE(queue.addOnce(third, {PageKey{alert, 12000}}, earlier, 8999), 0);
        QCOMPARE(earlier, (QList<qint64>{again[0].id}));
        QCOMPARE(queue.count(StoredState::Queued), 3);
    }

private:
    QueueSettings node(const QString &name, int leaseMs) const
    {
        QueueSettings settings;
        settings.location = m_path;
        settings.node = name;
        settings.leaseMs = leaseMs;
        return settings;
    }

    bool setNewerSchema()
    {
        return sql(QStringLiteral("UPDATE queue_meta SET value = %1 WHERE name = 'schema_version'")
                       .arg(PageQueue::SchemaVersion + 1));
    }

    // Runs `statement` on the queue through a connection of its own.
    bool sql(const QString &statement)
    {
        if (m_server->postgres())
            return m_server->sql(m_path, statement);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("x"));
        db.setDatabaseName(m_path);
        const bool ok = db.open() && QSqlQuery(db).exec(statement);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("x"));
        return ok;
    }

    std::unique_ptr<QueueServer> m_server;
    std::unique_ptr<TestContext> m_tc;
    QString m_path;
};

QTEST_GUILESS_MAIN(tst_GatewayQueue)
#include "tst_gatewayqueue.moc"

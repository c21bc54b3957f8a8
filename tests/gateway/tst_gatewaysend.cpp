// The gateway's workers against fake modems on pseudo-terminals: pages spread
// over two modems with the order per destination kept, a busy line that waits
// behind the others, a modem that goes away and comes back, and a stop in the
// middle of a send, a page every modem refuses to dial, a worker that hangs
// (said stuck by /healthz), a queue that cannot be read for a while, and a
// second gateway on the same queue. On SQLite, and on PostgreSQL with
// CALLLINK_TEST_QUEUE=postgresql.

#include "fixtures/FakeModem.h"
#include "fixtures/TestContext.h"
#include "gateway/GatewayFixtures.h"
#include "gateway/HttpExchange.h"
#include "gateway/QueueServer.h"
#include "gateway/api/PageApi.h"
#include "gateway/auth/SecretChecker.h"
#include "gateway/auth/Secrets.h"
#include "gateway/daemon/Gateway.h"
#include "gateway/daemon/GatewayQueueView.h"
#include "gateway/httpd/HttpServer.h"

#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

#include <csignal>

using namespace calllink;
using namespace calllink::test;
using gateway::Gateway;
using gateway::PageRequest;
using gateway::StoredState;

namespace {

const QByteArray Ok = "\r\nOK\r\n";

calllink::Timing quickTimes()
{
    calllink::Timing times;
    times.CountdownTickMs = 1;
    times.DtrDropMs = 1;
    times.NoAnswerMs = 2000;
    times.ReplyLimitMs = 4000;
    return times;
}

PageRequest page(const QString &destination, const QString &code)
{
    PageRequest request;
    request.destination = destination;
    request.code = code;
    request.client = QStringLiteral("test");
    request.peer = QStringLiteral("local");
    return request;
}

int countIn(gateway::PageQueue &queue, StoredState state)
{
    return queue.count(state);
}

} // namespace

class tst_GatewaySend : public QObject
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
        m_book = m_tc->writeText(m_tc->path(QStringLiteral("book.clk")), GatewayBook(4));
        m_queue = m_server->freshQueue(m_tc->path(QStringLiteral("queue.db")));
        QVERIFY2(!m_queue.isEmpty(), qPrintable(m_server->error()));
    }
    void cleanup()
    {
        m_tc.reset();
        QSqlDatabase::removeDatabase(u"holder"_qs);
    }

    void pagesSpreadOverTwoModemsKeepTheirOrderPerDestination()
    {
        FakeModem a;
        FakeModem b;
        QVERIFY(a.isOpen() && b.isOpen());
        Gateway gw(SourceCatalogue(), quickTimes());
        QCOMPARE(gw.start(QuickConfig(m_book, m_queue, {a.devicePath(), b.devicePath()})), 0);
        QMap<QString, QStringList> asked;
        for (int i = 0; i < 24; ++i) {
            const QString destination = QStringLiteral("d%1").arg(i % 4 + 1);
            const QString code =
                QStringLiteral("%1%2").arg(i % 4 + 1).arg(i, 3, 10, QLatin1Char('0'));
            const gateway::IntakeReply reply = gw.intake().submit(page(destination, code));
            QVERIFY2(reply.accepted(), qPrintable(reply.reason));
            asked[destination] << code;
        }
        QVERIFY(WaitFor([&] { return countIn(gw.queue(), StoredState::Sent) == 24; }, 60000));
        const QStringList fromA = PushedCodes(a);
        const QStringList fromB = PushedCodes(b);
        QVERIFY2(!fromA.isEmpty() && !fromB.isEmpty(), "both modems sent");
        QCOMPARE(fromA.size() + fromB.size(), 24);
        // Each destination's pages went out in the order they came: the queue
        // records when each was sent.
        QList<gateway::QueuedPage> pages;
        QCOMPARE(gw.queue().all(pages), 0);
        QMap<QString, qint64> lastSent;
        for (const gateway::QueuedPage &p : pages) {
            QVERIFY(p.updated >= lastSent.value(p.destination));
            lastSent[p.destination] = p.updated;
            QCOMPARE((fromA + fromB).count(p.code), 1);
        }
        // A modem's bytes are those of calllink-send: init, dial, push, hang-up, init.
        const QList<QByteArray> lines = a.lines();
        QCOMPARE(lines.value(0), QByteArray("ATE1V1Q0"));
        QVERIFY(lines.value(1).startsWith("ATDT031000000"));
        QVERIFY(lines.value(2).endsWith("##;"));
        QCOMPARE(lines.value(3), QByteArray("ATH1"));
        QCOMPARE(lines.value(4), QByteArray("ATE1V1Q0"));
    }

    void aBusyPageWaitsBehindTheOthers()
    {
        FakeModem modem;
        bool busyOnce = true;
        modem.setResponder([&](const QByteArray &line) -> FakeModem::Reply {
            if (line == "ATDT0310000001;" && busyOnce) {
                busyOnce = false;
                return {"\r\nBUSY\r\n"};
            }
            return {Ok};
        });
        Gateway gw(SourceCatalogue(), quickTimes());
        QCOMPARE(gw.start(QuickConfig(m_book, m_queue, {modem.devicePath()})), 0);
        QVERIFY(gw.intake().submit(page(QStringLiteral("d1"), QStringLiteral("1"))).accepted());
        QVERIFY(gw.intake().submit(page(QStringLiteral("d1"), QStringLiteral("2"))).accepted());
        QVERIFY(gw.intake().submit(page(QStringLiteral("d2"), QStringLiteral("3"))).accepted());
        QVERIFY(WaitFor([&] { return countIn(gw.queue(), StoredState::Sent) == 3; }, 30000));
        // d2 went while d1 waited; d1's two pages kept their order.
        QCOMPARE(PushedCodes(modem),
                 (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2")}));
        gateway::QueuedPage first;
        QCOMPARE(gw.queue().page(1, first), 0);
        QCOMPARE(first.attempts, 2); // the busy line and the send
    }

    void aModemThatGoesAwayIsUsedAgainWhenItComesBack()
    {
        const QString link = m_tc->path(QStringLiteral("ttyModem"));
        Gateway gw(SourceCatalogue(), quickTimes());
        QCOMPARE(gw.start(QuickConfig(m_book, m_queue, {link})), 0);
        // No device: the modem is down from the start, before any page fails
        // on it (so /healthz says so), and a page stays queued.
        QCOMPARE(gw.modemsUp(), 0);
        QCOMPARE(gw.modemStatus().size(), 1);
        QVERIFY(!gw.modemStatus().constFirst().up);
        QVERIFY(gw.intake().submit(page(QStringLiteral("d1"), QStringLiteral("77"))).accepted());
        QVERIFY(WaitFor([&] { return gw.modemsUp() == 0; }, 10000));
        QCOMPARE(countIn(gw.queue(), StoredState::Queued), 1);
        // The device appears (plugged in): the page goes without a restart.
        FakeModem modem;
        QVERIFY(QFile::link(modem.devicePath(), link));
        QVERIFY(WaitFor([&] { return countIn(gw.queue(), StoredState::Sent) == 1; }, 20000));
        QCOMPARE(PushedCodes(modem), QStringList{QStringLiteral("77")});
        // It goes away in the middle of a dial: that page is not lost either.
        modem.setResponder([&](const QByteArray &line) -> FakeModem::Reply {
            if (line.startsWith("ATDT031"))
                return {};
            return {Ok};
        });
        modem.hangUpAfterLines(modem.lines().size() + 2);
        QVERIFY(gw.intake().submit(page(QStringLiteral("d2"), QStringLiteral("78"))).accepted());
        QVERIFY(WaitFor([&] { return gw.modemsUp() == 0; }, 10000));
        QFile::remove(link);
        FakeModem again;
        QVERIFY(QFile::link(again.devicePath(), link));
        QVERIFY(WaitFor([&] { return countIn(gw.queue(), StoredState::Sent) == 2; }, 30000));
        QCOMPARE(PushedCodes(again), QStringList{QStringLiteral("78")});
    }

    void aStopEndsTheSendAsCancelDoesAndKeepsThePage()
    {
        FakeModem modem;
        // Silent at the dial: the send waits there when the stop comes.
        modem.setResponder([](const QByteArray &line) -> FakeModem::Reply {
            if (line.startsWith("ATDT031"))
                return {};
            return {Ok};
        });
        Gateway gw(SourceCatalogue(), quickTimes());
        QCOMPARE(gw.start(QuickConfig(m_book, m_queue, {modem.devicePath()})), 0);
        bool stopped = false;
        connect(&gw, &Gateway::stopped, this, [&] { stopped = true; });
        QVERIFY(gw.intake().submit(page(QStringLiteral("d1"), QStringLiteral("5"))).accepted());
        QVERIFY(WaitFor([&] { return modem.lines().size() >= 2; }, 10000));
        gw.stop(SIGTERM);
        QVERIFY(WaitFor([&] { return stopped; }, 10000));
        QCOMPARE(modem.lines().value(2), QByteArray("ATH1"));
        QVERIFY(PushedCodes(modem).isEmpty());
        QCOMPARE(countIn(gw.queue(), StoredState::Queued), 1);
    }

    void aHeldPageDelaysNoLaterPageToItsDestination()
    {
        FakeModem modem;
        modem.setResponder([](const QByteArray &) -> FakeModem::Reply { return {Ok}; });
        Gateway gw(SourceCatalogue(), quickTimes());
        QCOMPARE(gw.start(QuickConfig(m_book, m_queue, {modem.devicePath()})), 0);
        gateway::GatewayQueueView view(gw);
        PageRequest held = page(QStringLiteral("d1"), QStringLiteral("1"));
        held.holdUntil = QDateTime::currentDateTimeUtc().addSecs(3600);
        const gateway::IntakeReply heldReply = gw.intake().submit(held);
        QVERIFY(heldReply.accepted());
        QVERIFY(gw.intake().submit(page(QStringLiteral("d1"), QStringLiteral("2"))).accepted());
        QVERIFY(WaitFor([&] { return countIn(gw.queue(), StoredState::Sent) == 1; }, 10000));
        QCOMPARE(PushedCodes(modem), QStringList{QStringLiteral("2")});
        const std::optional<gateway::PageRecord> record = view.page(heldReply.pageId);
        QVERIFY(record.has_value());
        QCOMPARE(record->waiting, QStringLiteral("hold"));
        QCOMPARE(record->notBefore.toSecsSinceEpoch(), held.holdUntil.toSecsSinceEpoch());
        QCOMPARE(view.cancel(heldReply.pageId, QStringLiteral("test")),
                 gateway::CancelResult::Cancelled);
    }

    // A kill between the queue's "sent" and its send-log line: the next
    // start writes the line.
    void aStartWritesTheEndsTheSendLogLacks()
    {
        {
            gateway::PageQueue queue;
            QCOMPARE(queue.open(m_queue, QStringLiteral("before")), 0);
            gateway::QueuedPage page;
            page.destination = QStringLiteral("d1");
            page.number = QStringLiteral("0310000001");
            page.code = QStringLiteral("42");
            page.node = gateway::DefaultNodeName();
            QCOMPARE(queue.add(page), 0);
            qint64 token = 0;
            QCOMPARE(queue.claim(page.id, QStringLiteral("/dev/a"), 1, token),
                     gateway::QueueWrite::Done);
            QCOMPARE(queue.finish(page.id, token, StoredState::Sent, QString(), 0, true, 2),
                     gateway::QueueWrite::Done);
            queue.close();
        }
        QFile log(m_tc->sendLogPath());
        {
            Gateway gw(SourceCatalogue(), quickTimes());
            QCOMPARE(gw.start(QuickConfig(m_book, m_queue, {})), 0);
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY2(log.readAll().contains("\tgateway page 1 sent"), "no line for the sent page");
        }
        // Once written, it is not written again.
        Gateway again(SourceCatalogue(), quickTimes());
        QCOMPARE(again.start(QuickConfig(m_book, m_queue, {})), 0);
        log.seek(0);
        QCOMPARE(log.readAll().count("\tgateway page 1 sent"), 1);
    }

    void aModemWithoutDialToneGivesItsPagesToTheOther()
    {
        FakeModem bad;
        FakeModem good;
        bad.setResponder([](const QByteArray &line) -> FakeModem::Reply {
            if (line.startsWith("ATDT"))
                return {"\r\nNO DIALTONE\r\n"};
            return {Ok};
        });
        good.setResponder([](const QByteArray &) -> FakeModem::Reply { return {Ok}; });
        Gateway gw(SourceCatalogue(), quickTimes());
        QCOMPARE(gw.start(QuickConfig(m_book, m_queue, {bad.devicePath(), good.devicePath()})), 0);
        for (int i = 1; i <= 4; ++i)
            QVERIFY(gw.intake()
                        .submit(page(QStringLiteral("d%1").arg(i), QString::number(i)))
                        .accepted());
        QVERIFY(WaitFor([&] { return countIn(gw.queue(), StoredState::Sent) == 4; }, 30000));
        QCOMPARE(PushedCodes(good).size(), 4);
        QVERIFY(PushedCodes(bad).isEmpty());
        // The modem's fault counts as no page's attempt: only the send does.
        for (qint64 id = 1; id <= 4; ++id) {
            gateway::QueuedPage sent;
            QCOMPARE(gw.queue().page(id, sent), 0);
            QCOMPARE(sent.attempts, 1);
        }
    }

    // Modems that all say ERROR to a page's dial: each refusal is the modem's
    // and counts no attempt, but the page fails at the bound of refusals
    // (MaxAttempts, or one per modem where there are more) instead of going
    // from modem to modem for ever; the log and the queue say why.
    void aDialEveryModemRefusesFailsThePage()
    {
        FakeModem a;
        FakeModem b;
        const auto refuse = [](const QByteArray &line) -> FakeModem::Reply {
            if (line.startsWith("ATDT"))
                return {"\r\nERROR\r\n"};
            return {Ok};
        };
        a.setResponder(refuse);
        b.setResponder(refuse);
        Gateway gw(SourceCatalogue(), quickTimes());
        gateway::GatewayConfig config =
            QuickConfig(m_book, m_queue, {a.devicePath(), b.devicePath()});
        config.maxAttempts = 3;
        QCOMPARE(gw.start(config), 0);
        const gateway::IntakeReply reply =
            gw.intake().submit(page(QStringLiteral("d1"), QStringLiteral("5")));
        QVERIFY(reply.accepted());
        QVERIFY(WaitFor([&] { return countIn(gw.queue(), StoredState::Failed) == 1; }, 30000));
        gateway::QueuedPage failed;
        QCOMPARE(gw.queue().page(reply.pageId, failed), 0);
        QCOMPARE(failed.refusals, 3);
        QCOMPARE(failed.attempts, 0);
        QVERIFY2(failed.reason.contains(QStringLiteral("refused to dial it (ERROR) 3 times")),
                 qPrintable(failed.reason));
        const auto dials = [](const FakeModem &modem) {
            int n = 0;
            for (const QByteArray &line : modem.lines())
                n += line.startsWith("ATDT") ? 1 : 0;
            return n;
        };
        QCOMPARE(dials(a) + dials(b), 3);
        QVERIFY(PushedCodes(a).isEmpty() && PushedCodes(b).isEmpty());
        gateway::GatewayQueueView view(gw);
        const std::optional<gateway::PageRecord> record = view.page(reply.pageId);
        QVERIFY(record.has_value());
        QCOMPARE(record->state, gateway::PageState::Failed);
        QVERIFY(record->reason.contains(QStringLiteral("ERROR")));
        QFile log(m_tc->sendLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray lines = log.readAll();
        QVERIFY2(lines.contains("refused to dial it (ERROR) 3 times"), lines.constData());
    }

    void aQueueThatCannotBeReadIsTriedAgain()
    {
        FakeModem modem;
        modem.setResponder([](const QByteArray &) -> FakeModem::Reply { return {Ok}; });
        Gateway gw(SourceCatalogue(), quickTimes());
        const gateway::GatewayConfig config = QuickConfig(m_book, m_queue, {modem.devicePath()});
        QCOMPARE(gw.start(config), 0);
        // Another connection takes the table away; the next dispatch cannot read it.
        QVERIFY(sql(QStringLiteral("ALTER TABLE pages RENAME TO away")));
        gw.reload(config);
        QVERIFY(WaitFor([&] { return gw.queueFailing(); }, 10000));
        QVERIFY(sql(QStringLiteral("ALTER TABLE away RENAME TO pages")));
        QVERIFY(WaitFor([&] { return !gw.queueFailing(); }, 10000));
        QVERIFY(gw.intake().submit(page(QStringLiteral("d1"), QStringLiteral("7"))).accepted());
        QVERIFY(WaitFor([&] { return countIn(gw.queue(), StoredState::Sent) == 1; }, 10000));
        QCOMPARE(PushedCodes(modem), QStringList{QStringLiteral("7")});
    }

    // A second gateway on a SQLite queue that one serves (an administrator
    // trying a configuration) refuses to start and leaves the page under way
    // as it is.
    void aSecondGatewayOnTheQueueRefusesToStart()
    {
        if (m_server->postgres())
            QSKIP("a second node on PostgreSQL is a second process: tst_gatewaykill");
        FakeModem modem;
        modem.setResponder([](const QByteArray &line) -> FakeModem::Reply {
            if (line.startsWith("ATDT031"))
                return {};
            return {Ok};
        });
        Gateway gw(SourceCatalogue(), quickTimes());
        const gateway::GatewayConfig config = QuickConfig(m_book, m_queue, {modem.devicePath()});
        QCOMPARE(gw.start(config), 0);
        QVERIFY(gw.intake().submit(page(QStringLiteral("d1"), QStringLiteral("5"))).accepted());
        QVERIFY(WaitFor([&] { return modem.lines().size() >= 2; }, 10000));
        {
            Gateway second(SourceCatalogue(), quickTimes());
            gateway::GatewayConfig other = config;
            other.node = QStringLiteral("another");
            QCOMPARE(second.start(other), -1);
        }
        QCOMPARE(countIn(gw.queue(), StoredState::Sending), 1);
        bool stopped = false;
        connect(&gw, &Gateway::stopped, this, [&] { stopped = true; });
        gw.stop(SIGTERM);
        QVERIFY(WaitFor([&] { return stopped; }, 10000));
    }

    // A worker whose thread hangs in a call that does not return (here a
    // write to its page's row, which an administrator's open transaction
    // holds) is said stuck by /healthz once it has not moved for longer than
    // any wait for the modem; once the call returns it moves again, and the
    // page goes out once.
    void aWorkerThatHangsIsSaidStuckUntilItMovesAgain()
    {
        if (!m_server->postgres())
            QSKIP("a lock on one page's row apart from the rest of the queue: PostgreSQL");
        const QUrl location(m_queue);
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), u"holder"_qs);
        holder.setHostName(location.host());
        holder.setPort(location.port());
        holder.setUserName(location.userName());
        holder.setDatabaseName(location.path().mid(1));
        QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));
        bool held = false;
        FakeModem modem;
        // The lock is taken once the page is claimed, as the modem takes the
        // dial: the worker's next write, "pushing", waits for it.
        modem.setResponder([&](const QByteArray &line) -> FakeModem::Reply {
            if (line.startsWith("ATDT031") && !held)
                held = holder.transaction() &&
                       QSqlQuery(holder).exec(u"SELECT id FROM pages FOR UPDATE"_qs);
            return {Ok};
        });
        calllink::Timing times = quickTimes();
        times.ReplyLimitMs = 500;
        times.NoAnswerMs = 500;
        Gateway gw(SourceCatalogue(), times);
        gateway::GatewayConfig config = QuickConfig(m_book, m_queue, {modem.devicePath()});
        // Longer than the test: no lease runs out, so nothing else writes the
        // locked row (and waits on it too).
        config.leaseSeconds = 600;
        QCOMPARE(gw.start(config), 0);
        // A failing check leaves no worker waiting on the lock for ever.
        const auto release = qScopeGuard([&] {
            if (holder.isOpen())
                holder.rollback();
        });
        gateway::GatewayQueueView view(gw);
        gateway::RejectedRequests rejected;
        gateway::PageApi api(gw.intake(), view, rejected, gateway::AlertmanagerOptions());
        gateway::SecretChecker checker(gateway::verifySecret);
        gateway::HttpServer http(api, checker, rejected);
        gateway::HttpOptions options;
        options.port = 0;
        QCOMPARE(http.listen(options), 0);

        QVERIFY(gw.intake().submit(page(QStringLiteral("d1"), QStringLiteral("5"))).accepted());
        QVERIFY(WaitFor([&] { return held; }, 10000));
        HttpAnswer health = HttpExchange::request(http.serverPort(), "GET", "/healthz");
        QCOMPARE(health.status, 200);
        const int limit = int(gw.stuckAfterMs()) + 2 * Gateway::PulseMs + 10000;
        QVERIFY(WaitFor([&] { return gw.modemStatus().value(0).stuck; }, limit));
        health = HttpExchange::request(http.serverPort(), "GET", "/healthz");
        QCOMPARE(health.status, 503);
        QCOMPARE(health.json().value(u"modemsStuck").toArray(), QJsonArray{modem.devicePath()});
        QVERIFY2(health.body.contains("the worker of " + modem.devicePath().toUtf8() + " is stuck"),
                 health.body.constData());
        QCOMPARE(gw.modemsUp(), 0);
        QCOMPARE(countIn(gw.queue(), StoredState::Sending), 1);
        QVERIFY(PushedCodes(modem).isEmpty());

        QVERIFY(holder.rollback());
        QVERIFY(WaitFor([&] { return countIn(gw.queue(), StoredState::Sent) == 1; }, 10000));
        QVERIFY(WaitFor([&] { return !gw.modemStatus().value(0).stuck; }, 4 * Gateway::PulseMs));
        QCOMPARE(HttpExchange::request(http.serverPort(), "GET", "/healthz").status, 200);
        QCOMPARE(PushedCodes(modem), QStringList{QStringLiteral("5")});
    }

    // The database restarts under a running gateway: while it is gone the
    // intake refuses (nothing half-stored) and the queue says it is down;
    // once it is back, everything goes on by itself.
    void aDatabaseThatRestartsIsUsedAgainByItself()
    {
        if (!m_server->postgres())
            QSKIP("a database server that restarts: PostgreSQL");
        FakeModem modem;
        modem.setResponder([](const QByteArray &) -> FakeModem::Reply { return {Ok}; });
        Gateway gw(SourceCatalogue(), quickTimes());
        QCOMPARE(gw.start(QuickConfig(m_book, m_queue, {modem.devicePath()})), 0);
        QVERIFY(gw.intake().submit(page(QStringLiteral("d1"), QStringLiteral("1"))).accepted());
        QVERIFY(WaitFor([&] { return countIn(gw.queue(), StoredState::Sent) == 1; }, 10000));
        QVERIFY2(m_server->stop(), qPrintable(m_server->error()));
        const gateway::IntakeReply refused =
            gw.intake().submit(page(QStringLiteral("d2"), QStringLiteral("2")));
        QCOMPARE(refused.refusal, gateway::Refusal::QueueUnavailable);
        QVERIFY(WaitFor([&] { return gw.queueFailing(); }, 10000));
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        QVERIFY(WaitFor(
            [&] {
                return gw.intake()
                    .submit(page(QStringLiteral("d3"), QStringLiteral("3")))
                    .accepted();
            },
            10000));
        QVERIFY(WaitFor([&] { return countIn(gw.queue(), StoredState::Sent) == 2; }, 10000));
        QVERIFY(WaitFor([&] { return !gw.queueFailing(); }, 10000));
        QCOMPARE(PushedCodes(modem), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    }

private:
    bool sql(const QString &statement)
    {
        if (m_server->postgres())
            return m_server->sql(m_queue, statement);
        bool ok = false;
        {
            QSqlDatabase other =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(m_queue);
            ok = other.open() && QSqlQuery(other).exec(statement);
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        return ok;
    }

    std::unique_ptr<QueueServer> m_server;
    std::unique_ptr<TestContext> m_tc;
    QString m_book;
    QString m_queue;
};

QTEST_GUILESS_MAIN(tst_GatewaySend)
#include "tst_gatewaysend.moc"

// What a client address may cost: secrets are checked off the event loop, a
// bounded number at once, and an address that keeps failing is delayed, then
// refused, across connections; connections are capped per address, and a
// newcomer to a full listener takes the place of a quiet one.

#include "fixtures/RecordingIntake.h"

#include "gateway/auth/ClientSlots.h"
#include "gateway/auth/FailedAttempts.h"
#include "gateway/auth/SecretChecker.h"
#include "gateway/auth/Secrets.h"
#include "gateway/snpp/PageRate.h"
#include "gateway/snpp/SnppSession.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>

using namespace gateway;
using namespace Qt::StringLiterals;

class TestSecretChecker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backoff_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>("laterMs"); // when the next attempt comes
        QTest::addColumn<bool>("refused");
        QTest::addColumn<qint64>("delayMs");
        QTest::newRow("none") << 0 << qint64(0) << false << qint64(0);
        QTest::newRow("free ones") << 4 << qint64(0) << false << qint64(0);
        QTest::newRow("first delay") << 5 << qint64(0) << false << qint64(250);
        QTest::newRow("doubled") << 7 << qint64(0) << false << qint64(1000);
        QTest::newRow("at most") << 29 << qint64(0) << false << qint64(8000);
        QTest::newRow("refused") << 30 << qint64(0) << true << qint64(0);
        QTest::newRow("still refused")
            << 100 << FailedAttempts::ForgetAfterMs - 1 << true << qint64(0);
        QTest::newRow("forgotten once quiet")
            << 100 << FailedAttempts::ForgetAfterMs << false << qint64(0);
    }

    void backoff()
    {
        QFETCH(int, failures);
        QFETCH(qint64, laterMs);
        QFETCH(bool, refused);
        QFETCH(qint64, delayMs);
        FailedAttempts attempts;
        const QString peer = QStringLiteral("192.0.2.7");
        for (int i = 0; i < failures; ++i)
            attempts.failed(peer, 1000);
        const FailedAttempts::Verdict verdict = attempts.before(peer, 1000 + laterMs);
        QCOMPARE(verdict.refused, refused);
        QCOMPARE(verdict.delayMs, delayMs);
        // Another address is not held back; a success forgets this one.
        QCOMPARE(attempts.before(QStringLiteral("192.0.2.8"), 1000).delayMs, qint64(0));
        attempts.succeeded(peer);
        QVERIFY(!attempts.before(peer, 1000).refused);
        QCOMPARE(attempts.before(peer, 1000).delayMs, qint64(0));
    }

    // The check runs on another thread while the event loop goes on; one
    // address cannot hold every place, another is still taken.
    void offTheEventLoopAndBounded()
    {
        QSemaphore gate;
        std::atomic<int> offMain{0};
        QThread *const main = QThread::currentThread();
        SecretChecker checker([&](const QByteArray &secret, const QString &stored) {
            if (QThread::currentThread() != main)
                ++offMain;
            gate.acquire();
            return "stored:" + secret == stored.toUtf8();
        });
        QList<SecretOutcome> outcomes;
        const auto record = [&](SecretOutcome outcome, int) { outcomes.append(outcome); };
        const QString flooder = QStringLiteral("192.0.2.66");
        for (int i = 0; i < SecretChecker::MaxPendingPerPeer + 1; ++i)
            checker.check(flooder, "guess", {QStringLiteral("stored:s3cret")}, this, record);
        checker.check(QStringLiteral("192.0.2.7"), "s3cret", {QStringLiteral("stored:s3cret")},
                      this, record);
        // The one past the address's bound is refused while the others wait
        // on their threads: the event loop is free meanwhile.
        QTRY_COMPARE(outcomes, QList<SecretOutcome>{SecretOutcome::Busy});
        QCOMPARE(checker.pending(), SecretChecker::MaxPendingPerPeer + 1);
        gate.release(SecretChecker::MaxPendingPerPeer + 1);
        QTRY_COMPARE(outcomes.size(), SecretChecker::MaxPendingPerPeer + 2);
        QCOMPARE(outcomes.count(SecretOutcome::Accepted), 1);
        QCOMPARE(outcomes.count(SecretOutcome::Wrong), SecretChecker::MaxPendingPerPeer);
        QCOMPARE(offMain.load(), SecretChecker::MaxPendingPerPeer + 1);
        QCOMPARE(checker.pending(), 0);
    }

    void places()
    {
        ClientSlots slots;
        slots.setLimits(4, 2);
        const int a1 = 0, a2 = 0, b1 = 0, c1 = 0; // keys: their addresses
        const auto idleAll = [](const void *) { return false; };
        QVERIFY(slots.admit(u"a"_s, 0, idleAll).take);
        slots.add(&a1, u"a"_s, 0);
        slots.add(&a2, u"a"_s, 100);
        // The address's share is taken: refused, whatever the total.
        QVERIFY(!slots.admit(u"a"_s, 5000, idleAll).take);
        slots.add(&b1, u"b"_s, 0);
        slots.add(&c1, u"c"_s, 0);
        // Full, but everyone spoke just now: nobody is cut.
        QVERIFY(!slots.admit(u"d"_s, ClientSlots::MinQuietMs - 1, idleAll).take);
        // Quiet now: the longest quiet of the address holding the most goes,
        // unless its client waits for the gateway.
        ClientSlots::Admission admission = slots.admit(u"d"_s, 5000, idleAll);
        QVERIFY(admission.take);
        QCOMPARE(admission.cut, static_cast<const void *>(&a1));
        QCOMPARE(slots.countOf(u"a"_s), 1);
        slots.add(&a1, u"d"_s, 5000);
        const auto onlyB = [&](const void *key) { return key != &b1; };
        admission = slots.admit(u"e"_s, 5000, onlyB);
        QCOMPARE(admission.cut, static_cast<const void *>(&b1));
        slots.add(&b1, u"e"_s, 5000);
        slots.active(&c1, 5000);
        slots.active(&a2, 5000);
        QVERIFY(!slots.admit(u"f"_s, 5000, idleAll).take);
        slots.remove(&c1);
        QVERIFY(slots.admit(u"f"_s, 5000, idleAll).take);
    }

    // Wrong logins count for the address, not the connection: a client that
    // starts a new session after each cut-off is held back all the same.
    void failuresCountAcrossSessions()
    {
        SnppOptions options;
        options.requireLogin = true;
        options.users.insert(QStringLiteral("ann"), QStringLiteral("stored:s3cret"));
        SecretChecker checker([](const QByteArray &secret, const QString &stored) {
            return "stored:" + secret == stored.toUtf8();
        });
        const QString peer = QStringLiteral("192.0.2.7");
        for (int session = 0; session < 2; ++session) {
            RecordingIntake intake;
            PageRate rate(options.pagesPerMinute);
            SnppSession snpp(intake, options, rate, checker, peer);
            QStringList replies;
            connect(&snpp, &SnppSession::reply, this,
                    [&](const QByteArray &reply) { replies.append(QString::fromUtf8(reply)); });
            snpp.receive("LOGI ann one\r\nLOGI nobody two\r\nLOGI ann three\r\n");
            QTRY_VERIFY(snpp.isClosed());
            QCOMPARE(replies.size(), 3);
            QVERIFY(replies.constLast().startsWith(QLatin1String("421 ")));
        }
        QVERIFY(checker.verdict(peer).delayMs > 0);
        QCOMPARE(checker.verdict(QStringLiteral("192.0.2.8")).delayMs, qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestSecretChecker)
#include "tst_secretchecker.moc"

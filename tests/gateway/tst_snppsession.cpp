// The SNPP conversation, command by command, against a recording intake: the
// replies, what is queued, and what a client breaking a bound is left with.
#include "fixtures/RecordingIntake.h"

#include "gateway/auth/SecretChecker.h"
#include "gateway/auth/Secrets.h"
#include "gateway/snpp/PageRate.h"
#include "gateway/snpp/SnppSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

using namespace gateway;

namespace {

struct Run
{
    QStringList lines;
    bool closed = false;
};

Run converse(SnppSession &session, const QByteArray &input, bool byteByByte)
{
    Run run;
    const QMetaObject::Connection c =
        QObject::connect(&session, &SnppSession::reply, [&run](const QByteArray &reply) {
            QVERIFY(reply.endsWith("\r\n"));
            for (const QByteArray &line : reply.chopped(2).split('\n'))
                run.lines.append(QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line));
        });
    if (byteByByte) {
        for (const char c : input)
            session.receive(QByteArray(1, c));
    } else {
        session.receive(input);
    }
    // Secrets are checked off the event loop: the lines behind a LOGIn are
    // answered once its check is back.
    const QDeadlineTimer deadline(20000);
    while (session.isChecking() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    run.closed = session.isClosed();
    QObject::disconnect(c);
    return run;
}

QString mismatch(const QStringList &got, const QStringList &expected)
{
    return QStringLiteral("got:\n  %1\nexpected:\n  %2")
        .arg(got.join(QStringLiteral("\n  ")), expected.join(QStringLiteral("\n  ")));
}

bool matches(const QStringList &got, const QStringList &expected)
{
    if (got.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < got.size(); ++i)
        if (!got[i].startsWith(expected[i]))
            return false;
    return true;
}

} // namespace

class TestSnppSession : public QObject
{
    Q_OBJECT

private:
    SnppOptions options(const QString &setup) const
    {
        SnppOptions o;
        o.users.insert(QStringLiteral("ann"), m_annHash);
        o.users.insert(QStringLiteral("waiter"), m_waiterHash);
        o.waitUntilSent.insert(QStringLiteral("waiter"));
        o.requireLogin = setup.contains(QLatin1String("login"));
        if (setup.contains(QLatin1String("rights"))) {
            QString bad;
            o.rights.insert(QStringLiteral("ann"),
                            *ClientRights::parse(QStringLiteral("read"), bad));
        }
        if (setup.contains(QLatin1String("shorten")))
            o.longTexts = PageFit::Shorten;
        if (setup.contains(QLatin1String("tight"))) {
            o.maxLineLength = 40;
            o.maxMessageLength = 30;
            o.pagesPerMinute = 2;
        }
        return o;
    }

    QString m_annHash;
    QString m_waiterHash;

private Q_SLOTS:
    void initTestCase()
    {
        m_annHash = hashSecret("s3cret pass");
        m_waiterHash = hashSecret("w8");
        QVERIFY(!m_annHash.isEmpty() && !m_waiterHash.isEmpty());
    }

    void conversation_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("replies"); // each the start of a reply line
        QTest::addColumn<QStringList>("queued");  // destination|text
        QTest::addColumn<bool>("closed");

        const auto rows = [](std::initializer_list<const char *> lines) {
            QStringList out;
            for (const char *l : lines)
                out.append(QString::fromUtf8(l));
            return out;
        };

        QTest::newRow("one page") << ""
                                  << QByteArray("PAGE alice\r\nMESS Disk full\r\nSEND\r\nQUIT\r\n")
                                  << rows({"250 Pager ID Accepted", "250 Message OK",
                                           "250 Message Sent Successfully (queued as page 100)",
                                           "221 OK, Goodbye"})
                                  << rows({"alice|Disk full"}) << true;
        QTest::newRow("long names, any case, LF only")
            << "" << QByteArray("pager 1\nmessage hi there\nsend\nquit\n")
            << rows({"250 Pager ID", "250 Message OK", "250 Message Sent", "221"})
            << rows({"1|hi there"}) << true;
        QTest::newRow("message before pager, two pagers, PIN ignored")
            << "" << QByteArray("MESS hello\r\nPAGE 2\r\nPAGE alice 1234\r\nSEND\r\n")
            << rows({"250 Message OK", "250 Pager ID Accepted", "250 Pager ID Accepted",
                     "250 Message Sent Successfully (queued as page 100, 101)"})
            << rows({"2|hello", "alice|hello"}) << false;
        QTest::newRow("name in UTF-8, name with a space")
            << "" << QByteArray("PAGE 鈴木\r\nPAGE Night Desk\r\nMESS call\r\nSEND\r\n")
            << rows({"250 Pager ID", "250 Pager ID", "250 Message OK", "250 Message Sent"})
            << rows({"鈴木|call", "Night Desk|call"}) << false;
        QTest::newRow("DATA: lines, dot-stuffing, end")
            << "" << QByteArray("PAGE 1\r\nDATA\r\nline one\r\n..dot\r\n\r\n end \r\n.\r\nSEND\r\n")
            << rows({"250 Pager ID", "354 Begin Input", "250 Message OK", "250 Message Sent"})
            << rows({"1|line one .dot end"}) << false;
        QTest::newRow("one pager named three ways is paged once")
            << "" << QByteArray("PAGE alice\r\nPAGE 1\r\nPAGE ALICE\r\nMESS hi\r\nSEND\r\n")
            << rows({"250 Pager ID Accepted", "250 Pager ID Accepted, already named",
                     "250 Pager ID Accepted, already named", "250 Message OK",
                     "250 Message Sent Successfully (queued as page 100)"})
            << rows({"alice|hi"}) << false;
        QTest::newRow("the pager that cannot take the text is named")
            << "" << QByteArray("PAGE 1\r\nPAGE 2\r\nMESS a~b\r\n")
            << rows({"250", "250",
                     "550 Error, Invalid Message: the pager cannot show \"~\" (pager 1)"})
            << QStringList() << false;
        QTest::newRow("message entered twice")
            << "" << QByteArray("MESS a\r\nMESS b\r\nDATA\r\nSEND\r\n")
            << rows({"250 Message OK", "503 ERROR, Message Already Entered",
                     "503 ERROR, Message Already Entered",
                     "503 Error, Pager ID or Message Incomplete"})
            << QStringList() << false;
        QTest::newRow("SEND without pager or message")
            << "" << QByteArray("SEND\r\nPAGE 1\r\nSEND\r\n")
            << rows({"503 Error, Pager ID or Message Incomplete", "250 Pager ID",
                     "503 Error, Pager ID or Message Incomplete"})
            << QStringList() << false;
        QTest::newRow("unknown, ambiguous, missing pager ID")
            << "" << QByteArray("PAGE 555-1234\r\nPAGE ops\r\nPAGE\r\n")
            << rows({"550 Error, Invalid Pager ID: no destination \"555-1234\"",
                     "550 Error, Invalid Pager ID: \"ops\" names two",
                     "550 Error, Invalid Pager ID: none given"})
            << QStringList() << false;
        QTest::newRow("text the pager cannot show: nothing queued")
            << "" << QByteArray("PAGE 1\r\nMESS a~b\r\nSEND\r\n")
            << rows({"250 Pager ID", "550 Error, Invalid Message: the pager cannot show",
                     "503 Error, Pager ID or Message Incomplete"})
            << QStringList() << false;
        QTest::newRow("text too long for a pager named after it")
            << "" << QByteArray("MESS 0123456789012345678901234\r\nPAGE 1\r\nSEND\r\n")
            << rows({"250 Message OK", "550 Error, Invalid Message: 25 characters", "503 Error"})
            << QStringList() << false;
        QTest::newRow("too long, shortened where configured")
            << "shorten" << QByteArray("PAGE 1\r\nMESS 0123456789012345678901234\r\nSEND\r\n")
            << rows({"250 Pager ID", "250 Message OK, shortened to fit: 01234567890123456789",
                     "250 Message Sent Successfully (queued as page 100, shortened to fit)"})
            << rows({"1|0123456789012345678901234"}) << false;
        QTest::newRow("empty message") << "" << QByteArray("MESS   \r\nDATA\r\n.\r\n")
                                       << rows({"550 Error, Invalid Message: the message is empty",
                                                "354", "550 Error, Invalid Message"})
                                       << QStringList() << false;
        QTest::newRow("RESEt forgets the page")
            << "" << QByteArray("PAGE 1\r\nMESS x\r\nRESE\r\nSEND\r\nMESS y\r\n")
            << rows({"250", "250", "250 RESET OK", "503", "250 Message OK"}) << QStringList()
            << false;
        QTest::newRow("HELP") << "" << QByteArray("HELP\r\n")
                              << rows({"214 PAGEr", "214 MESSage", "214 SEND", "214 LOGIn",
                                       "214 SUBJect", "214 HOLDuntil",
                                       "250 End of Help Information"})
                              << QStringList() << false;
        QTest::newRow("options of the page")
            << ""
            << QByteArray("SUBJ disk\r\nCALL 0312345678\r\nLEVE 5\r\nLEVE 12\r\nLEVE x\r\n"
                          "SUBJ\r\nCALL\r\nPAGE 1\r\nMESS m\r\nSEND\r\n")
            << rows({"250 Message Subject OK", "250 Caller ID Accepted",
                     "250 OK, Alternate Service Level Accepted", "550 Error, Invalid Service Level",
                     "550 Error, Invalid Service Level", "550", "550", "250", "250", "250"})
            << rows({"1|m"}) << false;
        QTest::newRow("HOLDuntil")
            << ""
            << QByteArray("HOLD 261231120000 +0900\r\nHOLD 261231120000-5\r\n"
                          "HOLD 261331120000\r\nHOLD 2612311200\r\nHOLD 261231120000 +1500\r\n"
                          "HOLD 261231246000\r\nHOLD 2612311200 +0900\r\nHOLD 26123112\r\n")
            << rows({"250 Delayed Messaging Selected", "250 Delayed Messaging Selected",
                     "550 Error, Invalid Delivery Date/Time", "250", "550", "550", "250", "550"})
            << QStringList() << false;
        QTest::newRow("not implemented, unknown, empty line: the session goes on")
            << ""
            << QByteArray("ALER 1\r\nCOVE 2\r\n2WAY\r\nPING 1\r\nEXPT 2\r\nMCRE 1 yes\r\n"
                          "KTAG 1 2\r\nNOQU\r\nACKR 1\r\nRTYP 1\r\nMSTA 1 2\r\n"
                          "SITE EXEC /bin/sh\r\nXYZZY\r\n\r\nPAG 1\r\nPAGERS 1\r\nQUIT\r\n")
            << rows({"500 Command Not Implemented", "500 Command Not Implemented", "502", "502",
                     "502", "502", "502", "502", "502", "502", "502", "500", "500", "500", "500",
                     "500", "221"})
            << QStringList() << true;
        QTest::newRow("text not UTF-8")
            << "" << QByteArray("PAGE 1\r\nMESS caf\xe9\r\nSEND\r\n")
            << rows({"250", "550 Error, Text Is Not UTF-8", "503"}) << QStringList() << false;
        QTest::newRow("DATA line not UTF-8 refused at the end")
            << "" << QByteArray("PAGE 1\r\nDATA\r\nok\r\nbad \xff\r\n.\r\nSEND\r\n")
            << rows({"250", "354", "550 Error, Text Is Not UTF-8", "503"}) << QStringList()
            << false;
        QTest::newRow("a message's CR LF ends its line; the rest is a command")
            << "" << QByteArray("PAGE 1\r\nMESS first\r\nPAGE 2 then\r\nSEND\r\n")
            << rows({"250", "250 Message OK", "250 Pager ID", "250 Message Sent"})
            << rows({"1|first", "2|first"}) << false;

        // Logging in.
        QTest::newRow("login with the secret")
            << "login"
            << QByteArray("PAGE 1\r\nLOGI ann s3cret pass\r\nPAGE 1\r\nMESS x\r\nSEND\r\n")
            << rows({"550 Error, Login Required", "250 Login Accepted", "250", "250", "250"})
            << rows({"1|x"}) << false;
        QTest::newRow("login required: wrong, unknown, no secret")
            << "login"
            << QByteArray(
                   "LOGI ann wrong\r\nLOGI bob s3cret pass\r\nHELP\r\nLOGI ann\r\nPAGE 1\r\n")
            << rows({"550 Error, Invalid Login", "550 Error, Invalid Login", "214", "214", "214",
                     "214", "214", "214", "250", "421 Too Many Errors, Goodbye"})
            << QStringList() << true;
        QTest::newRow("a user without the right to page")
            << "rights"
            << QByteArray("LOGI ann s3cret pass\r\nPAGE 1\r\nMESS x\r\nSEND\r\nSEND\r\n")
            << rows({"250 Login Accepted", "250", "250", "550 Error, User ann May Not Page",
                     "503 Error, Pager ID or Message Incomplete"})
            << QStringList() << false;
        QTest::newRow("login not required: local user names are anonymous")
            << ""
            << QByteArray("LOGI root\r\nLOGI bob secret\r\nLOGI ann\r\nLOGI ann wrong\r\n"
                          "PAGE 1\r\nMESS x\r\nSEND\r\n")
            << rows({"250 Login Accepted", "250 Login Accepted", "250 Login Accepted",
                     "550 Error, Invalid Login", "250", "250", "250"})
            << rows({"1|x"}) << false;

        // Bounds: a 421, the session ends, nothing half entered is queued.
        QTest::newRow("line too long")
            << "tight"
            << QByteArray("PAGE 1\r\nMESS x\r\nSUBJ " + QByteArray(60, 'a') + "\r\nSEND\r\n")
            << rows({"250", "250", "421 Line Too Long, Goodbye"}) << QStringList() << true;
        QTest::newRow("line too long without its end")
            << "tight" << QByteArray("PAGE 1\r\n" + QByteArray(200, 'a'))
            << rows({"250", "421 Line Too Long, Goodbye"}) << QStringList() << true;
        QTest::newRow("binary bytes")
            << "" << QByteArray("PAGE 1\r\nMESS x\r\nHELP \x01\x02\r\nSEND\r\n", 28)
            << rows({"250", "250", "421 Binary Data, Goodbye"}) << QStringList() << true;
        QTest::newRow("a lone CR inside a line")
            << "" << QByteArray("PAGE 1\r\nMESS x\rSEND\r\n")
            << rows({"250", "421 Binary Data, Goodbye"}) << QStringList() << true;
        QTest::newRow("message too long")
            << "tight" << QByteArray("PAGE 1\r\nMESS " + QByteArray(31, 'm') + "\r\nSEND\r\n")
            << rows({"250", "421 Message Too Long, Goodbye"}) << QStringList() << true;
        QTest::newRow("DATA too long")
            << "tight"
            << QByteArray("PAGE 1\r\nDATA\r\n" + QByteArray(20, 'd') + "\r\n" +
                          QByteArray(20, 'd') + "\r\n.\r\nSEND\r\n")
            << rows({"250", "354", "421 Message Too Long, Goodbye"}) << QStringList() << true;
        QTest::newRow("pages per minute")
            << "tight"
            << QByteArray("PAGE 1\r\nMESS a\r\nSEND\r\nPAGE 1\r\nMESS b\r\nSEND\r\n"
                          "PAGE 1\r\nMESS c\r\nSEND\r\nQUIT\r\n")
            << rows({"250", "250", "250", "250", "250", "250", "250", "250",
                     "421 Too Many Pages, Try Again Later, Goodbye"})
            << rows({"1|a", "1|b"}) << true;
        QTest::newRow("two pagers count as two pages")
            << "tight" << QByteArray("PAGE 1\r\nPAGE 2\r\nPAGE 3\r\nMESS a\r\nSEND\r\n")
            << rows({"250", "250", "250", "250", "421 Too Many Pages"}) << QStringList() << true;
    }

    // Every row is read once as one block (pipelined) and once byte by byte.
    void conversation()
    {
        QFETCH(QString, setup);
        QFETCH(QByteArray, input);
        QFETCH(QStringList, replies);
        QFETCH(QStringList, queued);
        QFETCH(bool, closed);
        const SnppOptions o = options(setup);
        for (const bool byteByByte : {false, true}) {
            RecordingIntake intake;
            PageRate rate(o.pagesPerMinute);
            SecretChecker checker(verifySecret);
            SnppSession session(intake, o, rate, checker, QStringLiteral("192.0.2.7"));
            QVERIFY(session.greeting().startsWith("220 "));
            const Run run = converse(session, input, byteByByte);
            QVERIFY2(matches(run.lines, replies), qPrintable(mismatch(run.lines, replies)));
            QCOMPARE(intake.queuedTexts(), queued);
            QCOMPARE(run.closed, closed);
        }
    }

    // What a queued request carries besides destination and text.
    void requestFields()
    {
        RecordingIntake intake;
        const SnppOptions o = options(QString());
        PageRate rate(o.pagesPerMinute);
        SecretChecker checker(verifySecret);
        SnppSession session(intake, o, rate, checker, QStringLiteral("192.0.2.7"));
        converse(session,
                 "LOGI ann s3cret pass\r\nHOLD 261231120000 +0900\r\nCALL 0312345678\r\n"
                 "SUBJ disk\r\nPAGE 1\r\nMESS x\r\nSEND\r\nPAGE 2\r\nMESS y\r\nSEND\r\n",
                 false);
        QCOMPARE(intake.queued.size(), 2);
        const PageRequest &first = intake.queued.at(0);
        QCOMPARE(first.client, QStringLiteral("ann"));
        QCOMPARE(first.peer, QStringLiteral("192.0.2.7"));
        QCOMPARE(first.holdUntil, QDateTime(QDate(2026, 12, 31), QTime(3, 0), Qt::UTC));
        QCOMPARE(first.callerId, QStringLiteral("0312345678"));
        QCOMPARE(first.subject, QStringLiteral("disk"));
        QCOMPARE(first.fit, PageFit::Refuse);
        // A SEND ends the page: the next one starts without the options.
        const PageRequest &second = intake.queued.at(1);
        QVERIFY(!second.holdUntil.isValid());
        QVERIFY(second.subject.isEmpty());
        QVERIFY(second.callerId.isEmpty());
        // HOLDuntil without a GMT difference is the gateway's local time.
        converse(session, "HOLD 270102030405\r\nPAGE 1\r\nMESS z\r\nSEND\r\n", false);
        QCOMPARE(intake.queued.at(2).holdUntil,
                 QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5), Qt::LocalTime));
        // PAGEr checks the destination alone, MESSage the text for it.
        QVERIFY(intake.checked.at(0).text.isEmpty());
    }

    void queueUnavailable()
    {
        RecordingIntake intake;
        intake.queueDown = true;
        const SnppOptions o = options(QString());
        PageRate rate(o.pagesPerMinute);
        SecretChecker checker(verifySecret);
        SnppSession session(intake, o, rate, checker, QStringLiteral("192.0.2.7"));
        const Run run = converse(session, "PAGE 1\r\nMESS x\r\nSEND\r\nSEND\r\n", false);
        const QStringList expected{"250", "250",
                                   "554 Error, failed (1: the queue cannot be written)", "503"};
        QVERIFY2(matches(run.lines, expected), qPrintable(mismatch(run.lines, expected)));
        QVERIFY(intake.queued.isEmpty());
    }

    // A user configured to wait hears of SEND once the page is sent; the lines
    // it sent behind SEND are answered after that, in order.
    void waitUntilSent_data()
    {
        QTest::addColumn<PageState>("end");
        QTest::addColumn<QString>("reply");
        QTest::newRow("sent") << PageState::Sent << "250 Message Sent Successfully";
        QTest::newRow("failed") << PageState::Failed << "554 Error, failed (page 100: busy)";
        QTest::newRow("uncertain") << PageState::Uncertain << "554 Error, failed (page 100: busy)";
    }

    void waitUntilSent()
    {
        QFETCH(PageState, end);
        QFETCH(QString, reply);
        RecordingIntake intake;
        const SnppOptions o = options(QString());
        PageRate rate(o.pagesPerMinute);
        SecretChecker checker(verifySecret);
        SnppSession session(intake, o, rate, checker, QStringLiteral("192.0.2.7"));
        Run run = converse(session,
                           "LOGI waiter w8\r\nPAGE 1\r\nMESS x\r\nSEND\r\nRESE\r\nQUIT\r\n", false);
        QCOMPARE(run.lines,
                 QStringList({"250 Login Accepted", "250 Pager ID Accepted", "250 Message OK"}));
        QVERIFY(session.isWaiting());
        QCOMPARE(intake.ids, QList<qint64>{100});
        intake.finish(999, PageState::Sent); // another client's page
        QVERIFY(session.isWaiting());
        QStringList after;
        connect(&session, &SnppSession::reply,
                [&after](const QByteArray &r) { after.append(QString::fromUtf8(r.chopped(2))); });
        intake.finish(100, end, QStringLiteral("busy"));
        QCOMPARE(after, QStringList({reply, "250 RESET OK", "221 OK, Goodbye"}));
        QVERIFY(session.isClosed());
    }

    // Stopped while the client waits: it hears that the page stays queued, so
    // that it does not page again.
    void cutOffWhileWaiting()
    {
        RecordingIntake intake;
        const SnppOptions o = options(QString());
        PageRate rate(o.pagesPerMinute);
        SecretChecker checker(verifySecret);
        SnppSession session(intake, o, rate, checker, QStringLiteral("192.0.2.7"));
        converse(session, "LOGI waiter w8\r\nPAGE 1\r\nMESS x\r\nSEND\r\n", false);
        QVERIFY(session.isWaiting());
        QStringList after;
        connect(&session, &SnppSession::reply,
                [&after](const QByteArray &r) { after.append(QString::fromUtf8(r.chopped(2))); });
        session.cutOff(QStringLiteral("Gateway Shutting Down, Goodbye"));
        QCOMPARE(after, QStringList{"421 Gateway Shutting Down, Goodbye (page 100 not yet sent; "
                                    "it stays queued and is sent when the gateway runs again)"});
        QVERIFY(session.isClosed());
        QCOMPARE(intake.ids, QList<qint64>{100});
    }

    // Stopped once some of its pages ended: the client hears each page's state.
    void cutOffTellsEachPageState()
    {
        RecordingIntake intake;
        const SnppOptions o = options(QString());
        PageRate rate(o.pagesPerMinute);
        SecretChecker checker(verifySecret);
        SnppSession session(intake, o, rate, checker, QStringLiteral("192.0.2.7"));
        converse(session, "LOGI waiter w8\r\nPAGE 1\r\nPAGE 2\r\nPAGE 3\r\nMESS x\r\nSEND\r\n",
                 false);
        QCOMPARE(intake.ids, (QList<qint64>{100, 101, 102}));
        QStringList after;
        connect(&session, &SnppSession::reply,
                [&after](const QByteArray &r) { after.append(QString::fromUtf8(r.chopped(2))); });
        intake.finish(100, PageState::Sent);
        intake.finish(101, PageState::Uncertain, QStringLiteral("cut off after the code"));
        QVERIFY(after.isEmpty());
        session.cutOff(QStringLiteral("Gateway Shutting Down, Goodbye"));
        QCOMPARE(after, QStringList{"421 Gateway Shutting Down, Goodbye (page 100 sent; page 101 "
                                    "may have been sent: cut off after the code; page 102 not yet "
                                    "sent; it stays queued and is sent when the gateway runs "
                                    "again)"});
    }

    // A reload takes a user out: the session logged in as them is no longer.
    void reloadDropsUser()
    {
        RecordingIntake intake;
        SnppOptions o = options(QStringLiteral("login"));
        PageRate rate(o.pagesPerMinute);
        SecretChecker checker(verifySecret);
        SnppSession session(intake, o, rate, checker, QStringLiteral("192.0.2.7"));
        converse(session, "LOGI ann s3cret pass\r\n", false);
        o.users.remove(QStringLiteral("ann"));
        const Run run = converse(session, "PAGE 1\r\n", false);
        QCOMPARE(run.lines, QStringList{"550 Error, Login Required"});
    }

    // A block of many empty lines: each answered, in time linear in the block.
    void manyLinesInOneBlock()
    {
        RecordingIntake intake;
        const SnppOptions o = options(QString());
        PageRate rate(o.pagesPerMinute);
        SecretChecker checker(verifySecret);
        SnppSession session(intake, o, rate, checker, QStringLiteral("192.0.2.7"));
        int replies = 0;
        connect(&session, &SnppSession::reply, [&replies] { ++replies; });
        session.receive(QByteArray(50000, '\n') + "PAGE 1\r\nMESS x\r\nSEND");
        QCOMPARE(replies, 50002);
        session.receive("\r\n");
        QCOMPARE(replies, 50003);
        QCOMPARE(intake.queuedTexts(), QStringList{"1|x"});
    }

    void pageRate()
    {
        PageRate rate(3);
        QVERIFY(rate.take(QStringLiteral("a"), 1000, 2));
        QVERIFY(!rate.take(QStringLiteral("a"), 2000, 2)); // refused whole, nothing counted
        QVERIFY(rate.take(QStringLiteral("a"), 2000));
        QVERIFY(!rate.take(QStringLiteral("a"), 60999));
        QVERIFY(rate.take(QStringLiteral("b"), 60999));    // another client
        QVERIFY(rate.take(QStringLiteral("a"), 61000, 2)); // the first two left the minute
        QVERIFY(!rate.take(QStringLiteral("a"), 61000));
    }

    void secrets()
    {
        const QString stored = hashSecret("correct horse");
        QVERIFY(stored.startsWith(QLatin1String("$y$")));
        QVERIFY(isStoredSecret(stored));
        QVERIFY(!stored.contains(QLatin1String("correct")));
        QVERIFY(hashSecret("correct horse") != stored); // a fresh salt each time
        QVERIFY(verifySecret("correct horse", stored));
        QVERIFY(!verifySecret("correct hors", stored));
        QVERIFY(!verifySecret("correct horse ", stored));
        QVERIFY(!verifySecret("", stored));
        QVERIFY(!verifySecret(QByteArray("correct horse\0x", 15), stored));
        QTest::ignoreMessage(QtWarningMsg, "calllink-gateway: a secret cannot hold a NUL byte");
        QVERIFY(hashSecret(QByteArray("a\0b", 3)).isEmpty());
        // A secret written in clear, or a weak old hash, is no stored secret.
        for (const char *bad : {"correct horse", "", "$1$abcdefgh$", "abJnggxhB/yWI", "$y$",
                                "$y$j9T$$", "$y$j9T$abc$"}) {
            QVERIFY2(!isStoredSecret(QString::fromLatin1(bad)), bad);
            QVERIFY(!verifySecret(bad, QString::fromLatin1(bad)));
        }
        // Non-ASCII secrets hash by their UTF-8 bytes.
        const QString japanese = hashSecret(QStringLiteral("ひみつ").toUtf8());
        QVERIFY(verifySecret(QStringLiteral("ひみつ").toUtf8(), japanese));
    }
};

QTEST_GUILESS_MAIN(TestSnppSession)
#include "tst_snppsession.moc"

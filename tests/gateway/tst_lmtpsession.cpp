// The LMTP conversation, command by command, against a recording gateway: every
// reply, pipelined input, one status per recipient after DATA, and what is
// queued (only then, and once per mail and recipient); the listener on a
// loopback port with swaks as the MTA.
#include "RecordingGateway.h"

#include "gateway/mail/LmtpServer.h"
#include "gateway/mail/LmtpSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

using namespace gateway;

namespace {

// Takes off the final CRLF, splits at the LFs and drops each remaining CR, so a reply of several
// lines gives one entry a line: "250-a\r\n250 b\r\n" becomes "250-a" and "250 b". A reply must
// hold at least its CRLF, as chopped(2) needs two bytes.
QStringList replyLines(const QByteArray &reply)
{
    QStringList lines;
    for (const QByteArray &line : reply.chopped(2).split('\n'))
        lines.append(QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line));
    return lines;
}

// The doubled dot is dot stuffing as the client sends it, and the last line ends DATA. The
// Message-ID is fixed, so sending this twice to one gateway is a redelivery.
const QByteArray Mail = "From: cron@example.org\r\n"
                        "Subject: disk full\r\n"
                        "Message-ID: <m1@example.org>\r\n"
                        "\r\n"
                        "var at 99\r\n"
                        "..dot stuffed\r\n"
                        ".\r\n";

} // namespace

// Every test builds its own gateway and sessions, so no page or count carries over from one to
// another. Sessions are fed through receive() without a socket, except in listenerOverTcp().
class TestLmtpSession : public QObject
{
    Q_OBJECT

    struct Run
    {
        // One entry for each reply line, without its line ending; the LHLO answer alone makes six.
        QStringList lines;
        bool closed = false;
    };

    // Feeds input to the session and collects the replies given during this call only. The session
    // keeps its state, so a test can call this again to go on with the same conversation, as
    // cutOffMidMessage() does.
    static Run converse(LmtpSession &session, const QByteArray &input, bool byteByByte = false)
    {
        Run run;
        const QMetaObject::Connection c =
            connect(&session, &LmtpSession::reply, [&run](const QByteArray &reply) {
                // A failed QVERIFY leaves only this lambda: the test is marked failed, the reply
                // is not split, and the conversation goes on.
                QVERIFY(reply.endsWith("\r\n"));
                run.lines << replyLines(reply);
            });
        // One byte a call puts a break inside every CRLF, UTF-8 sequence and end-of-data dot, so
        // the session must keep partial input between calls.
        if (byteByByte) {
            for (const char ch : input)
                session.receive(QByteArray(1, ch));
        } else {
            session.receive(input);
        }
        // Replies that come through the event loop, not from inside receive(), are caught only if
        // it runs before the disconnect below.
        QCoreApplication::processEvents();
        run.closed = session.isClosed();
        // The lambda refers to the local run. Left connected, a later reply would write through
        // that reference after this function has returned.
        disconnect(c);
        return run;
    }

private Q_SLOTS:
    // Each row holds the whole client side, all the reply lines expected, and the number of pages
    // queued at the end. conversation() picks its limits by how a row's name starts, so renaming a
    // row can change what it tests.
    void conversation_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<int>("queued");

        // The SIZE line repeats the maxMessageBytes that conversation() sets; change the two
        // together.
        const QStringList lhlo{"250-localhost", "250-PIPELINING", "250-ENHANCEDSTATUSCODES",
                               "250-8BITMIME",  "250-SMTPUTF8",   "250 SIZE 4096"};
        auto with = [&lhlo](const QStringList &rest) { return lhlo + rest; };

        // Everything arrives in one write, yet each command is answered in turn: after LHLO come
        // MAIL, RCPT, DATA, one status for the one recipient, and QUIT.
        QTest::newRow("one recipient, pipelined")
            << "LHLO mta\r\nMAIL FROM:<cron@example.org> BODY=8BITMIME SIZE=100\r\n"
               "RCPT TO:<oncall@pager.example.org>\r\nDATA\r\n" +
                   Mail + "QUIT\r\n"
            << with({"250 2.1.0 OK", "250 2.1.5 OK", "354 Start mail input; end with <CRLF>.<CRLF>",
                     "250 2.0.0 <oncall@pager.example.org> page 1 queued, shortened",
                     "221 2.0.0 localhost Bye"})
            << 1;
        // Four RCPTs with one refused leave three statuses after DATA, in the order of the RCPTs.
        // 1@p and oncall@p both report page 1, so three recipients make two pages. The null sender
        // passes here because no list of senders is set.
        QTest::newRow("a status per recipient, in order; +suffix ignored; one page a destination")
            << "LHLO mta\r\nMAIL FROM:<>\r\nRCPT TO:<1@p>\r\nRCPT TO:<nobody@p>\r\n"
               "RCPT TO:<2+urgent@p>\r\nRCPT TO:<oncall@p>\r\nDATA\r\n" +
                   Mail
            << with({"250 2.1.0 OK", "250 2.1.5 OK",
                     "550 5.1.1 <nobody@p>: no destination of that name", "250 2.1.5 OK",
                     "250 2.1.5 OK", "354 Start mail input; end with <CRLF>.<CRLF>",
                     "250 2.0.0 <1@p> page 1 queued, shortened",
                     "250 2.0.0 <2+urgent@p> page 2 queued, shortened",
                     "250 2.0.0 <oncall@p> page 1 queued, shortened"})
            << 2;
        // The parameter is given once, on MAIL, and holds for the recipient's address too.
        QTest::newRow("SMTPUTF8: a name in UTF-8")
            << QStringLiteral("LHLO mta\r\nMAIL FROM:<運用@example.org> SMTPUTF8\r\n"
                              "RCPT TO:<田中@pager.example.org>\r\nDATA\r\n")
                       .toUtf8() +
                   Mail
            << with({"250 2.1.0 OK", "250 2.1.5 OK", "354 Start mail input; end with <CRLF>.<CRLF>",
                     "250 2.0.0 <田中@pager.example.org> page 1 queued, shortened"})
            << 1;
        // The refused MAIL leaves no sender behind, so the next MAIL is accepted without an RSET.
        // A quoted local part needs no SMTPUTF8 as long as it is ASCII.
        QTest::newRow("UTF-8 without SMTPUTF8")
            << QStringLiteral("LHLO mta\r\nMAIL FROM:<運用@example.org>\r\nMAIL FROM:<a@b>\r\n"
                              "RCPT TO:<田中@p>\r\nRCPT TO:<\"oncall\"@p>\r\nRSET\r\n")
                   .toUtf8()
            << with({"553 5.6.7 A UTF-8 address needs SMTPUTF8", "250 2.1.0 OK",
                     "553 5.6.7 A UTF-8 address needs SMTPUTF8", "250 2.1.5 OK", "250 2.0.0 OK"})
            << 0;
        // The three refusals before the good LHLO do not end the session. RSET drops the sender,
        // so the RCPT after it hears "MAIL first" again. The input has 15 commands but 14 answers:
        // the NOOP after QUIT gets none.
        QTest::newRow("order of commands")
            << QByteArray("MAIL FROM:<a@b>\r\nEHLO mta\r\nLHLO\r\nLHLO mta\r\nRCPT TO:<1@p>\r\n"
                          "DATA\r\nMAIL FROM:<a@b>\r\nMAIL FROM:<a@b>\r\nDATA\r\nNOOP\r\n"
                          "VRFY x\r\nRSET\r\nRCPT TO:<1@p>\r\nQUIT\r\nNOOP\r\n")
            << QStringList{"503 5.5.1 LHLO first", "500 5.5.1 This is LMTP: say LHLO",
                           "501 5.5.4 LHLO needs a host name"} +
                   with({"503 5.5.1 MAIL first", "503 5.5.1 MAIL first", "250 2.1.0 OK",
                         "503 5.5.1 Sender already given", "503 5.5.1 No valid recipients",
                         "250 2.0.0 OK", "500 5.5.2 Command not recognized", "250 2.0.0 OK",
                         "503 5.5.1 MAIL first", "221 2.0.0 localhost Bye"})
            << 0;
        // Each refused MAIL leaves the session ready for another, until the lower-case one is
        // accepted. SIZE=5000 is refused on the declared figure alone, against the limit of 4096,
        // before any data is sent.
        QTest::newRow("syntax and parameters")
            << QByteArray("LHLO mta\r\nMAIL FROM:a@b\r\nMAIL FROM:<a@b> SIZE=x\r\n"
                          "MAIL FROM:<a@b> BODY=BINARYMIME\r\nMAIL FROM:<a@b> RET=FULL\r\n"
                          "MAIL FROM:<a@b> SIZE=5000\r\nmail from:<a@b>\r\nRCPT TO:1@p\r\n"
                          "RCPT TO:<1@p> NOTIFY=NEVER\r\nRCPT TO:<@p>\r\nRCPT TO:<佐藤@p>\r\n")
            << with({"501 5.5.4 Syntax: MAIL FROM:<address>", "501 5.5.4 Bad SIZE",
                     "501 5.5.4 BODY is 7BIT or 8BITMIME", "555 5.5.4 Unknown parameter RET",
                     "552 5.3.4 Message too big: at most 4096 bytes", "250 2.1.0 OK",
                     "501 5.5.4 Syntax: RCPT TO:<address>", "555 5.5.4 RCPT takes no parameters",
                     "501 5.1.3 No local part to name a pager",
                     "553 5.6.7 A UTF-8 address needs SMTPUTF8"})
            << 0;
        // The limit is 2 for this row. The third RCPT hears a 4xx, which lets the MTA try that
        // recipient again later, and the two before it stay accepted.
        QTest::newRow("too many recipients")
            << QByteArray("LHLO mta\r\nMAIL FROM:<a@b>\r\nRCPT TO:<1@p>\r\nRCPT TO:<2@p>\r\n"
                          "RCPT TO:<oncall@p>\r\n")
            << with({"250 2.1.0 OK", "250 2.1.5 OK", "250 2.1.5 OK",
                     "452 4.5.3 Too many recipients: at most 2 a message"})
            << 0;
        // An accepted MAIL counts even if RSET drops it: the first two use up the limit of 2,
        // though only one message is sent, and the third is refused. With no sender set, RCPT and
        // DATA are then refused as well, so no message text follows.
        QTest::newRow("messages per minute: refused at MAIL, the message never read")
            << "LHLO mta\r\nMAIL FROM:<a@b>\r\nRSET\r\nMAIL FROM:<a@b>\r\nRCPT TO:<1@p>\r\n"
               "DATA\r\n" +
                   Mail + "MAIL FROM:<a@b>\r\nRCPT TO:<2@p>\r\nDATA\r\nQUIT\r\n"
            << with({"250 2.1.0 OK", "250 2.0.0 OK", "250 2.1.0 OK", "250 2.1.5 OK",
                     "354 Start mail input; end with <CRLF>.<CRLF>",
                     "250 2.0.0 <1@p> page 1 queued, shortened",
                     "450 4.7.1 Too many messages: at most 2 a minute", "503 5.5.1 MAIL first",
                     "503 5.5.1 MAIL first", "221 2.0.0 localhost Bye"})
            << 1;
        // No SIZE is declared, so the excess shows only while the data is read. The session still
        // reads on to the final dot: the NOOP behind it is answered as a command, not taken for
        // message text.
        QTest::newRow("a message too big is refused for each recipient, nothing queued")
            << "LHLO mta\r\nMAIL FROM:<a@b>\r\nRCPT TO:<1@p>\r\nRCPT TO:<2@p>\r\nDATA\r\n" +
                   QByteArray("Subject: big\r\n\r\n") + QByteArray(5000, 'x') + "\r\n.\r\nNOOP\r\n"
            << with({"250 2.1.0 OK", "250 2.1.5 OK", "250 2.1.5 OK",
                     "354 Start mail input; end with <CRLF>.<CRLF>",
                     "552 5.3.4 Message too big: at most 4096 bytes",
                     "552 5.3.4 Message too big: at most 4096 bytes", "250 2.0.0 OK"})
            << 0;
        // The dot follows DATA at once, so the message has no bytes, not even a header.
        QTest::newRow("no mail at all")
            << QByteArray("LHLO mta\r\nMAIL FROM:<a@b>\r\nRCPT TO:<1@p>\r\nDATA\r\n.\r\n")
            << with({"250 2.1.0 OK", "250 2.1.5 OK", "354 Start mail input; end with <CRLF>.<CRLF>",
                     "554 5.6.0 The message cannot be read as mail"})
            << 0;
        // Unlike the row above, this can be read as mail, but with neither subject nor body there
        // is no text to page. The refusal names the recipient.
        QTest::newRow("an empty mail")
            << QByteArray("LHLO mta\r\nMAIL FROM:<a@b>\r\nRCPT TO:<1@p>\r\nDATA\r\n"
                          "From: a@b\r\n\r\n.\r\n")
            << with({"250 2.1.0 OK", "250 2.1.5 OK", "354 Start mail input; end with <CRLF>.<CRLF>",
                     "554 5.6.0 <1@p>: the message is empty"})
            << 0;
        // The long line gets one answer however many pieces it comes in, and the rest of it up to
        // its line end is not run as a command. Neither refusal closes the session.
        QTest::newRow("a command line too long, and not UTF-8")
            << "LHLO mta\r\nNOOP " + QByteArray(3000, 'x') + "\r\nNOOP \xff\r\nNOOP\r\n"
            << with({"500 5.5.2 Line too long", "501 5.5.2 Command is not UTF-8", "250 2.0.0 OK"})
            << 0;
    }

    void conversation()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, replies);
        QFETCH(int, queued);
        // Gateway and session are new for each pass. With a shared gateway the second pass would
        // repeat the fixed Message-ID and hear "queued earlier".
        for (const bool byteByByte : {false, true}) {
            calllink::test::RecordingGateway gateway;
            MailOptions options;
            options.maxMessageBytes = 4096;
            const QByteArray tag = QTest::currentDataTag();
            // Only the rows about a limit get a low one; the others get 50 recipients and 600
            // messages, which they do not reach.
            options.maxRecipients = tag.startsWith("too many") ? 2 : 50;
            options.messagesPerMinute = tag.startsWith("messages per minute") ? 2 : 600;
            LmtpSession session(gateway, options, QStringLiteral("local"));
            // The greeting is asked for, not sent through reply(), so the expected lines in the
            // rows do not start with a 220.
            QCOMPARE(session.greeting(),
                     QByteArray("220 localhost LMTP calllink-gateway ready\r\n"));
            const Run run = converse(session, input, byteByByte);
            QCOMPARE(run.lines, replies);
            // Counts pages, not recipients: the row with three accepted recipients expects 2.
            QCOMPARE(gateway.submitted.size(), queued);
        }
    }

    void pageRequest()
    {
        calllink::test::RecordingGateway gateway;
        // The limit is not what leaves out the mail's last line: subject and both body lines
        // joined by spaces would take 9 + 1 + 9 + 1 + 12 = 32 characters.
        gateway.maxChars = 40;
        MailOptions options;
        LmtpSession session(gateway, options, QStringLiteral("local"));
        converse(session,
                 "LHLO mta\r\nMAIL FROM:<cron@example.org>\r\nRCPT TO:<1@p>\r\nDATA\r\n" + Mail);
        QCOMPARE(gateway.submitted.size(), 1);
        const PageRequest &request = gateway.submitted.first();
        QCOMPARE(request.destination, QStringLiteral("1"));
        QCOMPARE(request.text, QStringLiteral("disk full var at 99"));
        QCOMPARE(request.fit, PageFit::Shorten);
        // The key is the Message-ID without its angle brackets, then the recipient's address as
        // given, not the destination. A redelivery to the same address therefore builds the same
        // key.
        QCOMPARE(request.onceKey, QStringLiteral("mail:m1@example.org 1@p"));
        QCOMPARE(request.client, QStringLiteral("mail"));
    }

    // The MTA retries a mail whose reply it lost: one page, the same answer.
    void redeliveryPagesOnce()
    {
        calllink::test::RecordingGateway gateway;
        MailOptions options;
        const QByteArray delivery =
            "LHLO mta\r\nMAIL FROM:<a@b>\r\nRCPT TO:<1@p>\r\nDATA\r\n" + Mail;
        LmtpSession first(gateway, options, QStringLiteral("local"));
        converse(first, delivery);
        // A new session stands for the MTA's new connection. Only the gateway is shared, so what
        // was queued before has to be known from there.
        LmtpSession second(gateway, options, QStringLiteral("local"));
        const Run run = converse(second, delivery);
        QCOMPARE(run.lines.last(),
                 QStringLiteral("250 2.0.0 <1@p> page 1 queued earlier, shortened"));
        QCOMPARE(gateway.submitted.size(), 1);
    }

    // A queue that is down defers the mail (4xx), never bounces it.
    void queueDownIsTemporary()
    {
        calllink::test::RecordingGateway gateway;
        gateway.queueAvailable = false;
        MailOptions options;
        LmtpSession session(gateway, options, QStringLiteral("local"));
        const Run run = converse(
            session,
            "LHLO mta\r\nMAIL FROM:<a@b>\r\nRCPT TO:<1@p>\r\nRCPT TO:<2@p>\r\nDATA\r\n" + Mail);
        // Both recipients hear the temporary failure, each in a status of its own. The parentheses
        // keep the commas of the braced list from splitting the macro's arguments.
        QCOMPARE(run.lines.mid(run.lines.size() - 2),
                 (QStringList{"451 4.3.0 <1@p> try again later: the queue's disk is full",
                              "451 4.3.0 <2@p> try again later: the queue's disk is full"}));
    }

    // Statuses wait until every page is in the queue, and the commands behind
    // the message wait for them.
    void statusesWaitForTheQueue()
    {
        calllink::test::RecordingGateway gateway;
        // Submitted pages stay unanswered until answerHeld(), which stands for a queue that is
        // slow to confirm.
        gateway.holdAnswers = true;
        MailOptions options;
        LmtpSession session(gateway, options, QStringLiteral("local"));
        Run run =
            converse(session, "LHLO mta\r\nMAIL FROM:<a@b>\r\nRCPT TO:<1@p>\r\nRCPT TO:<2@p>\r\n"
                              "DATA\r\n" +
                                  Mail + "NOOP\r\n");
        // Neither a status nor the answer to NOOP is out yet, though the whole input has been
        // received.
        QCOMPARE(run.lines.last(), QStringLiteral("354 Start mail input; end with <CRLF>.<CRLF>"));
        QVERIFY(session.isWaiting());
        QCOMPARE(gateway.held.size(), 2);
        QStringList later;
        // converse() has disconnected its own collector, so the late replies need a new one, in
        // place before the answers are released.
        connect(&session, &LmtpSession::reply,
                [&later](const QByteArray &reply) { later << replyLines(reply); });
        gateway.answerHeld();
        QCoreApplication::processEvents();
        QCOMPARE(later, (QStringList{"250 2.0.0 <1@p> page 1 queued, shortened",
                                     "250 2.0.0 <2@p> page 2 queued, shortened", "250 2.0.0 OK"}));
    }

    // A list entry is a whole address or "@" and a domain. Case is ignored in the address, and the
    // "@" is part of the match, so a domain that merely ends in ops.example.net does not pass.
    // With a list set, the null sender is refused too.
    void sendersAllowed_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("listed") << "Cron@Example.org" << true;
        QTest::newRow("its domain") << "backup@ops.example.net" << true;
        QTest::newRow("another") << "someone@example.com" << false;
        QTest::newRow("null sender") << "" << false;
        QTest::newRow("a lookalike domain") << "x@evilops.example.net" << false;
    }

    void sendersAllowed()
    {
        QFETCH(QString, sender);
        QFETCH(bool, allowed);
        calllink::test::RecordingGateway gateway;
        MailOptions options;
        options.senders = QStringList{"cron@example.org", "@ops.example.net"};
        LmtpSession session(gateway, options, QStringLiteral("local"));
        const Run run = converse(session, "LHLO mta\r\nMAIL FROM:<" + sender.toUtf8() + ">\r\n");
        QCOMPARE(run.lines.last(), allowed
                                       ? QStringLiteral("250 2.1.0 OK")
                                       : QStringLiteral("550 5.7.1 Sender not allowed to page"));
    }

    void cutOffMidMessage()
    {
        calllink::test::RecordingGateway gateway;
        MailOptions options;
        LmtpSession session(gateway, options, QStringLiteral("local"));
        // Stops inside DATA, with a header line received but no final dot.
        converse(session, "LHLO mta\r\nMAIL FROM:<a@b>\r\nRCPT TO:<1@p>\r\nDATA\r\nSubject: x\r\n");
        QStringList lines;
        connect(&session, &LmtpSession::reply,
                [&lines](const QByteArray &reply) { lines << replyLines(reply); });
        session.cutOff(QStringLiteral("Idle timeout"));
        QCOMPARE(lines, QStringList{"421 4.4.2 localhost Idle timeout"});
        QVERIFY(session.isClosed());
        // The dot that would have completed the message comes after the close and must not queue
        // what was read so far.
        converse(session, ".\r\n");
        QVERIFY(gateway.submitted.isEmpty());
    }

    // The listener on a loopback port, with Debian's swaks as the MTA; its
    // messages per minute count every connection's.
    void listenerOverTcp()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("swaks")).isEmpty(),
                 "swaks is not installed (scripts/install-deps installs it)");
        calllink::test::RecordingGateway gateway;
        MailOptions options;
        options.address = QHostAddress::LocalHost;
        {
            // Port 0 lets the system pick a free port. The block ends the probe's life, which
            // releases the port before the server listens on it.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            options.port = probe.serverPort();
        }
        options.messagesPerMinute = 2;
        LmtpServer server(gateway, options);
        QCOMPARE(server.listen(), 0);
        // The server runs in this thread, so the loop below keeps handling events while swaks
        // runs; a blocking wait would leave the client without answers. If swaks cannot start, the
        // empty result fails the caller's check on the output.
        const auto swaks = [&options](const QString &to) {
            QProcess process;
            process.start(
                QStringLiteral("swaks"),
                {QStringLiteral("--protocol"), QStringLiteral("LMTP"), QStringLiteral("--server"),
                 QStringLiteral("127.0.0.1:%1").arg(options.port), QStringLiteral("--from"),
                 QStringLiteral("a@example.org"), QStringLiteral("--to"), to,
                 QStringLiteral("--header"), QStringLiteral("Subject: disk full")});
            if (!process.waitForStarted())
                return QString();
            QDeadlineTimer deadline(60000);
            while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            return QString::fromUtf8(process.readAllStandardOutput());
        };
        QString out = swaks(QStringLiteral("oncall@p,nobody@p"));
        QVERIFY2(out.contains(QStringLiteral("550 5.1.1 <nobody@p>")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("250 2.0.0 <oncall@p> page 1 queued")),
                 qPrintable(out));
        QCOMPARE(gateway.submitted.size(), 1);
        // Only the 9 characters of the subject are compared, since swaks adds a body of its own.
        QCOMPARE(gateway.submitted.first().text.left(9), QStringLiteral("disk full"));
        out = swaks(QStringLiteral("1@p"));
        QVERIFY2(out.contains(QStringLiteral("250 2.0.0 <1@p> page 2 queued")), qPrintable(out));
        // A third connection within the minute: the MTA is told to wait.
        out = swaks(QStringLiteral("2@p"));
        QVERIFY2(out.contains(QStringLiteral("450 4.7.1 Too many messages: at most 2 a minute")),
                 qPrintable(out));
        // The refused connection added no page.
        QCOMPARE(gateway.submitted.size(), 2);

        // Only loopback is listened on.
        options.address = QHostAddress(QStringLiteral("192.0.2.1"));
        LmtpServer elsewhere(gateway, options);
        QCOMPARE(elsewhere.listen(), -1);
    }

    // The name ends at the "@", or at the end if there is none, and a "+" suffix is cut:
    // "3+disk@p" gives "3". A "+" in first place stays, as cutting there would leave no name.
    // Quotes are taken off, and the space inside them is kept.
    void recipientDestination_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("destination");
        QTest::newRow("plain") << "oncall@pager.example.org"
                               << "oncall";
        QTest::newRow("suffix") << "3+disk@p"
                                << "3";
        QTest::newRow("quoted") << "\"田中 一郎\"@p"
                                << "田中 一郎";
        QTest::newRow("no domain") << "oncall"
                                   << "oncall";
        QTest::newRow("leading plus kept") << "+1@p"
                                           << "+1";
    }

    void recipientDestination()
    {
        QFETCH(QString, address);
        QFETCH(QString, destination);
        QCOMPARE(RecipientDestination(address), destination);
    }
};

QTEST_GUILESS_MAIN(TestLmtpSession)
#include "tst_lmtpsession.moc"

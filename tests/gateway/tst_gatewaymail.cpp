// The built calllink-gateway taking mail over LMTP, end to end: Debian's swaks
// delivers Japanese mail to the gateway's Unix socket, the code reaches a fake
// modem, a redelivery of the same mail pages once, and an unknown recipient
// is refused at RCPT; calllink-mail hands a piped mail over with the exit
// statuses of sysexits.h.

#include "fixtures/FakeModem.h"
#include "fixtures/TestContext.h"
#include "gateway/GatewayFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace calllink;
using namespace calllink::test;

namespace {

// The book holds a single member, so the test has one recipient that is taken, 1, and can use
// nobody as the one that is refused.
const QString Book = QStringLiteral("[Member]\nCount=1\nMember1=当番\n"
                                    "[Member1]\nDial=0310000001\nDefoultTimer=1\nPBType=3\n"
                                    "MesLength=24\nMessageCount=0\n");

// "Subject: ディスク" in ISO-2022-JP, as Japanese mail still often comes.
const QByteArray Mail = "From: cron@example.org\r\n"
                        "To: 1@pager.example.org\r\n"
                        "Subject: =?ISO-2022-JP?B?GyRCJUclIyU5JS8bKEI=?= FULL\r\n"
                        "Message-ID: <once@example.org>\r\n"
                        "MIME-Version: 1.0\r\n"
                        "Content-Type: text/plain; charset=us-ascii\r\n"
                        "\r\n"
                        "var at 99\r\n"
                        "-- \r\n"
                        "cron\r\n";

// What one swaks run gave. exitCode stays -1 and out stays empty when swaks did not start or had
// to be killed, so a check for 0 fails then, but a check for "not 0" alone would pass.
struct Swaks
{
    int exitCode = -1;
    QString out;
};

// Runs swaks to its end, sending mailFile to one recipient over the Unix socket, and returns its
// exit status with what it wrote to standard output.
Swaks swaks(const QString &socket, const QString &to, const QString &mailFile)
{
    QProcess process;
    process.start(QStringLiteral("swaks"),
                  {QStringLiteral("--protocol"), QStringLiteral("LMTP"), QStringLiteral("--socket"),
                   socket, QStringLiteral("--from"), QStringLiteral("cron@example.org"),
                   QStringLiteral("--to"), to, QStringLiteral("--data"), mailFile,
                   QStringLiteral("--timeout"), QStringLiteral("30")});
    Swaks result;
    if (!process.waitForStarted())
        return result;
    // WaitFor keeps this thread's event loop going, which the fake modem in this process needs to
    // answer the gateway meanwhile.
    if (!WaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

// Pipes the mail into calllink-mail and returns its exit status, or -1, which no program can exit
// with, when it did not start or did not end within 60 s.
int mailCommand(const QString &config, const QStringList &recipients, const QByteArray &mail)
{
    QProcess process;
    process.start(QStringLiteral(CALLLINK_MAIL_PROGRAM),
                  QStringList{QStringLiteral("--config"), config, QStringLiteral("-f"),
                              QStringLiteral("cron@example.org")} +
                      recipients);
    if (!process.waitForStarted())
        return -1;
    process.write(mail);
    // The channel closes only once the buffered mail is written; the end of input then tells the
    // program that the mail is complete. With an empty mail it sees the end at once.
    process.closeWriteChannel();
    if (!WaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitCode();
}

} // namespace

class tst_GatewayMail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mailFromSwaks();
};

void tst_GatewayMail::mailFromSwaks()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("swaks")).isEmpty(),
             "swaks is not installed (scripts/install-deps installs it)");
    TestContext tc;
    const QString dir = tc.path(QStringLiteral("gw"));
    QVERIFY(QDir().mkpath(dir));
    tc.writeText(dir + QStringLiteral("/book.clk"), Book);
    const QString mailFile = dir + QStringLiteral("/mail.eml");
    {
        // The scope closes the file, and so flushes it, before swaks reads it.
        QFile file(mailFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Mail);
    }
    FakeModem modem;
    QVERIFY(modem.isOpen());
    const QString socket = dir + QStringLiteral("/lmtp");
    const QString config = dir + QStringLiteral("/gateway.conf");
    // Book and Queue are relative names, and book.clk lies beside this configuration. Port 0 lets
    // the system pick free ports, so the SNPP and HTTP listeners cannot clash with others on the
    // machine.
    tc.writeText(config,
                 QStringLiteral("[Gateway]\nBook=book.clk\nQueue=queue.db\nSnppListen=127.0.0.1:0\n"
                                "HttpListen=127.0.0.1:0\n"
                                "[Mail]\nLmtpListen=%1\n"
                                "[Modems]\nModem1=%2\n"
                                "[Settings]\nStartInit=ATE1V1Q0\nEndInit=ATE1V1Q0\nPBXFlag=0\n"
                                "DialCommand=ATDT\nPushCommand=ATDT\nKillCommand=ATH1\n"
                                "StartTimer=1\nEndTimer=1\n")
                     .arg(socket, modem.devicePath()));
    const QProcessEnvironment env = GatewayProgramEnvironment(tc);
    QProcess gatewayRun;
    gatewayRun.setProcessEnvironment(env);
    // A failed QVERIFY returns from the function at once; this guard then ends the gateway before
    // its QProcess and the modem are destroyed. After a full run it finds nothing to stop.
    auto stopGateway = qScopeGuard([&] {
        if (gatewayRun.state() != QProcess::NotRunning) {
            gatewayRun.kill();
            gatewayRun.waitForFinished();
        }
    });
    QByteArray log;
    gatewayRun.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM),
                     {QStringLiteral("--config"), config});
    QVERIFY(gatewayRun.waitForStarted());
    // The wait also ends when the gateway exits early, so the log is searched once more to tell a
    // start from a failure. Output is appended because "ready:" may arrive in pieces.
    QVERIFY2(WaitFor(
                 [&] {
                     log += gatewayRun.readAllStandardError();
                     return log.contains("ready:") || gatewayRun.state() == QProcess::NotRunning;
                 },
                 20000) &&
                 log.contains("ready:"),
             log.constData());

    // A +suffix is ignored; the page is in the queue once swaks hears 250.
    Swaks sent = swaks(socket, QStringLiteral("1+disk@pager.example.org"), mailFile);
    QVERIFY2(sent.exitCode == 0, qPrintable(sent.out));
    QVERIFY2(
        sent.out.contains(QStringLiteral("250 2.0.0 <1+disk@pager.example.org> page 1 queued")),
        qPrintable(sent.out));
    // The 250 reply only says that the page is queued; the call follows later, so it is waited
    // for.
    QVERIFY(WaitFor([&] { return PushedCodes(modem).size() == 1; }, 30000));

    // The MTA lost the reply and delivers again: the same page, no second call.
    sent = swaks(socket, QStringLiteral("1+disk@pager.example.org"), mailFile);
    QVERIFY2(sent.out.contains(QStringLiteral("page 1 queued earlier")), qPrintable(sent.out));

    sent = swaks(socket, QStringLiteral("nobody@pager.example.org"), mailFile);
    // The reply text is checked before the exit status, since a swaks that never ran would also
    // give a status other than 0.
    QVERIFY2(sent.out.contains(QStringLiteral("550 5.1.1 <nobody@pager.example.org>")),
             qPrintable(sent.out));
    QVERIFY(sent.exitCode != 0);
    QCOMPARE(PushedCodes(modem).size(), 1);

    // calllink-mail, as a pipe transport runs it.
    QByteArray piped = Mail;
    // A new Message-ID makes this a new mail although the rest is the same, so the count of pushes
    // goes from 1 to 2.
    piped.replace("<once@example.org>", "<piped@example.org>");
    QCOMPARE(mailCommand(config, {QStringLiteral("1")}, piped), 0);
    QVERIFY(WaitFor([&] { return PushedCodes(modem).size() == 2; }, 30000));
    QCOMPARE(mailCommand(config, {QStringLiteral("1")}, piped), 0); // delivered again
    // 67 is EX_NOUSER, an unknown recipient; 65 below is EX_DATAERR, here for an empty mail.
    QCOMPARE(mailCommand(config, {QStringLiteral("nobody")}, piped), 67);
    QCOMPARE(mailCommand(config, {QStringLiteral("1")}, QByteArray()), 65);
    gatewayRun.terminate();
    // The gateway must be gone before the next command, which expects 75, EX_TEMPFAIL: the sender
    // should keep the mail and try again.
    QVERIFY(gatewayRun.waitForFinished(30000));
    QCOMPARE(mailCommand(config, {QStringLiteral("1")}, piped), 75);
    // Counted after the gateway has ended, so no late call can be missed: the redelivery, the two
    // refusals and the failed handover added none.
    QCOMPARE(PushedCodes(modem).size(), 2);
}

QTEST_GUILESS_MAIN(tst_GatewayMail)
#include "tst_gatewaymail.moc"

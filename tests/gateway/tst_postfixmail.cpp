// Mail through a real Postfix to the built calllink-gateway: swaks sends to a
// throwaway Postfix on loopback, whose lmtp client delivers to the gateway's
// LMTP listener as the README's transport_maps entry sets it up; the code
// reaches a fake modem. A redelivery pages once; while the queue is down
// Postfix hears 4xx and keeps the mail, and delivers it once the queue is back;
// and the gateway's Unix socket, through an lmtp service of its own.

#include "fixtures/FakeModem.h"
#include "fixtures/TestContext.h"
#include "gateway/GatewayFixtures.h"
#include "gateway/PostfixInstance.h"
#include "gateway/QueueServer.h"
#include "gateway/auth/Secrets.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <memory>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

using namespace calllink;
using namespace calllink::test;

namespace {

const QString Book = QStringLiteral("[Member]\nCount=1\nMember1=当番\n"
                                    "[Member1]\nDial=0310000001\nDefoultTimer=1\nPBType=3\n"
                                    "MesLength=24\nMessageCount=0\n");

// Japanese mail as it still often comes: the subject "ディスク" in
// ISO-2022-JP encoded words, the body in ISO-2022-JP too.
QByteArray japaneseMail(const QByteArray &messageId)
{
    return "From: cron@example.org\r\n"
           "To: touban@pager.example.org\r\n"
           "Subject: =?ISO-2022-JP?B?GyRCJUclIyU5JS8bKEI=?=\r\n"
           "Message-ID: <" +
           messageId +
           ">\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
           "Content-Transfer-Encoding: 7bit\r\n"
           "\r\n"
           "\x1b$B;D$j\x1b(B 1%\r\n"
           "-- \r\n"
           "cron\r\n";
}

} // namespace

class tst_PostfixMail : public QObject
{
    Q_OBJECT

private:
    // swaks to Postfix's SMTP port: its exit status, the conversation in `out`.
    int sendMail(const QString &to, const QByteArray &mail, QByteArray *out = nullptr);
    QJsonArray pages(const QString &state);
    // Waits until Postfix has logged `count` lines matching `pattern`.
    bool logged(const QString &pattern, int count);

    std::unique_ptr<TestContext> m_tc;
    std::unique_ptr<FakeModem> m_modem;
    std::unique_ptr<QueueServer> m_queueServer;
    std::unique_ptr<QProcess> m_gateway;
    std::unique_ptr<PostfixInstance> m_postfix;
    QString m_config;     // the gateway's file
    QString m_configText; // with %4 for LmtpListen=
    quint16 m_httpPort = 0;
    int m_mails = 0;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void japaneseMailPages();
    void redeliveryPagesOnce();
    void queueDownDefers();
    void overTheUnixSocket();
};

int tst_PostfixMail::sendMail(const QString &to, const QByteArray &mail, QByteArray *out)
{
    const QString file = m_tc->path(QStringLiteral("mail%1.eml").arg(++m_mails));
    m_tc->writeFile(file, mail);
    return RunProgram(
        QStringLiteral("swaks"),
        {QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(m_postfix->smtpPort()),
         QStringLiteral("--from"), QStringLiteral("cron@example.org"), QStringLiteral("--to"), to,
         QStringLiteral("--data"), u'@' + file, QStringLiteral("--timeout"), QStringLiteral("30")},
        out);
}

QJsonArray tst_PostfixMail::pages(const QString &state)
{
    QByteArray out;
    RunProgram(QStringLiteral("curl"),
               {QStringLiteral("-sf"), QStringLiteral("-H"),
                QStringLiteral("Authorization: Bearer ops-s3cret"),
                QStringLiteral("http://127.0.0.1:%1/v1/pages?state=%2").arg(m_httpPort).arg(state)},
               &out);
    return QJsonDocument::fromJson(out).object().value(u"pages").toArray();
}

bool tst_PostfixMail::logged(const QString &pattern, int count)
{
    const QRegularExpression line(pattern, QRegularExpression::MultilineOption);
    return WaitFor(
        [&] {
            const QString log = QString::fromUtf8(m_postfix->log());
            int found = 0;
            for (auto match = line.globalMatch(log); match.hasNext(); match.next())
                ++found;
            return found >= count;
        },
        60000);
}

void tst_PostfixMail::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("swaks")).isEmpty())
        QFAIL("swaks is not installed (scripts/install-deps installs it)");
    m_tc = std::make_unique<TestContext>();
    const QString dir = m_tc->path(QStringLiteral("gw"));
    QVERIFY(QDir().mkpath(dir));
    m_tc->writeText(dir + QStringLiteral("/book.clk"), Book);
    m_modem = std::make_unique<FakeModem>();
    QVERIFY(m_modem->isOpen());
    // On PostgreSQL (as ctest runs this suite) the queue can be taken down.
    m_queueServer = std::make_unique<QueueServer>();
    QVERIFY2(m_queueServer->ready(), qPrintable(m_queueServer->error()));
    const QString queue = m_queueServer->freshQueue(QStringLiteral("queue.db"));
    QVERIFY(!queue.isEmpty());
    m_config = dir + QStringLiteral("/gateway.conf");
    // %4 is left for LmtpListen=.
    m_configText = QStringLiteral("[Gateway]\nBook=book.clk\nQueue=%1\nSnppListen=127.0.0.1:0\n"
                                  "HttpListen=127.0.0.1:0\n"
                                  "[Tokens]\nops=%2\n"
                                  "[Aliases]\ntouban=当番\n"
                                  "[Mail]\nLmtpListen=%4\n"
                                  "[Modems]\nModem1=%3\n"
                                  "[Settings]\nStartInit=ATE1V1Q0\nEndInit=ATE1V1Q0\nPBXFlag=0\n"
                                  "DialCommand=ATDT\nPushCommand=ATDT\nKillCommand=ATH1\n"
                                  "StartTimer=1\nEndTimer=1\n")
                       .arg(queue, gateway::hashSecret("ops-s3cret"), m_modem->devicePath());
    m_tc->writeText(m_config, m_configText.arg(QStringLiteral("127.0.0.1:%1").arg(FreePort())));
    m_gateway = std::make_unique<QProcess>();
    m_gateway->setProcessEnvironment(GatewayProgramEnvironment(*m_tc));
    m_gateway->start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM),
                     {QStringLiteral("--config"), m_config});
    QVERIFY(m_gateway->waitForStarted());
    QByteArray log;
    QVERIFY2(WaitFor(
                 [&] {
                     log += m_gateway->readAllStandardError();
                     return log.contains("ready:") || m_gateway->state() == QProcess::NotRunning;
                 },
                 30000) &&
                 log.contains("ready:"),
             log.constData());
    static const QRegularExpression lmtp(QStringLiteral("LMTP on 127.0.0.1 port (\\d+)"));
    static const QRegularExpression http(QStringLiteral("HTTP on 127.0.0.1 port (\\d+)"));
    const int lmtpPort = lmtp.match(QString::fromUtf8(log)).captured(1).toInt();
    m_httpPort = quint16(http.match(QString::fromUtf8(log)).captured(1).toInt());
    QVERIFY2(lmtpPort > 0 && m_httpPort > 0, log.constData());

    m_postfix = std::make_unique<PostfixInstance>();
    if (!m_postfix->start(QStringLiteral("inet:127.0.0.1:%1").arg(lmtpPort)))
        QSKIP(qPrintable(QStringLiteral("no throwaway Postfix: ") + m_postfix->error()));
}

void tst_PostfixMail::cleanupTestCase()
{
    m_postfix.reset();
    if (m_gateway && m_gateway->state() != QProcess::NotRunning) {
        m_gateway->terminate();
        if (!m_gateway->waitForFinished(30000))
            m_gateway->kill();
        m_gateway->waitForFinished();
    }
}

void tst_PostfixMail::japaneseMailPages()
{
    QByteArray out;
    QVERIFY2(sendMail(QStringLiteral("touban+disk@pager.example.org"),
                      japaneseMail("disk@example.org"), &out) == 0,
             out.constData());
    // Postfix's lmtp client heard 250 for the recipient: the page was queued.
    QVERIFY2(logged(QStringLiteral("to=<touban\\+disk@pager.example.org>.*status=sent "
                                   "\\(250 2\\.0\\.0 <touban\\+disk@pager.example.org> page \\d+ "
                                   "queued"),
                    1),
             m_postfix->log().constData());
    QJsonArray sent;
    QVERIFY(WaitFor(
        [&] {
            sent = pages(QStringLiteral("sent"));
            return sent.size() == 1;
        },
        60000));
    const QJsonObject page = sent.first().toObject();
    QCOMPARE(page.value(u"destination").toString(), QStringLiteral("当番"));
    // The decoded subject, then the body's first line; no signature.
    // The decoded subject, then the body's first line, no signature; as this
    // pager spells them (its own kana, no kanji: what it lacks is recorded).
    QCOMPARE(page.value(u"text").toString(), QStringLiteral("テ゛イスク　リ　１"));
    const QString fitted = page.value(u"fitted").toString();
    QVERIFY2(fitted.contains(QStringLiteral("\"残\"")), qPrintable(fitted));
    QCOMPARE(PushedCodes(*m_modem), QStringList{page.value(u"code").toString()});
}

void tst_PostfixMail::redeliveryPagesOnce()
{
    // The same mail again, as an MTA sends it after losing the reply.
    const int pushed = int(PushedCodes(*m_modem).size());
    const QByteArray mail = japaneseMail("twice@example.org");
    QVERIFY(sendMail(QStringLiteral("touban@pager.example.org"), mail) == 0);
    QVERIFY2(logged(QStringLiteral("status=sent \\(250 2\\.0\\.0 <touban@pager.example.org> "
                                   "page \\d+ queued\\)"),
                    1),
             m_postfix->log().constData());
    QVERIFY(sendMail(QStringLiteral("touban@pager.example.org"), mail) == 0);
    QVERIFY2(logged(QStringLiteral("status=sent \\(250 2\\.0\\.0 <touban@pager.example.org> "
                                   "page \\d+ queued earlier\\)"),
                    1),
             m_postfix->log().constData());
    QVERIFY(WaitFor([&] { return PushedCodes(*m_modem).size() == pushed + 1; }, 60000));
    QCOMPARE(pages(QStringLiteral("sent")).size(), pushed + 1);
    QCOMPARE(pages(QStringLiteral("queued")).size(), 0);
}

void tst_PostfixMail::queueDownDefers()
{
    if (!m_queueServer->postgres())
        QSKIP("the queue is taken down only on PostgreSQL (ctest runs this suite so)");
    const int pushed = int(PushedCodes(*m_modem).size());
    QVERIFY2(m_queueServer->stop(), qPrintable(m_queueServer->error()));
    QVERIFY(sendMail(QStringLiteral("touban@pager.example.org"),
                     japaneseMail("down@example.org")) == 0);
    // A 4xx: Postfix keeps the mail, nothing bounces.
    QVERIFY2(
        logged(QStringLiteral("to=<touban@pager.example.org>.*status=deferred "
                              "\\(host 127\\.0\\.0\\.1\\[127\\.0\\.0\\.1\\] said: 451 4\\.3\\.0"),
               1),
        m_postfix->log().constData());
    QVERIFY(!m_postfix->log().contains("status=bounced"));
    QByteArray queued;
    QCOMPARE(
        m_postfix->command(QStringLiteral("/usr/sbin/postqueue"), {QStringLiteral("-j")}, &queued),
        0);
    QVERIFY2(queued.contains("\"queue_name\": \"deferred\""), queued.constData());

    // The queue is back: the retry Postfix is told to make now delivers it.
    QVERIFY2(m_queueServer->start(), qPrintable(m_queueServer->error()));
    QCOMPARE(m_postfix->command(QStringLiteral("/usr/sbin/postqueue"), {QStringLiteral("-f")}), 0);
    QVERIFY2(logged(QStringLiteral("status=sent \\(250 2\\.0\\.0 <touban@pager.example.org> "
                                   "page \\d+ queued\\)"),
                    2),
             m_postfix->log().constData());
    QVERIFY(WaitFor([&] { return PushedCodes(*m_modem).size() == pushed + 1; }, 60000));
    QVERIFY(m_postfix->command(QStringLiteral("/usr/sbin/postqueue"), {QStringLiteral("-j")},
                               &queued) == 0);
    QVERIFY2(queued.trimmed().isEmpty(), queued.constData());
}

void tst_PostfixMail::overTheUnixSocket()
{
    // The socket's directory hands its group to what is made in it: the
    // socket is the group postfix's, as it is the service's group for a
    // Postfix added to that group.
    const QString dir = m_tc->path(QStringLiteral("run"));
    const group *mail = ::getgrnam("postfix");
    QVERIFY(mail != nullptr);
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(::chown(QFile::encodeName(dir).constData(), 0, mail->gr_gid) == 0);
    QVERIFY(::chmod(QFile::encodeName(dir).constData(), 02750) == 0);
    // The temporary directory above it is root's alone; the mail system's
    // user passes through it.
    QVERIFY(::chmod(QFile::encodeName(m_tc->path(QString())).constData(), 0711) == 0);
    const QString socket = dir + QStringLiteral("/lmtp");
    m_tc->writeText(m_config, m_configText.arg(socket));
    QByteArray log;
    QVERIFY(::kill(pid_t(m_gateway->processId()), SIGHUP) == 0);
    QVERIFY2(WaitFor(
                 [&] {
                     log += m_gateway->readAllStandardError();
                     return log.contains("configuration reloaded");
                 },
                 30000),
             log.constData());
    QVERIFY2(m_postfix->setTransport(QStringLiteral("calllink-lmtp:unix:") + socket),
             qPrintable(m_postfix->error()));

    const int pushed = int(PushedCodes(*m_modem).size());
    QVERIFY(sendMail(QStringLiteral("touban@pager.example.org"),
                     japaneseMail("socket@example.org")) == 0);
    QVERIFY2(logged(QStringLiteral("relay=[^ ]*\\[%1\\].*status=sent \\(250 2\\.0\\.0 "
                                   "<touban@pager.example.org> page \\d+ queued\\)")
                        .arg(QRegularExpression::escape(socket)),
                    1),
             m_postfix->log().constData());
    QVERIFY(WaitFor([&] { return PushedCodes(*m_modem).size() == pushed + 1; }, 60000));
}

QTEST_GUILESS_MAIN(tst_PostfixMail)
#include "tst_postfixmail.moc"

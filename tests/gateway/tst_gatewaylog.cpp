// Every line the gateway logs is one line: what a client sent (a destination,
// a text, a reason) has its control characters written out, in the gateway's
// own log and in the send log's fields alike. A listener that cannot listen
// says so in the gateway's log too, not through Qt's messages.

#include "fixtures/RecordingIntake.h"
#include "fixtures/StderrCapture.h"
#include "fixtures/TestContext.h"
#include "gateway/auth/SecretChecker.h"
#include "gateway/auth/Secrets.h"
#include "gateway/log/GatewayLog.h"
#include "gateway/log/LogText.h"
#include "gateway/mail/LmtpServer.h"
#include "gateway/snpp/SnppServer.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using namespace calllink::test;
using gateway::EscapeControls;

namespace {

const QString Forged = QStringLiteral("nobody\ncalllink-gateway: page 999 to 山田: sent");

} // namespace

class tst_GatewayLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << QStringLiteral("山田 ｱｲｳ 1234")
                               << QStringLiteral("山田 ｱｲｳ 1234");
        QTest::newRow("lf") << Forged
                            << QStringLiteral("nobody\\ncalllink-gateway: page 999 to 山田: sent");
        QTest::newRow("cr tab") << QStringLiteral("a\rb\tc") << QStringLiteral("a\\rb\\tc");
        QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + u'b')
                             << QStringLiteral("a\\x00b");
        QTest::newRow("esc del") << QStringLiteral("\x1b[2J\x7f")
                                 << QStringLiteral("\\x1b[2J\\x7f");
        QTest::newRow("c1") << QString(QChar(0x85)) + QChar(0x9b) << QStringLiteral("\\x85\\x9b");
        QTest::newRow("separators")
            << QString(QChar(0x2028)) + QChar(0x2029) << QStringLiteral("\\u2028\\u2029");
        // A backslash is doubled, so that "\n" typed by a client stays apart
        // from an escaped line feed.
        QTest::newRow("backslash") << QStringLiteral("a\\nb") << QStringLiteral("a\\\\nb");
    }

    void escapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(EscapeControls(text), logged);
    }

    // The gateway's log and the send log each get one line for a page whose
    // destination, shown text and reason hold line breaks.
    void pageLinesStayWhole()
    {
        TestContext tc;
        qunsetenv("JOURNAL_STREAM");
        gateway::QueuedPage page;
        page.id = 12;
        page.destination = Forged;
        page.shown = QStringLiteral("ﾃｽﾄ\r\n2");
        page.number = QStringLiteral("0312345678");
        page.code = QStringLiteral("1234");
        const QByteArray logged = StderrOf([&] {
            gateway::RecordState(page, gateway::StoredState::Failed,
                                 QString::fromLatin1("why\0no", 6));
            gateway::Log(gateway::LogLevel::Notice, Forged);
        });
        const QList<QByteArray> lines = logged.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith("calllink-gateway: page 12 to nobody\\ncalllink-gateway"),
                 logged.constData());
        QVERIFY2(lines.at(0).endsWith(": failed: why\\x00no"), logged.constData());
        QVERIFY(!lines.at(1).contains('\n'));

        QFile sendLog(tc.sendLogPath());
        QVERIFY(sendLog.open(QIODevice::ReadOnly));
        const QByteArray record = sendLog.readAll();
        QCOMPARE(record.count('\n'), 1);
        QVERIFY2(!record.contains('\0') && !record.contains('\r'), record.constData());
        QVERIFY2(record.contains("ﾃｽﾄ\\r\\n2"), record.constData());
    }

    // Each failure is one line of the gateway's log (escaped, and to the
    // journal with its priority under systemd), and none is a Qt warning.
    void listenFailuresGoToTheLog_data()
    {
        QTest::addColumn<QString>("listener");
        QTest::addColumn<QString>("where"); // "taken": a port already listened on
        QTest::addColumn<QString>("said");  // %1: the port, %2: the socket's path escaped
        QTest::newRow("SNPP on a port taken")
            << QStringLiteral("snpp") << QStringLiteral("taken")
            << QStringLiteral("cannot listen for SNPP on 127.0.0.1 port %1: ");
        QTest::newRow("LMTP on a port taken")
            << QStringLiteral("lmtp") << QStringLiteral("taken")
            << QStringLiteral("cannot listen for LMTP on 127.0.0.1 port %1: ");
        QTest::newRow("LMTP off loopback")
            << QStringLiteral("lmtp") << QStringLiteral("192.0.2.1")
            << QStringLiteral("LMTP listens only on loopback, not 192.0.2.1");
        QTest::newRow("LMTP on a socket whose name holds a line break")
            << QStringLiteral("lmtp") << QStringLiteral("socket")
            << QStringLiteral("cannot listen for LMTP on %2: ");
    }

    void listenFailuresGoToTheLog()
    {
        QFETCH(QString, listener);
        QFETCH(QString, where);
        QFETCH(QString, said);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        qunsetenv("JOURNAL_STREAM");
        TestContext tc;
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        const QString socketPath = tc.path(QStringLiteral("no\nsuch/lmtp.sock"));
        RecordingIntake intake;
        int result = 0;
        const QByteArray logged = StderrOf([&] {
            if (listener == QLatin1String("snpp")) {
                gateway::SecretChecker checker(gateway::verifySecret);
                gateway::SnppOptions options;
                options.port = taken.serverPort();
                gateway::SnppServer server(intake, checker, options);
                result = server.listen();
                return;
            }
            gateway::MailOptions options;
            if (where == QLatin1String("socket")) {
                options.socketPath = socketPath;
            } else {
                options.address = where == QLatin1String("taken")
                                      ? QHostAddress(QHostAddress::LocalHost)
                                      : QHostAddress(where);
                options.port = taken.serverPort();
            }
            gateway::LmtpServer server(intake, options);
            result = server.listen();
        });
        QCOMPARE(result, -1);
        const QList<QByteArray> lines = logged.trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        const QString expected =
            QStringLiteral("calllink-gateway: ") +
            QString(said)
                .replace(QStringLiteral("%1"), QString::number(taken.serverPort()))
                .replace(QStringLiteral("%2"), EscapeControls(socketPath));
        QVERIFY2(QString::fromUtf8(lines.constFirst()).startsWith(expected), logged.constData());
    }
};

QTEST_GUILESS_MAIN(tst_GatewayLog)
#include "tst_gatewaylog.moc"

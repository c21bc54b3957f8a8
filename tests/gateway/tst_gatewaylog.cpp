// Every line the gateway logs is one line: what a client sent (a destination,
// a text, a reason) has its control characters written out, in the gateway's
// own log and in the send log's fields alike.

#include "fixtures/TestContext.h"
#include "gateway/log/GatewayLog.h"
#include "gateway/log/LogText.h"

#include <QFile>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace calllink::test;
using gateway::EscapeControls;

namespace {

// Runs fn with standard error written to a file, and returns what it wrote.
template <typename Fn> QByteArray stderrOf(Fn fn)
{
    QTemporaryFile file;
    if (!file.open())
        return "cannot open a temporary file";
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(file.handle(), 2);
    fn();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    file.seek(0);
    return file.readAll();
}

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
        const QByteArray logged = stderrOf([&] {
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
};

QTEST_GUILESS_MAIN(tst_GatewayLog)
#include "tst_gatewaylog.moc"

// How a send ends and how senders share a modem, with the programs themselves
// against the fake modem: a signal at each stage of calllink-send (hang-up and
// reset, the log line, the exit status), a second signal, SIGTERM to the window
// program, several calllink-send runs on one modem taking turns, a port held
// through another program's lock file, and port errors that name the device.

#include "core/platform/SerialLock.h"
#include "core/platform/SystemError.h"
#include "fixtures/FakeModem.h"
#include "fixtures/ProgramRun.h"
#include "fixtures/TestContext.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>

using namespace calllink;
using namespace calllink::test;

namespace {

const QString Book = QStringLiteral("[Member]\n"
                                    "Count=1\n"
                                    "Member1=山田\n"
                                    "[Member1]\n"
                                    "Dial=0312345678\n"
                                    "DefoultTimer=1\n"
                                    "PBType=0\n"
                                    "MesLength=20\n"
                                    "MessageCount=0\n");

// The default hang-up command; holds of `start` and `end` seconds.
QString settings(int start, int end)
{
    return QStringLiteral("[Settings]\nStartTimer=%1\nEndTimer=%2\n").arg(start).arg(end);
}

const QByteArray Init = "ATE1V1Q0\r";
const QByteArray Dial = "ATDT0312345678;\r";
const QByteArray HangUp = "ATH0\r";
const QByteArray Ok = "\r\nOK\r\n";

QByteArray push(const QByteArray &code)
{
    return "ATDT" + code + "##;\r";
}

QByteArray fileBytes(const QString &text)
{
    TestContext tc;
    return tc.readFile(tc.writeText(tc.path(QStringLiteral("f")), text));
}

void prepare(ProgramRun &run, int start = 1, int end = 1)
{
    run.write(run.settingsPath(), fileBytes(settings(start, end)));
    run.write(QStringLiteral("book.clk"), fileBytes(Book));
    // A silent modem is given up after a second.
    run.setEnvironment(QStringLiteral("CALLLINK_TEST_REPLY_LIMIT_MS"), QStringLiteral("1000"));
}

QStringList page(const QString &device, const QString &code, const QStringList &more = {})
{
    return QStringList{QStringLiteral("--book"),   QStringLiteral("book.clk"),
                       QStringLiteral("--to"),     QStringLiteral("山田"),
                       QStringLiteral("--code"),   code,
                       QStringLiteral("--device"), device} +
           more;
}

// The outcome field of each line of the send log.
QStringList outcomes(const ProgramRun &run)
{
    QStringList found;
    for (const QString &line :
         QString::fromUtf8(run.read(run.sendLogPath())).split(u'\n', Qt::SkipEmptyParts))
        found << line.section(u'\t', 4);
    return found;
}

bool finishes(QProcess &process, int ms = 60000)
{
    if (process.state() == QProcess::NotRunning)
        return true;
    QSignalSpy finished(&process, &QProcess::finished);
    return finished.wait(ms);
}

// Standard error of a running process, as it comes.
class ErrorText : public QObject
{
public:
    explicit ErrorText(QProcess &process)
    {
        connect(&process, &QProcess::readyReadStandardError, this,
                [this, &process] { text += QString::fromUtf8(process.readAllStandardError()); });
    }
    QString text;
};

// A process of another program that holds `device` through a classic lock file
// (its pid alone, in ten columns) for as long as it runs.
class ForeignLock
{
public:
    explicit ForeignLock(const QString &device)
        : m_file(SerialLockFile(QFileInfo(device).canonicalFilePath()))
    {
        m_holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        m_holder.waitForStarted();
        QFile lock(m_file);
        if (lock.open(QIODevice::WriteOnly | QIODevice::Truncate))
            lock.write(QByteArray::number(m_holder.processId()).rightJustified(10, ' ') + '\n');
    }
    ~ForeignLock()
    {
        release();
        QFile::remove(m_file);
    }
    qint64 pid() const { return m_holder.processId(); }
    // The holder ends; its lock file stays behind, stale.
    void release()
    {
        if (m_holder.state() != QProcess::NotRunning) {
            m_holder.kill();
            m_holder.waitForFinished();
        }
    }

private:
    QString m_file;
    QProcess m_holder;
};

} // namespace

class SendTurnsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qunsetenv("CALLLINK_COM1"); }

    void signalEndsTheSend_data();
    void signalEndsTheSend();
    void secondSignalEndsAtOnce();
    void signalEndsTheWindowProgram();
    void sendersTakeTurns_data();
    void sendersTakeTurns();
    void waitsForAnotherProgramsLock();
    void waitForThePortRunsOut();
    void waitersGoInTheOrderTheyCame();
    void newcomerQueuesBehindAWaiter();
    void portErrorsNameTheDevice_data();
    void portErrorsNameTheDevice();
};

void SendTurnsTest::signalEndsTheSend_data()
{
    // The stage: the line after which the signal comes, and whether the modem
    // stays silent to it (a wait for its answer) or answers it (a hold follows).
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outcome");

    const QByteArray hungUp = HangUp + Init;
    const QByteArray pushed = Init + Dial + push("1122");
    QTest::newRow("initialisation")
        << Init << true << SIGTERM << Init + hungUp << 7 << "cancelled before the code (SIGTERM)";
    QTest::newRow("dial answer") << Dial << true << SIGINT << Init + Dial + hungUp << 7
                                 << "cancelled before the code (SIGINT)";
    QTest::newRow("start hold") << Dial << false << SIGHUP << Init + Dial + hungUp << 7
                                << "cancelled before the code (SIGHUP)";
    QTest::newRow("push answer") << push("1122") << true << SIGTERM << pushed + hungUp << 8
                                 << "cancelled after the code (SIGTERM)";
    QTest::newRow("end hold") << push("1122") << false << SIGTERM << pushed + hungUp << 8 << "sent";
}

void SendTurnsTest::signalEndsTheSend()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, silent);
    QFETCH(int, signal);
    QFETCH(QByteArray, written);
    QFETCH(int, status);
    QFETCH(QString, outcome);

    ProgramRun run;
    // Holds that would outlast the test: only the signal ends them. The start
    // hold is short when the stage comes after it.
    prepare(run, line == Dial || line == Init ? 600 : 1, 600);
    FakeModem modem;
    // The modem hears a line before it answers it: the count is up to date
    // when the responder looks.
    int seen = 0;
    modem.setResponder([&](const QByteArray &got) {
        const bool stage = got + '\r' == line && seen == 1;
        return stage && silent ? FakeModem::Reply{} : FakeModem::Reply{Ok};
    });
    const auto sender = run.startSend(page(modem.devicePath(), QStringLiteral("1122")));
    connect(&modem, &FakeModem::lineReceived, &modem, [&](const QByteArray &got) {
        if (got + '\r' != line || ++seen != 1)
            return;
        // After an answer the signal comes a little later, in the hold; were it
        // still in the wait for the answer, the outcome would be the same.
        QTimer::singleShot(silent ? 0 : 300, &modem,
                           [&] { ::kill(pid_t(sender->processId()), signal); });
    });

    QVERIFY(finishes(*sender));
    QCOMPARE(sender->exitStatus(), QProcess::NormalExit);
    QCOMPARE(sender->exitCode(), status);
    QTRY_COMPARE(modem.transcript(), written);
    QCOMPARE(outcomes(run), QStringList{outcome});
}

void SendTurnsTest::secondSignalEndsAtOnce()
{
    ProgramRun run;
    prepare(run, 600, 600);
    FakeModem modem;
    // Silent to the dial and to the reset, which would hold the run a while.
    modem.setResponder([](const QByteArray &got) {
        return got + '\r' == Dial || got + '\r' == Init ? FakeModem::Reply{} : FakeModem::Reply{Ok};
    });
    const auto sender = run.startSend(page(modem.devicePath(), QStringLiteral("1122")));
    connect(&modem, &FakeModem::lineReceived, &modem, [&](const QByteArray &got) {
        if (got + '\r' == Dial || got + '\r' == HangUp)
            ::kill(pid_t(sender->processId()), SIGTERM);
    });

    QVERIFY(finishes(*sender));
    QCOMPARE(sender->exitStatus(), QProcess::CrashExit);
    QVERIFY(modem.transcript().startsWith(Init + Dial + HangUp));
}

void SendTurnsTest::signalEndsTheWindowProgram()
{
    ProgramRun run;
    run.write(run.settingsPath(), fileBytes(settings(600, 600)));
    const QString file = run.write(QStringLiteral("page.cla"), AutoSendPage);
    FakeModem modem;
    modem.setResponder([](const QByteArray &got) {
        return got + '\r' == Dial ? FakeModem::Reply{} : FakeModem::Reply{Ok};
    });
    run.setModem(modem.devicePath());
    const auto program = run.start(file);
    connect(&modem, &FakeModem::lineReceived, &modem, [&](const QByteArray &got) {
        if (got + '\r' == Dial)
            program->terminate();
    });

    QVERIFY(finishes(*program));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    QTRY_COMPARE(modem.transcript(), Init + Dial + HangUp + Init);
    QCOMPARE(outcomes(run), QStringList{QStringLiteral("cancelled before the code (SIGTERM)")});
}

void SendTurnsTest::sendersTakeTurns_data()
{
    QTest::addColumn<int>("senders");
    QTest::newRow("two") << 2;
    QTest::newRow("six") << 6;
}

// Started together on one modem, each sends its whole sequence in turn.
void SendTurnsTest::sendersTakeTurns()
{
    QFETCH(int, senders);
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    std::vector<std::unique_ptr<QProcess>> runs;
    QStringList codes;
    for (int i = 1; i <= senders; ++i) {
        codes << QString::number(i).repeated(4);
        runs.push_back(run.startSend(page(modem.devicePath(), codes.last())));
    }
    for (const auto &sender : runs) {
        QVERIFY(finishes(*sender, 120000));
        QCOMPARE(sender->exitCode(), 0);
    }

    // Five lines each, in whole sequences: initialise, dial, push, hang up, reset.
    QTRY_COMPARE(modem.lines().size(), qsizetype(5 * senders));
    const QList<QByteArray> lines = modem.lines();
    QStringList pushed;
    for (qsizetype at = 0; at < lines.size(); at += 5) {
        QCOMPARE(lines[at] + '\r', Init);
        QCOMPARE(lines[at + 1] + '\r', Dial);
        QVERIFY2(lines[at + 2].startsWith("ATDT") && lines[at + 2].endsWith("##;"),
                 lines[at + 2].constData());
        pushed << QString::fromLatin1(lines[at + 2].mid(4).chopped(3));
        QCOMPARE(lines[at + 3] + '\r', HangUp);
        QCOMPARE(lines[at + 4] + '\r', Init);
    }
    pushed.sort();
    QCOMPARE(pushed, codes);
    QCOMPARE(outcomes(run), QStringList(senders, QStringLiteral("sent")));
}

void SendTurnsTest::waitsForAnotherProgramsLock()
{
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    ForeignLock lock(modem.devicePath());
    const auto sender = run.startSend(
        page(modem.devicePath(), QStringLiteral("1122"), {QStringLiteral("--wait-port"), "60"}));
    ErrorText errors(*sender);

    // It says once which device it waits for and who holds it, and waits.
    QTRY_VERIFY_WITH_TIMEOUT(errors.text.contains(QStringLiteral("waiting")), 20000);
    const QString device = QFileInfo(modem.devicePath()).canonicalFilePath();
    QVERIFY2(
        errors.text.contains(QStringLiteral("waiting up to 60 s for %1, in use by sleep (pid %2")
                                 .arg(device)
                                 .arg(lock.pid())),
        qPrintable(errors.text));
    QVERIFY(modem.transcript().isEmpty());

    lock.release();
    QVERIFY(finishes(*sender));
    QCOMPARE(sender->exitCode(), 0);
    QCOMPARE(errors.text.count(QStringLiteral("waiting")), 1);
    QTRY_COMPARE(modem.transcript(), Init + Dial + push("1122") + HangUp + Init);
}

void SendTurnsTest::waitForThePortRunsOut()
{
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    ForeignLock lock(modem.devicePath());

    QCOMPARE(run.send(page(modem.devicePath(), QStringLiteral("1122"),
                           {QStringLiteral("--wait-port"), QStringLiteral("1")})),
             4);

    const QString errors = QString::fromUtf8(run.errors());
    QVERIFY2(errors.contains(QStringLiteral("still in use by sleep (pid %1").arg(lock.pid())),
             qPrintable(errors));
    QVERIFY(modem.transcript().isEmpty());
    QCOMPARE(outcomes(run), QStringList{QStringLiteral("port in use")});
}

// Runs that find the port held queue up: when it is free they take it in the
// order they came, whoever looks first.
void SendTurnsTest::waitersGoInTheOrderTheyCame()
{
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    ForeignLock lock(modem.devicePath());
    std::vector<std::unique_ptr<QProcess>> runs;
    std::vector<std::unique_ptr<ErrorText>> errors;
    const QStringList codes{QStringLiteral("1111"), QStringLiteral("2222"), QStringLiteral("3333")};
    for (const QString &code : codes) {
        runs.push_back(run.startSend(page(modem.devicePath(), code)));
        errors.push_back(std::make_unique<ErrorText>(*runs.back()));
        // In line before the next one starts.
        QTRY_VERIFY_WITH_TIMEOUT(errors.back()->text.contains(QStringLiteral("waiting")), 20000);
    }

    lock.release();
    for (const auto &sender : runs) {
        QVERIFY(finishes(*sender));
        QCOMPARE(sender->exitCode(), 0);
    }
    QTRY_COMPARE(modem.lines().size(), qsizetype(15));
    QStringList pushed;
    for (qsizetype at = 2; at < modem.lines().size(); at += 5)
        pushed << QString::fromLatin1(modem.lines()[at].mid(4).chopped(3));
    QCOMPARE(pushed, codes);
}

// A run that finds the port free still does not go before a run already in
// line for it; a place whose process has gone does not count.
void SendTurnsTest::newcomerQueuesBehindAWaiter()
{
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    QProcess waiter;
    waiter.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(waiter.waitForStarted());
    // The earliest place in line, as a waiting run writes it.
    const QString place =
        SerialLockFile(QFileInfo(modem.devicePath()).canonicalFilePath()) +
        QStringLiteral(".wait-%1-%2").arg(1, 20, 10, QLatin1Char('0')).arg(waiter.processId());
    QFile ticket(place);
    QVERIFY(ticket.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    ticket.write(QByteArray::number(waiter.processId()).rightJustified(10, ' ') + "\nsleep\n");
    ticket.close();

    QCOMPARE(run.send(page(modem.devicePath(), QStringLiteral("1122"),
                           {QStringLiteral("--wait-port"), QStringLiteral("1")})),
             4);
    QVERIFY2(run.errors().contains("1 earlier sender(s) in line"), run.errors().constData());
    QVERIFY(modem.transcript().isEmpty());

    waiter.kill();
    waiter.waitForFinished();
    QCOMPARE(run.send(page(modem.devicePath(), QStringLiteral("1122"),
                           {QStringLiteral("--wait-port"), QStringLiteral("1")})),
             0);
    QTRY_COMPARE(modem.transcript(), Init + Dial + push("1122") + HangUp + Init);
    QVERIFY(!QFile::exists(place));
}

void SendTurnsTest::portErrorsNameTheDevice_data()
{
    // "@missing" is a path that does not exist, "@held" the fake modem held by
    // another program.
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing path") << "@missing"
                                  << QStringLiteral("@missing: ") + SystemErrorText(ENOENT);
    QTest::newRow("not a terminal") << "/dev/null"
                                    << "/dev/null: シリアル デバイス（端末）ではありません。";
    QTest::newRow("held by another program") << "@held"
                                             << "@held is still in use by sleep (pid @pid";
}

void SendTurnsTest::portErrorsNameTheDevice()
{
    QFETCH(QString, device);
    QFETCH(QString, reason);
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    std::unique_ptr<ForeignLock> lock;
    const QString missing = run.path(QStringLiteral("no-such-modem"));
    if (device == u"@held") {
        lock = std::make_unique<ForeignLock>(modem.devicePath());
        device = modem.devicePath();
        reason.replace(QStringLiteral("@held"), QFileInfo(device).canonicalFilePath());
        reason.replace(QStringLiteral("@pid"), QString::number(lock->pid()));
    }
    device.replace(QStringLiteral("@missing"), missing);
    reason.replace(QStringLiteral("@missing"), missing);

    QCOMPARE(run.send(page(device, QStringLiteral("1122"),
                           {QStringLiteral("--wait-port"), QStringLiteral("0")})),
             4);

    const QString errors = QString::fromUtf8(run.errors());
    QVERIFY2(errors.contains(reason), qPrintable(errors));
    QVERIFY(modem.transcript().isEmpty());
}

QTEST_MAIN(SendTurnsTest)
#include "tst_sendturns.moc"

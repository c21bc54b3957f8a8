// How a send ends and how senders share a modem, with the programs themselves
// against the fake modem: a signal at each stage of calllink-send (hang-up and
// reset, the log line, the exit status), a second signal, SIGTERM to the window
// program, several calllink-send runs on one modem taking turns, a port held
// through another program's lock file, and port errors that name the device.

#include "core/platform/SerialLock.h"
#include "core/platform/SystemError.h"
#include "fixtures/DeviceHolder.h"
#include "fixtures/FakeModem.h"
#include "fixtures/ProgramRun.h"
#include "fixtures/TestContext.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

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

// The earliest place in line for `device`, taken for `holder` as a waiting
// run writes it; the ticket's path, or empty when it could not be written.
QString takeFirstPlace(const QString &device, const QProcess &holder)
{
    const QString place =
        SerialLockFile(QFileInfo(device).canonicalFilePath()) +
        QStringLiteral(".wait-%1-%2").arg(1, 20, 10, QLatin1Char('0')).arg(holder.processId());
    QFile ticket(place);
    if (!ticket.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QString();
    ticket.write(QByteArray::number(holder.processId()).rightJustified(10, ' ') + "\nsleep\n");
    return place;
}

// The outcome field of each line of the send log.
QStringList outcomes(const ProgramRun &run)
{
    QStringList found;
    for (const QString &line :
         QString::fromUtf8(run.read(run.sendLogPath())).split(u'\n', Qt::SkipEmptyParts))
        found << line.section(u'\t', 5);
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

// Runs of calllink-send in a private mount namespace with an empty /run/lock
// (and so /var/lock) and /var/tmp, where a FIFO is planted as `lock` first:
// the machine's own lock directories are never touched.
QStringList plantingFifo(const QString &lock)
{
    return {QStringLiteral("unshare"),
            QStringLiteral("--mount"),
            QStringLiteral("sh"),
            QStringLiteral("-c"),
            QStringLiteral("mount -t tmpfs calllink-test /run/lock && "
                           "mount -t tmpfs calllink-test /var/tmp && mkfifo \"$0\" && "
                           "exec \"$@\""),
            lock};
}

} // namespace

class SendTurnsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qunsetenv("CALLLINK_COM1"); }

    void signalEndsTheSend_data();
    void signalEndsTheSend();
    void secondSignalEndsAtOnce();
    void signalEndsTheWindowProgram_data();
    void signalEndsTheWindowProgram();
    void sendersTakeTurns_data();
    void sendersTakeTurns();
    void waitsForAnotherProgramsLock();
    void waitForThePortRunsOut();
    void waitersGoInTheOrderTheyCame();
    void newcomerQueuesBehindAWaiter();
    void portErrorsNameTheDevice_data();
    void portErrorsNameTheDevice();
    void refusedPortIsSaidAtOnce();
    void quietStillSaysTheGiveUp();
    void waitingLineNamesTheLockHolder();
    void storedOffHookCommandIsWarnedOf();
    void plantedFifoHangsNothing_data();
    void plantedFifoHangsNothing();
    void lockOfAnotherUsersProcess();
    void deviceHoldIsWaitedFor_data();
    void deviceHoldIsWaitedFor();
};

// How the modem behaves in a row of the signal table.
enum class Modem {
    Answers,  // answers every line but the one of the stage, when that one is silent
    Mute,     // also says nothing to the hang-up and the reset after it
    Chatters, // talks on and on to the stage's line without ever saying OK
};

void SendTurnsTest::signalEndsTheSend_data()
{
    // The stage: the line after which the signal comes, and whether the modem
    // stays silent to it (a wait for its answer) or answers it (a hold follows).
    // The exit status and the log line are checked together.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("modem");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outcome");

    const QByteArray hungUp = HangUp + Init;
    const QByteArray pushed = Init + Dial + push("1122");
    const int answers = int(Modem::Answers);
    QTest::newRow("initialisation") << Init << true << answers << SIGTERM << Init + hungUp << 7
                                    << "cancelled before the code (SIGTERM)";
    QTest::newRow("initialisation, chattering modem")
        << Init << true << int(Modem::Chatters) << SIGTERM << Init + hungUp << 7
        << "cancelled before the code (SIGTERM); hang-up: no answer; reset: no answer";
    QTest::newRow("dial answer") << Dial << true << answers << SIGINT << Init + Dial + hungUp << 7
                                 << "cancelled before the code (SIGINT)";
    QTest::newRow("start hold") << Dial << false << answers << SIGHUP << Init + Dial + hungUp << 7
                                << "cancelled before the code (SIGHUP)";
    QTest::newRow("start hold, modem mute after the hang-up")
        << Dial << false << int(Modem::Mute) << SIGTERM << Init + Dial + hungUp << 7
        << "cancelled before the code (SIGTERM); hang-up: no answer; reset: no answer";
    // Written but not acknowledged: it may have gone out.
    QTest::newRow("push answer") << push("1122") << true << answers << SIGTERM << pushed + hungUp
                                 << 9 << "cancelled, the code may have gone out (SIGTERM)";
    // Acknowledged: it went out, whatever came after.
    QTest::newRow("end hold") << push("1122") << false << answers << SIGTERM << pushed + hungUp << 8
                              << "sent, then cancelled (SIGTERM)";
}

void SendTurnsTest::signalEndsTheSend()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, silent);
    QFETCH(int, modem);
    QFETCH(int, signal);
    QFETCH(QByteArray, written);
    QFETCH(int, status);
    QFETCH(QString, outcome);
    const auto behaviour = Modem(modem);

    ProgramRun run;
    // Holds that would outlast the test: only the signal ends them. The start
    // hold is short when the stage comes after it.
    prepare(run, line == Dial || line == Init ? 600 : 1, 600);
    // Where the modem misbehaves, the waits keep their full minute: only the
    // short waits after a signal may end the run in time.
    if (behaviour != Modem::Answers)
        run.setEnvironment(QStringLiteral("CALLLINK_TEST_REPLY_LIMIT_MS"), QStringLiteral("60000"));
    FakeModem fake;
    // The modem hears a line before it answers it: the count is up to date
    // when the responder looks.
    int seen = 0;
    bool hungUpSeen = false;
    fake.setResponder([&](const QByteArray &got) {
        hungUpSeen = hungUpSeen || got + '\r' == HangUp;
        if (behaviour == Modem::Mute && hungUpSeen)
            return FakeModem::Reply{};
        const bool stage = got + '\r' == line && seen == 1;
        if (stage && behaviour == Modem::Chatters)
            return FakeModem::Reply(2000, "RING\r\n");
        return stage && silent ? FakeModem::Reply{} : FakeModem::Reply{Ok};
    });
    const auto sender = run.startSend(page(fake.devicePath(), QStringLiteral("1122")));
    connect(&fake, &FakeModem::lineReceived, &fake, [&](const QByteArray &got) {
        if (got + '\r' != line || ++seen != 1)
            return;
        // After an answer the signal comes a little later, in the hold; were it
        // still in the wait for the answer, the outcome would be the same.
        QTimer::singleShot(silent && behaviour != Modem::Chatters ? 0 : 300, &fake,
                           [&] { ::kill(pid_t(sender->processId()), signal); });
    });
    QElapsedTimer took;
    took.start();

    QVERIFY(finishes(*sender));
    // A modem that never answers after the signal holds the run a few
    // seconds only: the hang-up and the reset wait 3 s each.
    QVERIFY2(took.elapsed() < 30000, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(sender->exitStatus(), QProcess::NormalExit);
    QCOMPARE(sender->exitCode(), status);
    QTRY_COMPARE(fake.transcript(), written);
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

void SendTurnsTest::signalEndsTheWindowProgram_data()
{
    QTest::addColumn<bool>("mute");
    QTest::addColumn<QString>("outcome");
    // In the wait for the dial's answer.
    QTest::newRow("dial wait") << false << "cancelled before the code (SIGTERM)";
    // In the start countdown, with a modem that answers nothing after the
    // hang-up: no box may hold the ending; the failures go to the log.
    QTest::newRow("start countdown, modem mute after the hang-up")
        << true << "cancelled before the code (SIGTERM); hang-up: no answer; reset: no answer";
}

void SendTurnsTest::signalEndsTheWindowProgram()
{
    QFETCH(bool, mute);
    QFETCH(QString, outcome);
    ProgramRun run;
    run.write(run.settingsPath(), fileBytes(settings(600, 600)));
    const QString file = run.write(QStringLiteral("page.cla"), AutoSendPage);
    FakeModem modem;
    bool hungUp = false;
    modem.setResponder([&](const QByteArray &got) {
        hungUp = hungUp || got + '\r' == HangUp;
        if (mute)
            return hungUp ? FakeModem::Reply{} : FakeModem::Reply{Ok};
        return got + '\r' == Dial ? FakeModem::Reply{} : FakeModem::Reply{Ok};
    });
    run.setModem(modem.devicePath());
    const auto program = run.start(file);
    connect(&modem, &FakeModem::lineReceived, &modem, [&](const QByteArray &got) {
        if (got + '\r' == Dial)
            QTimer::singleShot(mute ? 500 : 0, program.get(), [&] { program->terminate(); });
    });

    QVERIFY(finishes(*program));
    // A signal that ended the program shows in its status (and on standard
    // error, which this run forwards).
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 128 + SIGTERM);
    QTRY_COMPARE(modem.transcript(), Init + Dial + HangUp + Init);
    QCOMPARE(outcomes(run), QStringList{outcome});
    QCOMPARE(run.boxes(), QStringList{});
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
    const QString place = takeFirstPlace(modem.devicePath(), waiter);
    QVERIFY(!place.isEmpty());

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

// A user who may not open the device (not in its group) is told so at once,
// with the hint, and the log says so: no wait for a port "in use".
void SendTurnsTest::refusedPortIsSaidAtOnce()
{
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    if (::geteuid() == 0) {
        // Root opens anything: the run goes as nobody, who may not open the
        // pseudo-terminal, in a directory nobody may use.
        run.setSendWrapper({QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                            QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")});
        QDirIterator files(run.path(QString()), QDir::AllEntries | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(run.path(QString()), all));
        while (files.hasNext())
            QVERIFY(QFile::setPermissions(files.next(), all));
    } else {
        QVERIFY(QFile::setPermissions(modem.devicePath(), QFileDevice::Permissions()));
    }
    QElapsedTimer took;
    took.start();

    QCOMPARE(run.send(page(modem.devicePath(), QStringLiteral("1122"))), 4);

    // The default wait for a held port is ten minutes: none of it was spent.
    QVERIFY2(took.elapsed() < 30000, qPrintable(QString::number(took.elapsed())));
    const QString errors = QString::fromUtf8(run.errors());
    QVERIFY2(errors.contains(QStringLiteral("グループに入る必要があります")) &&
                 errors.contains(QStringLiteral("sudo adduser")),
             qPrintable(errors));
    QVERIFY2(!errors.contains(QStringLiteral("in use")), qPrintable(errors));
    QCOMPARE(outcomes(run), QStringList{QStringLiteral("port access denied")});
    QVERIFY(modem.transcript().isEmpty());
}

void SendTurnsTest::quietStillSaysTheGiveUp()
{
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    ForeignLock lock(modem.devicePath());

    QCOMPARE(run.send(page(
                 modem.devicePath(), QStringLiteral("1122"),
                 {QStringLiteral("--wait-port"), QStringLiteral("1"), QStringLiteral("--quiet")})),
             4);

    const QString errors = QString::fromUtf8(run.errors());
    QVERIFY2(errors.contains(QStringLiteral("still in use by sleep (pid %1").arg(lock.pid())),
             qPrintable(errors));
    QVERIFY2(!errors.contains(QStringLiteral("waiting")), qPrintable(errors));
}

// In line behind another sender while another program holds the lock: the
// waiting line names that program, not only the line.
void SendTurnsTest::waitingLineNamesTheLockHolder()
{
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    ForeignLock lock(modem.devicePath());
    QProcess waiter;
    waiter.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(waiter.waitForStarted());
    const QString place = takeFirstPlace(modem.devicePath(), waiter);
    QVERIFY(!place.isEmpty());
    const auto cleanUp = qScopeGuard([&] {
        waiter.kill();
        waiter.waitForFinished();
        QFile::remove(place);
    });

    QCOMPARE(run.send(page(modem.devicePath(), QStringLiteral("1122"),
                           {QStringLiteral("--wait-port"), QStringLiteral("1")})),
             4);

    const QString errors = QString::fromUtf8(run.errors());
    QVERIFY2(
        errors.contains(QStringLiteral("in use by sleep (pid %1, lock file ").arg(lock.pid())) &&
            errors.contains(QStringLiteral("then 1 earlier sender(s) in line")),
        qPrintable(errors));
}

// "ATH1" left from older settings is warned of, with "ATH0" offered.
void SendTurnsTest::storedOffHookCommandIsWarnedOf()
{
    ProgramRun run;
    prepare(run);
    run.write(run.settingsPath(), fileBytes(settings(1, 1) + QStringLiteral("KillCommand=ATH1\n")));
    FakeModem modem;

    QCOMPARE(run.send(page(modem.devicePath(), QStringLiteral("1122"))), 0);

    const QString errors = QString::fromUtf8(run.errors());
    QCOMPARE(errors.count(QStringLiteral("\"ATH1\"")), 1);
    QVERIFY2(errors.contains(QStringLiteral("set it to \"ATH0\"")), qPrintable(errors));
}

void SendTurnsTest::plantedFifoHangsNothing_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("signal"); // SIGTERM during the wait, instead of its end
    for (const char *directory : {"/run/lock", "/var/tmp"}) {
        QTest::addRow("%s, wait runs out", directory) << QString::fromLatin1(directory) << false;
        QTest::addRow("%s, SIGTERM", directory) << QString::fromLatin1(directory) << true;
    }
}

// A FIFO planted under the device's lock name where serial programs look is
// never opened: it holds the port, the wait for it runs out or a signal ends
// it as for any lock, and the FIFO is named with its owner.
void SendTurnsTest::plantedFifoHangsNothing()
{
    QFETCH(QString, directory);
    QFETCH(bool, signal);
    if (::geteuid() != 0)
        QSKIP("a private mount namespace needs root");
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    const QString lock =
        directory + u'/' + QFileInfo(SerialLockFile(modem.devicePath())).fileName();
    run.setSendWrapper(plantingFifo(lock));
    const auto process = run.startSend(page(
        modem.devicePath(), QStringLiteral("1122"),
        {QStringLiteral("--wait-port"), signal ? QStringLiteral("600") : QStringLiteral("1")}));
    ErrorText errors(*process);
    if (signal) {
        QTRY_VERIFY_WITH_TIMEOUT(errors.text.contains(QStringLiteral("waiting")), 20000);
        process->terminate();
    }

    QVERIFY2(finishes(*process, 20000), qPrintable(errors.text));
    QCOMPARE(process->exitCode(), signal ? 7 : 4);
    // /var/lock is /run/lock on Debian: named by either.
    QVERIFY2(errors.text.contains(QFileInfo(lock).fileName()) &&
                 errors.text.contains(QStringLiteral("not a regular")) &&
                 errors.text.contains(QStringLiteral("owner root")),
             qPrintable(errors.text));
    QVERIFY(modem.transcript().isEmpty());
}

// A lock whose process the caller may not signal (another user's) holds the
// port, and is named with its owner.
void SendTurnsTest::lockOfAnotherUsersProcess()
{
    if (::geteuid() != 0)
        QSKIP("running as another user needs root");
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    // The run goes as nobody, who may use the device and the run's folder.
    run.setSendWrapper({QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                        QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")});
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                     QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QDirIterator files(run.path(QString()), QDir::AllEntries | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    QVERIFY(QFile::setPermissions(run.path(QString()), all));
    while (files.hasNext())
        QVERIFY(QFile::setPermissions(files.next(), all));
    QVERIFY(QFile::setPermissions(modem.devicePath(), all));
    ForeignLock lock(modem.devicePath());

    QCOMPARE(run.send(page(modem.devicePath(), QStringLiteral("1122"),
                           {QStringLiteral("--wait-port"), QStringLiteral("1")})),
             4);

    const QString errors = QString::fromUtf8(run.errors());
    QVERIFY2(errors.contains(QStringLiteral("(pid %1, lock file ").arg(lock.pid())) &&
                 errors.contains(QStringLiteral("process of another user, owner root")),
             qPrintable(errors));
    QVERIFY(modem.transcript().isEmpty());
}

void SendTurnsTest::deviceHoldIsWaitedFor_data()
{
    QTest::addColumn<bool>("exclusive");
    QTest::addColumn<QString>("hold");
    QTest::newRow("flock") << false << QStringLiteral("flock");
    QTest::newRow("exclusive mode") << true << QStringLiteral("TIOCEXCL");
}

// A port another program holds by an flock or the exclusive mode, with no lock
// file, is waited for as for a lock, its holder named; not a byte reaches it.
void SendTurnsTest::deviceHoldIsWaitedFor()
{
    QFETCH(bool, exclusive);
    QFETCH(QString, hold);
    ProgramRun run;
    prepare(run);
    FakeModem modem;
    DeviceHolder holder(modem.devicePath(),
                        exclusive ? DeviceHolder::Hold::Exclusive : DeviceHolder::Hold::Flock);
    QVERIFY(holder.holding());

    QCOMPARE(run.send(page(modem.devicePath(), QStringLiteral("1122"),
                           {QStringLiteral("--wait-port"), QStringLiteral("1")})),
             4);

    // The flock's holder is in /proc/locks; the exclusive mode's is the
    // process that has the device open (the fake modem, its other end, aside).
    const QString errors = QString::fromUtf8(run.errors());
    const QString holderText = QStringLiteral("in use by perl (pid %1, device %2, ")
                                   .arg(holder.pid())
                                   .arg(modem.devicePath());
    QVERIFY2(errors.contains(holderText) && errors.contains(hold), qPrintable(errors));
    QCOMPARE(outcomes(run), QStringList{QStringLiteral("port in use")});
    QVERIFY(modem.transcript().isEmpty());
}

QTEST_MAIN(SendTurnsTest)
#include "tst_sendturns.moc"

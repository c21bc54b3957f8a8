// The program on an auto-send file against a real Hayes command interpreter:
// iaxmodem, a software modem whose calls go over IAX2 on the loopback interface.
// Modem A (the program's) calls modem B, which this test has told to answer.
// iaxmodem refuses a second dial while a call is up ("ERROR"), and a call to a
// modem that already has one fails with "NO DIALTONE"; in both cases the program
// must report the reply, hang up and end. Left in its data class, the modem says
// nothing at all after the dial string: the program must give up at the reply
// limit and end. Each row starts its own modems, since a call left up or just
// ended changes how the next dial is answered.

#include "fixtures/ProgramRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

using namespace calllink::test;

namespace {

// iaxmodem reads its configuration only from /etc/iaxmodem/<name>; a name that
// climbs out of that directory leads to the test's own file instead.
const QString ConfigDirectory = QStringLiteral("/etc/iaxmodem");

// Without class 1 a dial string enters a data mode and commands are ignored.
const QByteArray ClassOneInit = "ATE1V1Q0+FCLASS=1";

// The settings, with this start initialisation; ATH0 is this modem's hang-up.
QByteArray settings(const QByteArray &startInit)
{
    return "[Settings]\r\nPort=1\r\nBaudRate=1200\r\nStartInit=" + startInit +
           "\r\nEndInit=ATE1V1Q0\r\nPBXFlag=0\r\nDialCommand=ATDT\r\nPushCommand=ATDT\r\n"
           "KillCommand=ATH0\r\nStartTimer=3\r\nEndTimer=2\r\n";
}

const QString Title = QStringLiteral("コール･リンク for Windows95");

// One software modem, stopped when the object goes.
class IaxModem
{
public:
    IaxModem(const QTemporaryDir &dir, char name, quint16 port, quint16 peerPort)
        : m_config(dir.filePath(QString(QLatin1Char(name)))),
          // The base name must differ from any other test's device: the serial
          // port's lock file is named after it.
          m_device(dir.filePath(QStringLiteral("iaxmodem-%1-tty%2")
                                    .arg(QFileInfo(dir.path()).fileName())
                                    .arg(QLatin1Char(name)))),
          m_log(m_config + QStringLiteral(".log"))
    {
        const passwd *user = getpwuid(getuid());
        const group *grp = getgrgid(getgid());
        QFile config(m_config);
        if (!user || !grp || !config.open(QIODevice::WriteOnly))
            return;
        config.write(QStringLiteral("device %1\nowner %2:%3\nmode 600\nport %4\nrefresh 0\n"
                                    "server 127.0.0.1:%5\ncodec slinear\n")
                         .arg(m_device, QString::fromLocal8Bit(user->pw_name),
                              QString::fromLocal8Bit(grp->gr_name))
                         .arg(port)
                         .arg(peerPort)
                         .toLocal8Bit());
        config.close();
        // Line-buffered, so the log can be read while the modem runs.
        m_process.setStandardOutputFile(m_log);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("stdbuf"),
                        {QStringLiteral("-oL"), QStringLiteral("-eL"), QStringLiteral("iaxmodem"),
                         QStringLiteral("../..") + m_config});
    }

    ~IaxModem()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }

    QString device() const { return m_device; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QString log() const
    {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    QString m_config;
    QString m_device;
    QString m_log;
    QProcess m_process;
};

// The test's own terminal on a modem, for the commands the program does not send.
class Terminal
{
public:
    explicit Terminal(const QString &device)
        : m_fd(::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        termios raw{};
        if (m_fd >= 0 && tcgetattr(m_fd, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(m_fd, TCSANOW, &raw);
        }
    }
    ~Terminal()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Writes a command line and returns the modem's final result line ("OK",
    // "ERROR"...), or an empty array when none came within ten seconds.
    QByteArray command(const QByteArray &line)
    {
        const QByteArray bytes = line + '\r';
        if (m_fd < 0 || ::write(m_fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
            return {};
        static const std::array<QByteArray, 5> finals = {"OK", "ERROR", "NO DIALTONE", "NO CARRIER",
                                                         "BUSY"};
        QByteArray received;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            for (const QByteArray &reply : received.split('\n')) {
                const QByteArray result = reply.trimmed();
                if (std::find(finals.begin(), finals.end(), result) != finals.end())
                    return result;
            }
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, int(10000 - clock.elapsed())) <= 0)
                break;
            char chunk[256];
            const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
            if (got <= 0)
                break;
            received.append(chunk, got);
        }
        return {};
    }

private:
    int m_fd;
};

// Free UDP ports, held together while they are chosen so that they differ.
std::array<quint16, 3> freePorts()
{
    std::array<int, 3> sockets{};
    std::array<quint16, 3> ports{};
    for (size_t i = 0; i < sockets.size(); ++i) {
        sockets[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t length = sizeof address;
        if (sockets[i] >= 0 &&
            ::bind(sockets[i], reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::getsockname(sockets[i], reinterpret_cast<sockaddr *>(&address), &length) == 0)
            ports[i] = ntohs(address.sin_port);
    }
    for (int socket : sockets) {
        if (socket >= 0)
            ::close(socket);
    }
    return ports;
}

} // namespace

class IaxModemTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void run_data();
    void run();
    void retryAfterTheCalledModemIsFreed();
    void defaultSettingsHangUp_data();
    void defaultSettingsHangUp();
};

void IaxModemTest::initTestCase()
{
    // The test script installs iaxmodem and insists on it; elsewhere the suite
    // is skipped when it is missing.
    const bool required = qEnvironmentVariableIsSet("CALLLINK_REQUIRE_IAXMODEM");
    const bool present = !QStandardPaths::findExecutable(QStringLiteral("iaxmodem")).isEmpty() &&
                         QFileInfo(ConfigDirectory).isDir();
    if (!present && required)
        QFAIL("iaxmodem is not installed");
    if (!present)
        QSKIP("iaxmodem is not installed");
}

void IaxModemTest::run_data()
{
    QTest::addColumn<QByteArray>("startInit");
    // A third modem holds a call with B while the program dials.
    QTest::addColumn<bool>("calledModemBusy");
    // The test seam's log of the run.
    QTest::addColumn<QByteArray>("log");
    // Whether the modem takes the program's hang-up (not in its data mode).
    QTest::addColumn<bool>("hangsUp");

    const auto box = [](const char *text) {
        return "box\t" + Title.toUtf8() + '\t' + QByteArray(text) + "\tok\n";
    };
    // The dial is answered "OK" (the start countdown beeps), the code's dial
    // string "ERROR", as this modem takes no dial while a call is up.
    QTest::newRow("second dial refused while the call is up")
        << ClassOneInit << false << "beep\n" + box("モデムが「ERROR」と応答しました。") << true;
    QTest::newRow("no dial tone while the called modem is busy")
        << ClassOneInit << true << box("モデムが「NO DIALTONE」と応答しました。") << true;
    // A minute of silence after the dial string, then silence to the hang-up and
    // to the end initialisation, which the modem takes for data too: each
    // unanswered command is said.
    QTest::newRow("silence after the dial string in the data class")
        << QByteArray("ATE1V1Q0") << false
        << box("モデムからの応答がありません。") + box("モデムからの応答がありません。") +
               box("モデムからの応答がありません。")
        << false;
}

void IaxModemTest::run()
{
    QFETCH(QByteArray, startInit);
    QFETCH(bool, calledModemBusy);
    QFETCH(QByteArray, log);
    QFETCH(bool, hangsUp);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto [portA, portB, portC] = freePorts();
    QVERIFY(portA && portB && portC);
    IaxModem b(dir, 'B', portB, portA);
    IaxModem a(dir, 'A', portA, portB);
    std::unique_ptr<IaxModem> c;
    if (calledModemBusy)
        c = std::make_unique<IaxModem>(dir, 'C', portC, portB);
    for (const IaxModem *modem : {&a, &b, c.get()}) {
        if (modem)
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(modem->device()), 10000);
    }

    Terminal answering(b.device());
    QCOMPARE(answering.command("ATS0=1"), QByteArray("OK"));
    std::unique_ptr<Terminal> caller;
    if (c) {
        caller = std::make_unique<Terminal>(c->device());
        QCOMPARE(caller->command(ClassOneInit), QByteArray("OK"));
        QCOMPARE(caller->command("ATDT0399999999;"), QByteArray("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(b.log().contains(u"Incoming call connected 0399999999,"), 10000);
    }

    ProgramRun run;
    QVERIFY(run.isValid());
    run.write(run.settingsPath(), settings(startInit));
    run.setModem(a.device());
    QCOMPARE(run.exec(run.write(QStringLiteral("page.cla"), AutoSendPage)), 0);
    QVERIFY2(run.log() == log, run.log().constData());

    // A dialled the number once, never the code, and the program hung it up
    // wherever it takes commands.
    const QString logA = a.log();
    QCOMPARE(logA.count(u"Dialing '"), 1);
    QVERIFY2(logA.contains(u"Dialing '0312345678'"), qPrintable(logA));
    if (hangsUp) {
        QVERIFY2(logA.lastIndexOf(u"Hanging Up") > logA.indexOf(u"Dialing '0312345678'"),
                 qPrintable(logA));
    }
    if (calledModemBusy) {
        QVERIFY2(logA.contains(u"Rejected call."), qPrintable(logA));
        QVERIFY(!b.log().contains(u"Incoming call connected 0312345678,"));
    } else {
        QVERIFY2(b.log().contains(u"Incoming call connected 0312345678, "), qPrintable(b.log()));
    }
    if (hangsUp && !calledModemBusy)
        QTRY_VERIFY_WITH_TIMEOUT(b.log().contains(u"Remote hangup."), 10000);
    QVERIFY(a.running() && b.running());
}

// calllink-send with one retry: the first dial meets the busy called modem
// ("NO DIALTONE"), the test frees it during the retry wait, and the second dial
// gets through; its code then meets this modem's "ERROR" to a second dial, which
// is not retried.
void IaxModemTest::retryAfterTheCalledModemIsFreed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto [portA, portB, portC] = freePorts();
    QVERIFY(portA && portB && portC);
    IaxModem b(dir, 'B', portB, portA);
    IaxModem a(dir, 'A', portA, portB);
    IaxModem c(dir, 'C', portC, portB);
    for (const IaxModem *modem : {&a, &b, &c})
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(modem->device()), 10000);
    Terminal answering(b.device());
    QCOMPARE(answering.command("ATS0=1"), QByteArray("OK"));
    Terminal caller(c.device());
    QCOMPARE(caller.command(ClassOneInit), QByteArray("OK"));
    QCOMPARE(caller.command("ATDT0399999999;"), QByteArray("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(b.log().contains(u"Incoming call connected 0399999999,"), 10000);

    ProgramRun run;
    QVERIFY(run.isValid());
    run.write(run.settingsPath(), settings(ClassOneInit));
    run.write(QStringLiteral("book.clk"),
              "[Member]\r\nCount=1\r\nMember1=B\r\n[Member1]\r\nDial=0312345678\r\n"
              "DefoultTimer=1\r\nMessageCount=0\r\n");
    const auto sender =
        run.startSend({QStringLiteral("--book"), QStringLiteral("book.clk"), QStringLiteral("--to"),
                       QStringLiteral("B"), QStringLiteral("--code"), QStringLiteral("1122"),
                       QStringLiteral("--device"), a.device(), QStringLiteral("--retries"),
                       QStringLiteral("1"), QStringLiteral("--retry-wait"), QStringLiteral("10")});
    QSignalSpy finished(sender.get(), &QProcess::finished);

    QTRY_VERIFY_WITH_TIMEOUT(a.log().contains(u"Rejected call."), 60000);
    QCOMPARE(caller.command("ATH0"), QByteArray("OK"));
    QVERIFY(finished.wait(120000));

    QCOMPARE(sender->exitCode(), 5);
    const QString logA = a.log();
    QCOMPARE(logA.count(u"Dialing '0312345678'"), 2);
    QVERIFY2(b.log().contains(u"Incoming call connected 0312345678, "), qPrintable(b.log()));
    const QByteArray sendLog = run.read(run.sendLogPath());
    QCOMPARE(sendLog.count('\n'), qsizetype(2));
    QVERIFY2(sendLog.contains("\trefused NO DIALTONE\n") && sendLog.endsWith("\trefused ERROR\n"),
             sendLog.constData());
}

void IaxModemTest::defaultSettingsHangUp_data()
{
    QTest::addColumn<bool>("terminate");
    // The code's dial string meets this modem's "ERROR" to a second dial.
    QTest::newRow("run to its end") << false;
    QTest::newRow("SIGTERM in the start wait") << true;
}

// With the hang-up command of the default settings the call ends after the
// run, also when a SIGTERM ends it in the middle.
void IaxModemTest::defaultSettingsHangUp()
{
    QFETCH(bool, terminate);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto [portA, portB, portC] = freePorts();
    QVERIFY(portA && portB);
    IaxModem b(dir, 'B', portB, portA);
    IaxModem a(dir, 'A', portA, portB);
    for (const IaxModem *modem : {&a, &b})
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(modem->device()), 10000);
    Terminal answering(b.device());
    QCOMPARE(answering.command("ATS0=1"), QByteArray("OK"));

    ProgramRun run;
    QVERIFY(run.isValid());
    // Class 1 for the dial string, and no hang-up command of its own.
    run.write(run.settingsPath(), "[Settings]\r\nStartInit=" + ClassOneInit +
                                      (terminate ? "\r\nStartTimer=600" : "\r\nStartTimer=2") +
                                      "\r\nEndTimer=2\r\n");
    run.write(QStringLiteral("book.clk"),
              "[Member]\r\nCount=1\r\nMember1=B\r\n[Member1]\r\nDial=0312345678\r\n"
              "DefoultTimer=1\r\nMessageCount=0\r\n");
    const auto sender =
        run.startSend({QStringLiteral("--book"), QStringLiteral("book.clk"), QStringLiteral("--to"),
                       QStringLiteral("B"), QStringLiteral("--code"), QStringLiteral("1122"),
                       QStringLiteral("--device"), a.device()});
    QSignalSpy finished(sender.get(), &QProcess::finished);

    QTRY_VERIFY_WITH_TIMEOUT(b.log().contains(u"Incoming call connected 0312345678, "), 60000);
    if (terminate)
        sender->terminate();
    QVERIFY(finished.count() > 0 || finished.wait(120000));

    QCOMPARE(sender->exitCode(), terminate ? 7 : 5);
    const QString logA = a.log();
    QVERIFY2(logA.lastIndexOf(u"Hanging Up") > logA.indexOf(u"Dialing '0312345678'"),
             qPrintable(logA));
    QTRY_VERIFY_WITH_TIMEOUT(b.log().contains(u"Remote hangup."), 10000);
}

QTEST_GUILESS_MAIN(IaxModemTest)
#include "tst_iaxmodem.moc"

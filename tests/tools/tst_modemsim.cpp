#include "core/platform/SerialPort.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using calllink::SerialPort;

namespace {

using Step = QPair<QByteArray, QByteArray>; // sent, then everything expected back
using Conversation = QList<Step>;

// The simulator as a child process; its device path is the first line it prints.
class Simulator
{
public:
    explicit Simulator(const QStringList &arguments = {})
    {
        m_process.setProgram(QStringLiteral(CALLLINK_MODEMSIM));
        m_process.setArguments(arguments);
        m_process.start();
        while (!m_process.canReadLine()) {
            QSignalSpy output(&m_process, &QProcess::readyReadStandardOutput);
            if (!output.wait(10000))
                return;
        }
        m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    ~Simulator()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QString path() const { return m_path; }
    QProcess &process() { return m_process; }

    // Waits until the simulator's log (standard error) mentions `text`.
    bool waitForLog(const QString &text)
    {
        while (!m_log.contains(text)) {
            QSignalSpy output(&m_process, &QProcess::readyReadStandardError);
            if (!output.wait(10000))
                return false;
            m_log += QString::fromUtf8(m_process.readAllStandardError());
        }
        return true;
    }

private:
    QProcess m_process;
    QString m_path;
    QString m_log;
};

// Sends `text` and collects what comes back until `expected` bytes have arrived.
QByteArray exchange(SerialPort &port, const QByteArray &text, qsizetype expected)
{
    port.Output(QString::fromLatin1(text));
    QByteArray received;
    while (received.size() < expected) {
        if (port.InBufferCount() == 0) {
            QSignalSpy arrived(&port, &SerialPort::InputArrived);
            if (!arrived.wait(10000))
                break;
        }
        received += port.Input().toLatin1();
    }
    return received;
}

} // namespace

class TestModemSim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersLikeAModem_data();
    void answersLikeAModem();
    void dialTakesToneTime();
    void survivesClientReopening();
    void linkLogAndTermination_data();
    void linkLogAndTermination();
    void versionAndHelp_data();
    void versionAndHelp();
};

void TestModemSim::versionAndHelp_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("start");
    QTest::newRow("--version") << "--version"
                               << "calllink-modemsim 1.";
    QTest::newRow("--help") << "--help"
                            << "Usage: ";
}

// The two informational options print and end at once, like every program of
// the package.
void TestModemSim::versionAndHelp()
{
    QFETCH(QString, option);
    QFETCH(QString, start);
    QProcess sim;
    sim.start(QStringLiteral(CALLLINK_MODEMSIM), {option});
    QVERIFY(sim.waitForFinished(30000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    const QString output = QString::fromUtf8(sim.readAllStandardOutput());
    QVERIFY2(output.startsWith(start) && output.endsWith(u'\n'), qPrintable(output));
}

void TestModemSim::answersLikeAModem_data()
{
    QTest::addColumn<Conversation>("conversation");
    const QByteArray ok = "\r\nOK\r\n";
    const QByteArray error = "\r\nERROR\r\n";
    const QByteArray noCarrier = "\r\nNO CARRIER\r\n";
    const Step echoOff{"ATE0\r", "ATE0\r" + ok};

    QTest::newRow("init with echo") << Conversation{{"ATE1V1Q0\r", "ATE1V1Q0\r" + ok}};
    QTest::newRow("echo off") << Conversation{echoOff, {"AT\r", ok}};
    QTest::newRow("numeric results")
        << Conversation{{"ATE0V0\r", "ATE0V0\r0\r"}, {"ATJ\r", "4\r"}, {"AT\r", "0\r"}};
    QTest::newRow("quiet") << Conversation{
        {"ATQ1\r", "ATQ1\r"}, {"ATJ\r", "ATJ\r"}, {"ATQ0\r", "ATQ0\r" + ok}};
    QTest::newRow("reset brings echo and words back")
        << Conversation{{"ATE0V0\r", "ATE0V0\r0\r"}, {"ATZ\r", ok}, {"AT\r", "AT\r" + ok}};
    QTest::newRow("set-up commands") << Conversation{echoOff,
                                                     {"AT&F\r", ok},
                                                     {"ATE0\r", "ATE0\r" + ok},
                                                     {"ATS0=0\r", ok},
                                                     {"ATX3M1L2\r", ok},
                                                     {"AT+FCLASS=0\r", ok},
                                                     {"AT&C1&D2 S7=60\r", ok},
                                                     {"ATH\r", ok},
                                                     {"ATH0\r", ok},
                                                     {"ATH1\r", ok},
                                                     {"at\r", ok}};
    QTest::newRow("unknown commands")
        << Conversation{echoOff,           {"ATJ\r", error},      {"AT+CGMI\r", error},
                        {"ATE2\r", error}, {"ATS300=1\r", error}, {"AT&Z\r", error}};
    QTest::newRow("registers") << Conversation{echoOff,
                                               {"ATS11?\r", "\r\n095\r\n" + ok},
                                               {"ATS11=60\r", ok},
                                               {"ATS11?\r", "\r\n060\r\n" + ok}};
    QTest::newRow("lines without AT are ignored")
        << Conversation{echoOff, {"hello\r", ""}, {"\r", ""}, {"AT\r", ok}};
    QTest::newRow("dial back to command mode")
        << Conversation{echoOff,           {"ATS11=1S8=0\r", ok}, {"ATDT0,(03)1234-5678;\r", ok},
                        {"ATDP12;\r", ok}, {"ATD12;\r", ok},      {"ATDT*#;\r", ok}};
    QTest::newRow("dial without semicolon finds no carrier")
        << Conversation{echoOff, {"ATS11=1\r", ok}, {"ATDT12\r", noCarrier}};
    QTest::newRow("bad dial strings")
        << Conversation{echoOff, {"ATDT12X;\r", error}, {"ATDT1;2\r", error}};
    QTest::newRow("byte while dialling aborts") << Conversation{
        echoOff, {"ATS11=255\r", ok}, {"ATDT0123456789;\r", ""}, {"x", noCarrier}, {"AT\r", ok}};
}

void TestModemSim::answersLikeAModem()
{
    QFETCH(Conversation, conversation);

    Simulator sim;
    QVERIFY(!sim.path().isEmpty());
    SerialPort port([&sim](int) { return sim.path(); });
    QCOMPARE(port.SetSettings(QStringLiteral("1200,n,8,1")), 0);
    QCOMPARE(port.SetPortOpen(true), 0);

    for (const Step &step : conversation) {
        const QByteArray received = exchange(port, step.first, step.second.size());
        QCOMPARE(received, step.second);
    }
}

void TestModemSim::dialTakesToneTime()
{
    Simulator sim;
    SerialPort port([&sim](int) { return sim.path(); });
    QCOMPARE(port.SetPortOpen(true), 0);
    const QByteArray setUp = "ATE0S11=50S8=1\r\r\nOK\r\n";
    QCOMPARE(exchange(port, "ATE0S11=50S8=1\r", setUp.size()), setUp);

    // Four tones of 2 x 50 ms and one "," of 1 s, at the least.
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(exchange(port, "ATDT12,34;\r", 6), QByteArray("\r\nOK\r\n"));
    QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
}

void TestModemSim::survivesClientReopening()
{
    Simulator sim;
    SerialPort port([&sim](int) { return sim.path(); });
    QCOMPARE(port.SetPortOpen(true), 0);
    QCOMPARE(exchange(port, "ATE0S11=20\r", 17), QByteArray("ATE0S11=20\r\r\nOK\r\n"));

    // Closed while the modem is still dialling: its late OK is stale at the next opening.
    port.Output(QStringLiteral("ATDT123;\r"));
    QVERIFY(sim.waitForLog(QStringLiteral("dialling T123;")));
    QCOMPARE(port.SetPortOpen(false), 0);
    QVERIFY(sim.waitForLog(QStringLiteral("dialled T123;")));
    QCOMPARE(port.SetPortOpen(true), 0);
    QCOMPARE(exchange(port, "AT\r", 6), QByteArray("\r\nOK\r\n"));

    QCOMPARE(port.SetPortOpen(false), 0);
    QCOMPARE(port.SetPortOpen(true), 0);
    QCOMPARE(exchange(port, "ATE1\r", 6), QByteArray("\r\nOK\r\n"));
    QCOMPARE(sim.process().state(), QProcess::Running);
}

void TestModemSim::linkLogAndTermination_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestModemSim::linkLogAndTermination()
{
    QFETCH(int, signalNumber);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("modem"));
    const QString logFile = dir.filePath(QStringLiteral("modem.log"));
    Simulator sim({QStringLiteral("--link"), link, QStringLiteral("--log"), logFile});
    QVERIFY(!sim.path().isEmpty());
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.path());

    SerialPort port([&link](int) { return link; });
    QCOMPARE(port.SetPortOpen(true), 0);
    QCOMPARE(exchange(port, "ATE1V1Q0\r", 15), QByteArray("ATE1V1Q0\r\r\nOK\r\n"));
    QCOMPARE(port.SetPortOpen(false), 0);

    QSignalSpy finished(&sim.process(), &QProcess::finished);
    ::kill(pid_t(sim.process().processId()), signalNumber);
    QVERIFY(finished.wait(10000));
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());

    QFile log(logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    const QRegularExpression stamped(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} .*ATE1V1Q0$"),
        QRegularExpression::MultilineOption);
    QVERIFY2(stamped.match(text).hasMatch(), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestModemSim)
#include "tst_modemsim.moc"

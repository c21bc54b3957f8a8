#include "core/platform/SerialPort.h"
#include "fixtures/DeviceHolder.h"
#include "fixtures/FakeModem.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <QDir>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

using calllink::SerialPort;
using calllink::test::DeviceHolder;
using calllink::test::FakeModem;
namespace SerialError = calllink::SerialError;

namespace {

SerialPort::DeviceResolver fixedPath(const QString &path)
{
    return [path](int) { return path; };
}

// Waits in the event loop until at least `count` characters are waiting.
bool waitForInput(SerialPort &port, int count)
{
    while (port.InBufferCount() < count) {
        QSignalSpy arrived(&port, &SerialPort::InputArrived);
        if (!arrived.wait(5000))
            return false;
    }
    return true;
}

bool waitForTranscript(FakeModem &modem, qsizetype size)
{
    while (modem.transcript().size() < size) {
        QSignalSpy received(&modem, &FakeModem::bytesReceived);
        if (!received.wait(5000))
            return false;
    }
    return true;
}

// Runs the event loop until a guard timer fires and returns how many passes that
// took. An idle loop sleeps until the timer, a spinning one reaches `limit` first.
int passesUntilIdle(int guardMs = 300, int limit = 1000)
{
    QTimer guard;
    guard.setSingleShot(true);
    bool fired = false;
    QObject::connect(&guard, &QTimer::timeout, [&fired] { fired = true; });
    guard.start(guardMs);
    int passes = 0;
    while (!fired && passes < limit) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ++passes;
    }
    return passes;
}

// Planted locks go to lock directories of this process's own: a private
// mount namespace with empty file systems over them, so that the machine's
// own /run/lock is never touched. False where that cannot be had (not root).
bool privateLockDirectories()
{
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    for (const char *directory : {"/run/lock", "/tmp", "/var/tmp"}) {
        if (::mount("calllink-test", directory, "tmpfs", 0, "mode=1777") != 0)
            return false;
    }
    return true;
}

bool exclusiveMode(const QString &device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    int exclusive = 0;
    const bool ok = fd >= 0 && ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok && exclusive != 0;
}

// Whether another process could take an flock on the device now.
bool flockFree(const QString &device)
{
    return QProcess::execute(QStringLiteral("flock"),
                             {QStringLiteral("--nonblock"), QStringLiteral("--conflict-exit-code"),
                              QStringLiteral("75"), device, QStringLiteral("true")}) == 0;
}

} // namespace

class TestSerialPort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openAndClose();
    void openFailures_data();
    void openFailures();
    void settings_data();
    void settings();
    void settingsChangeOpenPort();
    void outputReachesModem_data();
    void outputReachesModem();
    void outputWhileClosedIsDropped();
    void inputAndInBufferCount();
    void scriptedConversation();
    void staleInputDiscardedOnOpen_data();
    void staleInputDiscardedOnOpen();
    void eofCharacterRaisesEvent();
    void injectedEventStays();
    void pseudoTerminalHasNoLineEvents();
    void otherEndClosing_data();
    void otherEndClosing();
    void resolverAskedAtEachOpen();
    void deviceMapping_data();
    void deviceMapping();
    void environmentOverrideOpens();
    void lineEvents_data();
    void lineEvents();
    void sendHoldsTheDevice();
    void classicLockOfALiveProcess();
    void lockBeingWrittenIsInUse();
    void everyLockFormAndName_data();
    void everyLockFormAndName();
    void refusedDeviceIsNoLockChangingHands();
    void ticketsRacedByManyWaiters();
    void otherProgramsHoldOnTheDevice_data();
    void otherProgramsHoldOnTheDevice();
    void ourHoldsKeepOthersOut();
    void oddLockCandidates_data();
    void oddLockCandidates();
    void onlyProvablyStaleLocksRemoved();
    void initTestCase() { m_private = privateLockDirectories(); }

private:
    bool m_private = false;
};

void TestSerialPort::openAndClose()
{
    FakeModem modem;
    QVERIFY(modem.isOpen());
    SerialPort port(fixedPath(modem.devicePath()));
    port.SetCommPort(1);
    QCOMPARE(port.CommPort(), 1);
    QCOMPARE(port.SetSettings(QStringLiteral("1200,n,8,1")), 0);

    QCOMPARE(port.SetPortOpen(true), 0);
    QVERIFY(port.PortOpen());
    QCOMPARE(port.LastError(), SerialError::None);

    QCOMPARE(port.SetPortOpen(true), SerialError::AlreadyOpen);
    QVERIFY(port.PortOpen());
    port.Output(QStringLiteral("AT\r"));
    QVERIFY(waitForTranscript(modem, 3));

    QCOMPARE(port.SetPortOpen(false), 0);
    QVERIFY(!port.PortOpen());
    QCOMPARE(port.SetPortOpen(false), 0);
    QCOMPARE(port.SetPortOpen(true), 0);
    QVERIFY(port.PortOpen());
}

enum class Device { Modem, Empty, Missing, RegularFile, NotTerminal, HeldByOther };

void TestSerialPort::openFailures_data()
{
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<Device>("device");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("error");

    const QString good = QStringLiteral("1200,n,8,1");
    QTest::newRow("port 0") << 0 << Device::Modem << good << int(SerialError::PortNumberInvalid);
    QTest::newRow("port 5") << 5 << Device::Modem << good << int(SerialError::PortNumberInvalid);
    QTest::newRow("no path") << 1 << Device::Empty << good << int(SerialError::DeviceNotAvailable);
    QTest::newRow("missing path") << 2 << Device::Missing << good
                                  << int(SerialError::DeviceNotAvailable);
    QTest::newRow("regular file") << 3 << Device::RegularFile << good
                                  << int(SerialError::DeviceNotAvailable);
    QTest::newRow("not a terminal")
        << 4 << Device::NotTerminal << good << int(SerialError::DeviceNotAvailable);
    QTest::newRow("settings not understood") << 1 << Device::Modem << QStringLiteral("fast,n,8,1")
                                             << int(SerialError::UnsupportedSettings);
    QTest::newRow("locked by another program")
        << 1 << Device::HeldByOther << good << int(SerialError::PortInUse);
}

void TestSerialPort::openFailures()
{
    QFETCH(int, portNumber);
    QFETCH(Device, device);
    QFETCH(QString, settings);
    QFETCH(int, error);

    FakeModem modem;
    QTemporaryFile file;
    QVERIFY(file.open());
    QString path;
    switch (device) {
    case Device::Modem:
    case Device::HeldByOther:
        path = modem.devicePath();
        break;
    case Device::Empty:
        break;
    case Device::Missing:
        path = QStringLiteral("/nonexistent/calllink-modem");
        break;
    case Device::RegularFile:
        path = file.fileName();
        break;
    case Device::NotTerminal:
        path = QStringLiteral("/dev/null");
        break;
    }

    SerialPort holder(fixedPath(path));
    if (device == Device::HeldByOther)
        QCOMPARE(holder.SetPortOpen(true), 0);

    SerialPort port(fixedPath(path));
    port.SetCommPort(portNumber);
    port.SetSettings(settings);
    QCOMPARE(port.SetPortOpen(true), error);
    QVERIFY(!port.PortOpen());
    QCOMPARE(port.LastError(), error);
    // Every failure says why, naming the device where there is one.
    QVERIFY(!port.LastErrorDetail().isEmpty());
    if (device == Device::Missing || device == Device::RegularFile || device == Device::NotTerminal)
        QVERIFY2(port.LastErrorDetail().startsWith(path + u':'),
                 qPrintable(port.LastErrorDetail()));
    if (device == Device::HeldByOther) {
        QCOMPARE(port.LastHolder().pid, QCoreApplication::applicationPid());
        QCOMPARE(port.LastHolder().program, QStringLiteral("tst_serialport"));
    }
}

void TestSerialPort::settings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("stopBits");

    QTest::newRow("program's default") << "1200,n,8,1" << 0 << 1200 << 1;
    QTest::newRow("upper-case parity") << "300,N,8,1" << 0 << 300 << 1;
    QTest::newRow("even") << "19200,e,7,1" << 0 << 19200 << 1;
    QTest::newRow("odd, two stop bits") << "9600,o,7,2" << 0 << 9600 << 2;
    QTest::newRow("mark") << "2400,m,8,1" << 0 << 2400 << 1;
    QTest::newRow("space") << "4800,s,8,1" << 0 << 4800 << 1;
    QTest::newRow("five data bits") << "1200,n,5,1" << 0 << 1200 << 1;
    QTest::newRow("spaces around fields") << " 2400 , n , 8 , 1 " << 0 << 2400 << 1;

    const char *bad[][2] = {
        {"empty", ""},
        {"speed only", "1200"},
        {"three fields", "1200,n,8"},
        {"five fields", "1200,n,8,1,0"},
        {"speed not a number", "fast,n,8,1"},
        {"speed zero", "0,n,8,1"},
        {"negative speed", "-1200,n,8,1"},
        {"speed too high", "99999999,n,8,1"},
        {"unknown parity", "1200,x,8,1"},
        {"nine data bits", "1200,n,9,1"},
        {"four data bits", "1200,n,4,1"},
        {"one and a half stop bits", "1200,n,8,1.5"},
        {"no stop bit", "1200,n,8,0"},
        {"semicolons", "1200;n;8;1"},
    };
    for (const auto &row : bad)
        QTest::newRow(row[0]) << row[1] << -1 << 0 << 0;
}

void TestSerialPort::settings()
{
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(int, speed);
    QFETCH(int, stopBits);

    FakeModem modem;
    SerialPort port(fixedPath(modem.devicePath()));
    QCOMPARE(port.SetSettings(text), result);

    if (result != 0) {
        // Remembered until good settings come, and told by the opening.
        QCOMPARE(port.SetPortOpen(true), SerialError::UnsupportedSettings);
        QCOMPARE(port.SetSettings(QStringLiteral("1200,n,8,1")), 0);
        QCOMPARE(port.SetPortOpen(true), 0);
        return;
    }
    QCOMPARE(port.SetPortOpen(true), 0);
    const FakeModem::LineFormat format = modem.lineFormat();
    QCOMPARE(format.speed, speed);
    QCOMPARE(format.stopBits, stopBits);
}

void TestSerialPort::settingsChangeOpenPort()
{
    FakeModem modem;
    SerialPort port(fixedPath(modem.devicePath()));
    QCOMPARE(port.SetSettings(QStringLiteral("1200,n,8,1")), 0);
    QCOMPARE(port.SetPortOpen(true), 0);

    QCOMPARE(port.SetSettings(QStringLiteral("9600,n,8,2")), 0);
    QCOMPARE(modem.lineFormat().speed, 9600);
    QCOMPARE(modem.lineFormat().stopBits, 2);

    QCOMPARE(port.SetSettings(QStringLiteral("2400,q,8,1")), -1);
    QVERIFY(port.PortOpen());
    QCOMPARE(modem.lineFormat().speed, 9600);
}

void TestSerialPort::outputReachesModem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("init") << QStringLiteral("ATE1V1Q0\r") << QByteArray("ATE1V1Q0\r");
    QTest::newRow("dial string") << QStringLiteral("ATDT0,0123456789*#;\r")
                                 << QByteArray("ATDT0,0123456789*#;\r");
    QByteArray high;
    QString highText;
    for (int c = 0x80; c <= 0xff; ++c) {
        high += char(c);
        highText += QChar(c);
    }
    QTest::newRow("bytes above 0x7f") << highText << high;
    QTest::newRow("long line") << QString(3000, u'9') << QByteArray(3000, '9');
}

void TestSerialPort::outputReachesModem()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    FakeModem modem;
    modem.setResponder(FakeModem::always({}));
    SerialPort port(fixedPath(modem.devicePath()));
    QCOMPARE(port.SetPortOpen(true), 0);
    QCOMPARE(port.OutBufferCount(), 0);

    QSignalSpy drained(&port, &SerialPort::OutputDrained);
    port.Output(text);
    QVERIFY(port.OutBufferCount() > 0);
    QVERIFY(drained.wait(5000));
    QCOMPARE(port.OutBufferCount(), 0);

    QVERIFY(waitForTranscript(modem, bytes.size()));
    QCOMPARE(modem.transcript(), bytes);
}

void TestSerialPort::outputWhileClosedIsDropped()
{
    FakeModem modem;
    SerialPort port(fixedPath(modem.devicePath()));
    port.Output(QStringLiteral("ATH1\r"));
    QCOMPARE(port.OutBufferCount(), 0);
    QCOMPARE(port.SetPortOpen(true), 0);
    port.Output(QStringLiteral("AT\r"));
    QVERIFY(waitForTranscript(modem, 3));
    QCOMPARE(modem.transcript(), QByteArray("AT\r"));
}

void TestSerialPort::inputAndInBufferCount()
{
    FakeModem modem;
    SerialPort port(fixedPath(modem.devicePath()));
    QCOMPARE(port.SetPortOpen(true), 0);
    QCOMPARE(port.InBufferCount(), 0);
    QCOMPARE(port.Input(), QString());

    modem.send("\r\nOK\r\n");
    QVERIFY(waitForInput(port, 6));
    QCOMPARE(port.InBufferCount(), 6);
    QCOMPARE(port.Input(), QStringLiteral("\r\nOK\r\n"));
    QCOMPARE(port.InBufferCount(), 0);

    // InputLen bounds what one Input() takes.
    modem.send("ABCDE");
    QVERIFY(waitForInput(port, 5));
    port.SetInputLen(2);
    QCOMPARE(port.Input(), QStringLiteral("AB"));
    QCOMPARE(port.InBufferCount(), 3);
    QCOMPARE(port.Input(), QStringLiteral("CD"));
    port.SetInputLen(0);
    QCOMPARE(port.Input(), QStringLiteral("E"));

    // Bytes come through as Latin-1, one character each.
    modem.send("\xb1\xff");
    QVERIFY(waitForInput(port, 2));
    QCOMPARE(port.Input(), QString(QChar(0xb1)) + QChar(0xff));

    // InBufferCount = 0 drops what is waiting.
    modem.send("garbage");
    QVERIFY(waitForInput(port, 7));
    port.ClearInBuffer();
    QCOMPARE(port.InBufferCount(), 0);
    modem.send("OK");
    QVERIFY(waitForInput(port, 2));
    QCOMPARE(port.Input(), QStringLiteral("OK"));
}

void TestSerialPort::scriptedConversation()
{
    FakeModem modem;
    modem.setEcho(true);
    modem.setChunkGap(20);
    modem.setResponder(FakeModem::script({{"\r\nOK\r\n"}, {"\r\nO", "K\r\n"}, {"ok\r\n"}}));
    SerialPort port(fixedPath(modem.devicePath()));
    QCOMPARE(port.SetPortOpen(true), 0);

    const QList<QPair<QString, QString>> steps = {
        {QStringLiteral("ATE1V1Q0\r"), QStringLiteral("ATE1V1Q0\r\r\nOK\r\n")},
        {QStringLiteral("ATDT123;\r"), QStringLiteral("ATDT123;\r\r\nOK\r\n")},
        {QStringLiteral("ATH1\r"), QStringLiteral("ATH1\rok\r\n")},
        {QStringLiteral("AT\r"), QStringLiteral("AT\r")},
    };
    for (const auto &[sent, expected] : steps) {
        port.Output(sent);
        QVERIFY(waitForInput(port, int(expected.size())));
        QCOMPARE(port.Input(), expected);
    }
    QCOMPARE(modem.lines(), (QList<QByteArray>{"ATE1V1Q0", "ATDT123;", "ATH1", "AT"}));
}

void TestSerialPort::staleInputDiscardedOnOpen_data()
{
    QTest::addColumn<bool>("openedBefore");
    QTest::newRow("before the first opening") << false;
    QTest::newRow("between two openings") << true;
}

void TestSerialPort::staleInputDiscardedOnOpen()
{
    QFETCH(bool, openedBefore);

    FakeModem modem;
    SerialPort port(fixedPath(modem.devicePath()));
    if (openedBefore) {
        QCOMPARE(port.SetPortOpen(true), 0);
        QCOMPARE(port.SetPortOpen(false), 0);
    }
    modem.send("\r\nOK\r\n\r\nRING\r\n");
    QCOMPARE(port.SetPortOpen(true), 0);
    QCOMPARE(port.InBufferCount(), 0);

    modem.send("\r\nERROR\r\n");
    QVERIFY(waitForInput(port, 9));
    QCOMPARE(port.Input(), QStringLiteral("\r\nERROR\r\n"));
}

void TestSerialPort::eofCharacterRaisesEvent()
{
    FakeModem modem;
    SerialPort port(fixedPath(modem.devicePath()));
    QCOMPARE(port.SetPortOpen(true), 0);
    QCOMPARE(port.CommEvent(), 0);

    QSignalSpy events(&port, &SerialPort::EventOccurred);
    modem.send("AB\x1a");
    QVERIFY(waitForInput(port, 3));
    QCOMPARE(port.CommEvent(), int(calllink::comEvEOF));
    QCOMPARE(events.count(), 1);
    QCOMPARE(events.at(0).at(0).toInt(), int(calllink::comEvEOF));
    QCOMPARE(port.Input(), QStringLiteral("AB\x1a"));

    // Ordinary input is no event: the EOF stays the most recent one.
    modem.send("OK");
    QVERIFY(waitForInput(port, 2));
    QCOMPARE(port.CommEvent(), int(calllink::comEvEOF));
    QCOMPARE(events.count(), 1);
}

void TestSerialPort::injectedEventStays()
{
    FakeModem modem;
    SerialPort port(fixedPath(modem.devicePath()));
    QSignalSpy events(&port, &SerialPort::EventOccurred);

    port.InjectEvent(calllink::comEventFrame);
    QCOMPARE(port.CommEvent(), int(calllink::comEventFrame));
    QCOMPARE(port.SetPortOpen(true), 0);
    QCOMPARE(port.SetPortOpen(false), 0);
    QCOMPARE(port.CommEvent(), int(calllink::comEventFrame));

    port.InjectEvent(calllink::comEvCD);
    QCOMPARE(port.CommEvent(), int(calllink::comEvCD));
    QCOMPARE(events.count(), 2);
}

void TestSerialPort::pseudoTerminalHasNoLineEvents()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    FakeModem modem;
    SerialPort port(fixedPath(modem.devicePath()));
    QSignalSpy events(&port, &SerialPort::EventOccurred);
    QCOMPARE(port.SetPortOpen(true), 0);

    // No line polling on a pseudo-terminal: the loop sleeps through the guard.
    QVERIFY2(passesUntilIdle(500) <= 3, "the event loop keeps waking up");
    QCOMPARE(events.count(), 0);
    QCOMPARE(port.CommEvent(), 0);
    QVERIFY(port.PortOpen());
}

void TestSerialPort::otherEndClosing_data()
{
    QTest::addColumn<bool>("duringCommand");
    QTest::newRow("while idle") << false;
    QTest::newRow("on a command") << true;
}

void TestSerialPort::otherEndClosing()
{
    QFETCH(bool, duringCommand);

    FakeModem modem;
    SerialPort port(fixedPath(modem.devicePath()));
    QCOMPARE(port.SetPortOpen(true), 0);
    QSignalSpy lost(&port, &SerialPort::PortLost);

    if (duringCommand) {
        modem.hangUpAfterLines(1);
        port.Output(QStringLiteral("ATDT123;\r"));
    } else {
        modem.hangUp();
    }
    QVERIFY(lost.wait(5000));
    QVERIFY(!port.PortOpen());
    QCOMPARE(port.LastError(), SerialError::IoError);

    // Quiet afterwards: no flood of read errors, reported once.
    QVERIFY2(passesUntilIdle() <= 3, "the event loop keeps waking up");
    QCOMPARE(lost.count(), 1);

    port.Output(QStringLiteral("ATH1\r"));
    QCOMPARE(port.OutBufferCount(), 0);

    // Gone as an unplugged device is: its name opens nothing, and names no
    // other modem made meanwhile, which a port still opening it would reach.
    const FakeModem next;
    QVERIFY(next.isOpen());
    QVERIFY(next.devicePath() != modem.devicePath());
    QVERIFY(port.SetPortOpen(true) != 0);
    QVERIFY(next.transcript().isEmpty());
}

void TestSerialPort::resolverAskedAtEachOpen()
{
    FakeModem first;
    FakeModem second;
    QString current = first.devicePath();
    SerialPort port([&current](int) { return current; });

    QCOMPARE(port.SetPortOpen(true), 0);
    port.Output(QStringLiteral("A\r"));
    QVERIFY(waitForTranscript(first, 2));
    QCOMPARE(port.SetPortOpen(false), 0);

    current = second.devicePath();
    QCOMPARE(port.SetPortOpen(true), 0);
    port.Output(QStringLiteral("B\r"));
    QVERIFY(waitForTranscript(second, 2));
    QCOMPARE(second.transcript(), QByteArray("B\r"));
    QCOMPARE(first.transcript(), QByteArray("A\r"));
}

void TestSerialPort::deviceMapping_data()
{
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("path");

    QTest::newRow("COM1 default") << 1 << QByteArray() << QByteArray() << "/dev/ttyS0";
    QTest::newRow("COM4 default") << 4 << QByteArray() << QByteArray() << "/dev/ttyS3";
    QTest::newRow("COM2 overridden")
        << 2 << QByteArray("CALLLINK_COM2") << QByteArray("/tmp/modem") << "/tmp/modem";
    QTest::newRow("empty override ignored")
        << 3 << QByteArray("CALLLINK_COM3") << QByteArray("") << "/dev/ttyS2";
    QTest::newRow("other port's override")
        << 2 << QByteArray("CALLLINK_COM1") << QByteArray("/tmp/modem") << "/dev/ttyS1";
}

void TestSerialPort::deviceMapping()
{
    QFETCH(int, portNumber);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, path);

    for (int n = 1; n <= 4; ++n)
        qunsetenv("CALLLINK_COM" + QByteArray::number(n));
    if (!variable.isEmpty())
        qputenv(variable, value);
    const auto resolver = SerialPort::WithEnvironmentOverride(&SerialPort::DefaultDevicePath);
    QCOMPARE(resolver(portNumber), path);
    if (!variable.isEmpty())
        qunsetenv(variable);
}

void TestSerialPort::environmentOverrideOpens()
{
    FakeModem modem;
    modem.publishAs(3);
    int asked = 0;
    SerialPort port(SerialPort::WithEnvironmentOverride([&asked](int) {
        ++asked;
        return QStringLiteral("/nonexistent/calllink-modem");
    }));
    port.SetCommPort(3);
    QCOMPARE(port.SetPortOpen(true), 0);
    QCOMPARE(asked, 0);
    port.Output(QStringLiteral("AT\r"));
    QVERIFY(waitForTranscript(modem, 3));
    QCOMPARE(port.SetPortOpen(false), 0);

    qunsetenv("CALLLINK_COM3");
    QCOMPARE(port.SetPortOpen(true), SerialError::DeviceNotAvailable);
    QCOMPARE(asked, 1);
}

void TestSerialPort::lineEvents_data()
{
    using calllink::LineSample;
    QTest::addColumn<LineSample>("before");
    QTest::addColumn<LineSample>("after");
    QTest::addColumn<QList<int>>("events");

    LineSample counted;
    counted.hasLines = true;
    counted.hasCounts = true;
    const auto with = [](LineSample sample, auto change) {
        change(sample);
        return sample;
    };

    QTest::newRow("nothing changed") << counted << counted << QList<int>{};
    QTest::newRow("CTS") << counted << with(counted, [](auto &s) { s.cts++; })
                         << QList<int>{calllink::comEvCTS};
    QTest::newRow("DSR") << counted << with(counted, [](auto &s) { s.dsr++; })
                         << QList<int>{calllink::comEvDSR};
    QTest::newRow("carrier") << counted << with(counted, [](auto &s) { s.dcd += 2; })
                             << QList<int>{calllink::comEvCD};
    QTest::newRow("ring") << counted << with(counted, [](auto &s) { s.rng++; })
                          << QList<int>{calllink::comEvRing};
    QTest::newRow("break") << counted << with(counted, [](auto &s) { s.brk++; })
                           << QList<int>{calllink::comEventBreak};
    QTest::newRow("framing") << counted << with(counted, [](auto &s) { s.frame++; })
                             << QList<int>{calllink::comEventFrame};
    QTest::newRow("overrun") << counted << with(counted, [](auto &s) { s.overrun++; })
                             << QList<int>{calllink::comEventOverrun};
    QTest::newRow("parity") << counted << with(counted, [](auto &s) { s.parity++; })
                            << QList<int>{calllink::comEventRxParity};
    QTest::newRow("receive overflow") << counted << with(counted, [](auto &s) { s.bufOverrun++; })
                                      << QList<int>{calllink::comEventRxOver};
    QTest::newRow("line change, then the error") << counted << with(counted, [](auto &s) {
        s.frame++;
        s.cts++;
    }) << QList<int>{calllink::comEvCTS, calllink::comEventFrame};
    // A pulse between two readings is seen by the counter even though the line
    // reads the same again; where both are known, bits alone say nothing.
    const LineSample ringing = with(counted, [](auto &s) { s.lines = TIOCM_RNG; });
    QTest::newRow("counter wins over the line bits")
        << ringing << with(ringing, [](auto &s) { s.rng++; }) << QList<int>{calllink::comEvRing};
    QTest::newRow("bits without a counter change")
        << with(counted, [](auto &s) { s.lines = TIOCM_CAR; }) << counted << QList<int>{};

    LineSample bitsOnly;
    bitsOnly.hasLines = true;
    QTest::newRow("bits only: carrier drops")
        << with(bitsOnly, [](auto &s) { s.lines = TIOCM_CAR | TIOCM_CTS; })
        << with(bitsOnly, [](auto &s) { s.lines = TIOCM_CTS; }) << QList<int>{calllink::comEvCD};
    QTest::newRow("bits only: ring starts")
        << bitsOnly << with(bitsOnly, [](auto &s) { s.lines = TIOCM_RNG; })
        << QList<int>{calllink::comEvRing};
    QTest::newRow("bits only: ring ends")
        << with(bitsOnly, [](auto &s) { s.lines = TIOCM_RNG; }) << bitsOnly << QList<int>{};
    QTest::newRow("counters missing in one reading")
        << with(bitsOnly, [](auto &s) { s.frame = 5; })
        << with(counted, [](auto &s) { s.frame = 7; }) << QList<int>{};
    QTest::newRow("pseudo-terminal") << LineSample() << LineSample() << QList<int>{};
}

void TestSerialPort::lineEvents()
{
    QFETCH(calllink::LineSample, before);
    QFETCH(calllink::LineSample, after);
    QFETCH(QList<int>, events);
    QCOMPARE(calllink::lineEventsBetween(before, after), events);
}

// Between BeginSend() and EndSend() a closed port keeps its device and lock, so
// no other sender gets in between; EndSend() lets both go.
void TestSerialPort::sendHoldsTheDevice()
{
    FakeModem modem;
    SerialPort port(fixedPath(modem.devicePath()));
    SerialPort other(fixedPath(modem.devicePath()));
    const QString lock = calllink::SerialLockFile(modem.devicePath());

    port.BeginSend();
    QCOMPARE(port.SetPortOpen(true), 0);
    port.Output(QStringLiteral("AT\r"));
    QVERIFY(waitForTranscript(modem, 3));
    QCOMPARE(port.SetPortOpen(false), 0);
    QVERIFY(!port.PortOpen());
    QVERIFY(QFile::exists(lock));
    QCOMPARE(other.SetPortOpen(true), SerialError::PortInUse);
    // What comes while it is closed is not kept, and output is dropped.
    modem.send("late\r\n");
    port.Output(QStringLiteral("X\r"));
    QCOMPARE(port.SetPortOpen(true), 0);
    QCOMPARE(port.InBufferCount(), 0);
    QCOMPARE(port.SetPortOpen(false), 0);

    QSignalSpy dtr(&port, &SerialPort::DtrDropped);
    port.EndSend(1000);
    QCOMPARE(dtr.count(), 1);
    // A pseudo-terminal has no modem lines: nothing to lower, no wait.
    QCOMPARE(dtr.first().first().toBool(), false);
    QVERIFY(!QFile::exists(lock));
    QCOMPARE(modem.transcript(), QByteArray("AT\r"));
    QCOMPARE(other.SetPortOpen(true), 0);
}

// Another program's classic lock (the pid alone) is honoured while its process
// lives, though QSerialPort alone would take it for stale; once the process has
// gone the device opens.
void TestSerialPort::classicLockOfALiveProcess()
{
    FakeModem modem;
    const QString lock = calllink::SerialLockFile(modem.devicePath());
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(holder.waitForStarted());
    {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::number(holder.processId()).rightJustified(10, ' ') + '\n');
    }
    SerialPort port(fixedPath(modem.devicePath()));

    QCOMPARE(port.SetPortOpen(true), SerialError::PortInUse);
    QCOMPARE(port.LastHolder().pid, holder.processId());
    QCOMPARE(port.LastHolder().program, QStringLiteral("sleep"));
    QCOMPARE(port.LastHolder().lockFile, lock);
    QVERIFY2(port.LastErrorDetail().contains(modem.devicePath()),
             qPrintable(port.LastErrorDetail()));

    holder.kill();
    QVERIFY(holder.waitForFinished());
    QCOMPARE(port.SetPortOpen(true), 0);
    port.SetPortOpen(false);
    QFile::remove(lock);
}

// A lock file another sender has just created and not yet written its pid
// into means the port is in use for now, not that access is denied; a waiting
// sender looks again and gets the port once the lock is gone.
void TestSerialPort::lockBeingWrittenIsInUse()
{
    FakeModem modem;
    const QString lock = calllink::SerialLockFile(modem.devicePath());
    {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    }
    SerialPort port(fixedPath(modem.devicePath()));

    QCOMPARE(port.SetPortOpen(true), SerialError::PortInUse);
    QCOMPARE(port.LastHolder().pid, 0);
    QVERIFY2(port.LastErrorDetail().contains(lock), qPrintable(port.LastErrorDetail()));

    QFile::remove(lock);
    QCOMPARE(port.SetPortOpen(true), 0);
    port.SetPortOpen(false);
}

enum class LockForm { Padded, Bare, LockFileLines, Binary };
enum class LockName { Own, Numbers, SystemV, Link, Unknown };

void TestSerialPort::everyLockFormAndName_data()
{
    QTest::addColumn<LockForm>("form");
    QTest::addColumn<LockName>("name");
    QTest::addColumn<bool>("old"); // last changed an hour ago
    QTest::addColumn<bool>("alive");

    const struct
    {
        const char *label;
        LockForm form;
    } forms[] = {{"ten columns", LockForm::Padded},
                 {"bare pid", LockForm::Bare},
                 {"pid, program, host", LockForm::LockFileLines},
                 {"binary pid", LockForm::Binary}};
    const struct
    {
        const char *label;
        LockName name;
    } names[] = {{"device name", LockName::Own},
                 {"major.minor", LockName::Numbers},
                 {"fs.major.minor", LockName::SystemV},
                 {"link name", LockName::Link},
                 {"a name only the holder knows", LockName::Unknown}};
    for (const auto &form : forms) {
        for (const auto &name : names) {
            for (const bool alive : {true, false}) {
                QTest::addRow("%s, %s, %s", form.label, name.label, alive ? "alive" : "gone")
                    << form.form << name.name << false << alive;
            }
        }
        QTest::addRow("%s, device name, an hour old, alive", form.label)
            << form.form << LockName::Own << true << true;
    }
}

// Another program's lock is honoured in every form and under every name of the
// device while its holder lives, however old; once the holder has gone the
// device opens.
void TestSerialPort::everyLockFormAndName()
{
    QFETCH(LockForm, form);
    QFETCH(LockName, name);
    QFETCH(bool, old);
    QFETCH(bool, alive);

    FakeModem modem;
    const QString device = modem.devicePath();
    const QString directory = QFileInfo(calllink::SerialLockFile(device)).path();
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(device).constData(), &info), 0);
    QTemporaryDir links;
    QString given = device;
    QString lock;
    switch (name) {
    case LockName::Own:
        lock = calllink::SerialLockFile(device);
        break;
    case LockName::Numbers:
        lock = directory + QStringLiteral("/LCK.%1.%2")
                               .arg(major(info.st_rdev), 3, 10, QLatin1Char('0'))
                               .arg(minor(info.st_rdev), 3, 10, QLatin1Char('0'));
        break;
    case LockName::SystemV:
        lock = directory + QStringLiteral("/LCK.000.%1.%2")
                               .arg(major(info.st_rdev), 3, 10, QLatin1Char('0'))
                               .arg(minor(info.st_rdev), 3, 10, QLatin1Char('0'));
        break;
    case LockName::Link:
        given = links.filePath(QStringLiteral("calllink-test-modem"));
        QVERIFY(QFile::link(device, given));
        lock = directory + QStringLiteral("/LCK..calllink-test-modem");
        break;
    case LockName::Unknown:
        lock = directory + QStringLiteral("/LCK..calllink-test-elsewhere");
        break;
    }

    // The holder has the device open where only it knows the lock's name.
    QProcess holder;
    if (name == LockName::Unknown)
        holder.setStandardInputFile(device);
    holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(holder.waitForStarted());
    const qint64 pid = holder.processId();
    if (!alive) {
        holder.kill();
        QVERIFY(holder.waitForFinished());
    }
    QByteArray content;
    switch (form) {
    case LockForm::Padded:
        content = QByteArray::number(pid).rightJustified(10, ' ') + '\n';
        break;
    case LockForm::Bare:
        content = QByteArray::number(pid);
        break;
    case LockForm::LockFileLines:
        content =
            QByteArray::number(pid) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + '\n';
        break;
    case LockForm::Binary: {
        const qint32 value = qint32(pid);
        content = QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
        break;
    }
    }
    {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    if (old) {
        const timeval times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        QCOMPARE(::utimes(QFile::encodeName(lock).constData(), times), 0);
    }
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(lock);
        if (holder.state() != QProcess::NotRunning) {
            holder.kill();
            holder.waitForFinished();
        }
    });
    SerialPort port(fixedPath(given));

    if (alive) {
        QCOMPARE(port.SetPortOpen(true), SerialError::PortInUse);
        QCOMPARE(port.LastHolder().pid, pid);
        QCOMPARE(port.LastHolder().lockFile, lock);
        // Never taken for stale while its holder lives, whatever its age.
        QVERIFY(QFile::exists(lock));
        QCOMPARE(port.SetPortOpen(true), SerialError::PortInUse);
    } else {
        QCOMPARE(port.SetPortOpen(true), 0);
        port.SetPortOpen(false);
    }
}

// A device the user may not open is said at once, with the group hint, and is
// no lock changing hands (which a sender would wait for).
void TestSerialPort::refusedDeviceIsNoLockChangingHands()
{
    if (::geteuid() == 0)
        QSKIP("root opens any device; calllink-send's suite runs this as another user");
    FakeModem modem;
    QVERIFY(QFile::setPermissions(modem.devicePath(), QFileDevice::Permissions()));
    SerialPort port(fixedPath(modem.devicePath()));

    QCOMPARE(port.SetPortOpen(true), SerialError::AccessDenied);
    QVERIFY2(port.LastErrorDetail().contains(QStringLiteral("グループ")),
             qPrintable(port.LastErrorDetail()));
}

// Many waiters taking places at once: every place is written whole before
// anybody can see it, so none is ever taken for one left behind.
void TestSerialPort::ticketsRacedByManyWaiters()
{
    FakeModem modem;
    const QString device = modem.devicePath();
    const QFileInfo lock(calllink::SerialLockFile(device));
    const auto places = [&] {
        return QDir(lock.path())
            .entryList({lock.fileName() + QStringLiteral(".wait-*")}, QDir::Files)
            .size();
    };
    constexpr int Waiters = 8;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<calllink::SerialQueueTicket>> tickets(Waiters);
        std::atomic<int> taken = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < Waiters; ++i) {
            threads.emplace_back([&, i] {
                tickets[size_t(i)] = std::make_unique<calllink::SerialQueueTicket>(device);
                ++taken;
                // Looking at the line while others still take their places.
                while (taken < Waiters)
                    tickets[size_t(i)]->Ahead();
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(places(), Waiters);
        QList<int> ahead;
        for (const auto &ticket : tickets)
            ahead << ticket->Ahead();
        std::sort(ahead.begin(), ahead.end());
        QCOMPARE(ahead, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
    QCOMPARE(places(), 0);
}

void TestSerialPort::otherProgramsHoldOnTheDevice_data()
{
    QTest::addColumn<DeviceHolder::Hold>("hold");
    QTest::addColumn<QString>("reason");
    QTest::newRow("flock") << DeviceHolder::Hold::Flock << QStringLiteral("flock");
    QTest::newRow("exclusive mode") << DeviceHolder::Hold::Exclusive << QStringLiteral("TIOCEXCL");
}

// A device another program holds by an flock or its exclusive mode, with no
// lock file, is not opened and nothing is written to it; the holder is named.
void TestSerialPort::otherProgramsHoldOnTheDevice()
{
    QFETCH(DeviceHolder::Hold, hold);
    QFETCH(QString, reason);
    FakeModem modem;
    DeviceHolder holder(modem.devicePath(), hold);
    QVERIFY(holder.holding());
    SerialPort port(fixedPath(modem.devicePath()));

    QCOMPARE(port.SetPortOpen(true), SerialError::PortInUse);
    QVERIFY(port.LastHolder().held);
    QCOMPARE(port.LastHolder().pid, holder.pid());
    QCOMPARE(port.LastHolder().program, QStringLiteral("perl"));
    QVERIFY2(port.LastHolder().reason.contains(reason), qPrintable(port.LastHolder().reason));
    QVERIFY2(port.LastErrorDetail().contains(QString::number(holder.pid())),
             qPrintable(port.LastErrorDetail()));
    port.Output(QStringLiteral("ATZ\r"));
    QVERIFY(!QFile::exists(calllink::SerialLockFile(modem.devicePath())));

    holder.release();
    QCOMPARE(port.SetPortOpen(true), 0);
    port.SetPortOpen(false);
    QCOMPARE(modem.transcript(), QByteArray());
}

// An open port holds the device every way other programs look: an flock, the
// exclusive mode, its lock file with the pid in ten columns, and a lock under
// the link's name it was given by; all of it goes with the closing.
void TestSerialPort::ourHoldsKeepOthersOut()
{
    FakeModem modem;
    QTemporaryDir links;
    const QString given = links.filePath(QStringLiteral("calllink-test-alias"));
    QVERIFY(QFile::link(modem.devicePath(), given));
    const QString own = calllink::SerialLockFile(modem.devicePath());
    const QString alias = QFileInfo(own).path() + QStringLiteral("/LCK..calllink-test-alias");
    SerialPort port(fixedPath(given));

    QCOMPARE(port.SetPortOpen(true), 0);
    QVERIFY(!flockFree(modem.devicePath()));
    QVERIFY(exclusiveMode(modem.devicePath()));
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString &lock : {own, alias}) {
        QFile file(lock);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(lock));
        const QByteArray content = file.readAll();
        QVERIFY2(content.startsWith(pid.rightJustified(10, ' ') + '\n'), content.constData());
    }
    // Another sender given the device by its own name sees the link's lock too.
    SerialPort other(fixedPath(modem.devicePath()));
    QCOMPARE(other.SetPortOpen(true), SerialError::PortInUse);

    QCOMPARE(port.SetPortOpen(false), 0);
    QVERIFY(flockFree(modem.devicePath()));
    QVERIFY(!exclusiveMode(modem.devicePath()));
    QVERIFY(!QFile::exists(own));
    QVERIFY(!QFile::exists(alias));
}

enum class OddLock { Fifo, FifoInTmp, FifoInVarTmp, Link, OtherHost };

void TestSerialPort::oddLockCandidates_data()
{
    QTest::addColumn<OddLock>("odd");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO as the device's lock") << OddLock::Fifo << QStringLiteral("regular");
    QTest::newRow("FIFO in /tmp") << OddLock::FifoInTmp << QStringLiteral("regular");
    QTest::newRow("FIFO in /var/tmp") << OddLock::FifoInVarTmp << QStringLiteral("regular");
    QTest::newRow("symbolic link") << OddLock::Link << QStringLiteral("symbolic link");
    QTest::newRow("another host") << OddLock::OtherHost << QStringLiteral("host elsewhere");
}

// A lock candidate that cannot be judged is never opened (a FIFO would block
// the opening for ever) nor removed: it holds the device, and is named with
// its path and owner.
void TestSerialPort::oddLockCandidates()
{
    QFETCH(OddLock, odd);
    QFETCH(QString, reason);
    if (!m_private)
        QSKIP("planting locks needs a private mount namespace (root)");
    FakeModem modem;
    const QString own = calllink::SerialLockFile(modem.devicePath());
    const QString name = QFileInfo(own).fileName();
    QString path = own;
    if (odd == OddLock::FifoInTmp)
        path = QStringLiteral("/tmp/") + name;
    if (odd == OddLock::FifoInVarTmp)
        path = QStringLiteral("/var/tmp/") + name;
    const QByteArray file = QFile::encodeName(path);
    switch (odd) {
    case OddLock::Fifo:
    case OddLock::FifoInTmp:
    case OddLock::FifoInVarTmp:
        QCOMPARE(::mkfifo(file.constData(), 0644), 0);
        break;
    case OddLock::Link:
        QCOMPARE(::symlink("/etc/hostname", file.constData()), 0);
        break;
    case OddLock::OtherHost: {
        QFile lock(path);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("         1\nminicom\nelsewhere\n");
        break;
    }
    }
    const auto cleanUp = qScopeGuard([&file] { ::unlink(file.constData()); });
    SerialPort port(fixedPath(modem.devicePath()));

    QCOMPARE(port.SetPortOpen(true), SerialError::PortInUse);
    QVERIFY(port.LastHolder().held);
    QCOMPARE(port.LastHolder().lockFile, path);
    QVERIFY2(port.LastHolder().reason.contains(reason), qPrintable(port.LastHolder().reason));
    QCOMPARE(port.LastHolder().owner, QStringLiteral("root"));
    QVERIFY2(port.LastErrorDetail().contains(path), qPrintable(port.LastErrorDetail()));
    struct stat info
    {
    };
    QCOMPARE(::lstat(file.constData(), &info), 0);
    QCOMPARE(modem.transcript(), QByteArray());
}

// A lock is removed only when its process provably does not exist; one naming
// a pid that no process can have is not ours to remove.
void TestSerialPort::onlyProvablyStaleLocksRemoved()
{
    if (!m_private)
        QSKIP("planting locks needs a private mount namespace (root)");
    FakeModem modem;
    const QString own = calllink::SerialLockFile(modem.devicePath());
    QProcess gone;
    gone.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(gone.waitForStarted());
    const qint64 pid = gone.processId();
    gone.kill();
    QVERIFY(gone.waitForFinished());
    const auto plant = [&own](const QByteArray &content) {
        QFile lock(own);
        return lock.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               lock.write(content) == content.size();
    };

    QVERIFY(plant(QByteArray::number(pid).rightJustified(10, ' ') + '\n'));
    calllink::RemoveDeadSerialLock(modem.devicePath());
    QVERIFY(!QFile::exists(own));

    // 2^32 + 1 would be pid 1 to kill(); it names no process at all.
    QVERIFY(plant("4294967297\n"));
    calllink::RemoveDeadSerialLock(modem.devicePath());
    QVERIFY(QFile::exists(own));
    QVERIFY(!calllink::SerialLockHolderOf(modem.devicePath()).held);
    QFile::remove(own);
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"

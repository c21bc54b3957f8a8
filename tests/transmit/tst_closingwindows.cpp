// Closing the auto-send window through the window manager, under a real X
// server and openbox, while the program sends: during the dial wait and during
// either countdown the close is the send's Cancel (hang-up and reset), and the
// program ends once the line is released. A window that a modal dialog blocks
// never hears of such a close, which is what the countdowns must not do.
//
// The suite starts Xvfb and openbox on a free display of its own. Without them
// it is skipped, unless CALLLINK_REQUIRE_X11 is set.

#include "core/platform/SerialLock.h"
#include "fixtures/DeviceHolder.h"
#include "fixtures/FakeModem.h"
#include "fixtures/ProgramRun.h"
#include "fixtures/X11Session.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

using namespace calllink::test;

namespace {

enum class HeldBy { LockFile, Flock, Exclusive };

constexpr int StartLimitMs = 30000;

bool running(const QProcess &process)
{
    return process.state() != QProcess::NotRunning;
}

// The window manager's view of the display: the client windows it manages and
// their titles, and a request to close one, as a taskbar or pager makes it.
class WindowManagerView
{
public:
    explicit WindowManagerView(const QString &display)
        : m_connection(xcb_connect(display.toLatin1().constData(), nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_clientList = atom("_NET_CLIENT_LIST");
        m_name = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        m_close = atom("_NET_CLOSE_WINDOW");
    }
    ~WindowManagerView() { xcb_disconnect(m_connection); }
    WindowManagerView(const WindowManagerView &) = delete;
    WindowManagerView &operator=(const WindowManagerView &) = delete;

    bool isValid() const { return m_root != 0; }

    // The managed window with this title; 0 when there is none.
    xcb_window_t find(const QString &title)
    {
        for (const xcb_window_t window : property<xcb_window_t>(m_root, m_clientList, 0)) {
            const QList<char> name = property<char>(window, m_name, m_utf8);
            if (QString::fromUtf8(name.data(), name.size()) == title)
                return window;
        }
        return 0;
    }

    // Another client destroys the window outright, as `xdotool windowclose` does.
    void destroy(xcb_window_t window)
    {
        xcb_destroy_window(m_connection, window);
        xcb_flush(m_connection);
    }

    void close(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_close;
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 2; // from a pager or taskbar, as a user's click
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : 0;
        std::free(reply);
        return result;
    }

    template <typename T> QList<T> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, name,
                             type ? type : xcb_atom_t(XCB_GET_PROPERTY_TYPE_ANY), 0, 4096),
            nullptr);
        QList<T> values;
        if (reply) {
            const auto *data = static_cast<const T *>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / int(sizeof(T));
            values = QList<T>(data, data + count);
        }
        std::free(reply);
        return values;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_atom_t m_clientList = 0;
    xcb_atom_t m_name = 0;
    xcb_atom_t m_utf8 = 0;
    xcb_atom_t m_close = 0;
};

const QString AutoRunTitle = QStringLiteral("コールリンク for Windows95  <自動送信>");

} // namespace

class ClosingWindowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void closingTheAutoSendWindowIsCancel_data();
    void closingTheAutoSendWindowIsCancel();
    void destroyedWindowIsCancel();
    void displayLostMidSend();
    void windowWaitsForAHeldPort_data();
    void windowWaitsForAHeldPort();

private:
    X11Session m_x11;
};

void ClosingWindowsTest::initTestCase()
{
    const QString failure = m_x11.Start();
    if (m_x11.Skips())
        QSKIP(qPrintable(failure));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void ClosingWindowsTest::closingTheAutoSendWindowIsCancel_data()
{
    // The stage: "dial" (the modem has the dial string and says nothing), or the
    // title of the countdown that is open.
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("outcome");
    const QByteArray dialled = "ATE1V1Q0\rATDT0312345678;\r";
    const QByteArray hungUp = "ATH0\rATE1V1Q0\r";
    QTest::newRow("dial wait") << "dial" << dialled + hungUp << "cancelled before the code";
    QTest::newRow("start countdown")
        << QStringLiteral("センター応答中") << dialled + hungUp << "cancelled before the code";
    QTest::newRow("end countdown") << QStringLiteral("センター切断中")
                                   << dialled + "ATDT1122##;\r" + hungUp << "sent, then cancelled";
}

void ClosingWindowsTest::closingTheAutoSendWindowIsCancel()
{
    QFETCH(QString, stage);
    QFETCH(QByteArray, written);
    QFETCH(QString, outcome);

    ProgramRun run;
    QVERIFY(run.isValid());
    run.setEnvironment(m_x11.ChildEnvironment(run.environment()));
    const QString file = run.write(QStringLiteral("page.cla"), AutoSendPage);
    FakeModem modem;
    const bool inDialWait = stage == u"dial";
    modem.setResponder([inDialWait](const QByteArray &line) {
        return inDialWait && line.startsWith("ATDT") ? FakeModem::Reply{}
                                                     : FakeModem::Reply{"\r\nOK\r\n"};
    });
    run.setModem(modem.devicePath());
    WindowManagerView view(m_x11.Display());
    QVERIFY(view.isValid());

    const auto program = run.start(file);
    if (inDialWait)
        QTRY_VERIFY_WITH_TIMEOUT(modem.lines().size() >= 2, StartLimitMs);
    else
        QTRY_VERIFY_WITH_TIMEOUT(view.find(stage) != 0, StartLimitMs);
    // The dial may go out before the window manager has taken the window.
    QTRY_VERIFY_WITH_TIMEOUT(view.find(AutoRunTitle) != 0, StartLimitMs);
    const xcb_window_t window = view.find(AutoRunTitle);
    QVERIFY(window != 0);
    view.close(window);

    QSignalSpy finished(program.get(), &QProcess::finished);
    QVERIFY(!running(*program) || finished.wait(StartLimitMs));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    QTRY_COMPARE(modem.transcript(), written);
    const QByteArray log = run.read(run.sendLogPath());
    QVERIFY2(log.endsWith('\t' + outcome.toUtf8() + '\n'), log.constData());
}

// A window destroyed by another client mid-send is Cancel, as closing it is:
// the line is released, the attempt logged, and the program ends.
void ClosingWindowsTest::destroyedWindowIsCancel()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    run.setEnvironment(m_x11.ChildEnvironment(run.environment()));
    const QString file = run.write(QStringLiteral("page.cla"), AutoSendPage);
    FakeModem modem;
    run.setModem(modem.devicePath());
    WindowManagerView view(m_x11.Display());
    QVERIFY(view.isValid());

    const auto program = run.start(file);
    QTRY_VERIFY_WITH_TIMEOUT(view.find(QStringLiteral("センター応答中")) != 0, StartLimitMs);
    const xcb_window_t window = view.find(AutoRunTitle);
    QVERIFY(window != 0);
    view.destroy(window);

    QSignalSpy finished(program.get(), &QProcess::finished);
    QVERIFY(!running(*program) || finished.wait(StartLimitMs));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QTRY_COMPARE(modem.transcript(), QByteArray("ATE1V1Q0\rATDT0312345678;\rATH0\rATE1V1Q0\r"));
    const QByteArray log = run.read(run.sendLogPath());
    QVERIFY2(log.endsWith("\tcancelled before the code\n"), log.constData());
}

// The X server goes away mid-send: the line is hung up and the modem reset,
// the attempt logged, the port's lock released, and the status is not 0.
void ClosingWindowsTest::displayLostMidSend()
{
    X11Session x11;
    const QString failure = x11.Start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    ProgramRun run;
    QVERIFY(run.isValid());
    run.setEnvironment(x11.ChildEnvironment(run.environment()));
    const QString file = run.write(QStringLiteral("page.cla"), AutoSendPage);
    FakeModem modem;
    run.setModem(modem.devicePath());
    WindowManagerView view(x11.Display());
    QVERIFY(view.isValid());
    const QString lock = calllink::SerialLockFile(modem.devicePath());

    const auto program = run.start(file);
    QTRY_VERIFY_WITH_TIMEOUT(view.find(QStringLiteral("センター応答中")) != 0, StartLimitMs);
    QVERIFY(QFile::exists(lock));
    x11.KillServer();

    QSignalSpy finished(program.get(), &QProcess::finished);
    QVERIFY(!running(*program) || finished.wait(StartLimitMs));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QVERIFY(program->exitCode() != 0);
    QTRY_COMPARE(modem.transcript(), QByteArray("ATE1V1Q0\rATDT0312345678;\rATH0\rATE1V1Q0\r"));
    const QByteArray log = run.read(run.sendLogPath());
    QVERIFY2(log.endsWith("\tcancelled before the code\n"), log.constData());
    QVERIFY(!QFile::exists(lock));
}

void ClosingWindowsTest::windowWaitsForAHeldPort_data()
{
    // Whether the wait ends by the port coming free or by closing its dialog.
    QTest::addColumn<bool>("released");
    // How the other program holds it: a classic lock file, an flock on the
    // device or its exclusive mode, with no lock file.
    QTest::addColumn<HeldBy>("heldBy");
    QTest::newRow("port comes free") << true << HeldBy::LockFile;
    QTest::newRow("wait dialog closed") << false << HeldBy::LockFile;
    QTest::newRow("flock, port comes free") << true << HeldBy::Flock;
    QTest::newRow("exclusive mode, port comes free") << true << HeldBy::Exclusive;
}

// A port another program holds, by any hold, is waited for without a byte
// written to it, with a dialog that names the holder and counts down; the send goes on once the
// port is free, and closing the dialog is Cancel.
void ClosingWindowsTest::windowWaitsForAHeldPort()
{
    QFETCH(bool, released);
    QFETCH(HeldBy, heldBy);
    ProgramRun run;
    QVERIFY(run.isValid());
    run.setEnvironment(m_x11.ChildEnvironment(run.environment()));
    run.write(run.settingsPath(), "[Settings]\r\nStartTimer=1\r\nEndTimer=1\r\n");
    const QString file = run.write(QStringLiteral("page.cla"), AutoSendPage);
    FakeModem modem;
    run.setModem(modem.devicePath());
    WindowManagerView view(m_x11.Display());
    QVERIFY(view.isValid());
    const QString lock = calllink::SerialLockFile(modem.devicePath());
    QProcess holder;
    std::optional<DeviceHolder> deviceHolder;
    if (heldBy == HeldBy::LockFile) {
        holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(holder.waitForStarted());
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::number(holder.processId()).rightJustified(10, ' ') + '\n');
    } else {
        deviceHolder.emplace(modem.devicePath(), heldBy == HeldBy::Flock
                                                     ? DeviceHolder::Hold::Flock
                                                     : DeviceHolder::Hold::Exclusive);
        QVERIFY(deviceHolder->holding());
    }
    const auto release = [&] {
        if (deviceHolder)
            deviceHolder->release();
        holder.kill();
        holder.waitForFinished();
    };
    const auto cleanUp = qScopeGuard([&] {
        release();
        if (heldBy == HeldBy::LockFile)
            QFile::remove(lock);
    });

    const auto program = run.start(file);
    const QString title = QStringLiteral("通信ポートの空き待ち");
    QTRY_VERIFY_WITH_TIMEOUT(view.find(title) != 0, StartLimitMs);
    QVERIFY(modem.transcript().isEmpty());
    if (released) {
        release();
    } else {
        view.close(view.find(title));
    }

    QSignalSpy finished(program.get(), &QProcess::finished);
    QVERIFY(!running(*program) || finished.wait(StartLimitMs));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    const QByteArray log = run.read(run.sendLogPath());
    if (released) {
        QTRY_COMPARE(modem.transcript(),
                     QByteArray("ATE1V1Q0\rATDT0312345678;\rATDT1122##;\rATH0\rATE1V1Q0\r"));
        QVERIFY2(log.endsWith("\tsent\n"), log.constData());
    } else {
        QVERIFY(modem.transcript().isEmpty());
        QVERIFY2(log.endsWith("\tcancelled before the code\n"), log.constData());
    }
}

QTEST_GUILESS_MAIN(ClosingWindowsTest)
#include "tst_closingwindows.moc"

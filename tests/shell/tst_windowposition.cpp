// The main window's corner under a real X server and window manager, where the
// frame is added around the window only after it is shown: the corner placed
// from Left/Top is the corner saved at closing, so a start and a close without
// a move leave both keys as they were.
//
// The suite starts Xvfb and openbox on a free display of its own and runs the
// main window in a child process of this program on that display. Without them
// it is skipped, unless CALLLINK_REQUIRE_X11 is set.

#include "addressbook/MainWindow.h"
#include "fixtures/RecordingHelp.h"
#include "fixtures/ScriptedFileDialogs.h"
#include "fixtures/ScriptedMessageBoxes.h"
#include "fixtures/TestContext.h"
#include "platform/ProfileStore.h"
#include "platform/Twips.h"
#include "shell/AppContext.h"
#include "shell/WindowPosition.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <memory>

using namespace calllink;
using namespace calllink::test;

namespace {

const char ChildMode[] = "--show-main-window";
constexpr int StartLimitMs = 30000;

// The child: shows the main window over the basic settings in XDG_CONFIG_HOME,
// waits until the window manager has framed it and it has come to rest at the
// saved corner, prints where its frame is, and closes it as the user would.
int showMainWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    ProfileStore store(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/calllink"),
                       SourceCatalogue());
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs files;
    RecordingHelp help;
    AppContext context(store, boxes, files, help);
    const QPoint corner = TwipsToPixels(ReadSavedCorner(store));

    MainWindow window(context);
    window.show();
    const bool framed = QTest::qWaitFor(
        [&] {
            return window.windowHandle()->isExposed() &&
                   !window.windowHandle()->frameMargins().isNull();
        },
        StartLimitMs);
    // A window placed anywhere else stays there; the parent sees where.
    const bool atCorner =
        QTest::qWaitFor([&] { return window.windowHandle()->framePosition() == corner; }, 3000);
    Q_UNUSED(atCorner);
    const QPoint frame = window.windowHandle()->framePosition();
    std::printf("%d %d %d\n", framed ? 1 : 0, frame.x(), frame.y());
    std::fflush(stdout);
    window.close();
    return 0;
}

bool running(const QProcess &p)
{
    return p.state() == QProcess::Running;
}

} // namespace

class WindowPositionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void startAndCloseKeepTheCorner_data();
    void startAndCloseKeepTheCorner();

private:
    bool startServer();
    bool startWindowManager();
    bool windowManagerReady();

    QString m_display;
    QProcess m_server;
    QProcess m_windowManager;
};

void WindowPositionTest::initTestCase()
{
    const bool required = qEnvironmentVariableIsSet("CALLLINK_REQUIRE_X11");
    const QStringList tools{QStringLiteral("Xvfb"), QStringLiteral("openbox"),
                            QStringLiteral("xprop")};
    for (const QString &tool : tools) {
        if (!QStandardPaths::findExecutable(tool).isEmpty())
            continue;
        if (required)
            QFAIL(qPrintable(tool + QStringLiteral(" is not installed")));
        QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
    }
    QVERIFY2(startServer(), "Xvfb did not start");
    QVERIFY2(startWindowManager(), "openbox did not start");
}

void WindowPositionTest::cleanupTestCase()
{
    for (QProcess *p : {&m_windowManager, &m_server}) {
        if (!running(*p))
            continue;
        p->terminate();
        if (!p->waitForFinished(10000))
            p->kill();
        p->waitForFinished(10000);
    }
}

// The first display number from 50 on that nobody holds; Xvfb itself refuses a
// taken one (another copy may take it first), and then the next is tried.
bool WindowPositionTest::startServer()
{
    for (int n = 50; n < 100; ++n) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        m_display = QStringLiteral(":%1").arg(n);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("Xvfb"),
                       {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        if (!m_server.waitForStarted(StartLimitMs))
            return false;
        if (QTest::qWaitFor([&] { return QFile::exists(socket) || !running(m_server); },
                            StartLimitMs) &&
            running(m_server))
            return true;
        m_server.waitForFinished(StartLimitMs);
    }
    return false;
}

bool WindowPositionTest::startWindowManager()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    m_windowManager.setProcessEnvironment(env);
    m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager.waitForStarted(StartLimitMs))
        return false;
    return QTest::qWaitFor([&] { return !running(m_windowManager) || windowManagerReady(); },
                           StartLimitMs) &&
           running(m_windowManager);
}

// A window manager announces itself by a window named on the root window.
bool WindowPositionTest::windowManagerReady()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-display"), m_display, QStringLiteral("-root"),
                 QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    if (!xprop.waitForFinished(StartLimitMs))
        return false;
    return xprop.readAllStandardOutput().contains("window id");
}

void WindowPositionTest::startAndCloseKeepTheCorner_data()
{
    QTest::addColumn<QPoint>("corner"); // twips, whole pixels

    QTest::newRow("1500,900") << QPoint(1500, 900);
    QTest::newRow("screen corner") << QPoint(0, 0);
    QTest::newRow("3000,4500") << QPoint(3000, 4500);
}

void WindowPositionTest::startAndCloseKeepTheCorner()
{
    QFETCH(QPoint, corner);
    TestContext tc;
    const QByteArray settings = QStringLiteral("[Settings]\r\nLeft=%1\r\nTop=%2\r\n")
                                    .arg(corner.x())
                                    .arg(corner.y())
                                    .toLatin1();
    tc.writeFile(QStringLiteral("CallLink.INI"), settings);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Leaks are the headless suites' business: the X libraries keep their caches
    // for the life of the process, which the child's leak check would count. The
    // X keyboard library also hands strndup unterminated names, which strict
    // string checks report although strndup stops at the length.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) +
                       QStringLiteral(":detect_leaks=0:strict_string_checks=0"));
    // Twice: a start that moved the window would show only from the second on.
    for (int run = 1; run <= 2; ++run) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(ChildMode)});
        QVERIFY(child.waitForFinished(2 * StartLimitMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QList<QByteArray> shown = child.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(shown.size(), 3);
        QVERIFY2(shown[0] == "1", "the window manager did not frame the window");
        // The frame's outer corner sits where the twips say.
        QCOMPARE(QPoint(shown[1].toInt(), shown[2].toInt()), TwipsToPixels(corner));
        QCOMPARE(tc.readFile(QStringLiteral("CallLink.INI")), settings);
    }
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], ChildMode) == 0)
        return showMainWindow(argc, argv);
    QApplication app(argc, argv);
    WindowPositionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowposition.moc"

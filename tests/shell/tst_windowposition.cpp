// The main window's corner under a real X server and window manager, where the
// frame is added around the window only after it is shown: the corner placed
// from Left/Top is the corner saved at closing, so a start and a close without
// a move leave both keys as they were.
//
// The suite starts Xvfb and openbox on a free display of its own and runs the
// main window in a child process of this program on that display. Without them
// it is skipped, unless CALLLINK_REQUIRE_X11 is set.

#include "core/platform/ProfileStore.h"
#include "core/platform/Twips.h"
#include "core/shell/AppContext.h"
#include "fixtures/RecordingHelp.h"
#include "fixtures/ScriptedFileDialogs.h"
#include "fixtures/ScriptedMessageBoxes.h"
#include "fixtures/TestContext.h"
#include "fixtures/X11Session.h"
#include "gui/addressbook/MainWindow.h"
#include "gui/shell/WindowPosition.h"

#include <QApplication>
#include <QProcess>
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
    const QRect frame = window.windowHandle()->frameGeometry();
    const QRect screen = window.screen()->availableGeometry();
    std::printf("%d %d %d %d %d %d %d %d %d\n", framed ? 1 : 0, frame.x(), frame.y(), frame.width(),
                frame.height(), screen.x(), screen.y(), screen.width(), screen.height());
    std::fflush(stdout);
    window.close();
    return 0;
}

} // namespace

class WindowPositionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startAndCloseKeepTheCorner_data();
    void startAndCloseKeepTheCorner();

private:
    X11Session m_x11;
};

void WindowPositionTest::initTestCase()
{
    const QString failure = m_x11.Start();
    if (m_x11.Skips())
        QSKIP(qPrintable(failure));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void WindowPositionTest::startAndCloseKeepTheCorner_data()
{
    QTest::addColumn<QPoint>("corner"); // twips, whole pixels
    QTest::addColumn<bool>("kept");     // else moved to lie wholly on the screen

    QTest::newRow("1500,900") << QPoint(1500, 900) << true;
    QTest::newRow("screen corner") << QPoint(0, 0) << true;
    QTest::newRow("3000,4500") << QPoint(3000, 4500) << true;
    // The screen is 1280 x 1024 pixels, 19200 x 15360 twips.
    QTest::newRow("mostly off the right edge") << QPoint(18000, 900) << false;
    QTest::newRow("mostly below the bottom") << QPoint(1500, 15000) << false;
    QTest::newRow("off the top left") << QPoint(-3000, -1500) << false;
}

void WindowPositionTest::startAndCloseKeepTheCorner()
{
    QFETCH(QPoint, corner);
    QFETCH(bool, kept);
    TestContext tc;
    const QByteArray settings = QStringLiteral("[Settings]\r\nLeft=%1\r\nTop=%2\r\n")
                                    .arg(corner.x())
                                    .arg(corner.y())
                                    .toLatin1();
    tc.writeFile(QStringLiteral("CallLink.INI"), settings);

    const QProcessEnvironment env = m_x11.ChildEnvironment();
    // Twice: a start that moved the window would show only from the second on.
    QPoint firstPlace;
    for (int run = 1; run <= 2; ++run) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(ChildMode)});
        QVERIFY(child.waitForFinished(2 * StartLimitMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QByteArray line = child.readAllStandardOutput().trimmed();
        const QList<QByteArray> shown = line.split(' ');
        QCOMPARE(shown.size(), 9);
        QVERIFY2(shown[0] == "1", "the window manager did not frame the window");
        const QRect frame(shown[1].toInt(), shown[2].toInt(), shown[3].toInt(), shown[4].toInt());
        const QRect screen(shown[5].toInt(), shown[6].toInt(), shown[7].toInt(), shown[8].toInt());
        // Wholly on the screen, whatever the corner said.
        QVERIFY2(screen.contains(frame), line.constData());
        if (kept) {
            // The frame's outer corner sits where the twips say.
            QCOMPARE(frame.topLeft(), TwipsToPixels(corner));
            QCOMPARE(tc.readFile(QStringLiteral("CallLink.INI")), settings);
        } else if (run == 1) {
            firstPlace = frame.topLeft();
            QVERIFY2(frame.topLeft() != TwipsToPixels(corner), line.constData());
        } else {
            // Where it was moved to is where it starts the next time.
            QCOMPARE(frame.topLeft(), firstPlace);
        }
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

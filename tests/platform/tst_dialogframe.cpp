// The frame of the fixed dialogs: a caption and no control box under any window
// manager. Headless: the window flags, the caption bar the dialog draws and a drag
// on it. Under Xvfb and openbox (which keeps close and minimise on any title bar
// it draws, whatever the window asks): the window manager draws no frame, so it
// offers no close, minimise or maximise button. That part starts its own server
// and window manager and shows the dialogs in a child process; without them it is
// skipped, unless CALLLINK_REQUIRE_X11 is set.

#include "fixtures/TestContext.h"
#include "fixtures/X11Session.h"
#include "gui/platform/DialogFrame.h"
#include "gui/transmit/Countdown.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <memory>

using namespace calllink;
using namespace calllink::test;

namespace {

const char ChildMode[] = "--show-dialogs";
constexpr int StartLimitMs = 30000;

// A dialog of absolutely placed controls, as most forms are.
std::unique_ptr<QDialog> plainDialog()
{
    auto dialog = std::make_unique<QDialog>();
    dialog->setWindowTitle(QStringLiteral("通信環境の設定"));
    dialog->resize(240, 100);
    auto *ok = new QPushButton(QStringLiteral("&OK"), dialog.get());
    ok->setObjectName(QStringLiteral("OKCommand"));
    ok->setGeometry(8, 8, 73, 25);
    MakeFixedDialog(dialog.get());
    return dialog;
}

std::unique_ptr<QDialog> makeDialog(AppContext &context, const QString &name)
{
    if (name == QLatin1String("WaitMessage"))
        return std::make_unique<WaitMessage>(context, 18);
    if (name == QLatin1String("EndMessage"))
        return std::make_unique<EndMessage>(context, 10);
    return plainDialog();
}

const QStringList DialogNames = {QStringLiteral("WaitMessage"), QStringLiteral("EndMessage"),
                                 QStringLiteral("plain")};

// The child: shows each dialog on the display of DISPLAY, prints its name and X
// window once the window manager has mapped it, and closes them all when the
// parent says so on standard input.
int showDialogs(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestContext tc;
    tc.context->Times.CountdownTickMs = 3600 * 1000;
    std::vector<std::unique_ptr<QDialog>> dialogs;
    for (const QString &name : DialogNames) {
        dialogs.push_back(makeDialog(*tc.context, name));
        QDialog *dialog = dialogs.back().get();
        dialog->show();
        const bool shown =
            QTest::qWaitFor([&] { return dialog->windowHandle()->isExposed(); }, StartLimitMs);
        std::printf("%s %llx %d\n", qPrintable(name),
                    static_cast<unsigned long long>(dialog->winId()), shown ? 1 : 0);
        std::fflush(stdout);
    }
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    return 0;
}

} // namespace

class DialogFrameTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void flagsAndCaption_data();
    void flagsAndCaption();
    void dragOnTheCaptionMoves();
    void noFrameButtonsUnderWindowManager();

private:
    // Started before any test context points the XDG directories elsewhere.
    X11Session m_x11;
    QString m_x11Failure;
};

void DialogFrameTest::initTestCase()
{
    m_x11Failure = m_x11.Start();
}

void DialogFrameTest::flagsAndCaption_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("WaitMessage") << "WaitMessage" << int(Qt::Dialog);
    QTest::newRow("EndMessage, a window of its own") << "EndMessage" << int(Qt::Window);
    QTest::newRow("a fixed dialog") << "plain" << int(Qt::Dialog);
}

void DialogFrameTest::flagsAndCaption()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    TestContext tc;
    const auto dialog = makeDialog(*tc.context, name);
    dialog->show();

    const Qt::WindowFlags flags = dialog->windowFlags();
    QCOMPARE(int(flags & Qt::WindowType_Mask), type);
    QVERIFY(flags & Qt::FramelessWindowHint);
    QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                       Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)));
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    QCOMPARE(dialog->size(), dialog->minimumSize());

    // Its own caption across the top, inside its own border; the controls below.
    auto *caption = dialog->findChild<QLabel *>(QStringLiteral("DialogCaption"));
    QVERIFY(caption);
    QCOMPARE(caption->text(), dialog->windowTitle());
    QCOMPARE(caption->textFormat(), Qt::PlainText);
    QVERIFY(caption->isVisible());
    QVERIFY(caption->y() > 0 && caption->y() < 4);
    QCOMPARE(caption->x(), caption->y());
    QCOMPARE(caption->width(), dialog->width() - 2 * caption->x());
    QVERIFY(caption->height() >= caption->fontMetrics().height());
    for (QWidget *w : dialog->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // The border under everything, the size of the window.
        if (w->geometry() == dialog->rect() && w->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        if (w == caption || w->isWindow())
            continue;
        QVERIFY2(w->y() >= caption->geometry().bottom(), qPrintable(w->objectName()));
        QVERIFY2(dialog->rect().adjusted(2, 2, -2, -2).contains(w->geometry()),
                 qPrintable(w->objectName()));
    }
    dialog->setWindowTitle(QStringLiteral("別の題"));
    QCOMPARE(caption->text(), QStringLiteral("別の題"));
}

// Without a window manager to move it, the dialog follows the mouse itself.
void DialogFrameTest::dragOnTheCaptionMoves()
{
    const auto dialog = plainDialog();
    dialog->move(100, 100);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto *caption = dialog->findChild<QLabel *>(QStringLiteral("DialogCaption"));
    const QPoint grab(20, 5);
    const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, caption->mapFromGlobal(global), global, Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(caption, &event);
    };
    const QPoint start = caption->mapToGlobal(grab);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(30, 40), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(30, 40), Qt::NoButton);
    QCOMPARE(dialog->pos(), QPoint(130, 140));
    send(QEvent::MouseMove, start + QPoint(60, 60), Qt::NoButton);
    QCOMPARE(dialog->pos(), QPoint(130, 140));
}

void DialogFrameTest::noFrameButtonsUnderWindowManager()
{
    if (m_x11.Skips())
        QSKIP(qPrintable(m_x11Failure));
    QVERIFY2(m_x11Failure.isEmpty(), qPrintable(m_x11Failure));
    const X11Session &x11 = m_x11;

    QProcess child;
    child.setProcessEnvironment(x11.ChildEnvironment());
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(ChildMode)});
    QVERIFY(child.waitForStarted(StartLimitMs));
    QList<QByteArray> lines;
    while (lines.size() < DialogNames.size()) {
        if (!child.canReadLine() && !child.waitForReadyRead(2 * StartLimitMs))
            break;
        while (child.canReadLine())
            lines << child.readLine().trimmed();
    }
    QCOMPARE(lines.size(), DialogNames.size());
    for (const QByteArray &line : lines) {
        const QList<QByteArray> shown = line.split(' ');
        QCOMPARE(shown.size(), 3);
        QVERIFY2(shown[2] == "1", line.constData());
        const quint64 window = shown[1].toULongLong(nullptr, 16);
        // The window manager has taken the window on, and framed it with
        // nothing: no title bar, so no button on one.
        QByteArray extents;
        QVERIFY(QTest::qWaitFor(
            [&] {
                extents = x11.Property(window, QStringLiteral("_NET_FRAME_EXTENTS"));
                return extents.contains(" = ");
            },
            StartLimitMs));
        QVERIFY2(extents.endsWith("= 0, 0, 0, 0"), (line + ": " + extents).constData());
        const QByteArray actions = x11.Property(window, QStringLiteral("_NET_WM_ALLOWED_ACTIONS"));
        QVERIFY2(!actions.contains("MAXIMIZE"), (line + ": " + actions).constData());
    }
    child.write("done\n");
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(StartLimitMs));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], ChildMode) == 0)
        return showDialogs(argc, argv);
    QApplication app(argc, argv);
    DialogFrameTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogframe.moc"

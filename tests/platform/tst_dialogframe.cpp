// The frame of the fixed dialogs: the window manager's own, with a caption and
// no close, minimise or maximise asked for; closing is Cancel; each dialog is
// transient for its owner and centred on it. Headless: the window flags, the
// transient parent, the place and what closing does. Under Xvfb and openbox
// (which offers close whatever the window asks): the frame the window manager
// drew, the Motif hints, WM_TRANSIENT_FOR, the dialog window type, the place,
// and Alt+F4 as Cancel. That part starts its own server and window manager and
// shows the dialogs in a child process; without them it is skipped, unless
// CALLLINK_REQUIRE_X11 is set.

#include "core/shell/AppContext.h"
#include "fixtures/DialogDriver.h"
#include "fixtures/TestContext.h"
#include "fixtures/TransmitHost.h"
#include "fixtures/X11Session.h"
#include "gui/platform/DialogFrame.h"
#include "gui/transmit/Countdown.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <memory>

using namespace calllink;
using namespace calllink::test;

namespace {

const char ChildMode[] = "--show-dialogs";
constexpr int StartLimitMs = 30000;

// A dialog of absolutely placed controls, as most forms are, centred on its owner.
std::unique_ptr<QDialog> plainDialog(QWidget *owner)
{
    auto dialog = std::make_unique<QDialog>(owner);
    dialog->setWindowTitle(QStringLiteral("通信環境の設定"));
    dialog->resize(240, 100);
    auto *ok = new QPushButton(QStringLiteral("&OK"), dialog.get());
    ok->setObjectName(QStringLiteral("OKCommand"));
    ok->setGeometry(8, 8, 73, 25);
    MakeFixedDialog(dialog.get());
    CentreOver(dialog.get(), owner);
    return dialog;
}

// The countdowns take the ActiveForm for their owner.
std::unique_ptr<QDialog> makeDialog(AppContext &context, const QString &name, QWidget *owner)
{
    if (name == QLatin1String("WaitMessage"))
        return std::make_unique<WaitMessage>(context, 18);
    if (name == QLatin1String("EndMessage"))
        return std::make_unique<EndMessage>(context, 10);
    return plainDialog(owner);
}

const QStringList DialogNames = {QStringLiteral("WaitMessage"), QStringLiteral("EndMessage"),
                                 QStringLiteral("plain")};

// How far the centre of `dialog`'s frame lies from that of `owner`'s, within
// what the dialog's own frame adds (not known when it was placed).
bool centredOn(const QWidget *dialog, const QWidget *owner)
{
    const QRect frame = dialog->frameGeometry();
    const QPoint off = frame.center() - owner->frameGeometry().center();
    const QSize extra = frame.size() - dialog->size();
    return std::abs(off.x()) <= extra.width() / 2 + 1 &&
           std::abs(off.y()) <= extra.height() / 2 + 1;
}

// The child: an owner window, then each dialog in turn on the display of
// DISPLAY. For each it prints "shown <name> <window> <owner window> <centred>"
// once the window manager has framed it, and "closed <name> <result>
// <CancelFlag>" when it has closed (the parent closes it with Alt+F4).
int showDialogs(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestContext tc;
    tc.context->Times.CountdownTickMs = 3600 * 1000;
    TransmitHost owner(*tc.context, QString());
    owner.setWindowTitle(QStringLiteral("owner"));
    owner.setGeometry(200, 150, 640, 480);
    owner.show();
    if (!QTest::qWaitForWindowExposed(&owner, StartLimitMs))
        return 1;
    if (!QTest::qWaitFor([&] { return owner.frameGeometry() != owner.geometry(); }, StartLimitMs))
        return 1;
    for (const QString &name : DialogNames) {
        tc.context->CancelFlag = false;
        const auto dialog = makeDialog(*tc.context, name, &owner);
        bool closed = false;
        QObject::connect(dialog.get(), &QDialog::finished, [&] { closed = true; });
        dialog->show();
        const bool shown =
            QTest::qWaitForWindowExposed(dialog.get(), StartLimitMs) &&
            QTest::qWaitFor([&] { return dialog->frameGeometry() != dialog->geometry(); },
                            StartLimitMs);
        std::printf("shown %s %llx %llx %d\n", qPrintable(name),
                    static_cast<unsigned long long>(dialog->winId()),
                    static_cast<unsigned long long>(owner.winId()),
                    shown && centredOn(dialog.get(), &owner) ? 1 : 0);
        std::fflush(stdout);
        if (!QTest::qWaitFor([&] { return closed; }, 2 * StartLimitMs))
            return 2;
        std::printf("closed %s %d %d\n", qPrintable(name), dialog->result(),
                    tc.context->CancelFlag ? 1 : 0);
        std::fflush(stdout);
    }
    return 0;
}

// The fields of a property xprop prints as "NAME(TYPE) = a, b, c".
QList<quint64> fields(const QByteArray &property)
{
    QList<quint64> values;
    const int equals = property.indexOf(" = ");
    if (equals < 0)
        return values;
    for (const QByteArray &field : property.mid(equals + 3).split(','))
        values << field.trimmed().toULongLong(nullptr, 0);
    return values;
}

// The Motif window-manager hints: flags, functions, decorations.
constexpr quint64 MotifFunctions = 0x1;
constexpr quint64 MotifDecorations = 0x2;
constexpr quint64 FunctionAll = 0x1;
constexpr quint64 FunctionMinimise = 0x8;
constexpr quint64 FunctionMaximise = 0x10;
constexpr quint64 FunctionClose = 0x20;
constexpr quint64 DecorationAll = 0x1;
constexpr quint64 DecorationTitle = 0x8;
constexpr quint64 DecorationMenu = 0x10;
constexpr quint64 DecorationMinimise = 0x20;
constexpr quint64 DecorationMaximise = 0x40;

} // namespace

class DialogFrameTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void flagsAndOwner_data();
    void flagsAndOwner();
    void staysOnTheScreen_data();
    void staysOnTheScreen();
    void closingIsCancel_data();
    void closingIsCancel();
    void framedByTheWindowManager();

private:
    // Started before any test context points the XDG directories elsewhere.
    X11Session m_x11;
    QString m_x11Failure;
};

void DialogFrameTest::initTestCase()
{
    m_x11Failure = m_x11.Start();
}

void DialogFrameTest::flagsAndOwner_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : DialogNames)
        QTest::newRow(qPrintable(name)) << name;
}

void DialogFrameTest::flagsAndOwner()
{
    QFETCH(QString, name);
    TestContext tc;
    TransmitHost owner(*tc.context, QString());
    owner.setGeometry(200, 150, 640, 480);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const auto dialog = makeDialog(*tc.context, name, &owner);

    const Qt::WindowFlags flags = dialog->windowFlags();
    // A dialog, the end countdown too: never a window of its own in the task bar.
    QCOMPARE(int(flags & Qt::WindowType_Mask), int(Qt::Dialog));
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(!(flags & Qt::FramelessWindowHint));
    QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                       Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)));
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    // No caption of its own: the window manager draws the one there is.
    QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("DialogCaption")));
    QCOMPARE(dialog->parentWidget(), &owner);
    const QRect outer = owner.frameGeometry();
    const QSize size = dialog->frameGeometry().size();
    QCOMPARE(dialog->pos(), QPoint(outer.left() + (outer.width() - size.width()) / 2,
                                   outer.top() + (outer.height() - size.height()) / 2));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(dialog->windowHandle()->transientParent(), owner.windowHandle());
}

void DialogFrameTest::staysOnTheScreen_data()
{
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QPoint>("atEnd"); // moved to straddle the right or bottom end

    QTest::newRow("owner in the middle") << QRect(200, 150, 400, 300) << QPoint(0, 0);
    QTest::newRow("small owner at the right end") << QRect(0, 100, 100, 80) << QPoint(1, 0);
    QTest::newRow("small owner at the bottom end") << QRect(100, 0, 100, 80) << QPoint(0, 1);
    QTest::newRow("small owner above the top left") << QRect(-60, -30, 100, 80) << QPoint(0, 0);
}

// Centred over its owner as far as the screen lets it: always wholly on it.
void DialogFrameTest::staysOnTheScreen()
{
    QFETCH(QRect, owner);
    QFETCH(QPoint, atEnd);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (atEnd.x())
        owner.moveLeft(screen.right() + 1 - owner.width() / 2);
    if (atEnd.y())
        owner.moveTop(screen.bottom() + 1 - owner.height() / 2);
    QWidget host;
    host.setGeometry(owner);
    const auto dialog = plainDialog(&host);
    const QRect place(dialog->pos(), dialog->frameGeometry().size());
    QVERIFY2(screen.contains(place),
             qPrintable(QStringLiteral("%1,%2").arg(place.x()).arg(place.y())));
    if (screen.contains(QRect(centredCorner(dialog.get(), &host), place.size())))
        QCOMPARE(place.topLeft(), centredCorner(dialog.get(), &host));
}

void DialogFrameTest::closingIsCancel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("cancelFlag");
    QTest::newRow("WaitMessage") << "WaitMessage" << int(QDialog::Accepted) << true;
    QTest::newRow("EndMessage") << "EndMessage" << int(QDialog::Accepted) << true;
    QTest::newRow("a fixed dialog") << "plain" << int(QDialog::Rejected) << false;
}

// What the window manager's close (and Alt+F4) asks of the dialog.
void DialogFrameTest::closingIsCancel()
{
    QFETCH(QString, name);
    QFETCH(int, result);
    QFETCH(bool, cancelFlag);
    TestContext tc;
    tc.context->Times.CountdownTickMs = 3600 * 1000;
    TransmitHost owner(*tc.context, QString());
    const auto dialog = makeDialog(*tc.context, name, &owner);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const int cancels = tc.context->CancelCount;
    dialog->windowHandle()->close();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), result);
    QCOMPARE(tc.context->CancelFlag, cancelFlag);
    QCOMPARE(tc.context->CancelCount, cancels + (cancelFlag ? 1 : 0));
}

void DialogFrameTest::framedByTheWindowManager()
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
    const auto readLine = [&] {
        if (!child.canReadLine() &&
            !QTest::qWaitFor([&] { return child.canReadLine(); }, 2 * StartLimitMs))
            return QByteArray();
        return child.readLine().trimmed();
    };

    for (const QString &name : DialogNames) {
        const QByteArray line = readLine();
        const QList<QByteArray> shown = line.split(' ');
        QVERIFY2(shown.size() == 5 && shown[0] == "shown" && shown[1] == name.toUtf8(),
                 line.constData());
        QVERIFY2(shown[4] == "1", (line + ": not shown centred on its owner").constData());
        const quint64 window = shown[2].toULongLong(nullptr, 16);
        const quint64 owner = shown[3].toULongLong(nullptr, 16);

        // The window manager's frame, with a title bar.
        QByteArray extents;
        QVERIFY(QTest::qWaitFor(
            [&] {
                extents = x11.Property(window, QStringLiteral("_NET_FRAME_EXTENTS"));
                return extents.contains(" = ");
            },
            StartLimitMs));
        const QList<quint64> frame = fields(extents);
        QVERIFY2(frame.size() == 4 && frame[2] > frame[3], (line + ": " + extents).constData());

        // Asked for a title and nothing else: no close, minimise or maximise.
        const QByteArray motif = x11.Property(window, QStringLiteral("_MOTIF_WM_HINTS"));
        const QList<quint64> hints = fields(motif);
        QVERIFY2(hints.size() >= 3, (line + ": " + motif).constData());
        QVERIFY2((hints[0] & MotifFunctions) && !(hints[1] & FunctionAll) &&
                     !(hints[1] & (FunctionClose | FunctionMinimise | FunctionMaximise)),
                 (line + ": " + motif).constData());
        // Decorations, where asked for at all, are a title and nothing else.
        QVERIFY2(!(hints[0] & MotifDecorations) ||
                     ((hints[2] & DecorationTitle) &&
                      !(hints[2] & (DecorationAll | DecorationMenu | DecorationMinimise |
                                    DecorationMaximise))),
                 (line + ": " + motif).constData());
        const QByteArray actions = x11.Property(window, QStringLiteral("_NET_WM_ALLOWED_ACTIONS"));
        QVERIFY2(!actions.contains("MAXIMIZE"), (line + ": " + actions).constData());

        // Transient for its owner, and a dialog: not in the task bar.
        const QByteArray transient = x11.Property(window, QStringLiteral("WM_TRANSIENT_FOR"));
        QVERIFY2(transient.endsWith(QStringLiteral("0x%1").arg(owner, 0, 16).toLatin1()),
                 (line + ": " + transient).constData());
        const QByteArray type = x11.Property(window, QStringLiteral("_NET_WM_WINDOW_TYPE"));
        QVERIFY2(type.contains("_NET_WM_WINDOW_TYPE_DIALOG"), (line + ": " + type).constData());

        // Minimised all the same (openbox offers it, and takes the owner along):
        // the dialog comes back, and so does its owner, never left waiting
        // unreachable behind a dialog that cannot be seen.
        QProcess minimise;
        minimise.setProcessEnvironment(x11.ChildEnvironment());
        minimise.start(QStringLiteral("xdotool"),
                       {QStringLiteral("windowminimize"), QString::number(window)});
        QVERIFY(minimise.waitForFinished(StartLimitMs));
        const auto normal = [&](quint64 w) {
            return x11.Property(w, QStringLiteral("WM_STATE")).contains("window state: Normal");
        };
        QVERIFY2(QTest::qWaitFor([&] { return normal(window) && normal(owner); }, StartLimitMs),
                 (line + ": " + x11.Property(window, QStringLiteral("WM_STATE")) + " / " +
                  x11.Property(owner, QStringLiteral("WM_STATE")))
                     .constData());

        // Alt+F4 through the window manager, which closes as its close button does.
        QProcess key;
        key.setProcessEnvironment(x11.ChildEnvironment());
        key.start(QStringLiteral("xdotool"),
                  {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                   QString::number(window), QStringLiteral("key"), QStringLiteral("alt+F4")});
        QVERIFY(key.waitForFinished(StartLimitMs));
        const QByteArray closed = readLine();
        const QByteArray expected =
            name == QLatin1String("plain")
                ? "closed plain " + QByteArray::number(QDialog::Rejected) + " 0"
                : "closed " + name.toUtf8() + " " + QByteArray::number(QDialog::Accepted) + " 1";
        QCOMPARE(closed, expected);
    }
    QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(StartLimitMs));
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

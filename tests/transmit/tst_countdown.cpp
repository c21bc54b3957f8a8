// The two countdowns that hold a transmission: their totals and fallbacks, the
// ticks, and the buttons.

#include "core/transmit/LinkWait.h"
#include "core/transmit/SendRequest.h"
#include "fixtures/TestContext.h"
#include "fixtures/TransmitHost.h"
#include "gui/transmit/Countdown.h"
#include "gui/transmit/PortWaitDialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

using namespace calllink;
using namespace calllink::test;

namespace {

template <typename T> T *child(QWidget *dialog, const char *name)
{
    return dialog->findChild<T *>(QLatin1String(name));
}

std::unique_ptr<CountdownDialog> open(AppContext &context, bool start)
{
    if (start)
        return std::make_unique<WaitMessage>(context, StartWaitSeconds(context));
    return std::make_unique<EndMessage>(context, EndWaitSeconds(context));
}

} // namespace

class CountdownTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void totals_data();
    void totals();
    void looks_data();
    void looks();
    void ticks_data();
    void ticks();
    void neverEndsEarly_data();
    void neverEndsEarly();
    void holdNeverEndsEarly();
    void buttons_data();
    void buttons();
    void escapeDoesNotClose();
    void portWaitIsReadOut_data();
    void portWaitIsReadOut();
};

void CountdownTest::totals_data()
{
    QTest::addColumn<int>("defoultTimer");
    QTest::addColumn<int>("startTimer");
    QTest::addColumn<int>("endTimer");
    QTest::addColumn<int>("userStart");
    QTest::addColumn<int>("userEnd");
    QTest::addColumn<int>("startTotal");
    QTest::addColumn<int>("endTotal");

    QTest::newRow("common times") << 1 << 20 << 10 << 30 << 7 << 20 << 10;
    QTest::newRow("own times") << 0 << 20 << 10 << 30 << 7 << 30 << 7;
    QTest::newRow("own times of zero") << 0 << 20 << 10 << 0 << 0 << 18 << 5;
    QTest::newRow("own times below zero") << 0 << 20 << 10 << -3 << -1 << 18 << 5;
    QTest::newRow("common times of zero") << 1 << 0 << 0 << 30 << 7 << 18 << 5;
    QTest::newRow("shortest") << 1 << 1 << 1 << 0 << 0 << 1 << 1;
    QTest::newRow("nothing selected yet") << 0 << 18 << 10 << 0 << 0 << 18 << 5;
}

void CountdownTest::totals()
{
    QFETCH(int, defoultTimer);
    QFETCH(int, startTimer);
    QFETCH(int, endTimer);
    QFETCH(int, userStart);
    QFETCH(int, userEnd);
    QFETCH(int, startTotal);
    QFETCH(int, endTotal);
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    AppContext &context = *tc.context;
    context.Current.CurrentDefoultTimer = qint16(defoultTimer);
    context.Modem.StartTimer = qint16(startTimer);
    context.Modem.EndTimer = qint16(endTimer);
    context.Current.CurrentUserStartTimer = qint16(userStart);
    context.Current.CurrentUserEndTimer = qint16(userEnd);

    WaitMessage wait(context, StartWaitSeconds(context));
    EndMessage end(context, EndWaitSeconds(context));

    QCOMPARE(wait.Total(), startTotal);
    QCOMPARE(child<QProgressBar>(&wait, "ProgressBar1")->maximum(), startTotal);
    QCOMPARE(end.Total(), endTotal);
    QCOMPARE(child<QProgressBar>(&end, "ProgressBar1")->maximum(), endTotal);
}

void CountdownTest::looks_data()
{
    QTest::addColumn<bool>("start");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("line1");
    QTest::addColumn<QString>("exitCaption");

    QTest::newRow("WaitMessage") << true << "センター応答中"
                                 << "ただいま、センターを呼び出しています。"
                                 << "送信";
    QTest::newRow("EndMessage") << false << "センター切断中"
                                << "ただいま、センターとの手続き完了確認中です。"
                                << "完了";
}

void CountdownTest::looks()
{
    QFETCH(bool, start);
    QFETCH(QString, caption);
    QFETCH(QString, line1);
    QFETCH(QString, exitCaption);
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    host.move(200, 100);
    host.show();
    tc.context->CancelFlag = true;

    const auto dialog = open(*tc.context, start);

    QCOMPARE(dialog->windowTitle(), caption);
    QCOMPARE(child<QLabel>(dialog.get(), "SSPanel1")->text(), line1);
    QCOMPARE(child<QLabel>(dialog.get(), "SSPanel2")->text(),
             QStringLiteral("しばらくお待ち下さい。"));
    QCOMPARE(child<QLabel>(dialog.get(), "NowTime")->text(), QStringLiteral("0秒経過 あと0秒"));
    QCOMPARE(child<QAbstractButton>(dialog.get(), "ExitCommand")->text(), exitCaption);
    QCOMPARE(child<QAbstractButton>(dialog.get(), "CancelCommand")->text(), QStringLiteral("中止"));
    QCOMPARE(child<QProgressBar>(dialog.get(), "ProgressBar1")->minimum(), 0);
    QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)));
    // Opening clears a Cancel and beeps.
    QVERIFY(!tc.context->CancelFlag);
    QCOMPARE(tc.boxes.beeps, 1);
    const QRect outer = host.frameGeometry();
    QCOMPARE(dialog->pos(), QPoint(outer.left() + (outer.width() - dialog->width()) / 2,
                                   outer.top() + (outer.height() - dialog->height()) / 2));
}

void CountdownTest::ticks_data()
{
    QTest::addColumn<bool>("start");
    QTest::newRow("WaitMessage") << true;
    QTest::newRow("EndMessage") << false;
}

void CountdownTest::ticks()
{
    QFETCH(bool, start);
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    tc.context->Current.CurrentDefoultTimer = 1;
    tc.context->Modem.StartTimer = tc.context->Modem.EndTimer = 18;
    tc.context->Times.CountdownTickMs = 1;
    const auto dialog = open(*tc.context, start);
    auto *bar = child<QProgressBar>(dialog.get(), "ProgressBar1");
    auto *now = child<QLabel>(dialog.get(), "NowTime");
    // The text is written before the bar moves, so each step shows both.
    QStringList steps;
    connect(bar, &QProgressBar::valueChanged, bar,
            [&](int value) { steps << QString::number(value) + u' ' + now->text(); });

    dialog->exec();

    QStringList expected;
    for (int n = 1; n <= 18; ++n)
        expected << QStringLiteral("%1 %1秒経過 あと%2秒").arg(n).arg(18 - n);
    QCOMPARE(steps, expected);
    // Closed by the tick after the full bar.
    QCOMPARE(now->text(), QStringLiteral("19秒経過 あと-1秒"));
    QVERIFY(!tc.context->CancelFlag);
}

void CountdownTest::neverEndsEarly_data()
{
    ticks_data();
}

// Total + 1 ticks, never less, however the timer fires.
void CountdownTest::neverEndsEarly()
{
    QFETCH(bool, start);
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    tc.context->Current.CurrentDefoultTimer = 1;
    tc.context->Modem.StartTimer = tc.context->Modem.EndTimer = 4;
    tc.context->Times.CountdownTickMs = 60;
    const auto dialog = open(*tc.context, start);
    QElapsedTimer clock;
    clock.start();

    dialog->exec();

    QVERIFY2(clock.elapsed() >= 5 * 60, qPrintable(QString::number(clock.elapsed())));
}

// The command-line sender's hold: never shorter than asked, ended by a Cancel.
void CountdownTest::holdNeverEndsEarly()
{
    TestContext tc;
    QElapsedTimer clock;
    clock.start();
    HoldFor(*tc.context, 300);
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));

    QTimer::singleShot(0, [&tc] { tc.context->RaiseCancelFlag(); });
    HoldFor(*tc.context, 600000);
    QVERIFY(tc.context->CancelFlag);
}

void CountdownTest::buttons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("mainWindow"); // the host has a Quit button
    QTest::addColumn<bool>("cancelled");

    QTest::newRow("go on") << "ExitCommand" << true << false;
    QTest::newRow("cancel in the main window") << "CancelCommand" << true << true;
    QTest::newRow("cancel in an auto-send run") << "CancelCommand" << false << true;
}

void CountdownTest::buttons()
{
    QFETCH(QString, button);
    QFETCH(bool, mainWindow);
    QFETCH(bool, cancelled);
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    host.withQuitButton = mainWindow;
    host.quit.setEnabled(false);
    tc.context->Times.CountdownTickMs = 60000;
    WaitMessage dialog(*tc.context, StartWaitSeconds(*tc.context));
    const auto watch = whenShown(QStringLiteral("WaitMessage"), [button](QWidget *shown) {
        shown->findChild<QAbstractButton *>(button)->click();
    });

    dialog.exec();

    QCOMPARE(tc.context->CancelFlag, cancelled);
    QCOMPARE(host.quit.isEnabled(), cancelled && mainWindow);
    QVERIFY(!dialog.isVisible());
}

void CountdownTest::escapeDoesNotClose()
{
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    tc.context->Times.CountdownTickMs = 60000;
    EndMessage dialog(*tc.context, EndWaitSeconds(*tc.context));
    dialog.show();

    QTest::keyClick(&dialog, Qt::Key_Escape);

    QVERIFY(dialog.isVisible());
    QVERIFY(!tc.context->CancelFlag);
}

void CountdownTest::portWaitIsReadOut_data()
{
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<int>("ahead");
    QTest::addColumn<QStringList>("told"); // what the holder's panel says, in part

    QTest::newRow("a program holds the port")
        << qint64(4242) << 0 << QStringList{"/dev/ttyS9", "picocom", "4242"};
    QTest::newRow("senders in line before this one")
        << qint64(0) << 2 << QStringList{"/dev/ttyS9", "順番待ち", "2 件"};
}

// Screen readers get the device, its holder and the seconds left: the panels are
// named by what they show and described by what they hold, and the dialog is
// described by the holder's text.
void CountdownTest::portWaitIsReadOut()
{
    QFETCH(qint64, pid);
    QFETCH(int, ahead);
    QFETCH(QStringList, told);
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    PortWaitDialog dialog(*tc.context);
    SerialLockHolder holder;
    holder.pid = pid;
    holder.program = QStringLiteral("picocom");
    holder.lockFile = QStringLiteral("/run/lock/LCK..ttyS9");

    dialog.Show(QStringLiteral("/dev/ttyS9"), holder, ahead, 42);
    dialog.Show(QStringLiteral("/dev/ttyS9"), holder, ahead, 41);

    const auto read = [](QWidget *widget, QAccessible::Text kind) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        return iface ? iface->text(kind) : QString();
    };
    auto *panel = child<QLabel>(&dialog, "Holder");
    const QString said = read(panel, QAccessible::Name);
    QCOMPARE(said, panel->text());
    for (const QString &part : told)
        QVERIFY2(said.contains(part), qPrintable(said));
    QCOMPARE(read(panel, QAccessible::Description), QStringLiteral("使用中のプログラム"));
    QCOMPARE(read(&dialog, QAccessible::Description), panel->text());
    auto *left = child<QLabel>(&dialog, "NowTime");
    QCOMPARE(read(left, QAccessible::Name), QStringLiteral("あと41秒"));
    QCOMPARE(read(left, QAccessible::Description), QStringLiteral("残り時間"));
}

QTEST_MAIN(CountdownTest)
#include "tst_countdown.moc"

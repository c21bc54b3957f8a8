#include "core/platform/Twips.h"
#include "core/shell/ProgramVersion.h"
#include "fixtures/TestContext.h"
#include "gui/app/SplashWindow.h"
#include "gui/shell/AboutBox.h"
#include "ui_PB_Boot.h"
#include "ui_VersionForm.h"

#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace calllink;
using namespace calllink::test;

class TestSplash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionText_data();
    void versionText();
    void splashBobsAndClosesOnEleventhTick();
    void splashTimerDrivesItself();
    void positions_data();
    void positions();
    void aboutBoxCentredOnItsOwner();
    void aboutBoxClosesWithOk();
};

void TestSplash::versionText_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("text");

    QTest::newRow("this release") << 1 << 40 << 0 << "Version 1.40.0";
    QTest::newRow("no leading zeros") << 1 << 4 << 0 << "Version 1.4.0";
    QTest::newRow("larger numbers") << 12 << 305 << 17 << "Version 12.305.17";
}

void TestSplash::versionText()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(QString, text);
    QCOMPARE(VersionText(major, minor, revision), text);
}

void TestSplash::splashBobsAndClosesOnEleventhTick()
{
    TestContext tc;
    // A timer that never fires on its own: the test gives every tick itself.
    tc.context->Times.SplashTickMs = 24 * 60 * 60 * 1000;
    SplashWindow splash(*tc.context);
    QCOMPARE(splash.Form().Label1->text(), QStringLiteral("コールリンク for Windows95"));
    QCOMPARE(splash.Form().Label2->text(), QStringLiteral("コールリンク for Windows95"));
    QCOMPARE(splash.Form().Version_0->text(), QStringLiteral("Version 1.40.0"));
    QCOMPARE(splash.Form().Version_1->text(), QStringLiteral("Version 1.40.0"));

    splash.show();
    QVERIFY(splash.Timer1()->isActive());
    QCOMPARE(splash.Timer1()->interval(), tc.context->Times.SplashTickMs);
    QWidget *picture = splash.Form().Picture1;
    const int start = picture->y();
    const int step = TwipsToPixels(30);
    for (int tick = 1; tick <= 10; ++tick) {
        splash.Timer1_Timer();
        // Odd ticks move down, even ticks back up.
        QCOMPARE(picture->y(), tick % 2 ? start + step : start);
        QVERIFY2(splash.isVisible(), qPrintable(QStringLiteral("closed at tick %1").arg(tick)));
    }
    splash.Timer1_Timer();
    QVERIFY(!splash.isVisible());
    QVERIFY(!splash.Timer1()->isActive());
    QCOMPARE(splash.result(), int(QDialog::Accepted));
    QCOMPARE(picture->y(), start + step);
}

void TestSplash::splashTimerDrivesItself()
{
    TestContext tc;
    tc.context->Times.SplashTickMs = 1;
    SplashWindow splash(*tc.context);
    QSignalSpy ticks(splash.Timer1(), &QTimer::timeout);
    QCOMPARE(splash.exec(), int(QDialog::Accepted));
    QCOMPARE(ticks.size(), 11);
}

void TestSplash::positions_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QPoint>("splashTwips"); // where the corner says
    QTest::addColumn<bool>("kept");          // else moved to lie wholly on the screen

    QTest::newRow("no settings file") << "" << QPoint(1600, 2020) << true;
    QTest::newRow("saved corner") << "[Settings]\nLeft=1500\nTop=900\n"
                                  << QPoint(3100, 2920) << true;
    QTest::newRow("saved corner near the screen's end") << "[Settings]\nLeft=30000\nTop=30000\n"
                                                        << QPoint(31600, 32020) << false;
}

void TestSplash::positions()
{
    QFETCH(QString, settings);
    QFETCH(QPoint, splashTwips);

    TestContext tc;
    if (!settings.isEmpty())
        tc.writeText(QStringLiteral("CallLink.INI"), settings);
    QFETCH(bool, kept);
    SplashWindow splash(*tc.context);
    QVERIFY(splash.screen()->availableGeometry().contains(QRect(splash.pos(), splash.size())));
    QCOMPARE(splash.pos() == TwipsToPixels(splashTwips), kept);
}

// The about box opens centred over the window that opened it, wherever that is.
void TestSplash::aboutBoxCentredOnItsOwner()
{
    QWidget owner;
    owner.setGeometry(300, 200, 600, 400);
    AboutBox about(&owner);
    QCOMPARE(about.pos(),
             QPoint(300 + (600 - about.width()) / 2, 200 + (400 - about.height()) / 2));
}

void TestSplash::aboutBoxClosesWithOk()
{
    AboutBox about;
    QCOMPARE(about.windowTitle(), QStringLiteral("バージョン情報"));
    QCOMPARE(about.Form().Label1->text(), QStringLiteral("コールリンク for Windows95"));
    QCOMPARE(about.Form().Version->text(), QStringLiteral("Version 1.40.0"));
    QCOMPARE(about.Form().SSCommand1->text(), QStringLiteral("&OK"));
    QVERIFY(!(about.windowFlags() & Qt::WindowCloseButtonHint));
    about.show();
    QTest::mouseClick(about.Form().SSCommand1, Qt::LeftButton);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"

#include "core/app/StartupSteps.h"
#include "core/shell/Caption.h"
#include "fixtures/ProgramRun.h"
#include "fixtures/TestContext.h"
#include "gui/shell/WindowPosition.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace calllink;
using namespace calllink::test;

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLineText_data();
    void commandLineText();
    void informationRequest_data();
    void informationRequest();
    void informationNeedsNoDisplay();
    void noDisplaySaysSoAndEnds_data();
    void noDisplaySaysSoAndEnds();
    void chooseStart_data();
    void chooseStart();
    void openingCaption_data();
    void openingCaption();
    void relativeCommandLine();
    void documentCaptions();
    void placeOnScreen_data();
    void placeOnScreen();
    void savedCorner_data();
    void savedCorner();
    void saveCornerKeepsOtherSettings();
};

void TestStartup::commandLineText_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("commandLine");

    QTest::newRow("no argument") << QStringList{"calllink"} << "";
    QTest::newRow("one path") << QStringList{"calllink", "/home/u/a.clk"} << "/home/u/a.clk";
    QTest::newRow("split path is joined with single blanks")
        << QStringList{"calllink", "/home/u/my", "book.clk"} << "/home/u/my book.clk";
    QTest::newRow("quotes are kept") << QStringList{"calllink", "\"a.clk\""} << "\"a.clk\"";
}

void TestStartup::commandLineText()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, commandLine);
    QCOMPARE(CommandLineText(arguments), commandLine);
}

void TestStartup::informationRequest_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("start"); // what the answer starts with; empty: no answer

    QTest::newRow("version") << QStringList{"calllink", "--version"} << "calllink 1.";
    QTest::newRow("help") << QStringList{"calllink", "--help"} << "Usage: calllink [FILE]\n";
    QTest::newRow("a document") << QStringList{"calllink", "a.clk"} << "";
    QTest::newRow("no argument") << QStringList{"calllink"} << "";
    // A file name that happens to start with the option, split at a blank.
    QTest::newRow("part of a name") << QStringList{"calllink", "--version", "2.clk"} << "";
    QTest::newRow("other case") << QStringList{"calllink", "--Version"} << "";
}

void TestStartup::informationRequest()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, start);
    const QString answer = InformationRequest(arguments);
    if (start.isEmpty())
        QCOMPARE(answer, QString());
    else
        QVERIFY2(answer.startsWith(start) && answer.endsWith(u'\n'), qPrintable(answer));
}

void TestStartup::informationNeedsNoDisplay()
{
    // With no display to connect to, a window would abort the program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(test::ProgramRun::program(), {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(), QStringLiteral("calllink %1.%2.%3\n")
                                                  .arg(CALLLINK_VERSION_MAJOR)
                                                  .arg(CALLLINK_VERSION_MINOR)
                                                  .arg(CALLLINK_VERSION_PATCH)
                                                  .toUtf8());
}

void TestStartup::noDisplaySaysSoAndEnds_data()
{
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; empty: unset
    QTest::newRow("no platform named") << "";
    QTest::newRow("X11 named") << "xcb";
    QTest::newRow("X11 with options") << "xcb:nograb";
}

// With no display, one line on standard error and a failure status instead of the
// abort of the window system.
void TestStartup::noDisplaySaysSoAndEnds()
{
    QFETCH(QString, platform);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    QTemporaryDir home;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(test::ProgramRun::program(), {});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(errors.startsWith("calllink: no display") && errors.count('\n') == 1,
             errors.constData());
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

void TestStartup::chooseStart_data()
{
    QTest::addColumn<QString>("fileContent"); // empty: the file does not exist
    QTest::addColumn<bool>("autoSend");

    QTest::newRow("missing file opens as document") << "" << false;
    QTest::newRow("document") << "[Member]\nCount=1\nMember1=A\n" << false;
    QTest::newRow("auto-send file with a call number")
        << "[AutoSend]\nTitle=t\nDial=03-1234-5678\nMessage=1122\nEndCode=##\n"
        << true;
    QTest::newRow("auto-send file with an empty call number")
        << "[AutoSend]\nTitle=t\nDial=\nMessage=1122\n"
        << false;
    QTest::newRow("auto-send file with a blank call number")
        << "[AutoSend]\nDial=    \nMessage=1122\n"
        << false;
    QTest::newRow("section name in other letter case") << "[autosend]\ndial=0312345678\n" << true;
    QTest::newRow("document with an AutoSend section")
        << "[Member]\nCount=0\n[AutoSend]\nDial=0312345678\n"
        << true;
    QTest::newRow("call number in another section") << "[Other]\nDial=0312345678\n" << false;
}

void TestStartup::chooseStart()
{
    QFETCH(QString, fileContent);
    QFETCH(bool, autoSend);

    TestContext tc;
    const QString path = tc.path(QStringLiteral("given file.cla"));
    if (!fileContent.isEmpty())
        tc.writeText(path, fileContent);

    const StartChoice choice = ChooseStart(*tc.store, path);
    QCOMPARE(choice.autoSend, autoSend);
    QCOMPARE(IsAutoSendFile(*tc.store, path), autoSend);
    if (!autoSend)
        QCOMPARE(choice.currentFile, path);
}

void TestStartup::openingCaption_data()
{
    QTest::addColumn<QString>("currentFile"); // <settings>/: the settings directory
    QTest::addColumn<QString>("givenName");   // <dir>/: another directory
    QTest::addColumn<QString>("caption");

    QTest::newRow("basic settings") << "CallLink.INI"
                                    << "CallLink.INI"
                                    << "コールリンク";
    QTest::newRow("basic settings by their full path") << "<settings>/CallLink.INI"
                                                       << "<settings>/CallLink.INI"
                                                       << "コールリンク";
    QTest::newRow("CallLink.INI of another directory") << "<dir>/CallLink.INI"
                                                       << "CallLink.INI"
                                                       << "コール･リンク  CallLink.INI";
    QTest::newRow("basic settings in other letter case") << "callLink.ini"
                                                         << "callLink.ini"
                                                         << "コール･リンク  callLink.ini";
    QTest::newRow("document path") << "/home/u/book.clk"
                                   << "/home/u/book.clk"
                                   << "コール･リンク  /home/u/book.clk";
    QTest::newRow("command line as given") << "<dir>/my book.clk"
                                           << "my book.clk"
                                           << "コール･リンク  my book.clk";
}

// The designed caption belongs to the basic-settings file itself, whatever name
// reaches it; any other file shows its name as it was given.
void TestStartup::openingCaption()
{
    QFETCH(QString, currentFile);
    QFETCH(QString, givenName);
    QFETCH(QString, caption);
    TestContext tc;
    tc.writeText(QStringLiteral("CallLink.INI"), QStringLiteral("[Member]\nCount=0\n"));
    tc.writeText(tc.path(QStringLiteral("CallLink.INI")), QStringLiteral("[Member]\nCount=0\n"));
    const auto place = [&tc](QString name) {
        return name.replace(QStringLiteral("<settings>/"), tc.settingsDir() + QLatin1Char('/'))
            .replace(QStringLiteral("<dir>/"), tc.path(QString()));
    };
    QCOMPARE(OpeningCaption(*tc.store, place(currentFile), place(givenName)), place(caption));
}

// A relative command line names the file in the current directory, not one in
// the settings directory; the caption keeps the name as given.
void TestStartup::relativeCommandLine()
{
    TestContext tc;
    const QString kept = QDir::currentPath();
    QDir::setCurrent(tc.path(QString()));
    tc.writeText(tc.path(QStringLiteral("book.clk")), QStringLiteral("[Member]\nCount=0\n"));
    tc.writeText(QStringLiteral("book.clk"), QStringLiteral("[AutoSend]\nDial=0312345678\n"));
    tc.writeText(tc.path(QStringLiteral("send.cla")), QStringLiteral("[AutoSend]\nDial=03\n"));

    const StartChoice document = ChooseStart(*tc.store, QStringLiteral("book.clk"));
    const StartChoice autoSend = ChooseStart(*tc.store, QStringLiteral("send.cla"));
    const StartChoice absolute = ChooseStart(*tc.store, tc.path(QStringLiteral("book.clk")));
    QDir::setCurrent(kept);

    QCOMPARE(document.autoSend, false);
    QCOMPARE(document.currentFile, tc.path(QStringLiteral("book.clk")));
    QCOMPARE(document.givenName, QStringLiteral("book.clk"));
    QCOMPARE(autoSend.autoSend, true);
    QCOMPARE(absolute.currentFile, tc.path(QStringLiteral("book.clk")));
    QCOMPARE(CommandLineFile(QStringLiteral("/a/b.clk")), QStringLiteral("/a/b.clk"));
}

void TestStartup::documentCaptions()
{
    TestContext tc;
    QCOMPARE(ChooseStart(*tc.store, QString()).currentFile, QStringLiteral("CallLink.INI"));
    QCOMPARE(ChooseStart(*tc.store, QString()).autoSend, false);
    QCOMPARE(DocumentCaption(QStringLiteral("/a/b.clk")),
             QStringLiteral("コール･リンク  /a/b.clk"));
}

void TestStartup::placeOnScreen_data()
{
    QTest::addColumn<QPoint>("saved");
    QTest::addColumn<QPoint>("placed");

    // A 1024 x 768 screen is 15360 x 11520 twips.
    QTest::newRow("inside") << QPoint(1080, 1500) << QPoint(1080, 1500);
    QTest::newRow("origin") << QPoint(0, 0) << QPoint(0, 0);
    QTest::newRow("left equal to the screen width stays") << QPoint(15360, 0) << QPoint(15360, 0);
    QTest::newRow("left beyond the screen width") << QPoint(15361, 300) << QPoint(0, 300);
    QTest::newRow("top equal to the screen height stays") << QPoint(0, 11520) << QPoint(0, 11520);
    QTest::newRow("top beyond the screen height") << QPoint(450, 11521) << QPoint(450, 0);
    QTest::newRow("both beyond") << QPoint(20000, 20000) << QPoint(0, 0);
    QTest::newRow("negative values stay") << QPoint(-300, -45) << QPoint(-300, -45);
}

void TestStartup::placeOnScreen()
{
    QFETCH(QPoint, saved);
    QFETCH(QPoint, placed);
    QCOMPARE(PlaceOnScreen(saved, QSize(15360, 11520)), placed);
}

void TestStartup::savedCorner_data()
{
    QTest::addColumn<QString>("settings"); // empty: no basic-settings file
    QTest::addColumn<QPoint>("corner");

    QTest::newRow("no settings file") << "" << QPoint(0, 0);
    QTest::newRow("plain numbers") << "[Settings]\nLeft=1080\nTop=1500\n" << QPoint(1080, 1500);
    QTest::newRow("missing top") << "[Settings]\nLeft=1080\n" << QPoint(1080, 0);
    QTest::newRow("leading number of a text") << "[Settings]\nLeft=120abc\nTop=x\n"
                                              << QPoint(120, 0);
    QTest::newRow("negative") << "[Settings]\nLeft=-60\nTop=-15\n" << QPoint(-60, -15);
    QTest::newRow("longer than nine bytes") << "[Settings]\nLeft=0000000001500\nTop=   30\n"
                                            << QPoint(1500, 30);
}

void TestStartup::savedCorner()
{
    QFETCH(QString, settings);
    QFETCH(QPoint, corner);

    TestContext tc;
    if (!settings.isEmpty())
        tc.writeText(QStringLiteral("CallLink.INI"), settings);
    QCOMPARE(ReadSavedCorner(*tc.store), corner);
}

void TestStartup::saveCornerKeepsOtherSettings()
{
    TestContext tc;
    tc.writeText(QStringLiteral("CallLink.INI"), QStringLiteral("[Settings]\nPort=2\nLeft=5\n"));
    QCOMPARE(SaveWindowCorner(*tc.store, QPoint(1080, -30)), 0);
    QCOMPARE(tc.readFile(QStringLiteral("CallLink.INI")),
             QByteArray("[Settings]\r\nPort=2\r\nLeft=1080\r\nTop=-30\r\n"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

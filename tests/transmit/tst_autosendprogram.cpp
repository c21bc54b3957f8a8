// The program itself, started on an auto-send file as the file manager would:
// it must send every byte to the modem, end by itself, and leave the settings
// file alone. Boxes are answered through the program's test seam.

#include "core/platform/SystemError.h"
#include "fixtures/FakeModem.h"
#include "fixtures/ProgramRun.h"

#include <QFile>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace calllink::test;

namespace {

const QByteArray Settings = "[Settings]\r\nPort=1\r\nBaudRate=1200\r\nStartInit=ATE1V1Q0\r\n"
                            "EndInit=ATE1V1Q0\r\nPBXFlag=0\r\nDialCommand=ATDT\r\n"
                            "PushCommand=ATDT\r\nKillCommand=ATH1\r\nStartTimer=3\r\n"
                            "EndTimer=2\r\nLeft=1200\r\nTop=900\r\n";

} // namespace

class AutoSendProgramTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void run_data();
    void run();
};

void AutoSendProgramTest::run_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("modemThere");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("log");

    // No destination is selected in a run, so the countdowns take 18 and 5
    // seconds; each beeps.
    QTest::newRow("sends the file")
        << AutoSendPage << true
        << QByteArray("ATE1V1Q0\rATDT0312345678;\rATDT1122##;\rATH1\rATE1V1Q0\r")
        << QByteArray("beep\nbeep\n");
    // Markup is shown as it stands: the images it names, one endless and one a
    // pipe that nobody writes, are never read.
    QTest::newRow("markup in the title and comment")
        << QByteArray("[AutoSend]\r\nTitle=<img src=\"/dev/zero\">\r\n"
                      "Comment=<img src=\"PIPE\">\r\nDial=0312345678\r\nMessage=1122\r\n"
                      "EndCode=##\r\n")
        << true << QByteArray("ATE1V1Q0\rATDT0312345678;\rATDT1122##;\rATH1\rATE1V1Q0\r")
        << QByteArray("beep\nbeep\n");
    // Saved by an editor as UTF-8 with a byte-order mark: section, title and code
    // are found as in a Shift-JIS file.
    QTest::newRow("UTF-8 with a byte-order mark")
        << QStringLiteral("\uFEFF[AutoSend]\r\nTitle=朝の連絡\r\nComment=毎朝\r\n"
                          "Dial=0312345678\r\nMessage=1122\r\nEndCode=##\r\n")
               .toUtf8()
        << true << QByteArray("ATE1V1Q0\rATDT0312345678;\rATDT1122##;\rATH1\rATE1V1Q0\r")
        << QByteArray("beep\nbeep\n");
    QTest::newRow("port that cannot be opened")
        << AutoSendPage << false << QByteArray()
        << QByteArray("box\tコール･リンク for Windows95\t"
                      "通信ポートの初期化に失敗しました。 エラー:8010\\n@none: ") +
               calllink::SystemErrorText(ENOENT).toUtf8() + "\tok\n";
}

void AutoSendProgramTest::run()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, modemThere);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, log);

    ProgramRun run;
    QVERIFY(run.isValid());
    run.write(run.settingsPath(), Settings);
    const QString pipe = run.path(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString file = run.write(QStringLiteral("page.cla"),
                                   QByteArray(page).replace("PIPE", QFile::encodeName(pipe)));

    FakeModem modem;
    run.setModem(modemThere ? modem.devicePath() : run.path(QStringLiteral("none")));
    QCOMPARE(run.exec(file), 0);
    QTRY_COMPARE(modem.transcript(), written);
    QCOMPARE(run.log(),
             QByteArray(log).replace("@none", QFile::encodeName(run.path(QStringLiteral("none")))));
    // Neither the settings nor the window position were written.
    QCOMPARE(run.read(run.settingsPath()), Settings);
}

QTEST_GUILESS_MAIN(AutoSendProgramTest)
#include "tst_autosendprogram.moc"

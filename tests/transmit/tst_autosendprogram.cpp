// The program itself, started on an auto-send file as the file manager would:
// it must send every byte to the modem, end by itself, and leave the settings
// file alone. Boxes are answered through the program's test seam.

#include "fixtures/FakeModem.h"
#include "fixtures/ProgramRun.h"

#include <QTest>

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
    QTest::addColumn<bool>("modemThere");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("log");

    // No destination is selected in a run, so the countdowns take 18 and 5
    // seconds; each beeps.
    QTest::newRow("sends the file")
        << true << QByteArray("ATE1V1Q0\rATDT0312345678;\rATDT1122##;\rATH1\rATE1V1Q0\r")
        << QByteArray("beep\nbeep\n");
    QTest::newRow("port that cannot be opened")
        << false << QByteArray()
        << QByteArray("box\tコール･リンク for Windows95\t"
                      "通信ポートの初期化に失敗しました。 エラー:8010\tok\n");
}

void AutoSendProgramTest::run()
{
    QFETCH(bool, modemThere);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, log);

    ProgramRun run;
    QVERIFY(run.isValid());
    run.write(run.settingsPath(), Settings);
    const QString file = run.write(QStringLiteral("page.cla"), AutoSendPage);

    FakeModem modem;
    run.setModem(modemThere ? modem.devicePath() : run.path(QStringLiteral("none")));
    QCOMPARE(run.exec(file), 0);
    QTRY_COMPARE(modem.transcript(), written);
    QCOMPARE(run.log(), log);
    // Neither the settings nor the window position were written.
    QCOMPARE(run.read(run.settingsPath()), Settings);
}

QTEST_GUILESS_MAIN(AutoSendProgramTest)
#include "tst_autosendprogram.moc"

// The program itself, started on an auto-send file as the file manager would:
// it must send every byte to the modem, end by itself, and leave the settings
// file alone. Boxes are answered through the program's test seam.

#include "fixtures/FakeModem.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace calllink::test;

namespace {

const QByteArray Settings = "[Settings]\r\nPort=1\r\nBaudRate=1200\r\nStartInit=ATE1V1Q0\r\n"
                            "EndInit=ATE1V1Q0\r\nPBXFlag=0\r\nDialCommand=ATDT\r\n"
                            "PushCommand=ATDT\r\nKillCommand=ATH1\r\nStartTimer=3\r\n"
                            "EndTimer=2\r\nLeft=1200\r\nTop=900\r\n";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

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

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/calllink")));
    const QString settingsFile = config + QStringLiteral("/calllink/CallLink.INI");
    writeAll(settingsFile, Settings);
    const QString file = dir.filePath(QStringLiteral("page.cla"));
    writeAll(file, "[AutoSend]\r\nTitle=test\r\nComment=\r\nDial=0312345678\r\nMessage=1122\r\n"
                   "EndCode=##\r\n");
    const QString boxLog = dir.filePath(QStringLiteral("boxes.log"));

    FakeModem modem;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("CALLLINK_COM1"),
               modemThere ? modem.devicePath() : dir.filePath(QStringLiteral("none")));
    for (const char *other : {"CALLLINK_COM2", "CALLLINK_COM3", "CALLLINK_COM4"})
        env.remove(QLatin1String(other));
    env.insert(QStringLiteral("CALLLINK_TEST_BOX_ANSWERS"), QStringLiteral("ok"));
    env.insert(QStringLiteral("CALLLINK_TEST_BOX_LOG"), boxLog);

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QSignalSpy finished(&program, &QProcess::finished);
    program.start(QStringLiteral(CALLLINK_PROGRAM), {file});

    // The fake modem answers from this event loop while the program runs.
    QVERIFY2(finished.wait(120000), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE(modem.transcript(), written);
    QCOMPARE(readAll(boxLog), log);
    // Neither the settings nor the window position were written.
    QCOMPARE(readAll(settingsFile), Settings);
}

QTEST_GUILESS_MAIN(AutoSendProgramTest)
#include "tst_autosendprogram.moc"

#include "core/shell/ModemSettings.h"
#include "fixtures/TestContext.h"

#include <QTest>

using namespace calllink;

class TestModemSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsWithoutFile();
    void storedValues_data();
    void storedValues();
    void saveWritesTwelveKeysInOrder();
};

void TestModemSettings::defaultsWithoutFile()
{
    test::TestContext ctx;
    ModemSettings s;
    LoadSettings(*ctx.store, s);
    QCOMPARE(s.Port, qint16(1));
    QCOMPARE(s.BaudRate, "1200");
    QCOMPARE(s.LineSettings(), "1200,n,8,1");
    QCOMPARE(s.StartInit, "ATE1V1Q0");
    QCOMPARE(s.EndInit, "ATE1V1Q0");
    QCOMPARE(s.PBXFlag, "0");
    QVERIFY(!s.ExtensionLine());
    QCOMPARE(s.PBXNumber, "0");
    QCOMPARE(s.PBXCommand, ",");
    QCOMPARE(s.DialCommand, "ATDT");
    QCOMPARE(s.PushCommand, "ATDT");
    QCOMPARE(s.KillCommand, "ATH0");
    QCOMPARE(s.StartTimer, qint16(18));
    QCOMPARE(s.EndTimer, qint16(10));
}

void TestModemSettings::storedValues_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty PBXFlag means an extension line") << "PBXFlag="
                                                           << "ext"
                                                           << "1";
    QTest::newRow("PBXFlag 0 is the outside line") << "PBXFlag=0"
                                                   << "ext"
                                                   << "0";
    QTest::newRow("ten-digit PBXNumber reads as nine") << "PBXNumber=0123456789"
                                                       << "PBXNumber"
                                                       << "012345678";
    QTest::newRow("seven and a half seconds") << "StartTimer=7.5"
                                              << "StartTimer"
                                              << "8";
    QTest::newRow("six and a half seconds") << "StartTimer=6.5"
                                            << "StartTimer"
                                            << "6";
    QTest::newRow("not a number") << "EndTimer=abc"
                                  << "EndTimer"
                                  << "0";
    QTest::newRow("speed follows into line settings") << "BaudRate=9600"
                                                      << "line"
                                                      << "9600,n,8,1";
    QTest::newRow("port") << "Port=3"
                          << "Port"
                          << "3";
    QTest::newRow("a stored hang-up command is kept") << "KillCommand=ATH1"
                                                      << "KillCommand"
                                                      << "ATH1";
}

void TestModemSettings::storedValues()
{
    QFETCH(QString, line);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    test::TestContext ctx;
    ctx.writeText("CallLink.INI", "[Settings]\n" + line + "\n");
    ModemSettings s;
    LoadSettings(*ctx.store, s);
    const QMap<QString, QString> fields{{"ext", s.ExtensionLine() ? "1" : "0"},
                                        {"PBXNumber", s.PBXNumber},
                                        {"StartTimer", QString::number(s.StartTimer)},
                                        {"EndTimer", QString::number(s.EndTimer)},
                                        {"line", s.LineSettings()},
                                        {"Port", QString::number(s.Port)},
                                        {"KillCommand", s.KillCommand}};
    QCOMPARE(fields.value(field), expected);
}

void TestModemSettings::saveWritesTwelveKeysInOrder()
{
    test::TestContext ctx;
    ctx.writeText("CallLink.INI", "[Settings]\nLeft=1080\nTop=900\n");
    ModemSettings s;
    LoadSettings(*ctx.store, s);
    s.StartTimer = -3;
    QCOMPARE(SaveSettings(*ctx.store, s), 0);
    QCOMPARE(ctx.readFile("CallLink.INI"),
             QByteArray("[Settings]\r\nLeft=1080\r\nTop=900\r\nPort=1\r\nBaudRate=1200\r\n"
                        "StartInit=ATE1V1Q0\r\nEndInit=ATE1V1Q0\r\nPBXFlag=0\r\nPBXNumber=0\r\n"
                        "PBXCommand=,\r\nDialCommand=ATDT\r\nPushCommand=ATDT\r\n"
                        "KillCommand=ATH0\r\nStartTimer=-3\r\nEndTimer=10\r\n"));
}

QTEST_GUILESS_MAIN(TestModemSettings)
#include "tst_modemsettings.moc"

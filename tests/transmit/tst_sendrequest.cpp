// What the dial button and the auto-send run check before the modem gets a byte:
// numbers and codes from documents and auto-send files must not be able to end a
// dial string early and smuggle modem commands after it.

#include "fixtures/FakeModem.h"
#include "fixtures/TestContext.h"
#include "fixtures/TransmitHost.h"
#include "gui/transmit/WindowSend.h"

#include <QTest>

using namespace calllink;
using namespace calllink::test;

namespace {

const QString DialTitle = QStringLiteral("ダイアル文字エラー");
const QString DialText = QStringLiteral("ダイアル番号に不正な文字が含まれています。\r"
                                        "ダイアル文字には、[ 0 ]～[ 9 ],[ - ],[ ( ],[ ) ] "
                                        "のみ使用できます。");
const QString NumberMissing = QStringLiteral("ダイアル番号が設定されていません。");
const QString AccessMissing = QStringLiteral("文字メールのアクセス番号が設定されていません。");
const QString CodeTitle = QStringLiteral("メッセージ文字エラー");
const QString CodeText = QStringLiteral("メッセージのダイアル番号に不正な文字が含まれています。\r"
                                        "ダイアル文字には、[ 0 ]～[ 9 ],[ * ],[ # ] "
                                        "のみ使用できます。");

} // namespace

class SendRequestTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qunsetenv("CALLLINK_COM1"); }

    void check_data();
    void check();
};

void SendRequestTest::check_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("charMail");
    QTest::addColumn<QString>("accessNumber");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("endCode");
    QTest::addColumn<QString>("refusedBy"); // "", "dial", "code", "number", "access" or "line"

    const QString acc = QStringLiteral("0570012345");
    // Passed.
    QTest::newRow("digits") << "0312345678" << false << acc << "1122"
                            << "##"
                            << "";
    QTest::newRow("hyphens and area code in parentheses")
        << "(03)1234-5678" << false << acc << "*2*2#"
        << "##"
        << "";
    QTest::newRow("empty code and end code") << "0312345678" << false << acc << ""
                                             << ""
                                             << "";
    QTest::newRow("odd access number of an ordinary destination")
        << "0312345678" << false << "0570;ATZ"
        << "1122"
        << "##"
        << "";
    QTest::newRow("character mail") << "07012345678" << true << acc << "1122"
                                    << "##"
                                    << "";

    // Call and access numbers.
    QTest::newRow("number ending the dial string") << "0312345678;ATZ" << false << acc << "1122"
                                                   << "##"
                                                   << "dial";
    QTest::newRow("number with a carriage return") << "0312345678\rATH" << false << acc << "1122"
                                                   << "##"
                                                   << "dial";
    QTest::newRow("number with a letter") << "03A12345678" << false << acc << "1122"
                                          << "##"
                                          << "dial";
    QTest::newRow("number with a pause") << "03,12345678" << false << acc << "1122"
                                         << "##"
                                         << "dial";
    QTest::newRow("number waiting for a dial tone") << "03W12345678" << false << acc << "1122"
                                                    << "##"
                                                    << "dial";
    QTest::newRow("number with a hook flash") << "03!1234" << false << acc << "1122"
                                              << "##"
                                              << "dial";
    QTest::newRow("number with tones") << "03*12#" << false << acc << "1122"
                                       << "##"
                                       << "dial";
    QTest::newRow("number with a blank") << "03 1234" << false << acc << "1122"
                                         << "##"
                                         << "dial";
    QTest::newRow("number with full-width digits") << "０３１２" << false << acc << "1122"
                                                   << "##"
                                                   << "dial";
    QTest::newRow("access number ending the dial string") << "07012345678" << true << "0570;ATZ"
                                                          << "1122"
                                                          << "##"
                                                          << "dial";
    QTest::newRow("number refused before the code") << "03;" << false << acc << "11;"
                                                    << "##"
                                                    << "dial";

    // Missing numbers: no bare "ATDT;" goes out.
    QTest::newRow("empty number") << "" << false << acc << "1122"
                                  << "##"
                                  << "number";
    QTest::newRow("empty number of a character-mail destination") << "" << true << acc << "1122"
                                                                  << "##"
                                                                  << "number";
    QTest::newRow("character mail without an access number") << "07012345678" << true << ""
                                                             << "1122"
                                                             << "##"
                                                             << "access";
    QTest::newRow("empty access number of an ordinary destination") << "0312345678" << false << ""
                                                                    << "1122"
                                                                    << "##"
                                                                    << "";

    // Codes and end codes.
    QTest::newRow("code ending the dial string") << "0312345678" << false << acc << "11;ATZ"
                                                 << "##"
                                                 << "code";
    QTest::newRow("code with a carriage return") << "0312345678" << false << acc << "11\rATH"
                                                 << "##"
                                                 << "code";
    QTest::newRow("code with a letter") << "0312345678" << false << acc << "11A"
                                        << "##"
                                        << "code";
    QTest::newRow("code with a pause") << "0312345678" << false << acc << "11,22"
                                       << "##"
                                       << "code";
    QTest::newRow("code with a hyphen") << "0312345678" << false << acc << "11-22"
                                        << "##"
                                        << "code";
    QTest::newRow("code with full-width digits") << "0312345678" << false << acc << "１１"
                                                 << "##"
                                                 << "code";
    QTest::newRow("end code of a crafted auto-send file") << "0312345678" << false << acc << "1122"
                                                          << "#;ATZ"
                                                          << "code";
    // Every symbol counts toward the modem's command line: ATDT, code, end code, ";".
    QTest::newRow("a push line as long as a modem takes")
        << "0312345678" << false << acc << QString(MostCommandLineBytes - 7, u'#') << "##"
        << "";
    QTest::newRow("a push line one longer")
        << "0312345678" << false << acc << QString(MostCommandLineBytes - 6, u'*') << "##"
        << "line";
    QTest::newRow("a code of 2,000 #")
        << "0312345678" << false << acc << QString(2000, u'#') << "##"
        << "line";
}

void SendRequestTest::check()
{
    QFETCH(QString, number);
    QFETCH(bool, charMail);
    QFETCH(QString, accessNumber);
    QFETCH(QString, code);
    QFETCH(QString, endCode);
    QFETCH(QString, refusedBy);

    TestContext tc;
    FakeModem modem;
    TransmitHost host(*tc.context, modem.devicePath());
    AppContext &context = *tc.context;
    LoadSettings(*tc.store, context.Modem);
    // The prefix is the user's own setting: a pause in it passes.
    context.Modem.PBXFlag = QStringLiteral("1");
    context.Modem.StartTimer = context.Modem.EndTimer = 1;
    context.Current.CurrentDefoultTimer = 1;
    context.Current.CurrentNTTCharMail = charMail ? 1 : 0;
    context.Current.CurrentNTTAccNo = accessNumber;
    context.Current.CurrentEndCode = endCode;
    context.Times.CountdownTickMs = 1;
    host.cancel.setEnabled(false);

    const int result = SendMessage(context, number, code);

    if (refusedBy.isEmpty()) {
        QCOMPARE(result, 0);
        QVERIFY(tc.boxes.shown.isEmpty());
        QTRY_VERIFY(modem.transcript().endsWith("ATH0\rATE1V1Q0\r"));
        return;
    }
    QCOMPARE(result, -1);
    QCOMPARE(tc.boxes.shown.size(), 1);
    const BoxRequest &box = tc.boxes.shown[0];
    QCOMPARE(box.icon, BoxIcon::Critical);
    if (refusedBy == u"line") {
        QCOMPARE(box.title, ApplicationTitle);
        QVERIFY2(box.text.contains(QString::number(MostCommandLineBytes)), qPrintable(box.text));
        QCOMPARE(tc.boxes.beeps, 0);
    } else if (refusedBy == u"number" || refusedBy == u"access") {
        QCOMPARE(box.title, ApplicationTitle);
        QCOMPARE(box.text, refusedBy == u"number" ? NumberMissing : AccessMissing);
        QCOMPARE(tc.boxes.beeps, 0);
    } else {
        QCOMPARE(box.title, refusedBy == u"dial" ? DialTitle : CodeTitle);
        QCOMPARE(box.text, refusedBy == u"dial" ? DialText : CodeText);
        QCOMPARE(tc.boxes.beeps, 1);
    }
    // Nothing was started: no byte, no status, Cancel as it was.
    QVERIFY(!host.port.PortOpen());
    QVERIFY(host.statuses.isEmpty());
    QVERIFY(!host.cancel.isEnabled());
}

QTEST_MAIN(SendRequestTest)
#include "tst_sendrequest.moc"

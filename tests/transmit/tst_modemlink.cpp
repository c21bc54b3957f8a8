// The modem link against a fake modem on a pseudo-terminal: how each wait ends,
// the no-answer limit, port failures and the serial-event reports.

#include "core/platform/CommEvents.h"
#include "core/platform/SystemError.h"
#include "core/transmit/ModemLink.h"
#include "fixtures/FakeModem.h"
#include "fixtures/TestContext.h"
#include "fixtures/TransmitHost.h"
#include "gui/transmit/WindowSend.h"

#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace calllink;
using namespace calllink::test;

Q_DECLARE_METATYPE(FakeModem::Reply)
Q_DECLARE_METATYPE(BoxAnswer)

namespace {

const QString NoAnswer = QStringLiteral("モデムからの応答がありません。");
const QString PortLost = QStringLiteral("通信ポートが使用できなくなりました。 エラー:8020");
const QString EventTitle = QStringLiteral("［ｷｬﾝｾﾙ］中断 , ［OK］無視");

struct Rig
{
    Rig() : host(*tc.context, modem.devicePath()), report(*tc.context)
    {
        tc.context->Modem.Port = 1;
        tc.context->Modem.BaudRate = QStringLiteral("1200");
        tc.context->Modem.StartInit = QStringLiteral("ATE1V1Q0");
        tc.context->Modem.EndInit = QStringLiteral("ATZ");
    }
    AppContext &context() { return *tc.context; }
    ModemLink link() { return ModemLink(context(), context().Modem, report); }

    // Opens the port and writes a command line, as the link's callers do.
    void send(const QByteArray &line)
    {
        QCOMPARE(link().OpenModemPort(QStringLiteral("x エラー:")), 0);
        host.port.Output(QString::fromLatin1(line) + CommandEnd);
    }

    TestContext tc;
    FakeModem modem;
    TransmitHost host;
    WindowReporter report;
};

} // namespace

class ModemLinkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qunsetenv("CALLLINK_COM1"); }

    void waitForModemOk_data();
    void waitForModemOk();
    void anyInputRestartsTheLimit();
    void chatterEndsAtTheReplyLimit();
    void initialisation_data();
    void initialisation();
    void initialisationWithoutPort();
    void openingAnOpenPortSucceeds();
    void waitForDialOk_data();
    void waitForDialOk();
    void portLostDuringAWait_data();
    void portLostDuringAWait();
    void commEvent_data();
    void commEvent();
    void hostTimerFiresOnce();
};

void ModemLinkTest::waitForModemOk_data()
{
    QTest::addColumn<FakeModem::Reply>("reply");
    QTest::addColumn<int>("result");

    QTest::newRow("OK") << FakeModem::Reply{"\r\nOK\r\n"} << 0;
    QTest::newRow("OK split over two reads") << FakeModem::Reply{"\r\nO", "K\r\n"} << 0;
    QTest::newRow("OK after the echoed command")
        << FakeModem::Reply{"ATE1V1Q0\r", "\r\nOK\r\n"} << 0;
    QTest::newRow("lower-case ok") << FakeModem::Reply{"\r\nok\r\n"} << -1;
    QTest::newRow("garbage") << FakeModem::Reply{QByteArray("\x1b\xff\x00K O", 7)} << -1;
    QTest::newRow("silence") << FakeModem::Reply{} << -1;
}

void ModemLinkTest::waitForModemOk()
{
    QFETCH(FakeModem::Reply, reply);
    QFETCH(int, result);
    Rig rig;
    rig.context().Times.NoAnswerMs = 1000;
    rig.modem.setResponder(FakeModem::always(reply));
    rig.context().CancelFlag = true; // not looked at by this wait

    rig.send("ATE1V1Q0");
    QCOMPARE(rig.link().WaitForModemOK(), result);

    QVERIFY(!rig.host.timer.isActive());
    QCOMPARE(rig.host.port.PortOpen(), result == 0);
    if (result == 0) {
        QVERIFY(rig.tc.boxes.shown.isEmpty());
        return;
    }
    QCOMPARE(rig.tc.boxes.shown.size(), 1);
    const BoxRequest &box = rig.tc.boxes.shown[0];
    QCOMPARE(box.title, ApplicationTitle);
    QCOMPARE(box.text, NoAnswer);
    QCOMPARE(box.icon, BoxIcon::Critical);
    QCOMPARE(box.buttons, BoxButtons::Ok);
}

void ModemLinkTest::anyInputRestartsTheLimit()
{
    // Fifteen bytes a tenth of the limit apart, then "OK": far longer than the
    // limit in all, never that long silent.
    Rig rig;
    rig.context().Times.NoAnswerMs = 1000;
    FakeModem::Reply reply(15, QByteArray("."));
    reply.append("OK");
    rig.modem.setResponder(FakeModem::always(reply));
    rig.modem.setChunkGap(100);

    rig.send("AT");
    QCOMPARE(rig.link().WaitForModemOK(), 0);
    QVERIFY(rig.tc.boxes.shown.isEmpty());
}

void ModemLinkTest::chatterEndsAtTheReplyLimit()
{
    // Bytes every 50 ms for three seconds, then "OK": the wait gives up at the
    // reply limit although the modem was never silent for long.
    Rig rig;
    rig.context().Times.NoAnswerMs = 1000;
    rig.context().Times.ReplyLimitMs = 2000;
    FakeModem::Reply reply(60, QByteArray("."));
    reply.append("OK");
    rig.modem.setResponder(FakeModem::always(reply));

    rig.send("AT");
    QCOMPARE(rig.link().WaitForModemOK(), -1);
    QVERIFY(!rig.host.port.PortOpen());
    QCOMPARE(rig.tc.boxes.shown.size(), 1);
    QCOMPARE(rig.tc.boxes.shown[0].text, NoAnswer);
}

void ModemLinkTest::initialisation_data()
{
    QTest::addColumn<bool>("start");
    QTest::addColumn<FakeModem::Reply>("reply");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QStringList>("boxes");

    QTest::newRow("start") << true << FakeModem::Reply{"\r\nOK\r\n"} << QByteArray("ATE1V1Q0\r")
                           << QStringList();
    QTest::newRow("end") << false << FakeModem::Reply{"\r\nOK\r\n"} << QByteArray("ATZ\r")
                         << QStringList();
    QTest::newRow("silent modem counts as initialised")
        << true << FakeModem::Reply{} << QByteArray("ATE1V1Q0\r") << QStringList{NoAnswer};
}

void ModemLinkTest::initialisation()
{
    QFETCH(bool, start);
    QFETCH(FakeModem::Reply, reply);
    QFETCH(QByteArray, written);
    QFETCH(QStringList, boxes);
    Rig rig;
    rig.context().Times.NoAnswerMs = 300;
    rig.modem.setResponder(FakeModem::always(reply));
    // Something the modem said before: not a reply to the command.
    rig.modem.send("\r\nOK\r\n");

    const int result = start ? rig.link().ModemStartInit() : rig.link().ModemEndInit();

    QCOMPARE(result, 0);
    QCOMPARE(rig.modem.transcript(), written);
    QVERIFY(!rig.host.port.PortOpen());
    QStringList shown;
    for (const BoxRequest &box : rig.tc.boxes.shown)
        shown << box.text;
    QCOMPARE(shown, boxes);
}

void ModemLinkTest::initialisationWithoutPort()
{
    Rig rig;
    rig.host.setDevice(rig.tc.path(QStringLiteral("no-such-modem")));

    QCOMPARE(rig.link().ModemStartInit(), -1);

    QCOMPARE(rig.tc.boxes.shown.size(), 1);
    const BoxRequest &box = rig.tc.boxes.shown[0];
    QCOMPARE(box.title, ApplicationTitle);
    // The fixed text and number, then which device and why.
    QCOMPARE(box.text, QStringLiteral("通信ポートの初期化に失敗しました。 エラー:8010\n") +
                           rig.tc.path(QStringLiteral("no-such-modem")) + QStringLiteral(": ") +
                           SystemErrorText(ENOENT));
    QCOMPARE(box.icon, BoxIcon::None);
    QCOMPARE(box.buttons, BoxButtons::Ok);
    QVERIFY(rig.modem.transcript().isEmpty());
}

void ModemLinkTest::openingAnOpenPortSucceeds()
{
    Rig rig;
    QCOMPARE(rig.link().OpenModemPort(QStringLiteral("x エラー:")), 0);
    QCOMPARE(rig.link().OpenModemPort(QStringLiteral("x エラー:")), 0);
    QVERIFY(rig.host.port.PortOpen());
    QVERIFY(rig.tc.boxes.shown.isEmpty());
}

void ModemLinkTest::waitForDialOk_data()
{
    QTest::addColumn<FakeModem::Reply>("reply");
    // When the Cancel comes: "entry" (already set), "line" (once the modem has
    // the dial string), "input" (with the modem's reply, in the same pass).
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("box");

    const FakeModem::Reply ok{"\r\nOK\r\n"};
    const int Ok = int(DialWaitResult::Ok);
    const int Cancelled = int(DialWaitResult::Cancelled);
    const int Failed = int(DialWaitResult::Failed);
    QTest::newRow("OK") << ok << QString() << Ok << QString();
    QTest::newRow("OK split over two reads")
        << FakeModem::Reply{"\r\nO", "K\r\n"} << QString() << Ok << QString();
    QTest::newRow("OK inside the echo and result")
        << FakeModem::Reply{"ATDT0312;\r", "\r\nOK\r\n"} << QString() << Ok << QString();
    QTest::newRow("OK wins over a Cancel in the same pass")
        << ok << QStringLiteral("input") << Ok << QString();
    QTest::newRow("lower-case ok waits on until cancelled")
        << FakeModem::Reply{"\r\nok\r\n"} << QStringLiteral("input") << Cancelled << QString();
    QTest::newRow("silence until cancelled")
        << FakeModem::Reply{} << QStringLiteral("line") << Cancelled << QString();
    QTest::newRow("cancelled on entry") << ok << QStringLiteral("entry") << Cancelled << QString();
    QTest::newRow("silence until the reply limit")
        << FakeModem::Reply{} << QString() << Failed << NoAnswer;
    QTest::newRow("lower-case ok until the reply limit")
        << FakeModem::Reply{"\r\nok\r\n"} << QString() << Failed << NoAnswer;
    // Three seconds of bytes every 50 ms: input does not restart the limit.
    QTest::newRow("chatter until the reply limit")
        << FakeModem::Reply(60, QByteArray("\x1b\xff")) << QString() << Failed << NoAnswer;

    for (const char *result : {"ERROR", "NO CARRIER", "NO DIALTONE", "BUSY", "NO ANSWER"}) {
        QTest::addRow("%s after the echo", result)
            << FakeModem::Reply{"ATDT0312;\r", "\r\n" + QByteArray(result) + "\r\n"} << QString()
            << Failed
            << QStringLiteral("モデムが「%1」と応答しました。").arg(QLatin1String(result));
    }
    const QString busy = QStringLiteral("モデムが「BUSY」と応答しました。");
    QTest::newRow("result split over two reads")
        << FakeModem::Reply{"\r\nBU", "SY\r\n"} << QString() << Failed << busy;
    QTest::newRow("result ended by a lone CR")
        << FakeModem::Reply{"\r\nBUSY\r"} << QString() << Failed << busy;
    QTest::newRow("result wins over a Cancel in the same pass")
        << FakeModem::Reply{"\r\nBUSY\r\n"} << QStringLiteral("input") << Failed << busy;
    QTest::newRow("result before OK")
        << FakeModem::Reply{"\r\nBUSY\r\n\r\nOK\r\n"} << QString() << Failed << busy;
    QTest::newRow("OK before a result")
        << FakeModem::Reply{"\r\nOK\r\n\r\nBUSY\r\n"} << QString() << Ok << QString();
    QTest::newRow("result word inside the echoed command")
        << FakeModem::Reply{"ATDTBUSY\r", "\r\nOK\r\n"} << QString() << Ok << QString();
    QTest::newRow("result word inside the echo waits on until cancelled")
        << FakeModem::Reply{"ATDT;NO CARRIER\r\n"} << QStringLiteral("input") << Cancelled
        << QString();
    QTest::newRow("lower-case busy waits on until cancelled")
        << FakeModem::Reply{"\r\nbusy\r\n"} << QStringLiteral("input") << Cancelled << QString();
    QTest::newRow("result without its line end waits on until cancelled")
        << FakeModem::Reply{"\r\nBUSY"} << QStringLiteral("input") << Cancelled << QString();
}

void ModemLinkTest::waitForDialOk()
{
    QFETCH(FakeModem::Reply, reply);
    QFETCH(QString, cancel);
    QFETCH(int, result);
    QFETCH(QString, box);
    Rig rig;
    rig.context().Times.ReplyLimitMs = 1000;
    rig.modem.setResponder(FakeModem::always(reply));
    if (cancel == u"line") {
        connect(&rig.modem, &FakeModem::lineReceived, &rig.host,
                [&rig] { rig.host.cancel.click(); });
    } else if (cancel == u"input") {
        // The reply comes in one write, so the click meets it in the same pass.
        connect(&rig.host.port, &SerialPort::InputArrived, &rig.host,
                [&rig] { rig.host.cancel.click(); });
    }

    rig.send("ATDT0312;");
    if (cancel == u"entry")
        rig.context().CancelFlag = true;
    const DialWaitResult got = rig.link().WaitForDialOK();

    QCOMPARE(int(got), result);
    QCOMPARE(rig.context().CancelFlag, !cancel.isEmpty() && got != DialWaitResult::Ok);
    // The hang-up that follows a failed dial needs the port as it was.
    QVERIFY(rig.host.port.PortOpen());
    QVERIFY(!rig.host.timer.isActive());
    if (box.isEmpty()) {
        QVERIFY(rig.tc.boxes.shown.isEmpty());
        return;
    }
    QCOMPARE(rig.tc.boxes.shown.size(), 1);
    const BoxRequest &shown = rig.tc.boxes.shown[0];
    QCOMPARE(shown.title, ApplicationTitle);
    QCOMPARE(shown.text, box);
    QCOMPARE(shown.icon, BoxIcon::Critical);
    QCOMPARE(shown.buttons, BoxButtons::Ok);
}

void ModemLinkTest::portLostDuringAWait_data()
{
    QTest::addColumn<bool>("dialWait");
    QTest::newRow("dial wait") << true;
    QTest::newRow("wait with the no-answer limit") << false;
}

void ModemLinkTest::portLostDuringAWait()
{
    QFETCH(bool, dialWait);
    Rig rig;
    rig.modem.hangUpAfterLines(1);

    rig.send("ATDT0312;");
    if (dialWait)
        QCOMPARE(int(rig.link().WaitForDialOK()), int(DialWaitResult::Failed));
    else
        QCOMPARE(rig.link().WaitForModemOK(), -1);

    QVERIFY(!rig.host.port.PortOpen());
    QVERIFY(!rig.host.timer.isActive());
    QCOMPARE(rig.tc.boxes.shown.size(), 1);
    QCOMPARE(rig.tc.boxes.shown[0].text, PortLost);
}

void ModemLinkTest::commEvent_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("status");  // shown on the status line
    QTest::addColumn<QString>("boxText"); // shown in a box
    QTest::addColumn<BoxAnswer>("answer");
    QTest::addColumn<int>("result");

    const struct
    {
        const char *name;
        int event;
        QString text;
    } statusLine[] = {
        {"CTS", comEvCTS, QStringLiteral("CTS ﾗｲﾝの状態が変化しました")},
        {"DSR", comEvDSR, QStringLiteral("DSR ﾗｲﾝの状態が変化しました")},
        {"CD", comEvCD, QStringLiteral("CD ﾗｲﾝの状態が変化しました")},
        {"ring", comEvRing, QStringLiteral("呼び出し信号を検出しました")},
        {"EOF", comEvEOF, QStringLiteral("EOF 文字を受信しました")},
        {"break", comEventBreak, QStringLiteral("ﾌﾞﾚｰｸ信号を検出しました")},
        {"framing", comEventFrame, QStringLiteral("ﾌﾚｰﾐﾝｸﾞｴﾗｰが発生しました")},
        {"parity", comEventRxParity, QStringLiteral("ﾊﾟﾘﾃｨｴﾗｰが発生しました")},
    };
    for (const auto &row : statusLine)
        QTest::newRow(row.name) << row.event << row.text << QString() << BoxAnswer::Ok << -1;

    const struct
    {
        const char *name;
        int event;
        QString text;
    } box[] = {
        {"CTS timeout", comEventCTSTO, QStringLiteral("CTS 時間切れｴﾗｰを検出しました")},
        {"DSR timeout", comEventDSRTO, QStringLiteral("DSR 時間切れｴﾗｰを検出しました")},
        {"overrun", comEventOverrun, QStringLiteral("ﾃﾞｰﾀ喪失ｴﾗｰが発生しました")},
        {"CD timeout", comEventCDTO, QStringLiteral("ｷｬﾘｱ検出時間切れｴﾗｰを検出しました")},
        {"receive overflow", comEventRxOver, QStringLiteral("ﾊﾞｯﾌｧｵｰﾊﾞﾌﾛｰｴﾗｰが発生しました")},
        {"transmit buffer full", comEventTxFull, QStringLiteral("送信ﾊﾞｯﾌｧﾌﾙｴﾗｰが発生しました")},
    };
    for (const auto &row : box) {
        QTest::addRow("%s, OK ignores it", row.name)
            << row.event << QString() << row.text << BoxAnswer::Ok << -1;
        QTest::addRow("%s, Cancel stops", row.name)
            << row.event << QString() << row.text << BoxAnswer::Cancel << 0;
    }

    QTest::newRow("no event") << int(comEvNone) << QString() << QString() << BoxAnswer::Ok << -1;
    QTest::newRow("send threshold")
        << int(comEvSend) << QString() << QString() << BoxAnswer::Ok << -1;
    QTest::newRow("receive threshold")
        << int(comEvReceive) << QString() << QString() << BoxAnswer::Ok << -1;
    QTest::newRow("unknown error") << 1005 << QString() << QString() << BoxAnswer::Ok << -1;
}

void ModemLinkTest::commEvent()
{
    QFETCH(int, event);
    QFETCH(QString, status);
    QFETCH(QString, boxText);
    QFETCH(BoxAnswer, answer);
    QFETCH(int, result);
    Rig rig;
    QCOMPARE(rig.link().OpenModemPort(QStringLiteral("x エラー:")), 0);
    if (event != comEvNone)
        rig.host.port.InjectEvent(event);
    rig.tc.boxes.answerNext(answer);

    QCOMPARE(rig.link().CheckCommEvent(), result);

    QCOMPARE(rig.host.statuses, status.isEmpty() ? QStringList() : QStringList{status});
    if (boxText.isEmpty()) {
        QVERIFY(rig.tc.boxes.shown.isEmpty());
    } else {
        QCOMPARE(rig.tc.boxes.shown.size(), 1);
        const BoxRequest &box = rig.tc.boxes.shown[0];
        QCOMPARE(box.title, EventTitle);
        QCOMPARE(box.text, boxText);
        QCOMPARE(box.icon, BoxIcon::Critical);
        QCOMPARE(box.buttons, BoxButtons::OkCancel);
    }
    QCOMPARE(rig.host.port.PortOpen(), result == -1);
}

void ModemLinkTest::hostTimerFiresOnce()
{
    Rig rig;
    QSignalSpy fired(&rig.host.timer, &QTimer::timeout);
    rig.host.timer.setSingleShot(false);
    rig.host.timer.start(1);
    QVERIFY(fired.wait());
    QVERIFY(rig.context().TimerElapsed);
    QVERIFY(!rig.host.timer.isActive());
}

QTEST_MAIN(ModemLinkTest)
#include "tst_modemlink.moc"

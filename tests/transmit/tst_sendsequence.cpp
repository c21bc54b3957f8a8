// The send sequence against a fake modem: the bytes written and their order, the
// status texts, a Cancel at each stage, and what each failure leaves behind.

#include "core/platform/CommEvents.h"
#include "core/platform/SystemError.h"
#include "core/transmit/SendSequence.h"
#include "fixtures/FakeModem.h"
#include "fixtures/TestContext.h"
#include "fixtures/TransmitHost.h"
#include "gui/transmit/WindowSend.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace calllink;
using namespace calllink::test;

Q_DECLARE_METATYPE(BoxAnswer)

namespace {

const QByteArray Init = "ATE1V1Q0\r";
const QByteArray Dial = "ATDT0312345678;\r";
const QByteArray Push = "ATDT1122##;\r";
const QByteArray HangUp = "ATH1\r";
const QString FinalStatus = QStringLiteral("宛先電話番号とメッセージを設定して下さい。");

struct Rig
{
    Rig() : host(*tc.context, modem.devicePath())
    {
        ModemSettings &s = tc.context->Modem;
        s.Port = 1;
        s.BaudRate = QStringLiteral("1200");
        s.StartInit = s.EndInit = QStringLiteral("ATE1V1Q0");
        s.PBXFlag = QStringLiteral("0");
        s.PBXNumber = QStringLiteral("0");
        s.PBXCommand = QStringLiteral(",");
        s.DialCommand = s.PushCommand = QStringLiteral("ATDT");
        s.KillCommand = QStringLiteral("ATH1");
        // Countdowns of one quick second each.
        s.StartTimer = s.EndTimer = 1;
        tc.context->Current.CurrentDefoultTimer = 1;
        tc.context->Current.CurrentEndCode = QStringLiteral("##");
        tc.context->Times.CountdownTickMs = 1;
        host.cancel.setEnabled(false);
        host.quit.setEnabled(false);
    }
    AppContext &context() { return *tc.context; }

    void send(const QString &number = QStringLiteral("0312345678"),
              const QString &code = QStringLiteral("1122"))
    {
        QCOMPARE(SendMessage(context(), number, code), 0);
    }
    // Everything the sequence wrote has reached the modem once it returns; the
    // fake only has to read it.
    bool received(const QByteArray &bytes)
    {
        return QTest::qWaitFor([&] { return modem.transcript() == bytes; }) ||
               (qWarning("modem received %s", modem.transcript().constData()), false);
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const BoxRequest &box : tc.boxes.shown)
            texts << box.text;
        return texts;
    }

    TestContext tc;
    FakeModem modem;
    TransmitHost host;
};

// The modem says nothing to the line that starts with `prefix`, OK to the others.
FakeModem::Responder silentTo(const QByteArray &prefix)
{
    return [prefix](const QByteArray &line) {
        return line.startsWith(prefix) ? FakeModem::Reply{} : FakeModem::Reply{"\r\nOK\r\n"};
    };
}

// The modem echoes the line that starts with `prefix` and answers it with
// `result`; it says OK to the others.
FakeModem::Responder resultTo(const QByteArray &prefix, const QByteArray &result)
{
    return [prefix, result](const QByteArray &line) {
        return line.startsWith(prefix) ? FakeModem::Reply{line + "\r\r\n" + result + "\r\n"}
                                       : FakeModem::Reply{"\r\nOK\r\n"};
    };
}

void clickWhenReceived(Rig &rig, const QByteArray &line, QAbstractButton *button, QObject *until)
{
    QObject::connect(&rig.modem, &FakeModem::lineReceived, until,
                     [line, button](const QByteArray &got) {
                         if (got + '\r' == line)
                             button->click();
                     });
}

} // namespace

class SendSequenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qunsetenv("CALLLINK_COM1"); }

    void bytesWritten_data();
    void bytesWritten();
    void statusTextsAndButtons();
    void cancel_data();
    void cancel();
    void startInitialisationWithoutPort();
    void silentModemAtStart();
    void otherEndClosesDuringTheCall();
    void modemCannotDial_data();
    void modemCannotDial();
    void serialEventBox_data();
    void serialEventBox();
};

void SendSequenceTest::bytesWritten_data()
{
    QTest::addColumn<QString>("pbxFlag");
    QTest::addColumn<bool>("charMail");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("dial");
    QTest::addColumn<QByteArray>("push");
    QTest::addColumn<QString>("dialStatus");

    QTest::newRow("outside line") << "0" << false << "1122" << Dial << Push
                                  << "ダイアル中 : 0312345678";
    QTest::newRow("extension line") << "1" << false << "1122" << QByteArray("ATDT0,0312345678;\r")
                                    << Push << "ダイアル中 : 0,0312345678";
    QTest::newRow("empty PBXFlag is an extension line")
        << "" << false << "1122" << QByteArray("ATDT0,0312345678;\r") << Push
        << "ダイアル中 : 0,0312345678";
    QTest::newRow("character mail")
        << "0" << true << "1122" << QByteArray("ATDT0570012345;\r")
        << QByteArray("ATDT03123456781122##;\r") << "ダイアル中 : 0312345678";
    QTest::newRow("character mail on an extension line")
        << "1" << true << "1122" << QByteArray("ATDT0570012345;\r")
        << QByteArray("ATDT0,03123456781122##;\r") << "ダイアル中 : 0,0312345678";
    QTest::newRow("empty code pushes the end code")
        << "0" << false << "" << Dial << QByteArray("ATDT##;\r") << "ダイアル中 : 0312345678";
}

void SendSequenceTest::bytesWritten()
{
    QFETCH(QString, pbxFlag);
    QFETCH(bool, charMail);
    QFETCH(QString, code);
    QFETCH(QByteArray, dial);
    QFETCH(QByteArray, push);
    QFETCH(QString, dialStatus);
    Rig rig;
    rig.context().Modem.PBXFlag = pbxFlag;
    rig.context().Current.CurrentNTTCharMail = charMail ? 1 : 0;
    rig.context().Current.CurrentNTTAccNo = QStringLiteral("0570012345");

    rig.send(QStringLiteral("0312345678"), code);

    QVERIFY(rig.received(Init + dial + push + HangUp + Init));
    QVERIFY(rig.host.statuses.contains(dialStatus));
    QVERIFY(rig.tc.boxes.shown.isEmpty());
}

void SendSequenceTest::statusTextsAndButtons()
{
    Rig rig;
    ModemSettings &s = rig.context().Modem;
    s.StartInit = QStringLiteral("ATZ");
    s.EndInit = QStringLiteral("AT&F");
    s.DialCommand = QStringLiteral("ATDP");
    s.PushCommand = QStringLiteral("ATD");
    s.KillCommand = QStringLiteral("ATH0");
    bool cancelEnabledWhileSending = false;
    connect(&rig.modem, &FakeModem::lineReceived, &rig.host, [&](const QByteArray &line) {
        if (line.startsWith("ATDP"))
            cancelEnabledWhileSending = rig.host.cancel.isEnabled();
    });

    rig.send();

    QVERIFY(rig.received("ATZ\rATDP0312345678;\rATD1122##;\rATH0\rAT&F\r"));
    QCOMPARE(rig.host.statuses,
             (QStringList{"モデムを初期化しています。", "ダイアル中 : 0312345678",
                          "メッセージ送信中 : 1122##", "メッセージを送信しました。",
                          "回線を切断しています。", FinalStatus}));
    QVERIFY(cancelEnabledWhileSending);
    QVERIFY(!rig.host.cancel.isEnabled());
    QVERIFY(!rig.host.port.PortOpen());
    // Each countdown beeps as it opens.
    QCOMPARE(rig.tc.boxes.beeps, 2);
}

void SendSequenceTest::cancel_data()
{
    // The stage is the line the modem has just received ("init", "dial", "push"),
    // or the countdown that is open. "end": the program is told to end there (a
    // signal, its window closed) instead of a Cancel click.
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("end");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("quitEnabled");

    // Whatever stops it, the line is hung up and the modem reset.
    const QByteArray hungUp = HangUp + Init;
    // A click while the modem initialises is not looked at until the dial has
    // gone; a program told to end dials nothing new.
    QTest::newRow("start initialisation") << "init" << false << Init + Dial + hungUp << false;
    QTest::newRow("start initialisation, end") << "init" << true << Init + hungUp << false;
    QTest::newRow("dial wait") << "dial" << false << Init + Dial + hungUp << false;
    QTest::newRow("dial wait, end") << "dial" << true << Init + Dial + hungUp << false;
    QTest::newRow("start countdown") << "WaitMessage" << false << Init + Dial + hungUp << true;
    QTest::newRow("start countdown, end") << "WaitMessage" << true << Init + Dial + hungUp << true;
    QTest::newRow("push wait") << "push" << false << Init + Dial + Push + hungUp << false;
    QTest::newRow("push wait, end") << "push" << true << Init + Dial + Push + hungUp << false;
    QTest::newRow("end countdown") << "EndMessage" << false << Init + Dial + Push + hungUp << true;
    QTest::newRow("end countdown, end")
        << "EndMessage" << true << Init + Dial + Push + hungUp << true;
}

void SendSequenceTest::cancel()
{
    QFETCH(QString, stage);
    QFETCH(bool, end);
    QFETCH(QByteArray, written);
    QFETCH(bool, quitEnabled);
    Rig rig;
    QPushButton ending;
    QObject::connect(&ending, &QPushButton::clicked, &rig.modem,
                     [&rig] { rig.context().RequestEnd(); });
    QAbstractButton *stopper = end ? static_cast<QAbstractButton *>(&ending) : &rig.host.cancel;
    auto clicker = std::make_unique<QObject>();
    std::unique_ptr<QObject> goOn, stop;
    if (stage == u"init") {
        clickWhenReceived(rig, Init, stopper, clicker.get());
    } else if (stage == u"dial") {
        rig.modem.setResponder(silentTo(Dial.chopped(1)));
        clickWhenReceived(rig, Dial, stopper, clicker.get());
    } else if (stage == u"push") {
        rig.modem.setResponder(silentTo(Push.chopped(1)));
        clickWhenReceived(rig, Push, stopper, clicker.get());
    } else {
        // Countdowns that never run out by themselves: the start one goes on at
        // once unless it is the one to cancel.
        rig.context().Times.CountdownTickMs = 60000;
        const auto click = [](const char *button) {
            return [button](QWidget *dialog) {
                dialog->findChild<QAbstractButton *>(QLatin1String(button))->click();
            };
        };
        if (stage == u"EndMessage")
            goOn = whenShown(QStringLiteral("WaitMessage"), click("ExitCommand"));
        if (end)
            stop = whenShown(stage, [&](QWidget *) { ending.click(); });
        else
            stop = whenShown(stage, click("CancelCommand"));
    }
    // DTR drops once, at the very end; a pseudo-terminal has no modem lines.
    QSignalSpy dtr(&rig.host.port, &SerialPort::DtrDropped);
    QByteArray writtenAtDrop;
    connect(&rig.host.port, &SerialPort::DtrDropped, &rig.modem, [&] {
        if (QTest::qWaitFor([&] { return rig.modem.transcript() == written; }, 5000))
            writtenAtDrop = rig.modem.transcript();
    });

    rig.send();

    QVERIFY(rig.received(written));
    QVERIFY(rig.context().CancelFlag);
    QCOMPARE(dtr.count(), 1);
    QCOMPARE(dtr.first().first().toBool(), false);
    QCOMPARE(writtenAtDrop, written);
    // The line released: port closed, Cancel disabled, the final status.
    QVERIFY(!rig.host.port.PortOpen());
    QVERIFY(!rig.host.cancel.isEnabled());
    QCOMPARE(rig.host.statuses.last(), FinalStatus);
    QCOMPARE(rig.host.quit.isEnabled(), quitEnabled);
    QVERIFY(rig.tc.boxes.shown.isEmpty());
    if (end)
        return;

    // The next transmission goes as usual.
    clicker.reset();
    rig.modem.setResponder(FakeModem::ok());
    rig.context().Times.CountdownTickMs = 1;
    rig.send();
    QVERIFY(rig.received(written + Init + Dial + Push + HangUp + Init));
    QCOMPARE(rig.host.statuses.last(), FinalStatus);
}

void SendSequenceTest::startInitialisationWithoutPort()
{
    Rig rig;
    rig.host.setDevice(rig.tc.path(QStringLiteral("no-such-modem")));

    rig.send();

    // The fixed text and number, then the device and the system's reason.
    QCOMPARE(rig.boxTexts(),
             QStringList{QStringLiteral("通信ポートの初期化に失敗しました。 エラー:8010\n") +
                         rig.tc.path(QStringLiteral("no-such-modem")) + QStringLiteral(": ") +
                         SystemErrorText(ENOENT)});
    QCOMPARE(rig.host.statuses, (QStringList{"モデムを初期化しています。", FinalStatus}));
    QVERIFY(!rig.host.cancel.isEnabled());
    QVERIFY(rig.modem.transcript().isEmpty());
}

void SendSequenceTest::silentModemAtStart()
{
    Rig rig;
    rig.context().Times.NoAnswerMs = 300;
    rig.modem.setResponder(
        FakeModem::script({{}, {"\r\nOK\r\n"}, {"\r\nOK\r\n"}, {"\r\nOK\r\n"}, {"\r\nOK\r\n"}}));

    rig.send();

    QVERIFY(rig.received(Init + Dial + Push + HangUp + Init));
    QCOMPARE(rig.boxTexts(), QStringList{QStringLiteral("モデムからの応答がありません。")});
    QCOMPARE(rig.host.statuses.last(), FinalStatus);
}

void SendSequenceTest::otherEndClosesDuringTheCall()
{
    // The modem goes away when it gets the dial string: the dial wait, which has
    // no limit of its own, ends, and the hang-up and the end initialisation
    // report that the port cannot be opened again.
    Rig rig;
    rig.modem.hangUpAfterLines(2);

    rig.send();

    const QStringList boxes = rig.boxTexts();
    QCOMPARE(boxes.size(), 3);
    QCOMPARE(boxes[0], QStringLiteral("通信ポートが使用できなくなりました。 エラー:8020"));
    QVERIFY(boxes[1].startsWith(QStringLiteral("回線の切断に失敗しました。 エラー:")));
    QVERIFY(boxes[2].startsWith(QStringLiteral("通信ポートの初期化に失敗しました。 エラー:")));
    QCOMPARE(rig.modem.transcript(), Init + Dial);
    QCOMPARE(rig.host.statuses.last(), FinalStatus);
    QVERIFY(!rig.host.cancel.isEnabled());
}

void SendSequenceTest::modemCannotDial_data()
{
    QTest::addColumn<QByteArray>("line"); // the line the modem answers with the result
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QByteArray>("written");

    for (const char *result : {"ERROR", "NO CARRIER", "NO DIALTONE", "BUSY", "NO ANSWER"}) {
        QTest::addRow("%s to the dial string", result)
            << Dial << QByteArray(result) << Init + Dial + HangUp + Init;
        QTest::addRow("%s to the push string", result)
            << Push << QByteArray(result) << Init + Dial + Push + HangUp + Init;
    }
}

void SendSequenceTest::modemCannotDial()
{
    // The modem says nothing more after such a result: the wait ends on it, and
    // the line is released and the modem reset as after any dial.
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, result);
    QFETCH(QByteArray, written);
    Rig rig;
    rig.modem.setResponder(resultTo(line.chopped(1), result));

    rig.send();

    QVERIFY(rig.received(written));
    QCOMPARE(
        rig.boxTexts(),
        QStringList{
            QStringLiteral("モデムが「%1」と応答しました。").arg(QString::fromLatin1(result))});
    QCOMPARE(rig.tc.boxes.shown[0].icon, BoxIcon::Critical);
    QCOMPARE(rig.tc.boxes.shown[0].title, ApplicationTitle);
    QVERIFY(rig.host.statuses.contains(QStringLiteral("回線を切断しています。")));
    QCOMPARE(rig.host.statuses.last(), FinalStatus);
    QVERIFY(!rig.host.statuses.contains(QStringLiteral("メッセージを送信しました。")));
    QVERIFY(!rig.host.port.PortOpen());
    QVERIFY(!rig.host.cancel.isEnabled());
}

void SendSequenceTest::serialEventBox_data()
{
    QTest::addColumn<QList<BoxAnswer>>("answers");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("lastStatus");

    QTest::newRow("Cancel after the dial string")
        << QList<BoxAnswer>{BoxAnswer::Cancel} << Init + Dial << "ダイアル中 : 0312345678";
    QTest::newRow("OK, then Cancel after the push string")
        << QList<BoxAnswer>{BoxAnswer::Ok, BoxAnswer::Cancel} << Init + Dial + Push
        << "メッセージ送信中 : 1122##";
    QTest::newRow("OK both times") << QList<BoxAnswer>{BoxAnswer::Ok, BoxAnswer::Ok}
                                   << Init + Dial + Push + HangUp + Init << FinalStatus;
}

void SendSequenceTest::serialEventBox()
{
    QFETCH(QList<BoxAnswer>, answers);
    QFETCH(QByteArray, written);
    QFETCH(QString, lastStatus);
    Rig rig;
    // The port's last event stays until the next one, so both looks see it.
    rig.host.port.InjectEvent(comEventOverrun);
    rig.tc.boxes.answers = answers;

    rig.send();

    QVERIFY(rig.received(written));
    QCOMPARE(rig.tc.boxes.shown.size(), answers.size());
    QCOMPARE(rig.host.statuses.last(), lastStatus);
    QVERIFY(!rig.host.port.PortOpen());
    // Stopped in the box: the sequence ended without its final steps.
    QCOMPARE(rig.host.cancel.isEnabled(), answers.last() == BoxAnswer::Cancel);
}

QTEST_MAIN(SendSequenceTest)
#include "tst_sendsequence.moc"

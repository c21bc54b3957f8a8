// The main window as a transmission host: the dial button, its Cancel button and
// the auto-send command, with the modem found through section Devices.

#include "fixtures/FakeModem.h"
#include "fixtures/TestContext.h"
#include "fixtures/TransmitHost.h"
#include "gui/addressbook/MainWindow.h"
#include "gui/transmit/Countdown.h"
#include "ui_PB_Form.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace calllink;
using namespace calllink::test;

namespace {

const QString Book = QStringLiteral("[Member]\n"
                                    "Count=3\n"
                                    "Member1=山田\n"
                                    "Member2=文字\n"
                                    "Member3=空\n"
                                    "[Member1]\n"
                                    "Dial=0312345678\n"
                                    "DefoultTimer=1\n"
                                    "PBType=0\n"
                                    "MessageCount=1\n"
                                    "Message1=至急\n"
                                    "MessageCode1=1122\n"
                                    "[Member2]\n"
                                    "Dial=09011223344\n"
                                    "DefoultTimer=0\n"
                                    "UserStartTimer=30\n"
                                    "UserEndTimer=20\n"
                                    "NTTCharMail=1\n"
                                    "NTTAccNo=0570012345\n"
                                    "MessageCount=0\n"
                                    "[Member3]\n"
                                    "Dial=\n"
                                    "MessageCount=0\n");

struct Rig
{
    Rig()
    {
        // The window's port finds the modem where the user would name it.
        tc.writeText(keys::BasicSettingsFile,
                     QStringLiteral("[Settings]\nStartTimer=1\nEndTimer=1\n[Devices]\nCOM1=") +
                         modem.devicePath() + QStringLiteral("\n"));
        LoadSettings(*tc.store, tc.context->Modem);
        tc.context->Times.CountdownTickMs = 1;
        tc.context->CurrentFile = tc.writeText(tc.path(QStringLiteral("book.clk")), Book);
        window = std::make_unique<MainWindow>(*tc.context);
        window->show();
    }
    Ui::PB_Form &f() { return window->Form(); }

    TestContext tc;
    FakeModem modem;
    std::unique_ptr<MainWindow> window;
};

} // namespace

class MainTransmitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qunsetenv("CALLLINK_COM1"); }

    void dialButtonSends();
    void sendIsFixedWhenItStarts_data();
    void sendIsFixedWhenItStarts();
    void cancelButtonEndsTheDialWait_data();
    void cancelButtonEndsTheDialWait();
    void refusedCodeSendsNothing();
    void unreadableStoredTextSendsNothing_data();
    void unreadableStoredTextSendsNothing();
    void autoSendCommand_data();
    void autoSendCommand();
};

void MainTransmitTest::dialButtonSends()
{
    Rig rig;
    QVERIFY(rig.f().DialButton->isEnabled());
    QVERIFY(rig.f().CancelButton->isEnabled());
    bool dialAndQuitDisabled = false;
    bool cancelEnabled = false;
    connect(&rig.modem, &FakeModem::lineReceived, &rig.modem, [&](const QByteArray &line) {
        if (line.startsWith("ATDT03")) {
            dialAndQuitDisabled =
                !rig.f().DialButton->isEnabled() && !rig.f().QuitButton->isEnabled();
            cancelEnabled = rig.f().CancelButton->isEnabled();
        }
    });

    QTest::mouseClick(rig.f().DialButton, Qt::LeftButton);

    QTRY_COMPARE(rig.modem.transcript(),
                 QByteArray("ATE1V1Q0\rATDT0312345678;\rATDT1122##;\rATH0\rATE1V1Q0\r"));
    QVERIFY(dialAndQuitDisabled);
    QVERIFY(cancelEnabled);
    QCOMPARE(rig.window->StatusMessage()->text(), QStringLiteral("電話番号を選択して下さい。"));
    QVERIFY(rig.f().DialButton->isEnabled());
    QVERIFY(rig.f().QuitButton->isEnabled());
    QVERIFY(!rig.f().CancelButton->isEnabled());
    QVERIFY(rig.tc.boxes.shown.isEmpty());
}

void MainTransmitTest::sendIsFixedWhenItStarts_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("dialEnabled");
    QTest::newRow("character-mail destination with its own waits") << 1 << true;
    QTest::newRow("destination without a number") << 2 << false;
}

// Another destination and other settings chosen while the first is dialled
// change nothing of what goes to the modem or how long the countdowns hold; the
// dial button then follows the number now in the box.
void MainTransmitTest::sendIsFixedWhenItStarts()
{
    QFETCH(int, selected);
    QFETCH(bool, dialEnabled);
    Rig rig;
    connect(&rig.modem, &FakeModem::lineReceived, &rig.modem, [&](const QByteArray &line) {
        if (line.startsWith("ATDT03")) {
            rig.f().DialList->setCurrentRow(selected);
            rig.tc.context->Modem.PushCommand = QStringLiteral("ATDP");
            rig.tc.context->Modem.KillCommand = QStringLiteral("ATZ");
            rig.tc.context->Modem.StartTimer = 40;
        }
    });
    QList<int> totals;
    const auto watchStart = whenShown(QStringLiteral("WaitMessage"), [&](QWidget *dialog) {
        totals << static_cast<CountdownDialog *>(dialog)->Total();
    });
    const auto watchEnd = whenShown(QStringLiteral("EndMessage"), [&](QWidget *dialog) {
        totals << static_cast<CountdownDialog *>(dialog)->Total();
    });

    QTest::mouseClick(rig.f().DialButton, Qt::LeftButton);

    QTRY_COMPARE(rig.modem.transcript(),
                 QByteArray("ATE1V1Q0\rATDT0312345678;\rATDT1122##;\rATH0\rATE1V1Q0\r"));
    QCOMPARE(totals, (QList<int>{1, 1}));
    QCOMPARE(rig.f().DialList->currentRow(), selected);
    QCOMPARE(rig.f().DialButton->isEnabled(), dialEnabled);
    QVERIFY(rig.f().QuitButton->isEnabled());
    QVERIFY(rig.tc.boxes.shown.isEmpty());
}

void MainTransmitTest::cancelButtonEndsTheDialWait_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::addColumn<bool>("inCountdown");
    QTest::newRow("Cancel button") << false << false;
    // Closing the window during a send is its Cancel; the window closes once
    // the line is released.
    QTest::newRow("window closed in the dial wait") << true << false;
    QTest::newRow("window closed in the start countdown") << true << true;
}

void MainTransmitTest::cancelButtonEndsTheDialWait()
{
    QFETCH(bool, closeWindow);
    QFETCH(bool, inCountdown);
    Rig rig;
    rig.tc.context->Times.CountdownTickMs = 60000;
    rig.modem.setResponder([inCountdown](const QByteArray &line) {
        return line.startsWith("ATDT") && !inCountdown ? FakeModem::Reply{}
                                                       : FakeModem::Reply{"\r\nOK\r\n"};
    });
    QSignalSpy closed(rig.window.get(), &MainWindow::Closed);
    bool shownAfterClose = false;
    const auto stop = [&] {
        if (closeWindow) {
            rig.window->close();
            shownAfterClose = rig.window->isVisible();
        } else {
            QTest::mouseClick(rig.f().CancelButton, Qt::LeftButton);
        }
    };
    connect(&rig.modem, &FakeModem::lineReceived, &rig.modem, [&](const QByteArray &line) {
        if (line.startsWith("ATDT") && !inCountdown)
            stop();
    });
    std::unique_ptr<QObject> countdown;
    bool clickedThrough = false;
    if (inCountdown)
        countdown = whenShown(QStringLiteral("WaitMessage"), [&](QWidget *) {
            // The window takes no input while the countdown is open, as beside
            // a modal dialog; only its close gets through.
            QTest::mouseClick(rig.f().CancelButton, Qt::LeftButton);
            clickedThrough = rig.tc.context->CancelFlag;
            stop();
        });

    QTest::mouseClick(rig.f().DialButton, Qt::LeftButton);

    QTRY_COMPARE(rig.modem.transcript(), QByteArray("ATE1V1Q0\rATDT0312345678;\rATH0\rATE1V1Q0\r"));
    QVERIFY(rig.tc.context->CancelFlag);
    QCOMPARE(shownAfterClose, closeWindow);
    QCOMPARE(rig.window->isVisible(), !closeWindow);
    QCOMPARE(closed.count(), closeWindow ? 1 : 0);
    QVERIFY(!clickedThrough);
    QVERIFY(!rig.window->MSComm1()->PortOpen());
    if (!closeWindow) {
        QVERIFY(rig.f().DialButton->isEnabled());
        QVERIFY(rig.f().QuitButton->isEnabled());
    }
}

void MainTransmitTest::refusedCodeSendsNothing()
{
    Rig rig;
    const QString status = rig.window->StatusMessage()->text();
    // The box's own check already complains while typing; the dial button still
    // refuses to send it.
    rig.f().MessageText->setText(QStringLiteral("11;ATZ"));
    rig.tc.boxes.clear();

    QTest::mouseClick(rig.f().DialButton, Qt::LeftButton);

    QCOMPARE(rig.tc.boxes.shown.size(), 1);
    QCOMPARE(rig.tc.boxes.shown[0].title, QStringLiteral("メッセージ文字エラー"));
    QVERIFY(!rig.window->MSComm1()->PortOpen());
    QCOMPARE(rig.window->StatusMessage()->text(), status);
    QVERIFY(rig.f().DialButton->isEnabled());
    QVERIFY(rig.f().QuitButton->isEnabled());
    QVERIFY(rig.f().CancelButton->isEnabled());
}

void MainTransmitTest::unreadableStoredTextSendsNothing_data()
{
    QTest::addColumn<QByteArray>("section"); // the keys of the one destination
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("retyped"); // the box whose new text is sent; empty: none

    const QByteArray nul("\0", 1);
    const QByteArray message = "MessageCount=1\r\nMessage1=m\r\nMessageCode1=";
    QTest::newRow("NUL in the call number")
        << "Dial=0312" + nul + "345678\r\n" + message + "1122\r\n"
        << QStringLiteral(
               "保存されているダイアル番号に NUL 文字が含まれているため、送信できません。")
        << QStringLiteral("DialNo");
    QTest::newRow("call number longer than what is read")
        << "Dial=" + QByteArray(80, '3') + "\r\n" + message + "1122\r\n"
        << QStringLiteral(
               "保存されているダイアル番号が 79 バイトを超えているため、送信できません。")
        << QStringLiteral("DialNo");
    QTest::newRow("NUL in the message code")
        << "Dial=0312345678\r\n" + message + "11" + nul + "22\r\n"
        << QStringLiteral("保存されているメッセージに NUL 文字が含まれているため、送信できません。")
        << QStringLiteral("MessageText");
    QTest::newRow("NUL in the access number")
        << "Dial=09011223344\r\nNTTCharMail=1\r\nNTTAccNo=0570" + nul + "12\r\n"
        << QStringLiteral("保存されている文字メールのアクセス番号に NUL 文字が含まれているため、"
                          "送信できません。")
        << QString();
}

// The dial button refuses a number or code that the window read only in part;
// once the user has typed the box anew, its text is theirs and is sent.
void MainTransmitTest::unreadableStoredTextSendsNothing()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, text);
    QFETCH(QString, retyped);
    Rig rig;
    rig.tc.context->CurrentFile = rig.tc.writeFile(
        rig.tc.path(QStringLiteral("bad.clk")),
        "[Member]\r\nCount=1\r\nMember1=x\r\n[Member1]\r\nDefoultTimer=1\r\n" + section);
    rig.window->FillDialList();
    rig.tc.boxes.clear();

    QTest::mouseClick(rig.f().DialButton, Qt::LeftButton);

    QCOMPARE(rig.tc.boxes.shown.size(), 1);
    QCOMPARE(rig.tc.boxes.shown[0].text, text);
    QCoreApplication::processEvents();
    QVERIFY(rig.modem.transcript().isEmpty());
    QVERIFY(rig.f().DialButton->isEnabled());
    // Nor is it kept in an auto-send file as if whole (the access number is not
    // kept there).
    rig.tc.boxes.clear();
    rig.f().Auto_File_Save->trigger();
    QCOMPARE(rig.tc.files.requests.size(), retyped.isEmpty() ? 1 : 0);
    QCOMPARE(rig.tc.boxes.shown.size(), retyped.isEmpty() ? 0 : 1);
    if (retyped.isEmpty())
        return;

    auto *box = rig.window->findChild<QLineEdit *>(retyped);
    box->setText(retyped == u"DialNo" ? QStringLiteral("0312345678") : QStringLiteral("1122"));
    QTest::mouseClick(rig.f().DialButton, Qt::LeftButton);
    QTRY_COMPARE(rig.modem.lines().size(), qsizetype(5));
}

void MainTransmitTest::autoSendCommand_data()
{
    QTest::addColumn<bool>("toolbar");
    QTest::newRow("menu") << false;
    QTest::newRow("toolbar") << true;
}

void MainTransmitTest::autoSendCommand()
{
    QFETCH(bool, toolbar);
    Rig rig;
    const QString file = rig.tc.path(QStringLiteral("send.cla"));
    rig.tc.files.answers << file;
    QString shownDial, shownCode, shownFile;
    const auto watch = whenShown(QStringLiteral("AutoSave"), [&](QWidget *dialog) {
        shownDial = dialog->findChild<QLabel *>(QStringLiteral("DialNo"))->text();
        shownCode = dialog->findChild<QLabel *>(QStringLiteral("MessageText"))->text();
        shownFile = dialog->findChild<QLabel *>(QStringLiteral("FileName"))->text();
        dialog->findChild<QLineEdit *>(QStringLiteral("TitleText"))->setText(QStringLiteral("朝"));
        dialog->findChild<QAbstractButton *>(QStringLiteral("OKCommand"))->click();
    });

    if (toolbar)
        QTest::mouseClick(
            rig.f().Toolbar1->findChild<QToolButton *>(QStringLiteral("Auto_File_Save")),
            Qt::LeftButton);
    else
        rig.f().Auto_File_Save->trigger();

    QCOMPARE(rig.tc.files.requests.size(), 1);
    QCOMPARE(shownDial, QStringLiteral("0312345678"));
    QCOMPARE(shownCode, QStringLiteral("1122"));
    QCOMPARE(shownFile, file);
    QCOMPARE(rig.tc.store->ReadProfileText(file, QStringLiteral("AutoSend"),
                                           QStringLiteral("TiTle"), QString(), 79),
             QStringLiteral("朝"));
}

QTEST_MAIN(MainTransmitTest)
#include "tst_maintransmit.moc"

// Auto-send files: writing them with the AutoSave dialog, reading them, and the
// unattended run in the AutoRun window.

#include "core/app/StartupSteps.h"
#include "core/platform/ShiftJis.h"
#include "core/transmit/AutoSendFile.h"
#include "fixtures/DialogDriver.h"
#include "fixtures/FakeModem.h"
#include "fixtures/TestContext.h"
#include "fixtures/TransmitHost.h"
#include "gui/transmit/AutoRun.h"
#include "gui/transmit/AutoSave.h"
#include "gui/transmit/AutoSend.h"
#include "gui/transmit/Countdown.h"
#include "ui_AutoRun.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

using namespace calllink;
using namespace calllink::test;

namespace {

const QString AutoSend = QStringLiteral("AutoSend");

// Drives AutoSave once it is open: notes what it shows (file, number, code,
// title, comment), types a title and a comment, and presses the button.
std::unique_ptr<QObject> answerAutoSave(const QString &title, const QString &comment,
                                        const char *button, QStringList *shown = nullptr)
{
    return whenShown(QStringLiteral("AutoSave"), [=](QWidget *dialog) {
        const auto label = [dialog](const char *name) {
            return dialog->findChild<QLabel *>(QLatin1String(name))->text();
        };
        auto *titleText = dialog->findChild<QLineEdit *>(QStringLiteral("TitleText"));
        auto *commentText = dialog->findChild<QLineEdit *>(QStringLiteral("CommentText"));
        if (shown)
            *shown << label("FileName") << label("DialNo") << label("MessageText")
                   << titleText->text() << commentText->text();
        titleText->setText(title);
        commentText->setText(comment);
        dialog->findChild<QAbstractButton *>(QLatin1String(button))->click();
    });
}

} // namespace

class AutoSendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qunsetenv("CALLLINK_COM1"); }

    void fileDialog();
    void fileDialogCancelled();
    void saveAndReadBack();
    void rewriteKeepsTheRestOfTheFile();
    void autoSaveCancelled();
    void failedWriteKeepsTheDialogOpen();
    void unstorableTextIsRefused_data();
    void unstorableTextIsRefused();
    void unicodeFileTakesAnyText();
    void emptyNumberMakesNoAutoSendFile();
    void run_data();
    void run();
    void windowShowsTheFile_data();
    void windowShowsTheFile();
    void windowPreviewsTheCode();
    void cancelDuringTheRun_data();
    void cancelDuringTheRun();
    void refusedNumberInTheRun();
    void unreadableTextInTheRun_data();
    void unreadableTextInTheRun();
};

void AutoSendTest::fileDialog()
{
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    tc.files.answers << QString();

    CreateAutoSendFile(*tc.context);

    QCOMPARE(tc.files.requests.size(), 1);
    const FileDialogRequest &request = tc.files.requests[0];
    QCOMPARE(request.kind, FileDialogRequest::Kind::Save);
    QCOMPARE(request.title, QStringLiteral("自動送信ファイルの作成"));
    QCOMPARE(request.filter, QStringLiteral("ｺｰﾙﾘﾝｸ 自動ﾌｧｲﾙ(*.CLA)|*.cla|INIﾌｧｲﾙ (*.INI)|*.ini|"
                                            "すべてのﾌｧｲﾙ (*.*)|*.*"));
    QCOMPARE(request.flags, 2070);
    QCOMPARE(request.helpTopic, 100);
}

void AutoSendTest::fileDialogCancelled()
{
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    bool opened = false;
    const auto watch = whenShown(QStringLiteral("AutoSave"), [&](QWidget *dialog) {
        opened = true;
        dialog->close();
    });

    CreateAutoSendFile(*tc.context);

    QCOMPARE(tc.files.requests.size(), 1);
    QVERIFY(!opened);
}

void AutoSendTest::saveAndReadBack()
{
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    host.dialNo.setText(QStringLiteral("03-1234-5678"));
    host.messageText.setText(QStringLiteral("*2*2"));
    tc.context->Current.CurrentEndCode = QStringLiteral("##");
    const QString file = tc.path(QStringLiteral("morning.cla"));
    tc.files.answers << file;
    QStringList shown;
    const auto answer =
        answerAutoSave(QStringLiteral("朝の連絡"), QStringLiteral("毎朝"), "OKCommand", &shown);

    CreateAutoSendFile(*tc.context);

    QCOMPARE(shown, (QStringList{file, "03-1234-5678", "*2*2", "", ""}));
    // The writer's key is "Title", the keys in the order of the dialog.
    QCOMPARE(tc.readFile(file), sjis::fromUnicode(QStringLiteral(
                                    "[AutoSend]\r\nTitle=朝の連絡\r\nComment=毎朝\r\n"
                                    "Dial=03-1234-5678\r\nMessage=*2*2\r\nEndCode=##\r\n")));
    // The readers' "TiTle" finds it.
    const AutoSendRecord record = ReadAutoSendFile(*tc.store, file);
    QCOMPARE(record.Title, QStringLiteral("朝の連絡"));
    QCOMPARE(record.Comment, QStringLiteral("毎朝"));
    QCOMPARE(record.Dial, QStringLiteral("03-1234-5678"));
    QCOMPARE(record.Message, QStringLiteral("*2*2"));
    QCOMPARE(record.EndCode, QStringLiteral("##"));
}

void AutoSendTest::rewriteKeepsTheRestOfTheFile()
{
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    host.dialNo.setText(QStringLiteral("0312345678"));
    host.messageText.setText(QStringLiteral("55"));
    tc.context->Current.CurrentEndCode = QStringLiteral("*#");
    const QString head = QStringLiteral("; mine\n[Notes]\nText=残す\n");
    const QString tail = QStringLiteral("[Other]\nKey=value\n");
    const QString file = tc.writeText(tc.path(QStringLiteral("old.cla")),
                                      head +
                                          QStringLiteral("[AutoSend]\nTiTle=旧題\nComment=旧\n"
                                                         "Dial=0999\nExtra=x\n") +
                                          tail);
    tc.files.answers << file;
    QStringList shown;
    const auto answer =
        answerAutoSave(QStringLiteral("新題"), QStringLiteral("新"), "OKCommand", &shown);

    CreateAutoSendFile(*tc.context);

    // The dialog started from the old title and comment.
    QCOMPARE(shown.mid(3), (QStringList{"旧題", "旧"}));
    const QByteArray bytes = tc.readFile(file);
    QVERIFY(bytes.startsWith(tc.readFile(tc.writeText(tc.path(QStringLiteral("h")), head))));
    QVERIFY(bytes.endsWith(tc.readFile(tc.writeText(tc.path(QStringLiteral("t")), tail))));
    QVERIFY(bytes.contains("Extra=x\r\n"));
    const AutoSendRecord record = ReadAutoSendFile(*tc.store, file);
    QCOMPARE(record.Title, QStringLiteral("新題"));
    QCOMPARE(record.Comment, QStringLiteral("新"));
    QCOMPARE(record.Dial, QStringLiteral("0312345678"));
    QCOMPARE(record.Message, QStringLiteral("55"));
    QCOMPARE(record.EndCode, QStringLiteral("*#"));
}

void AutoSendTest::autoSaveCancelled()
{
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    host.dialNo.setText(QStringLiteral("0312345678"));
    const QString file = tc.path(QStringLiteral("not.cla"));
    tc.files.answers << file;
    const auto answer = answerAutoSave(QStringLiteral("x"), QStringLiteral("y"), "CancelCommand");

    CreateAutoSendFile(*tc.context);

    QVERIFY(!QFile::exists(file));
}

void AutoSendTest::failedWriteKeepsTheDialogOpen()
{
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    host.dialNo.setText(QStringLiteral("0312345678"));
    QStringList reported;
    tc.store->SetErrorReporter([&](const QString &why) { reported << why; });
    // A plain file where the folder should be: nothing can be written there.
    const QString file = tc.writeFile(tc.path(QStringLiteral("blocked")), "x") + "/page.cla";
    tc.files.answers << file;
    bool stayedOpen = false;
    const auto answer = whenShown(QStringLiteral("AutoSave"), [&](QWidget *dialog) {
        dialog->findChild<QAbstractButton *>(QStringLiteral("OKCommand"))->click();
        stayedOpen = dialog->isVisible();
        dialog->findChild<QAbstractButton *>(QStringLiteral("CancelCommand"))->click();
    });

    CreateAutoSendFile(*tc.context);

    QCOMPARE(reported.size(), 1);
    QVERIFY(stayedOpen);
}

void AutoSendTest::unstorableTextIsRefused_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("named");

    QTest::newRow("hangul title") << "회의"
                                  << "毎朝"
                                  << "タイトルの「회」(U+D68C)はファイルに保存できない文字です。";
    QTest::newRow("euro in the comment")
        << "朝の連絡"
        << "5€"
        << "コメントの「€」(U+20AC)はファイルに保存できない文字です。";
}

void AutoSendTest::unstorableTextIsRefused()
{
    QFETCH(QString, title);
    QFETCH(QString, comment);
    QFETCH(QString, named);
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    host.dialNo.setText(QStringLiteral("0312345678"));
    const QString file = tc.path(QStringLiteral("refused.cla"));
    tc.files.answers << file;
    bool stayedOpen = false;
    const auto answer = whenShown(QStringLiteral("AutoSave"), [&](QWidget *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("TitleText"))->setText(title);
        dialog->findChild<QLineEdit *>(QStringLiteral("CommentText"))->setText(comment);
        dialog->findChild<QAbstractButton *>(QStringLiteral("OKCommand"))->click();
        stayedOpen = dialog->isVisible();
        dialog->findChild<QAbstractButton *>(QStringLiteral("CancelCommand"))->click();
    });

    CreateAutoSendFile(*tc.context);

    QVERIFY(stayedOpen);
    QCOMPARE(tc.boxes.shown.size(), 1);
    QCOMPARE(tc.boxes.shown.first().title, QStringLiteral("自動送信ファイルの作成"));
    QCOMPARE(tc.boxes.shown.first().text, named);
    QCOMPARE(tc.boxes.shown.first().icon, BoxIcon::Critical);
    QVERIFY(!QFile::exists(file));
}

// A file saved as UTF-8 holds any text: nothing is refused, and it stays UTF-8
// with its mark.
void AutoSendTest::unicodeFileTakesAnyText()
{
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    host.dialNo.setText(QStringLiteral("0312345678"));
    host.messageText.setText(QStringLiteral("1122"));
    tc.context->Current.CurrentEndCode = QStringLiteral("##");
    const QString file = tc.writeFile(tc.path(QStringLiteral("unicode.cla")),
                                      "\xEF\xBB\xBF[AutoSend]\r\nTitle=\r\n");
    tc.files.answers << file;
    const auto answer = whenShown(QStringLiteral("AutoSave"), [&](QWidget *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("TitleText"))
            ->setText(QStringLiteral("회의"));
        dialog->findChild<QLineEdit *>(QStringLiteral("CommentText"))
            ->setText(QStringLiteral("5€"));
        dialog->findChild<QAbstractButton *>(QStringLiteral("OKCommand"))->click();
    });

    CreateAutoSendFile(*tc.context);

    QVERIFY(tc.boxes.shown.isEmpty());
    QCOMPARE(tc.readFile(file), QStringLiteral("\uFEFF[AutoSend]\r\nTitle=회의\r\nComment=5€\r\n"
                                               "Dial=0312345678\r\nMessage=1122\r\nEndCode=##\r\n")
                                    .toUtf8());
}

void AutoSendTest::emptyNumberMakesNoAutoSendFile()
{
    TestContext tc;
    TransmitHost host(*tc.context, QString());
    host.messageText.setText(QStringLiteral("1122"));
    const QString file = tc.path(QStringLiteral("blank.cla"));
    tc.files.answers << file;
    const auto answer = answerAutoSave(QStringLiteral("x"), QString(), "OKCommand");

    CreateAutoSendFile(*tc.context);

    QVERIFY(QFile::exists(file));
    QVERIFY(!IsAutoSendFile(*tc.store, file));
}

void AutoSendTest::run_data()
{
    QTest::addColumn<QString>("pbxFlag");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("endCode");
    QTest::addColumn<QByteArray>("dial");
    QTest::addColumn<QByteArray>("push");

    QTest::newRow("outside line") << "0"
                                  << "1122"
                                  << "##" << QByteArray("ATDT0312345678;\r")
                                  << QByteArray("ATDT1122##;\r");
    QTest::newRow("prefix of the settings at run time")
        << "1"
        << "1122"
        << "##" << QByteArray("ATDT0,0312345678;\r") << QByteArray("ATDT1122##;\r");
    QTest::newRow("empty message sends the end code")
        << "0"
        << ""
        << "*#" << QByteArray("ATDT0312345678;\r") << QByteArray("ATDT*#;\r");
    QTest::newRow("no end code") << "0"
                                 << "1122"
                                 << "" << QByteArray("ATDT0312345678;\r")
                                 << QByteArray("ATDT1122;\r");
    const QString longCode = "*2*2" + QString(100, u'7');
    QTest::newRow("long message sent whole")
        << "0" << longCode << "##" << QByteArray("ATDT0312345678;\r")
        << QByteArray("ATDT*2*2") + QByteArray(100, '7') + QByteArray("##;\r");
}

void AutoSendTest::run()
{
    QFETCH(QString, pbxFlag);
    QFETCH(QString, message);
    QFETCH(QString, endCode);
    QFETCH(QByteArray, dial);
    QFETCH(QByteArray, push);
    TestContext tc;
    FakeModem modem;
    modem.publishAs(1);
    AppContext &context = *tc.context;
    LoadSettings(*tc.store, context.Modem);
    context.Modem.PBXFlag = pbxFlag;
    context.Times.CountdownTickMs = 1;
    const QString file = tc.writeText(tc.path(QStringLiteral("run.cla")),
                                      QStringLiteral("[AutoSend]\nTitle=t\nDial=0312345678\n"
                                                     "Message=%1\nEndCode=%2\n")
                                          .arg(message, endCode));
    // Countdowns of an auto-send run use their fallbacks, 18 and 5 seconds.
    int startTotal = 0;
    int endTotal = 0;
    const auto watchStart = whenShown(QStringLiteral("WaitMessage"), [&](QWidget *dialog) {
        startTotal = static_cast<CountdownDialog *>(dialog)->Total();
    });
    const auto watchEnd = whenShown(QStringLiteral("EndMessage"), [&](QWidget *dialog) {
        endTotal = static_cast<CountdownDialog *>(dialog)->Total();
    });

    RunAutoSend(context, file);
    qunsetenv("CALLLINK_COM1");

    QTRY_COMPARE(modem.transcript(),
                 QByteArray("ATE1V1Q0\r") + dial + push + QByteArray("ATH0\rATE1V1Q0\r"));
    QCOMPARE(startTotal, 18);
    QCOMPARE(endTotal, 5);
    QVERIFY(context.AutoRunReady);
    QCOMPARE(context.Current.CurrentEndCode, endCode);
    QVERIFY(context.ActiveForm == nullptr);
    QVERIFY(tc.boxes.shown.isEmpty());
    for (QWidget *window : QApplication::topLevelWidgets())
        QVERIFY(!window->isVisible());
}

// The file names no pager type: the preview reads digits and marks each "*" or
// "#" with the character after it, and reads the digits after them again.
void AutoSendTest::windowPreviewsTheCode()
{
    TestContext tc;
    const QString file =
        tc.writeText(tc.path(QStringLiteral("preview.cla")),
                     QStringLiteral("[AutoSend]\nDial=03\nMessage=0312*2*21112\n"));
    AutoRun window(*tc.context, file);
    QSignalSpy ready(&window, &AutoRun::Ready);
    QVERIFY(ready.wait());
    auto *preview = window.findChild<QLabel *>(QStringLiteral("MessagePreview"));
    QCOMPARE(preview->textFormat(), Qt::PlainText);
    QCOMPARE(preview->text(), QStringLiteral("0312《*2*2》1112"));
    // It reads out what it shows; what that is, is its description.
    QCOMPARE(test::accessibleText(preview, QAccessible::Name), preview->text());
    QVERIFY(test::accessibleText(preview, QAccessible::Description)
                .startsWith(QStringLiteral("ポケットベルの表示")));
}

void AutoSendTest::windowShowsTheFile_data()
{
    QTest::addColumn<QByteArray>("content");
    const QString text = QStringLiteral("[AutoSend]\r\nTitle=お知らせ\r\nComment=月曜\r\n"
                                        "Dial=0312345678\r\nMessage=1122\r\nEndCode=*#\r\n");
    QTest::newRow("Shift-JIS") << sjis::fromUnicode(text);
    QTest::newRow("UTF-8 with a byte-order mark") << (QStringLiteral("\uFEFF") + text).toUtf8();
}

void AutoSendTest::windowShowsTheFile()
{
    QFETCH(QByteArray, content);
    TestContext tc;
    const QString file = tc.writeFile(tc.path(QStringLiteral("shown.cla")), content);
    tc.context->CancelFlag = true;

    AutoRun window(*tc.context, file);
    QSignalSpy ready(&window, &AutoRun::Ready);
    // Loaded from the event loop, as start-up waits for it.
    QVERIFY(!tc.context->AutoRunReady);
    QVERIFY(ready.wait());

    Ui::AutoRun &f = window.Form();
    QCOMPARE(window.windowTitle(), QStringLiteral("コールリンク for Windows95  <自動送信>"));
    QCOMPARE(f.FileName->text(), file);
    QCOMPARE(f.TiTleText->text(), QStringLiteral("お知らせ"));
    QCOMPARE(f.CommentText->text(), QStringLiteral("月曜"));
    QCOMPARE(f.DialNoText->text(), QStringLiteral("0312345678"));
    QCOMPARE(f.MessageText->text(), QStringLiteral("1122"));
    QCOMPARE(f.CancelButton->text(), QStringLiteral("中止(&C)"));
    // Each panel reads out its value; what it is, is its description.
    const std::pair<QLabel *, const char *> panels[] = {{f.FileName, "ファイル名"},
                                                        {f.TiTleText, "タイトル"},
                                                        {f.CommentText, "コメント"},
                                                        {f.DialNoText, "ダイアル番号"},
                                                        {f.MessageText, "メッセージ"}};
    for (const auto &[panel, caption] : panels) {
        QCOMPARE(test::accessibleText(panel, QAccessible::Name), panel->text());
        QCOMPARE(test::accessibleText(panel, QAccessible::Description), QString::fromUtf8(caption));
    }
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("Message"))->text(),
             QStringLiteral("ただいま、自動送信の初期化中です。"));
    QCOMPARE(tc.context->Current.CurrentEndCode, QStringLiteral("*#"));
    QVERIFY(tc.context->AutoRunReady);
    QVERIFY(!tc.context->CancelFlag);
    QVERIFY(tc.context->ActiveForm == &window);
    QVERIFY(window.isVisible());
    const QRect screen = window.screen()->geometry();
    QCOMPARE(window.pos(), QPoint(screen.left() + (screen.width() - window.width()) / 2,
                                  screen.top() + (screen.height() - window.height()) / 2));
}

void AutoSendTest::cancelDuringTheRun_data()
{
    // The stage: "dial" (the modem has the dial string and says nothing), or the
    // countdown that is open.
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("closeWindow");
    QTest::addColumn<QByteArray>("written");
    const QByteArray dialled = "ATE1V1Q0\rATDT0312345678;\r";
    const QByteArray pushed = dialled + "ATDT1122;\r";
    const QByteArray hungUp = "ATH0\rATE1V1Q0\r";
    QTest::newRow("Cancel button") << "dial" << false << dialled + hungUp;
    // Closing the window is its Cancel: it stays until the line is released,
    // also while a countdown is open.
    QTest::newRow("window closed in the dial wait") << "dial" << true << dialled + hungUp;
    QTest::newRow("window closed in the start countdown")
        << "WaitMessage" << true << dialled + hungUp;
    QTest::newRow("window closed in the end countdown") << "EndMessage" << true << pushed + hungUp;
}

void AutoSendTest::cancelDuringTheRun()
{
    QFETCH(QString, stage);
    QFETCH(bool, closeWindow);
    QFETCH(QByteArray, written);
    TestContext tc;
    FakeModem modem;
    modem.publishAs(1);
    LoadSettings(*tc.store, tc.context->Modem);
    // Countdowns that never run out by themselves; the start one goes on at
    // once unless it is the stage.
    tc.context->Times.CountdownTickMs = 60000;
    const bool inDialWait = stage == u"dial";
    modem.setResponder([inDialWait](const QByteArray &line) {
        return inDialWait && line.startsWith("ATDT") ? FakeModem::Reply{}
                                                     : FakeModem::Reply{"\r\nOK\r\n"};
    });
    bool shownAfterClose = false;
    bool countdownModal = true;
    const auto stop = [&] {
        if (closeWindow) {
            QWidget *window = ActiveWindow(*tc.context)->HostWindow();
            window->close();
            shownAfterClose = window->isVisible();
        } else {
            ActiveWindow(*tc.context)->CancelButton()->click();
        }
    };
    connect(&modem, &FakeModem::lineReceived, &modem, [&](const QByteArray &line) {
        if (inDialWait && line.startsWith("ATDT"))
            stop();
    });
    std::unique_ptr<QObject> goOn, stopping;
    if (stage == u"EndMessage")
        goOn = whenShown(QStringLiteral("WaitMessage"), [](QWidget *dialog) {
            dialog->findChild<QAbstractButton *>(QStringLiteral("ExitCommand"))->click();
        });
    if (!inDialWait)
        stopping = whenShown(stage, [&](QWidget *) {
            // A window manager's close of a window that a modal dialog blocks is
            // dropped; the countdown must leave the host unblocked.
            countdownModal = QGuiApplication::modalWindow() != nullptr;
            stop();
        });
    const QString file =
        tc.writeText(tc.path(QStringLiteral("c.cla")),
                     QStringLiteral("[AutoSend]\nDial=0312345678\nMessage=1122\n"));

    RunAutoSend(*tc.context, file);
    qunsetenv("CALLLINK_COM1");

    QTRY_COMPARE(modem.transcript(), written);
    QVERIFY(tc.context->CancelFlag);
    QVERIFY(tc.context->ActiveForm == nullptr);
    QCOMPARE(shownAfterClose, closeWindow);
    if (!inDialWait)
        QVERIFY(!countdownModal);
    for (QWidget *window : QApplication::topLevelWidgets())
        QVERIFY(!window->isVisible());
    const QStringList log = QString::fromUtf8(tc.readFile(tc.sendLogPath())).split(u'\n');
    // The line says what the pager shows, as the window's preview did.
    QCOMPARE(log.first().section(u'\t', 4, 4), QStringLiteral("1122"));
    // Closed after the modem took the code: sent, and the end wait cut short.
    QVERIFY2(log.first().endsWith(stage == u"EndMessage"
                                      ? QStringLiteral("\tsent, then cancelled")
                                      : QStringLiteral("\tcancelled before the code")),
             qPrintable(log.first()));
}

void AutoSendTest::refusedNumberInTheRun()
{
    TestContext tc;
    FakeModem modem;
    modem.publishAs(1);
    LoadSettings(*tc.store, tc.context->Modem);
    const QString file = tc.writeText(tc.path(QStringLiteral("bad.cla")),
                                      QStringLiteral("[AutoSend]\nDial=0312345678;ATS0=1\n"
                                                     "Message=1122\nEndCode=##\n"));

    RunAutoSend(*tc.context, file);
    qunsetenv("CALLLINK_COM1");

    QCOMPARE(tc.boxes.shown.size(), 1);
    QCOMPARE(tc.boxes.shown[0].title, QStringLiteral("ダイアル文字エラー"));
    QVERIFY(modem.transcript().isEmpty());
    QVERIFY(tc.context->ActiveForm == nullptr);
}

void AutoSendTest::unreadableTextInTheRun_data()
{
    QTest::addColumn<QByteArray>("dial");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("endCode");
    QTest::addColumn<QString>("text");
    const QByteArray nul("\0", 1);
    QTest::newRow("NUL in the call number")
        << "0312" + nul + "345678" << QByteArray("1122") << QByteArray("##")
        << QStringLiteral(
               "保存されているダイアル番号に NUL 文字が含まれているため、送信できません。");
    QTest::newRow("call number longer than what is read")
        << QByteArray(80, '3') << QByteArray("1122") << QByteArray("##")
        << QStringLiteral(
               "保存されているダイアル番号が 79 バイトを超えているため、送信できません。");
    QTest::newRow("NUL in the code")
        << QByteArray("0312345678") << "11" + nul + "22" << QByteArray("##")
        << QStringLiteral(
               "保存されているメッセージに NUL 文字が含まれているため、送信できません。");
    QTest::newRow("end code longer than what is read")
        << QByteArray("0312345678") << QByteArray("1122") << QByteArray(80, '#')
        << QStringLiteral("保存されている終了コードが 79 バイトを超えているため、送信できません。");
}

// A stored text that a read gets only in part is refused, not sent cut.
void AutoSendTest::unreadableTextInTheRun()
{
    QFETCH(QByteArray, dial);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, endCode);
    QFETCH(QString, text);
    TestContext tc;
    FakeModem modem;
    modem.publishAs(1);
    LoadSettings(*tc.store, tc.context->Modem);
    const QString file = tc.writeFile(tc.path(QStringLiteral("bad.cla")),
                                      "[AutoSend]\r\nDial=" + dial + "\r\nMessage=" + message +
                                          "\r\nEndCode=" + endCode + "\r\n");

    RunAutoSend(*tc.context, file);
    qunsetenv("CALLLINK_COM1");

    QCOMPARE(tc.boxes.shown.size(), 1);
    QCOMPARE(tc.boxes.shown[0].text, text);
    QCOMPARE(tc.boxes.shown[0].icon, BoxIcon::Critical);
    QCoreApplication::processEvents();
    QVERIFY(modem.transcript().isEmpty());
}

QTEST_MAIN(AutoSendTest)
#include "tst_autosend.moc"

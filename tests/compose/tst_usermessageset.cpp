#include "fixtures/AddressBookWindow.h"
#include "fixtures/DialogDriver.h"
#include "fixtures/DialogTestFiles.h"
#include "fixtures/TestContext.h"
#include "gui/addressbook/UserMessageSet.h"
#include "ui_PB_Form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace calllink;
using test::control;

namespace {

const QString Document = QStringLiteral("Book.clk");

// Destination 1 has two messages; destination 2 has no MessageCount at all.
const QString TwoDestinations =
    QStringLiteral("[Member]\nCount=2\nMember1=一郎\nMember2=二郎\n"
                   "[Member1]\nDial=03-1111\nMessageCount=2\nMessage1=おはよう\nMessageCode1=*2*2\n"
                   "Message2=帰る\nMessageCode2=1234\n"
                   "[Member2]\nDial=03-2222\n");

const QStringList CodeControls = {"MessageFrame", "MessageText",  "MesLengthText",
                                  "PhonBotton",   "ClearCommand", "StaticCommand",
                                  "UserCommand",  "FreeCommand",  "KKCommand"};

} // namespace

class TestUserMessageSet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void openingTakesActiveFormAndCentres();
    void titleRule_data();
    void titleRule();
    void codeRule_data();
    void codeRule();
    void okWithoutTitleIsRefused();
    void unstorableTextIsRefused_data();
    void unstorableTextIsRefused();
    void addAppendsMessage_data();
    void addAppendsMessage();
    void editTakesCodeFromOpener_data();
    void editTakesCodeFromOpener();
    void cancelWritesNothing();
    void previewFollowsTyping();

private:
    void select(int destination, int message);
    std::unique_ptr<UserMessageSet> open(bool edit);
    QStringList enabledCodeControls(const UserMessageSet &form) const;

    std::unique_ptr<test::TestContext> ctx;
    std::unique_ptr<test::AddressBookWindow> main;
};

void TestUserMessageSet::init()
{
    ctx = std::make_unique<test::TestContext>();
    test::UseCatalogue(*ctx, test::EditorCatalogue);
    ctx->writeText(Document, TwoDestinations);
    ctx->context->CurrentFile = Document;
    main = std::make_unique<test::AddressBookWindow>(*ctx->context);
    // The first destination is loaded with its first message and a limit of 24.
    ctx->context->Current.CurrentPagerType = 1;
}

void TestUserMessageSet::cleanup()
{
    main.reset();
    ctx.reset();
}

void TestUserMessageSet::select(int destination, int message)
{
    main->form().DialList->setCurrentRow(destination);
    main->form().MessageList->setCurrentRow(message);
    ctx->boxes.clear();
}

std::unique_ptr<UserMessageSet> TestUserMessageSet::open(bool edit)
{
    ctx->context->MessageEditMode = edit;
    auto form = std::make_unique<UserMessageSet>(*ctx->context, main->view, &main->window);
    form->show();
    return form;
}

QStringList TestUserMessageSet::enabledCodeControls(const UserMessageSet &form) const
{
    QStringList enabled;
    for (const QString &name : CodeControls) {
        if (control<QWidget>(&form, name)->isEnabled())
            enabled << name;
    }
    return enabled;
}

void TestUserMessageSet::openingTakesActiveFormAndCentres()
{
    {
        auto form = open(false);
        QCOMPARE(ctx->context->ActiveForm, form.get());
        QCOMPARE(form->windowTitle(), QStringLiteral("宛先別メッセージの登録"));
        QCOMPARE(form->frameGeometry().topLeft(), test::centredCorner(form.get(), &main->window));
        QVERIFY(form->isModal());
        QCOMPARE(form->minimumSize(), form->maximumSize());
    }
    QCOMPARE(ctx->context->ActiveForm, &main->window);
}

void TestUserMessageSet::titleRule_data()
{
    QTest::addColumn<int>("pagerType");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<QStringList>("enabled");

    const QStringList always = {"MessageFrame", "MessageText", "MesLengthText", "PhonBotton",
                                "ClearCommand"};
    QTest::newRow("no title, nothing to enter") << 1 << QString() << 0 << QStringList();
    QTest::newRow("a title enables the permitted composers")
        << 1 << "朝" << 0 << always + QStringList{"StaticCommand", "FreeCommand", "KKCommand"};
    QTest::newRow("deleting the title disables again") << 1 << "朝" << 1 << QStringList();
    QTest::newRow("type without composers") << 0 << "朝" << 0 << always;
    QTest::newRow("character-mail type") << 99 << "朝" << 0 << always + QStringList{"UserCommand"};
}

void TestUserMessageSet::titleRule()
{
    QFETCH(int, pagerType);
    QFETCH(QString, title);
    QFETCH(int, backspaces);
    QFETCH(QStringList, enabled);
    ctx->context->Current.CurrentPagerType = static_cast<qint16>(pagerType);

    auto form = open(false);
    auto *titleBox = control<QLineEdit>(form.get(), QStringLiteral("MessageTitle"));
    QVERIFY(titleBox->text().isEmpty());
    QVERIFY(control<QLineEdit>(form.get(), QStringLiteral("MessageText"))->text().isEmpty());
    test::commitText(titleBox, title);
    for (int i = 0; i < backspaces; ++i)
        QTest::keyClick(titleBox, Qt::Key_Backspace);

    QCOMPARE(enabledCodeControls(*form), enabled);
    QVERIFY(!control<QPushButton>(form.get(), QStringLiteral("OKCommand"))->isEnabled());
}

void TestUserMessageSet::codeRule_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<bool>("okEnabled");
    QTest::addColumn<QString>("box");

    QTest::newRow("digits count against the limit")
        << "*2*21122##" << false << "残り18桁" << true << QString();
    QTest::newRow("character not allowed")
        << "12a" << false << "残り22桁" << true << "メッセージ文字エラー";
    QTest::newRow("too long") << "1234567890123456789012345" << false << "残り-1桁" << true
                              << "メッセージのエラー";
    QTest::newRow("cleared") << "1234" << true << "残り24桁" << false << QString();
}

void TestUserMessageSet::codeRule()
{
    QFETCH(QString, code);
    QFETCH(bool, clear);
    QFETCH(QString, panel);
    QFETCH(bool, okEnabled);
    QFETCH(QString, box);

    auto form = open(false);
    test::commitText(control<QLineEdit>(form.get(), QStringLiteral("MessageTitle")), "朝");
    QTest::keyClicks(control<QLineEdit>(form.get(), QStringLiteral("MessageText")), code);
    if (clear)
        QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("ClearCommand")),
                          Qt::LeftButton);

    QCOMPARE(control<QLabel>(form.get(), QStringLiteral("MesLengthText"))->text(), panel);
    QCOMPARE(control<QPushButton>(form.get(), QStringLiteral("OKCommand"))->isEnabled(), okEnabled);
    QCOMPARE(ctx->boxes.shown.isEmpty() ? QString() : ctx->boxes.shown.first().title, box);
}

void TestUserMessageSet::okWithoutTitleIsRefused()
{
    const QByteArray before = ctx->readFile(Document);
    auto form = open(true);
    control<QLineEdit>(form.get(), QStringLiteral("MessageTitle"))->clear();
    auto *ok = control<QPushButton>(form.get(), QStringLiteral("OKCommand"));
    QVERIFY(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);

    QCOMPARE(ctx->boxes.shown.size(), 1);
    const BoxRequest &box = ctx->boxes.shown.first();
    QCOMPARE(box.title, QStringLiteral("メッセージ登録エラー"));
    QCOMPARE(box.text, QStringLiteral("メッセージ情報が不正です。"));
    QCOMPARE(box.icon, BoxIcon::Critical);
    QCOMPARE(box.buttons, BoxButtons::Ok);
    QVERIFY(form->isVisible());
    QCOMPARE(control<QLineEdit>(form.get(), QStringLiteral("MessageText"))->text(), "*2*2");
    QCOMPARE(ctx->readFile(Document), before);
}

void TestUserMessageSet::unstorableTextIsRefused_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");

    // The box names the first character that the file cannot hold.
    QTest::newRow("hangul title")
        << "MessageTitle"
        << "안녕"
        << "メッセージのタイトルの「안」(U+C548)はファイルに保存できない文字です。";
    QTest::newRow("emoji title")
        << "MessageTitle"
        << "了解😀"
        << "メッセージのタイトルの「😀」(U+1F600)はファイルに保存できない文字です。";
    QTest::newRow("euro in the code")
        << "MessageText"
        << "12€"
        << "メッセージコードの「€」(U+20AC)はファイルに保存できない文字です。";
    // Longer than a read gives back, counted in the file's own bytes.
    QTest::newRow("title of 40 kanji")
        << "MessageTitle" << QString(40, u'朝')
        << "メッセージのタイトルが長すぎます。このファイル (Shift-JIS) "
           "では79バイトまでしか読み戻せませんが、80バイトあります。";
}

void TestUserMessageSet::unstorableTextIsRefused()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, named);
    const QByteArray before = ctx->readFile(Document);
    const QStringList titles = test::AddressBookWindow::texts(main->form().MessageList);
    auto form = open(true);
    control<QLineEdit>(form.get(), box)->setText(text);
    // The code check has had its say about the euro sign; OK speaks for the file.
    ctx->boxes.clear();
    QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("OKCommand")),
                      Qt::LeftButton);

    QCOMPARE(ctx->boxes.shown.size(), 1);
    const BoxRequest &shown = ctx->boxes.shown.first();
    QCOMPARE(shown.title, QStringLiteral("メッセージ登録エラー"));
    QCOMPARE(shown.text, named);
    QCOMPARE(shown.icon, BoxIcon::Critical);
    QVERIFY(form->isVisible());
    QCOMPARE(ctx->readFile(Document), before);
    QCOMPARE(test::AddressBookWindow::texts(main->form().MessageList), titles);
}

void TestUserMessageSet::addAppendsMessage_data()
{
    QTest::addColumn<int>("destination");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("section");

    QTest::newRow("third message")
        << 0 << "*2*2#"
        << QStringList{"Dial=03-1111",      "MessageCount=3",    "Message1=おはよう",
                       "MessageCode1=*2*2", "Message2=帰る",     "MessageCode2=1234",
                       "Message3=新しい",   "MessageCode3=*2*2#"};
    QTest::newRow("count created when missing")
        << 1 << "0"
        << QStringList{"Dial=03-2222", "MessageCount=1", "Message1=新しい", "MessageCode1=0"};
    // Only an empty title or code is refused; the code check reports, OK stores.
    QTest::newRow("code stored as typed")
        << 1 << "12a"
        << QStringList{"Dial=03-2222", "MessageCount=1", "Message1=新しい", "MessageCode1=12a"};
}

void TestUserMessageSet::addAppendsMessage()
{
    QFETCH(int, destination);
    QFETCH(QString, code);
    QFETCH(QStringList, section);
    select(destination, 0);
    QListWidget *titles = main->form().MessageList;
    const int before = titles->count();

    auto form = open(false);
    test::commitText(control<QLineEdit>(form.get(), QStringLiteral("MessageTitle")), "新しい");
    QTest::keyClicks(control<QLineEdit>(form.get(), QStringLiteral("MessageText")), code);
    QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("OKCommand")),
                      Qt::LeftButton);

    QCOMPARE(form->result(), int(QDialog::Accepted));
    QCOMPARE(test::SectionLines(*ctx, Document, keys::document::member(destination + 1)), section);
    // The editor hands back what it stored and leaves the window's lists alone.
    QCOMPARE(form->StoredNumber(), before + 1);
    QCOMPARE(form->StoredMessage().Title, QStringLiteral("新しい"));
    QCOMPARE(form->StoredMessage().Code, code);
    QCOMPARE(titles->count(), before);
}

void TestUserMessageSet::editTakesCodeFromOpener_data()
{
    QTest::addColumn<QString>("typedInMainWindow");
    QTest::addColumn<QString>("code");

    QTest::newRow("stored code") << QString() << "1234";
    QTest::newRow("code changed in the main window, not stored") << "5"
                                                                 << "12345";
}

void TestUserMessageSet::editTakesCodeFromOpener()
{
    QFETCH(QString, typedInMainWindow);
    QFETCH(QString, code);
    select(0, 1);
    QTest::keyClicks(main->form().MessageText, typedInMainWindow);

    auto form = open(true);
    auto *title = control<QLineEdit>(form.get(), QStringLiteral("MessageTitle"));
    QCOMPARE(title->text(), QStringLiteral("帰る"));
    QCOMPARE(control<QLineEdit>(form.get(), QStringLiteral("MessageText"))->text(), code);
    QCOMPARE(control<QLabel>(form.get(), QStringLiteral("MesLengthText"))->text(),
             QStringLiteral("残り%1桁").arg(24 - code.size()));
    title->clear();
    test::commitText(title, "帰ります");
    QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("OKCommand")),
                      Qt::LeftButton);

    QCOMPARE(form->result(), int(QDialog::Accepted));
    QCOMPARE(
        test::SectionLines(*ctx, Document, QStringLiteral("Member1")),
        (QStringList{"Dial=03-1111", "MessageCount=2", "Message1=おはよう", "MessageCode1=*2*2",
                     "Message2=帰ります", QStringLiteral("MessageCode2=") + code}));
    QCOMPARE(form->StoredNumber(), 2);
    QCOMPARE(form->StoredMessage().Title, QStringLiteral("帰ります"));
    QCOMPARE(form->StoredMessage().Code, code);
}

void TestUserMessageSet::cancelWritesNothing()
{
    const QByteArray before = ctx->readFile(Document);
    auto form = open(true);
    QTest::keyClicks(control<QLineEdit>(form.get(), QStringLiteral("MessageText")), "99");
    QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("CancelCommand")),
                      Qt::LeftButton);

    QCOMPARE(form->result(), int(QDialog::Rejected));
    QCOMPARE(ctx->readFile(Document), before);
    QCOMPARE(test::AddressBookWindow::texts(main->form().MessageList),
             (QStringList{"おはよう", "帰る"}));
    QCOMPARE(main->form().MessageText->text(), QStringLiteral("*2*2"));
}

// The preview under the code follows typing, read with the destination's pager
// type; the dialog grows by that line and keeps its other controls where they were.
void TestUserMessageSet::previewFollowsTyping()
{
    // The second type offers the kana grid without prefix and the second symbol row.
    QString catalogue = test::EditorCatalogue;
    catalogue.replace(QStringLiteral("FreeMessage=1\n"),
                      QStringLiteral("FreeMessage=1\nFreeMessageForm=2\n"));
    catalogue.replace(QStringLiteral("KKMessage=1\n"),
                      QStringLiteral("KKMessage=1\nKKMessageForm=2\n"));
    test::UseCatalogue(*ctx, catalogue);
    auto form = open(false);
    auto *preview = control<QLabel>(form.get(), QStringLiteral("MessagePreview"));
    QCOMPARE(preview->textFormat(), Qt::PlainText);
    const QRect ok = control<QPushButton>(form.get(), QStringLiteral("OKCommand"))->geometry();
    // Where the form put it.
    QCOMPARE(ok, QRect(232, 192, 73, 25));
    QVERIFY(preview->geometry().top() > ok.bottom());
    QVERIFY(form->rect().contains(preview->geometry()));

    test::commitText(control<QLineEdit>(form.get(), QStringLiteral("MessageTitle")), "朝");
    auto *code = control<QLineEdit>(form.get(), QStringLiteral("MessageText"));
    QTest::keyClicks(code, QStringLiteral("11"));
    QCOMPARE(preview->text(), QStringLiteral("ア"));
    QTest::keyClicks(code, QStringLiteral("12*0"));
    QCOMPARE(preview->text(), QStringLiteral("アイＵ"));
    // It reads out what it shows; what that is, is its description.
    QCOMPARE(test::accessibleText(preview, QAccessible::Name), preview->text());
    QVERIFY(test::accessibleText(preview, QAccessible::Description)
                .startsWith(QStringLiteral("ポケットベルの表示")));
    QTest::keyClicks(code, QStringLiteral("3"));
    QCOMPARE(preview->text(), QStringLiteral("アイＵ《3》"));
}

QTEST_MAIN(TestUserMessageSet)
#include "tst_usermessageset.moc"

/*
 * Clicks the composer buttons of the main window and of the message editor, and checks which
 * dialog opens for the selected destination and what code comes back. Both windows run through one
 * table, buttons_data(), whose rows rest on the catalogue and address book written in init().
 * clickAndAnswer() queues the answer before it clicks, since a modal dialog holds up the click
 * until it closes. In the meantime it notes which window the context takes as active, because the
 * code must return to the window whose button was clicked.
 */
#include "fixtures/AddressBookWindow.h"
#include "fixtures/DialogDriver.h"
#include "fixtures/DialogTestFiles.h"
#include "fixtures/TestContext.h"
#include "gui/addressbook/UserMessageSet.h"
#include "ui_PB_Form.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace calllink;
using test::control;

namespace {

const QString Document = QStringLiteral("Book.clk");

// Type 1 offers every dialog; type 2 other variants; type 3 enables its buttons
// but names no dialog; type 4 has no composers; Type100 is character mail.
const QString OpeningCatalogue = QStringLiteral(
    "[PBType]\nCount=4\nType1=全部\nType2=別の型\nType3=該当なし\nType4=なし\n"
    "[Type1]\nConstMessage=1\nConstMessageForm=1\nUserMessage=1\nUserMessageForm=1\n"
    "FreeMessage=1\nFreeMessageForm=1\nKKMessage=1\nKKMessageForm=2\nConstMessageType=1\n"
    "UserMessageCount=2\nUserMessageStart=10\n"
    "[Type2]\nFreeMessage=1\nFreeMessageForm=6\nKKMessage=1\nKKMessageForm=1\n"
    "[Type3]\nConstMessage=1\nConstMessageForm=2\nUserMessage=1\nUserMessageForm=0\n"
    "FreeMessage=1\nFreeMessageForm=9\nKKMessage=1\nKKMessageForm=3\n"
    "[Type4]\n"
    "[Type100]\nFreeMessage=1\nFreeMessageForm=8\nUserMessage=1\nUserMessageForm=1\n"
    "UserMessageCount=1\nUserMessageStart=3\nUserMessageCode=#\n"
    "[ConstType1]\nStartCode=*7\nStartNo=1\nCount=1\nMessage1=はい\n");

// PBType counts from 0, so Member1 with PBType=0 uses [Type1]. Member5 has NTTCharMail instead of
// a PBType and takes its settings from [Type100]. The members' order gives the row numbers in the
// destination column.
const QString Book = QStringLiteral(
    "[Member]\nCount=5\nMember1=一\nMember2=二\nMember3=三\nMember4=四\nMember5=文字\n"
    "[Member1]\nDial=1\nPBType=0\nMesLength=24\n[Member2]\nDial=2\nPBType=1\nMesLength=24\n"
    "[Member3]\nDial=3\nPBType=2\nMesLength=24\n[Member4]\nDial=4\nPBType=3\nMesLength=24\n"
    "[Member5]\nDial=5\nNTTCharMail=1\nMesLength=24\n");

// What a test does in the dialog that opened: its first key and confirm in a
// composer, a double-click on its first entry in a picker; then OK.
void useAndConfirm(QDialog *dialog)
{
    // Only the composers have a SetCommand button, so finding one tells a composer from a picker.
    if (auto *set = dialog->findChild<QPushButton *>(QStringLiteral("SetCommand"))) {
        // Free-message and symbol composers name their first key differently, so the second name
        // is tried when the first isn't there.
        auto *key = dialog->findChild<QPushButton *>(QStringLiteral("MessageBotton_0"));
        if (!key)
            key = control<QPushButton>(dialog, QStringLiteral("SSCommand1_0"));
        key->click();
        // The key is only pending until it is set, so this click has to come before OK.
        set->click();
        control<QPushButton>(dialog, QStringLiteral("OKCommand"))->click();
        return;
    }
    auto *list = control<QListWidget>(dialog, QStringLiteral("ConstList"));
    // Item rectangles are in viewport coordinates, so the mouse events go to the viewport and not
    // to the list itself.
    const QPoint first = list->visualItemRect(list->item(0)).center();
    // An item view takes a double-click only on the item it last saw pressed, so a plain click
    // goes first.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
    control<QPushButton>(dialog, QStringLiteral("OkCommand"))->click();
}

} // namespace

class TestComposerOpening : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fromMainWindow_data() { buttons_data(); }
    void fromMainWindow();
    void fromMessageEditor_data() { buttons_data(); }
    void fromMessageEditor();

private:
    // The table both windows share.
    void buttons_data();
    // Clicks `button` of `window` and answers the dialog it opens, if any;
    // returns the dialog's name and the ActiveForm it saw.
    QString clickAndAnswer(QWidget *window, QPushButton *button, FormHost **seen);

    // Declared before the window, which is built on this context, so that the window is destroyed
    // first even without cleanup().
    std::unique_ptr<test::TestContext> ctx;
    std::unique_ptr<test::AddressBookWindow> main;
};

void TestComposerOpening::init()
{
    ctx = std::make_unique<test::TestContext>();
    // Catalogue, book and CurrentFile are all in place before the window is built on the context.
    test::UseCatalogue(*ctx, OpeningCatalogue);
    ctx->writeText(Document, Book);
    ctx->context->CurrentFile = Document;
    main = std::make_unique<test::AddressBookWindow>(*ctx->context);
    main->window.show();
}

void TestComposerOpening::cleanup()
{
    // The window refers to the context and has to go first.
    main.reset();
    ctx.reset();
}

void TestComposerOpening::buttons_data()
{
    QTest::addColumn<int>("destination");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("code"); // from "5"

    // Each code is the starting "5" plus what the dialog adds. Here that is StartCode *7 and then
    // StartNo 1, padded to 01.
    QTest::newRow("type 1 fixed") << 0 << "StaticCommand" << true << "ConstMessage1"
                                  << "5*701";
    // [Type1] gives no UserMessageCode, so the default *6*6 is followed by UserMessageStart, 10.
    QTest::newRow("type 1 user") << 0 << "UserCommand" << true << "UserMessage1"
                                 << "5*6*610";
    // The prefix *2*2 and then 11, the code of the first key.
    QTest::newRow("type 1 free") << 0 << "FreeCommand" << true << "FreeMessage1"
                                 << "5*2*211";
    QTest::newRow("type 1 symbol") << 0 << "KKCommand" << true << "KKForm2"
                                   << "5*2";
    QTest::newRow("type 2 free") << 1 << "FreeCommand" << true << "FreeMessage6"
                                 << "5**911";
    QTest::newRow("type 2 symbol") << 1 << "KKCommand" << true << "KKForm1"
                                   << "5*2";
    // [Type2] has no ConstMessage entry, so the button is off and the code stays as it was.
    QTest::newRow("type 2 fixed disabled") << 1 << "StaticCommand" << false << ""
                                           << "5";
    // The flag alone enables a button; the form number picks the dialog. Form 2 has none for fixed
    // messages, so the click does nothing.
    QTest::newRow("type 3 fixed form 2") << 2 << "StaticCommand" << true << ""
                                         << "5";
    QTest::newRow("type 3 user form 0") << 2 << "UserCommand" << true << ""
                                        << "5";
    QTest::newRow("type 3 free form 9") << 2 << "FreeCommand" << true << ""
                                        << "5";
    QTest::newRow("type 3 symbol form 3") << 2 << "KKCommand" << true << ""
                                          << "5";
    QTest::newRow("type 4 nothing") << 3 << "FreeCommand" << false << ""
                                    << "5";
    QTest::newRow("character mail free") << 4 << "FreeCommand" << true << "FreeMessage8"
                                         << "5*2*211";
    // [Type100] sets its own code # and start 3, which is padded to 03.
    QTest::newRow("character mail user") << 4 << "UserCommand" << true << "UserMessage1"
                                         << "5#03";
    QTest::newRow("character mail symbol disabled") << 4 << "KKCommand" << false << ""
                                                    << "5";
}

QString TestComposerOpening::clickAndAnswer(QWidget *window, QPushButton *button, FormHost **seen)
{
    QString opened;
    // A zero timer fires as soon as an event loop runs, which is the dialog's own loop when one
    // opens. Queued after the click, it would come too late, as click() returns only once the
    // dialog has closed.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // The editor may itself be the active modal widget when nothing has opened on top of it,
        // and must not be answered as if it were the dialog.
        if (!dialog || dialog == window)
            return;
        // Name and active window are taken while the dialog is still open, because the next call
        // closes it.
        opened = dialog->objectName();
        *seen = ActiveWindow(*ctx->context);
        useAndConfirm(dialog);
    });
    button->click();
    // A click that opened nothing leaves the step to run here.
    QCoreApplication::processEvents();
    return opened;
}

void TestComposerOpening::fromMainWindow()
{
    QFETCH(int, destination);
    QFETCH(QString, button);
    QFETCH(bool, enabled);
    QFETCH(QString, dialog);
    QFETCH(QString, code);
    // The selected row decides the pager type, and with it which buttons are enabled.
    main->form().DialList->setCurrentRow(destination);
    main->form().MessageText->setText(QStringLiteral("5"));
    auto *b = control<QPushButton>(&main->window, button);
    QCOMPARE(b->isEnabled(), enabled);
    if (!enabled)
        return;

    // Stays null when no dialog opens, so it is compared only in rows that name one.
    FormHost *seen = nullptr;
    QCOMPARE(clickAndAnswer(&main->window, b, &seen), dialog);
    if (!dialog.isEmpty())
        QCOMPARE(seen, &main->window);
    QCOMPARE(main->form().MessageText->text(), code);
    // Once the dialog has closed, or if none opened, the main window must be the active form.
    QCOMPARE(ctx->context->ActiveForm, &main->window);
}

void TestComposerOpening::fromMessageEditor()
{
    QFETCH(int, destination);
    QFETCH(QString, button);
    QFETCH(bool, enabled);
    QFETCH(QString, dialog);
    QFETCH(QString, code);
    main->form().DialList->setCurrentRow(destination);
    // A value of its own, so that a code written to the main window by mistake would show in the
    // check at the end.
    main->form().MessageText->setText(QStringLiteral("0"));
    ctx->context->MessageEditMode = false;
    // Lives on the stack, so it is gone before cleanup() destroys the main window, its parent.
    UserMessageSet editor(*ctx->context, main->view, &main->window);
    editor.show();
    test::commitText(control<QLineEdit>(&editor, "MessageTitle"), QStringLiteral("朝"));
    control<QLineEdit>(&editor, "MessageText")->setText(QStringLiteral("5"));
    auto *b = control<QPushButton>(&editor, button);
    QCOMPARE(b->isEnabled(), enabled);
    if (!enabled)
        return;

    FormHost *seen = nullptr;
    QCOMPARE(clickAndAnswer(&editor, b, &seen), dialog);
    if (!dialog.isEmpty())
        QCOMPARE(seen, &editor);
    QCOMPARE(control<QLineEdit>(&editor, "MessageText")->text(), code);
    // The code went to the editor alone; the main window's text is untouched.
    QCOMPARE(main->form().MessageText->text(), QStringLiteral("0"));
    QCOMPARE(ctx->context->ActiveForm, &editor);
}

// Real widgets are shown and clicked here, so a full QApplication is needed.
QTEST_MAIN(TestComposerOpening)
#include "tst_composeropening.moc"

/*
 * Drives the address-book window's editing buttons and settings commands with simulated clicks and
 * keys, then compares the lists, the shared context and the stored book with expected values. For
 * each test, init prepares a context with a catalogue, a current file name and loaded settings,
 * and openMainWindow puts a window on it. A handler registered with whenModal then works the
 * dialog that the following click or trigger opens. Window and dialogs share ctx->context, whose
 * edit-mode flags, ActiveForm, Current and Modem carry state between them. The last test builds
 * the dialogs directly to check control names and Escape.
 */
#include "core/addressbook/Document.h"
#include "fixtures/AddressBookWindow.h"
#include "fixtures/DialogDriver.h"
#include "fixtures/DialogTestFiles.h"
#include "fixtures/TestContext.h"
#include "gui/addressbook/MemberForm.h"
#include "gui/addressbook/UserMessageSet.h"
#include "gui/transmit/DialForm.h"
#include "gui/transmit/ModemForm.h"
#include "gui/transmit/PBSet.h"
#include "ui_PB_Form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace calllink;
using test::control;

namespace {

// One name serves for writing the book, for CurrentFile and for reading the result back; the tests
// depend on all three meaning the same file.
const QString Document = QStringLiteral("Book.clk");

// Two destinations of type 2 (48 digits in the catalogue, 30 stored); the second
// one has a message.
const QString TwoDestinations =
    QStringLiteral("[Member]\nCount=2\nMember1=一郎\nMember2=二郎\n"
                   "[Member1]\nDial=03-1111\nPBType=1\nMesLength=30\n"
                   "[Member2]\nDial=03-2222\nPBType=1\nMesLength=30\nMessageCount=1\nMessage1=朝\n"
                   "MessageCode1=*2*2\n");

} // namespace

// Qt Test calls init and cleanup around each data row, so no row sees a book, window or setting
// left by the one before.
class TestEditorCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void destinationEditor_data();
    void destinationEditor();
    void utf8BookStaysUtf8();
    void messageEditor_data();
    void messageEditor();
    void addingAMessageNeedsADestination();
    void settingsDialogs_data();
    void settingsDialogs();
    void dialogsNamedAndEscapable_data();
    void dialogsNamedAndEscapable();

private:
    void openMainWindow(const QString &document);

    // The window is built on *ctx->context, so ctx has to outlive main. Declaring it first gives
    // that order in the destructor too, since members are destroyed in reverse.
    std::unique_ptr<test::TestContext> ctx;
    std::unique_ptr<test::AddressBookWindow> main;
};

void TestEditorCommands::init()
{
    // The context has to be complete before a window is opened on it. The settings loaded last are
    // the starting point for settingsDialogs, which expects port 1 and timers 18 and 10 where a
    // dialog changed nothing.
    ctx = std::make_unique<test::TestContext>();
    test::UseCatalogue(*ctx, test::EditorCatalogue);
    ctx->context->CurrentFile = Document;
    LoadSettings(*ctx->store, ctx->context->Modem);
}

void TestEditorCommands::cleanup()
{
    // The window goes first; the other order would leave it holding a reference to a destroyed
    // context.
    main.reset();
    ctx.reset();
}

void TestEditorCommands::openMainWindow(const QString &document)
{
    // An empty string means "write nothing": the test either wants no book at all or has already
    // written its own bytes, which writeText would replace.
    if (!document.isEmpty())
        ctx->writeText(Document, document);
    main = std::make_unique<test::AddressBookWindow>(*ctx->context);
    main->window.show();
}

void TestEditorCommands::destinationEditor_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("editMode");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("dial");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("endCode");

    // A new destination starts on the first type.
    QTest::newRow("add") << "AddDialCommand" << false << true
                         << QStringList{"一郎", "二郎", "新しい宛先"} << 2 << "0120-99"
                         << "数字12桁"
                         << "##";
    // Editing keeps the row and the stored type, so the second type's name and its end code "#"
    // are expected, where an added destination shows "##".
    QTest::newRow("edit") << "EditDialCommand" << true << true << QStringList{"一郎", "新しい宛先"}
                          << 1 << "0120-99"
                          << "カナ48桁"
                          << "#";
    QTest::newRow("edit cancelled")
        << "EditDialCommand" << true << false << QStringList{"一郎", "二郎"} << 1 << "03-2222"
        << "カナ48桁"
        << "#";
}

// The window sets the mode, hands over ActiveForm, takes it back and reloads the
// selected destination, so values the editor changed and did not store go back.
void TestEditorCommands::destinationEditor()
{
    QFETCH(QString, button);
    QFETCH(bool, editMode);
    QFETCH(bool, confirm);
    QFETCH(QStringList, names);
    QFETCH(int, selected);
    QFETCH(QString, dial);
    QFETCH(QString, type);
    QFETCH(QString, endCode);
    openMainWindow(TwoDestinations);
    // List rows count from 0 and sections from 1: row 1 is [Member2].
    main->form().DialList->setCurrentRow(1);
    // Starting from the opposite value makes the check inside the handler prove that the button
    // set the mode.
    ctx->context->MemberEditMode = !editMode;

    // Stays false if no MemberForm ever appears, so the QVERIFY below also catches a dialog that
    // did not open.
    bool opened = false;
    // The handler must be registered before the click, because the click returns only after the
    // modal editor has closed.
    test::whenModal<MemberForm>([&](MemberForm *editor) {
        opened = ctx->context->MemberEditMode == editMode && ctx->context->ActiveForm == editor;
        auto *name = control<QLineEdit>(editor, QStringLiteral("SendName"));
        auto *number = control<QLineEdit>(editor, QStringLiteral("DialNo"));
        // commitText enters the name because keyClicks reduces each character to Latin-1 and could
        // not type Japanese; the ASCII number can be typed.
        name->clear();
        test::commitText(name, QStringLiteral("新しい宛先"));
        number->clear();
        QTest::keyClicks(number, "0120-99");
        // Character mail changes the current values while the editor is open.
        QTest::mouseClick(control<QCheckBox>(editor, QStringLiteral("NTTChar")), Qt::LeftButton);
        // The second click puts the box back, so the flag is expected to be 0 in every row. The
        // length does not go back with it: 64 remains after OK, while Cancel brings back the
        // stored 30.
        QTest::mouseClick(control<QCheckBox>(editor, QStringLiteral("NTTChar")), Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>(editor, confirm ? QStringLiteral("OKCommand")
                                                               : QStringLiteral("CancelCommand")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(control<QPushButton>(&main->window, button), Qt::LeftButton);

    QVERIFY(opened);
    QCOMPARE(ctx->context->ActiveForm, &main->window);
    QCOMPARE(test::AddressBookWindow::texts(main->form().DialList), names);
    QCOMPARE(main->form().DialList->currentRow(), selected);
    QCOMPARE(main->form().DialNo->text(), dial);
    // The editor stored the character-mail length, or left the stored 30.
    QCOMPARE(ctx->context->Current.MessageLengthLimit, qint16(confirm ? 64 : 30));
    QCOMPARE(ctx->context->Current.CurrentEndCode, endCode);
    QCOMPARE(ctx->context->Current.CurrentNTTCharMail, qint16(0));
    QCOMPARE(main->form().PBTypeText->text(), type);
}

// A book saved as UTF-8 by another editor: the window shows its names as they
// are, and a destination edited there goes back in UTF-8, with text Shift-JIS
// lacks, the lines it does not write as they were.
void TestEditorCommands::utf8BookStaysUtf8()
{
    QString book = TwoDestinations;
    book.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    // The raw bytes are written here, with CRLF line ends, and openMainWindow gets an empty string
    // so that it does not write over them.
    ctx->writeFile(Document, book.toUtf8());
    openMainWindow(QString());
    QCOMPARE(test::AddressBookWindow::texts(main->form().DialList),
             (QStringList{QStringLiteral("一郎"), QStringLiteral("二郎")}));
    main->form().DialList->setCurrentRow(1);
    QCOMPARE(test::AddressBookWindow::texts(main->form().MessageList),
             QStringList{QStringLiteral("朝")});

    test::whenModal<MemberForm>([&](MemberForm *editor) {
        auto *name = control<QLineEdit>(editor, QStringLiteral("SendName"));
        name->clear();
        // Hangul would be lost if the save fell back to Shift-JIS, so finding this name again
        // shows that the book's encoding was kept.
        test::commitText(name, QStringLiteral("김 二郎 €"));
        QTest::mouseClick(control<QPushButton>(editor, QStringLiteral("OKCommand")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(control<QPushButton>(&main->window, QStringLiteral("EditDialCommand")),
                      Qt::LeftButton);

    // No message box may have appeared, neither while loading nor while saving.
    QVERIFY(ctx->boxes.shown.isEmpty());
    QCOMPARE(test::AddressBookWindow::texts(main->form().DialList),
             (QStringList{QStringLiteral("一郎"), QStringLiteral("김 二郎 €")}));
    QCOMPARE(ctx->store->Encoding(Document), FileEncoding::Utf8);
    const QString after = QString::fromUtf8(ctx->readFile(Document));
    // Checks the order of the lines as well as their text: Member2 is replaced in place, and its
    // neighbours and the CRLF ends stay as written.
    QVERIFY2(after.startsWith(QStringLiteral("[Member]\r\nCount=2\r\nMember1=一郎\r\n"
                                             "Member2=김 二郎 €\r\n[Member1]\r\nDial=03-1111\r\n")),
             qPrintable(after));
    // The message lines of the edited destination must survive, although the editor was opened
    // only to change its name.
    QVERIFY2(after.contains(QStringLiteral("\r\nMessage1=朝\r\nMessageCode1=*2*2\r\n")),
             qPrintable(after));
}

void TestEditorCommands::messageEditor_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("editMode");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("code");

    QTest::newRow("add") << "MesAddCommand" << false << true << QStringList{"朝", "夜"} << 1
                         << "0840";
    // The new digits are typed behind the existing code, giving "*2*2" + "0840". An added message
    // starts with an empty box and ends up with "0840" alone.
    QTest::newRow("edit") << "EditMesCommand" << true << true << QStringList{"夜"} << 0
                          << "*2*20840";
    QTest::newRow("edit cancelled")
        << "EditMesCommand" << true << false << QStringList{"朝"} << 0 << "*2*2";
}

void TestEditorCommands::messageEditor()
{
    QFETCH(QString, button);
    QFETCH(bool, editMode);
    QFETCH(bool, confirm);
    QFETCH(QStringList, titles);
    QFETCH(int, selected);
    QFETCH(QString, code);
    openMainWindow(TwoDestinations);
    main->form().DialList->setCurrentRow(1);
    ctx->context->MessageEditMode = !editMode;

    bool opened = false;
    test::whenModal<UserMessageSet>([&](UserMessageSet *editor) {
        opened = ctx->context->MessageEditMode == editMode && ctx->context->ActiveForm == editor;
        auto *title = control<QLineEdit>(editor, QStringLiteral("MessageTitle"));
        title->clear();
        test::commitText(title, QStringLiteral("夜"));
        // Unlike the title, the code box is not cleared first; the expected code of the edit row
        // relies on that.
        QTest::keyClicks(control<QLineEdit>(editor, QStringLiteral("MessageText")), "0840");
        QTest::mouseClick(control<QPushButton>(editor, confirm ? QStringLiteral("OKCommand")
                                                               : QStringLiteral("CancelCommand")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(control<QPushButton>(&main->window, button), Qt::LeftButton);

    QVERIFY(opened);
    QCOMPARE(ctx->context->ActiveForm, &main->window);
    QCOMPARE(test::AddressBookWindow::texts(main->form().MessageList), titles);
    QCOMPARE(main->form().MessageList->currentRow(), selected);
    QCOMPARE(main->form().MessageText->text(), code);
    // Asterisks do not use up any of the 30 digits. "*2*20840" counts as 220840, 6 digits, so 24
    // remain; "0840" leaves 26 and the cancelled "*2*2" leaves 28.
    QCOMPARE(main->form().MesLengthText->text(),
             QStringLiteral("残り%1桁").arg(30 - QString(code).remove(QLatin1Char('*')).size()));
    // Reads the count back from the file, so a message that reached only the list would fail.
    // Destination 2 is the one selected as row 1.
    QCOMPARE(ReadDestination(*ctx->store, Document, 2).MessageCount, qint16(titles.size()));
}

// With no destination there is nowhere to store a message: the button beeps.
void TestEditorCommands::addingAMessageNeedsADestination()
{
    openMainWindow(QString());
    QTest::mouseClick(main->form().MesAddCommand, Qt::LeftButton);
    QCOMPARE(ctx->boxes.beeps, 1);
    // The refused click must not create a book as a side effect.
    QVERIFY(ctx->readFile(Document).isEmpty());
    QCOMPARE(main->form().MessageList->count(), 0);
}

void TestEditorCommands::settingsDialogs_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("toolbar");

    // Each command is run by both routes, as the menu action and the toolbar button could be
    // connected separately.
    QTest::newRow("communication settings from the menu") << "Set_Modem" << false;
    QTest::newRow("communication settings from the toolbar") << "Set_Modem" << true;
    QTest::newRow("pager timing from the menu") << "PB_Set" << false;
    QTest::newRow("pager timing from the toolbar") << "PB_Set" << true;
}

void TestEditorCommands::settingsDialogs()
{
    QFETCH(QString, command);
    QFETCH(bool, toolbar);
    openMainWindow(TwoDestinations);
    const bool modem = command == QLatin1String("Set_Modem");

    if (modem) {
        test::whenModal<ModemForm>([](ModemForm *settings) {
            QTest::mouseClick(control<QRadioButton>(settings, QStringLiteral("Port_1")),
                              Qt::LeftButton);
            QTest::mouseClick(control<QPushButton>(settings, QStringLiteral("OKCommand")),
                              Qt::LeftButton);
        });
    } else {
        test::whenModal<PBSet>([](PBSet *timing) {
            // One press of the Right key is one step, taking StartTimer from 18 to 19.
            QTest::keyClick(control<QScrollBar>(timing, QStringLiteral("StartSetTime")),
                            Qt::Key_Right);
            QTest::mouseClick(control<QPushButton>(timing, QStringLiteral("OKCommand")),
                              Qt::LeftButton);
        });
    }
    // The tool button and the action share an object name, so the type given to control decides
    // which of them is found.
    if (toolbar)
        QTest::mouseClick(control<QToolButton>(&main->window, command), Qt::LeftButton);
    else
        control<QAction>(&main->window, command)->trigger();

    // Each dialog must also leave the other's values alone: the port stays 1 after a timing
    // change, and the start timer stays 18 after a port change.
    QCOMPARE(ctx->context->Modem.Port, qint16(modem ? 2 : 1));
    QCOMPARE(ctx->context->Modem.StartTimer, qint16(modem ? 18 : 19));
    QCOMPARE(ctx->context->Modem.EndTimer, qint16(10));
    QCOMPARE(ctx->context->ActiveForm, &main->window);
}

void TestEditorCommands::dialogsNamedAndEscapable_data()
{
    QTest::addColumn<QString>("dialog");
    // The row name doubles as the key that selects the dialog to build. A name added here also
    // needs its own branch in the test, or it falls through to DialForm.
    for (const char *name : {"MemberForm", "UserMessageSet", "ModemForm", "PBSet", "DialForm"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Every control a screen reader or a driving tool meets has a name, and Escape
// works as Cancel.
void TestEditorCommands::dialogsNamedAndEscapable()
{
    QFETCH(QString, dialog);
    openMainWindow(TwoDestinations);
    const QByteArray before = ctx->readFile(Document);
    // A copy, not a reference, so it still holds the old values when compared with the live
    // settings after Escape.
    const ModemSettings settings = ctx->context->Modem;
    // The dialogs are built without the window's buttons, which would otherwise set these modes.
    ctx->context->MemberEditMode = true;
    ctx->context->MessageEditMode = true;

    // The dialog has a parent and is also owned here. That is sound because it is destroyed at the
    // end of this function, before cleanup deletes the window, and a destroyed child removes
    // itself from its parent.
    std::unique_ptr<QDialog> window;
    if (dialog == QLatin1String("MemberForm"))
        window = std::make_unique<MemberForm>(*ctx->context, main->view, &main->window);
    else if (dialog == QLatin1String("UserMessageSet"))
        window = std::make_unique<UserMessageSet>(*ctx->context, main->view, &main->window);
    else if (dialog == QLatin1String("ModemForm"))
        window = std::make_unique<ModemForm>(*ctx->context, &main->window);
    else if (dialog == QLatin1String("PBSet"))
        window = std::make_unique<PBSet>(*ctx->context, &main->window, &main->window);
    else
        window = std::make_unique<DialForm>(*ctx->context, &main->window);
    // show returns at once, so the test can inspect the dialog without a whenModal handler.
    window->show();

    // A control's own name: the one given to it or the text it shows (for a panel
    // that shows nothing yet, what it is for); names Qt would borrow from the
    // surrounding frame do not count.
    const auto ownName = [](const QWidget *w) {
        // An accessible name wins over visible text. Controls that are not buttons, labels or
        // group boxes, such as line edits and scroll bars, have no other source here and need one
        // set.
        if (!w->accessibleName().isEmpty())
            return w->accessibleName();
        if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            return button->text();
        if (const auto *label = qobject_cast<const QLabel *>(w))
            return label->text().isEmpty() ? label->accessibleDescription() : label->text();
        if (const auto *frame = qobject_cast<const QGroupBox *>(w))
            return frame->title();
        return QString();
    };
    QStringList unnamed;
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        // Skips widgets without an object name and the qt_ parts that Qt creates inside its own
        // controls.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // Trimming makes a text of blanks count as no name.
        if (ownName(w).trimmed().isEmpty())
            unnamed << w->objectName();
    }
    QCOMPARE(unnamed, QStringList());

    QTest::keyClick(window.get(), Qt::Key_Escape);
    // The visibility check is needed beside the result: Rejected is 0, which is also the result of
    // a dialog that has not been closed yet.
    QVERIFY(!window->isVisible());
    QCOMPARE(window->result(), int(QDialog::Rejected));
    // Compares the whole file, so even a rewrite that changed only line ends or order would show.
    QCOMPARE(ctx->readFile(Document), before);
    const ModemSettings &after = ctx->context->Modem;
    QCOMPARE(after.Port, settings.Port);
    QCOMPARE(after.BaudRate, settings.BaudRate);
    QCOMPARE(after.PBXFlag, settings.PBXFlag);
    QCOMPARE(after.StartTimer, settings.StartTimer);
    QCOMPARE(after.EndTimer, settings.EndTimer);
}

QTEST_MAIN(TestEditorCommands)
#include "tst_editorcommands.moc"

#include "core/addressbook/DestinationOperations.h"
#include "core/addressbook/Document.h"
#include "core/addressbook/MessageOperations.h"
#include "core/platform/FileDialog.h"
#include "core/platform/ShiftJis.h"
#include "core/platform/SystemError.h"
#include "core/shell/ModemSettings.h"
#include "core/shell/ProfileKeys.h"
#include "core/transmit/AutoSendFile.h"
#include "fixtures/AddressBookWindow.h"
#include "fixtures/DialogDriver.h"
#include "fixtures/DialogTestFiles.h"
#include "fixtures/TestContext.h"
#include "gui/addressbook/MemberForm.h"
#include "gui/addressbook/UserMessageSet.h"
#include "gui/compose/MessagePicker.h"
#include "ui_PB_Form.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <cerrno>
#include <unistd.h>

using namespace calllink;
using test::AddressBookWindow;
namespace d = keys::document;

namespace {

const QString Catalogue = QStringLiteral("[PBType]\nCount=2\nType1=数字\nType2=カナ\n"
                                         "[Type1]\nUserMessageCount=2\n"
                                         "[Type2]\nUserMessageCount=3\n");

const QString Book = QStringLiteral("[Member]\nCount=2\nMember1=一郎\nMember2=二郎\n"
                                    "[Member1]\nDial=03-1111\nMessageCount=2\nMessage1=朝\n"
                                    "MessageCode1=*2*2\nMessage2=夜\nMessageCode2=1234\n"
                                    "[Member2]\nDial=03-2222\nPBType=1\n");
const QString Other = QStringLiteral("[Member]\nCount=1\nMember1=三郎\n[Member1]\nDial=03-3333\n");

// Three destinations for the edits made while another copy changes the book:
// 安藤's messages, and the user-message slots 80 and 81 of each (Type1).
const QString Identities = QStringLiteral("[PBType]\nCount=1\nType1=数字\n"
                                          "[Type1]\nUserMessage=1\nUserMessageForm=1\n"
                                          "UserMessageCount=2\nUserMessageStart=80\n"
                                          "UserMessageCode=*8\n");
const QString Shared = QStringLiteral("[Member]\nCount=3\nMember1=安藤\nMember2=別府\n"
                                      "Member3=千葉\n"
                                      "[Member1]\nDial=03-1111\nMessageCount=3\n"
                                      "Message1=至急\nMessageCode1=911\nMessage2=帰る\n"
                                      "MessageCode2=331\nMessage3=会議\nMessageCode3=555\n"
                                      "[Member2]\nDial=03-2222\n[Member3]\nDial=03-3333\n"
                                      "[UserMessage1]\nMessage1=安藤の文\nMessage2=安藤の二\n"
                                      "[UserMessage2]\nMessage1=別府の文\nMessage2=別府の二\n"
                                      "[UserMessage3]\nMessage1=千葉の文\nMessage2=千葉の二\n");

const QString DocumentFilter =
    QStringLiteral("ｺｰﾙﾘﾝｸ ﾌｧｲﾙ(*.CLK)|*.clk|INIﾌｧｲﾙ (*.INI)|*.ini|すべてのﾌｧｲﾙ (*.*)|*.*");
const QString AddFilter =
    QStringLiteral("ｺｰﾙﾘﾝｸ ﾌｧｲﾙ(*.CLK)|*.CLK|INIﾌｧｲﾙ (*.INI)|*.INI|すべてのﾌｧｲﾙ (*.*)|*.*");
constexpr int SaveFlags = 2070;
constexpr int OpenFlags = 6164;

} // namespace

class TestBookCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fileCommands_data();
    void fileCommands();
    void newWritesOnlySettings();
    void failedSaveAsKeepsDocument();
    void unreadableDocumentCopiesNothing_data();
    void unreadableDocumentCopiesNothing();
    void unusableBookSaidAtOpen_data();
    void unusableBookSaidAtOpen();
    void dialogStartsWithLastName();
    void autoSendFileNeverIntoABook_data();
    void autoSendFileNeverIntoABook();
    void menuShortcutsFromAnyControl_data();
    void menuShortcutsFromAnyControl();
    void captionShowsCommandLineAsGiven_data();
    void captionShowsCommandLineAsGiven();
    void deleteDestination_data();
    void deleteDestination();
    void copyDestination();
    void deleteMessage_data();
    void deleteMessage();
    void copyMessage();
    void twoCopiesOnOneBook();
    void followsWritesUnderTheWindow_data();
    void followsWritesUnderTheWindow();
    void messageEditFindsItsMessage_data();
    void messageEditFindsItsMessage();
    void slotEditFindsItsDestination_data();
    void slotEditFindsItsDestination();
    void destinationEditFindsItsDestination_data();
    void destinationEditFindsItsDestination();
    void typedBoxesOutliveChangesOnDisk_data();
    void typedBoxesOutliveChangesOnDisk();

private:
    void open();
    QStringList names() { return AddressBookWindow::texts(main->form().DialList); }
    QStringList titles() { return AddressBookWindow::texts(main->form().MessageList); }

    // Another copy of the program: a store of its own over the same files.
    std::unique_ptr<ProfileStore> otherCopy()
    {
        return std::make_unique<ProfileStore>(ctx->settingsDir(), test::SourceCatalogue());
    }
    QString status() { return main->window.StatusMessage()->text(); }
    // Opens the window on the shared book, with what the store reports collected.
    void openShared();
    // Another copy's change to the shared book, by name.
    void change(const QString &what);
    // The book's bytes with `from` replaced by `to` (texts as the file holds them).
    QByteArray replaced(const QByteArray &bytes, const QString &from, const QString &to);

    QStringList reports;

    std::unique_ptr<test::TestContext> ctx;
    std::unique_ptr<AddressBookWindow> main;
    QString book;
};

void TestBookCommands::init()
{
    reports.clear();
    ctx = std::make_unique<test::TestContext>();
    test::UseCatalogue(*ctx, Catalogue);
    book = ctx->writeText(ctx->path("Book.clk"), Book);
    ctx->writeText(ctx->path("Other.clk"), Other);
    ctx->context->CurrentFile = book;
    LoadSettings(*ctx->store, ctx->context->Modem);
}

void TestBookCommands::cleanup()
{
    // A folder a test made unwritable is removed with the rest.
    QFile::setPermissions(ctx->path("Shared"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    main.reset();
    ctx.reset();
}

void TestBookCommands::open()
{
    main = std::make_unique<AddressBookWindow>(*ctx->context);
    main->window.show();
}

void TestBookCommands::fileCommands_data()
{
    QTest::addColumn<QString>("command"); // menu item and toolbar button key
    QTest::addColumn<QString>("chosen");  // file answered in the dialog, "" to cancel
    QTest::addColumn<int>("box");         // answer to the question: 0 none, 1 Yes, 2 No
    QTest::addColumn<QString>("title");   // of the file dialog, "" when none is shown
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("current"); // CurrentFile afterwards
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("copiedTo"); // file that now holds the book, or ""
    QTest::addColumn<bool>("settingsSaved");

    const QString dir = QStringLiteral("<dir>/");
    const QStringList two{"一郎", "二郎"};
    for (const bool toolbar : {false, true}) {
        const QString via = toolbar ? QStringLiteral(" (toolbar)") : QStringLiteral(" (menu)");
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(name + via));
        };
        row("new") << "File_New" << dir + "New.clk" << 0 << "新規作成" << true << DocumentFilter
                   << SaveFlags << dir + "New.clk"
                   << "コール･リンク  " + dir + "New.clk" << QStringList() << "" << true;
        row("new cancelled") << "File_New"
                             << "" << 0 << "新規作成" << true << DocumentFilter << SaveFlags
                             << dir + "Book.clk"
                             << "コール･リンク  " + dir + "Book.clk" << two << "" << false;
        row("open") << "File_Open" << dir + "Other.clk" << 0 << "ファイルを開く" << false
                    << DocumentFilter << OpenFlags << dir + "Other.clk"
                    << "コール･リンク  " + dir + "Other.clk" << QStringList{"三郎"} << "" << false;
        row("save") << "File_Save"
                    << "" << 0 << "" << false << "" << 0 << dir + "Book.clk"
                    << "コール･リンク  " + dir + "Book.clk" << two << "" << true;
        row("save as") << "File_Name_Save" << dir + "Copy.clk" << 0 << "名前を付けて保存" << true
                       << DocumentFilter << SaveFlags << dir + "Copy.clk"
                       << "コール･リンク  " + dir + "Copy.clk" << two << dir + "Copy.clk" << false;
        row("basic settings") << "Original_Save"
                              << "" << 1 << "" << false << "" << 0 << "CallLink.INI"
                              << "コール･リンク" << two << "CallLink.INI" << true;
        row("basic settings, No") << "Original_Save"
                                  << "" << 2 << "" << false << "" << 0 << dir + "Book.clk"
                                  << "コール･リンク  " + dir + "Book.clk" << two << "" << false;
        row("add from file") << "File_Add" << dir + "Other.clk" << 0 << "ファイルからの追加"
                             << false << AddFilter << OpenFlags << dir + "Book.clk"
                             << "コール･リンク  " + dir + "Book.clk"
                             << QStringList{"一郎", "二郎", "三郎"} << "" << false;
        row("add from file cancelled")
            << "File_Add"
            << "" << 0 << "ファイルからの追加" << false << AddFilter << OpenFlags
            << dir + "Book.clk"
            << "コール･リンク  " + dir + "Book.clk" << two << "" << false;
    }
}

// Each file command, from its menu item and from its toolbar button: the dialog
// it shows, the question it asks, the document it leaves current and what it
// stores.
void TestBookCommands::fileCommands()
{
    QFETCH(QString, command);
    QFETCH(QString, chosen);
    QFETCH(int, box);
    QFETCH(QString, title);
    QFETCH(bool, save);
    QFETCH(QString, filter);
    QFETCH(int, flags);
    QFETCH(QString, current);
    QFETCH(QString, caption);
    QFETCH(QStringList, names);
    QFETCH(QString, copiedTo);
    QFETCH(bool, settingsSaved);
    const auto inDir = [this](QString s) {
        return s.replace(QStringLiteral("<dir>/"), ctx->path(QString()));
    };
    open();
    main->window.setWindowTitle(QStringLiteral("コール･リンク  ") + book);
    if (!chosen.isEmpty())
        ctx->files.answers << inDir(chosen);
    if (box != 0)
        ctx->boxes.answerNext(box == 1 ? BoxAnswer::Yes : BoxAnswer::No);
    main->form().DialList->setCurrentRow(1);
    const QByteArray bookBefore = ctx->readFile(book);

    QAction *action = main->window.findChild<QAction *>(command);
    QVERIFY(action);
    if (QTest::currentDataTag() && QByteArray(QTest::currentDataTag()).endsWith("(toolbar)")) {
        QWidget *button = main->form().Toolbar1->widgetForAction(action);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        action->trigger();
    }

    if (title.isEmpty()) {
        QVERIFY(ctx->files.requests.isEmpty());
    } else {
        QCOMPARE(ctx->files.requests.size(), 1);
        const FileDialogRequest &r = ctx->files.requests.first();
        QCOMPARE(r.title, title);
        QCOMPARE(r.kind, save ? FileDialogRequest::Kind::Save : FileDialogRequest::Kind::Open);
        QCOMPARE(r.filter, filter);
        QCOMPARE(r.flags, flags);
        QCOMPARE(r.helpTopic, 100);
    }
    if (box != 0) {
        QCOMPARE(ctx->boxes.beeps, 1);
        QCOMPARE(ctx->boxes.shown.size(), 1);
        const BoxRequest &q = ctx->boxes.shown.first();
        QCOMPARE(q.title, QStringLiteral("基本設定の更新"));
        QCOMPARE(q.text, QStringLiteral("現在の基本設定は削除されますが、よろしいですか？"));
        QCOMPARE(q.icon, BoxIcon::Exclamation);
        QCOMPARE(q.buttons, BoxButtons::YesNo);
        QCOMPARE(q.defaultButton, BoxAnswer::No);
    } else {
        QVERIFY(ctx->boxes.shown.isEmpty());
    }
    QCOMPARE(ctx->context->CurrentFile, inDir(current));
    QCOMPARE(main->window.windowTitle(), inDir(caption));
    QCOMPARE(this->names(), names);
    // New, Open and Add from file refill the list and select the first entry.
    const bool refilled =
        command == "File_Add" || (!chosen.isEmpty() && command != "File_Name_Save");
    if (!names.isEmpty())
        QCOMPARE(main->form().DialList->currentRow(), refilled ? 0 : 1);
    if (!copiedTo.isEmpty()) {
        const QString target = inDir(copiedTo);
        QCOMPARE(ReadDestinationCount(*ctx->store, target), qint16(2));
        QCOMPARE(ReadDestinationName(*ctx->store, target, 2), QStringLiteral("二郎"));
        QCOMPARE(ReadMessage(*ctx->store, target, 1, 2).Code, QStringLiteral("1234"));
    }
    const QStringList settings = test::SectionLines(*ctx, "CallLink.INI", "Settings");
    QCOMPARE(settings.contains(QStringLiteral("BaudRate=1200")), settingsSaved);
    // The current document is only read, or extended by a merge.
    if (command != "File_Add")
        QCOMPARE(ctx->readFile(book), bookBefore);
}

// New on a file that does not exist shows an empty book and writes nothing but
// the settings.
void TestBookCommands::newWritesOnlySettings()
{
    open();
    const QString fresh = ctx->path("Fresh.clk");
    ctx->files.answers << fresh;
    main->form().File_New->trigger();
    QVERIFY(!QFile::exists(fresh));
    QVERIFY(names().isEmpty());
    QVERIFY(main->form().DialNo->text().isEmpty());
    QVERIFY(main->form().MessageText->text().isEmpty());
    QVERIFY(!main->form().DelDialCommand->isEnabled());
    QCOMPARE(test::SectionLines(*ctx, "CallLink.INI", "Member"), QStringList());
    QVERIFY(test::SectionLines(*ctx, "CallLink.INI", "Settings").contains("Port=1"));
}

// Save As into a folder that is not there: one box, no file, the document stays.
void TestBookCommands::failedSaveAsKeepsDocument()
{
    int reported = 0;
    ctx->store->SetErrorReporter([&reported](const QString &) { ++reported; });
    open();
    const QString caption = main->window.windowTitle();
    ctx->files.answers << ctx->path("missing/Copy.clk");
    main->form().File_Name_Save->trigger();
    QCOMPARE(reported, 1);
    QCOMPARE(ctx->context->CurrentFile, book);
    QCOMPARE(main->window.windowTitle(), caption);
    QVERIFY(!QFile::exists(ctx->path("missing/Copy.clk")));
}

void TestBookCommands::unreadableDocumentCopiesNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("currentUnreadable"); // else the chosen file is

    QTest::newRow("save as") << "File_Name_Save" << true;
    QTest::newRow("save as basic settings") << "Original_Save" << true;
    QTest::newRow("add from file") << "File_Add" << false;
}

// A document that cannot be read (here a folder) is not copied as an empty one:
// nothing is written, the current document and the caption stay, and the box says
// which file could not be read.
void TestBookCommands::unreadableDocumentCopiesNothing()
{
    QFETCH(QString, command);
    QFETCH(bool, currentUnreadable);
    QStringList reports;
    ctx->store->SetErrorReporter([&reports](const QString &text) { reports << text; });
    const QString folder = ctx->path("Folder.clk");
    QVERIFY(QDir().mkpath(folder));
    const QString settings = ctx->writeText(
        QStringLiteral("CallLink.INI"),
        QStringLiteral("[Settings]\nPort=2\n[Member]\nCount=2\nMember1=甲\nMember2=乙\n"));
    const QByteArray settingsBefore = ctx->readFile(settings);
    const QByteArray bookBefore = ctx->readFile(book);
    if (currentUnreadable)
        ctx->context->CurrentFile = folder;
    open();
    const QString current = ctx->context->CurrentFile;
    const QString caption = main->window.windowTitle();
    const QStringList namesBefore = names();
    ctx->files.answers << (currentUnreadable ? ctx->path("Copy.clk") : folder);
    ctx->boxes.answerNext(BoxAnswer::Yes);

    main->window.findChild<QAction *>(command)->trigger();

    QCOMPARE(reports, QStringList{QStringLiteral("ファイル %1 を読み込めませんでした。\n%2")
                                      .arg(folder, SystemErrorText(EISDIR))});
    QCOMPARE(ctx->context->CurrentFile, current);
    QCOMPARE(main->window.windowTitle(), caption);
    QCOMPARE(names(), namesBefore);
    QVERIFY(!QFile::exists(ctx->path("Copy.clk")));
    QCOMPARE(ctx->readFile(settings), settingsBefore);
    QCOMPARE(ctx->readFile(book), bookBefore);
}

void TestBookCommands::unusableBookSaidAtOpen_data()
{
    QTest::addColumn<bool>("commandLine"); // else Open (Ctrl+O)
    QTest::addColumn<QString>("kind");
    for (const bool commandLine : {true, false})
        for (const char *kind :
             {"folder", "not the user's", "undecided encoding", "folder not writable"})
            QTest::addRow("%s, %s", commandLine ? "command line" : "Ctrl+O", kind)
                << commandLine << QString::fromLatin1(kind);
}

// A book that cannot be read is said so as it is opened, with the reason, not
// at its first change; so is one whose encoding cannot be decided.
void TestBookCommands::unusableBookSaidAtOpen()
{
    QFETCH(bool, commandLine);
    QFETCH(QString, kind);
    QStringList reports;
    ctx->store->SetErrorReporter([&reports](const QString &text) { reports << text; });
    QString file = ctx->path("Secret.clk");
    QString expected;
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(file));
        expected = QStringLiteral("ファイル %1 を読み込めませんでした。\n%2")
                       .arg(file, SystemErrorText(EISDIR));
    } else if (kind == "not the user's") {
        if (geteuid() == 0)
            QSKIP("root reads every file");
        ctx->writeText(file, Other);
        QFile::setPermissions(file, QFileDevice::Permissions());
        expected = QStringLiteral("ファイル %1 を読み込めませんでした。\n%2")
                       .arg(file, SystemErrorText(EACCES));
    } else if (kind == "folder not writable") {
        // The file may be written; the temporary file beside it may not.
        if (geteuid() == 0)
            QSKIP("root writes every folder");
        const QString folder = ctx->path("Shared");
        QVERIFY(QDir().mkpath(folder));
        file = folder + QStringLiteral("/Book.clk");
        ctx->writeText(file, Other);
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        expected =
            QStringLiteral("ファイル %1 のフォルダーに書き込めないため、変更を保存できません。"
                           "\n%2")
                .arg(file, SystemErrorText(EACCES));
    } else {
        ctx->writeFile(file, "[Member]\r\nCount=1\r\nMember1=\xE5\xB1\xB1\xFF\xFF\r\n");
        expected = QStringLiteral("ファイル %1 の文字コードを判別できません。").arg(file);
    }
    if (commandLine) {
        ctx->context->CurrentFile = file;
        main = std::make_unique<AddressBookWindow>(*ctx->context);
        QVERIFY(reports.isEmpty());
        QTimer::singleShot(0, &main->window, [this] { main->window.close(); });
        main->window.RunModal();
    } else {
        open();
        QVERIFY(reports.isEmpty());
        ctx->files.answers << file;
        main->form().File_Open->trigger();
        QCOMPARE(ctx->context->CurrentFile, file);
    }
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].startsWith(expected), qPrintable(reports[0]));
}

// The one file dialog of every file command, the auto-send file's included,
// starts with the name last chosen in it.
void TestBookCommands::dialogStartsWithLastName()
{
    open();
    ctx->files.answers << ctx->path("Other.clk") << QString() << ctx->path("Send.cla");
    main->form().File_Open->trigger();
    main->form().Auto_File_Save->trigger(); // cancelled
    test::whenModal<QDialog>([](QDialog *autoSave) { autoSave->reject(); });
    main->form().Auto_File_Save->trigger();
    main->form().File_Add->trigger(); // cancelled
    QCOMPARE(ctx->files.requests.size(), 4);
    QCOMPARE(ctx->files.requests.at(0).fileName, QString());
    QCOMPARE(ctx->files.requests.at(1).fileName, ctx->path("Other.clk"));
    QCOMPARE(ctx->files.requests.at(2).fileName, ctx->path("Other.clk"));
    QCOMPARE(ctx->files.requests.at(3).fileName, ctx->path("Send.cla"));
}

// 自動送信ファイルの作成 offered a file of destinations (the one remembered name
// after Add from file): nothing is written into it; the user is told and picks
// again, from the same name.
void TestBookCommands::autoSendFileNeverIntoABook_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("content"); // "" for the file as init() wrote it
    QTest::newRow("another book") << "Other.clk" << QString();
    QTest::newRow("the open book") << "Book.clk" << QString();
    QTest::newRow("a book emptied") << "Empty.clk"
                                    << "[Member]\nCount=0\n";
    QTest::newRow("destinations without a list") << "Loose.clk"
                                                 << "[Member1]\nDial=03-1\n";
}

void TestBookCommands::autoSendFileNeverIntoABook()
{
    QFETCH(QString, book);
    QFETCH(QString, content);
    const QString path = ctx->path(book);
    if (!content.isEmpty())
        ctx->writeText(path, content);
    const QByteArray before = ctx->readFile(path);
    open();
    ctx->files.answers << path << ctx->path("Send.cla");
    test::whenModal<QDialog>([](QDialog *autoSave) {
        QTest::mouseClick(test::control<QPushButton>(autoSave, QStringLiteral("OKCommand")),
                          Qt::LeftButton);
    });
    main->form().Auto_File_Save->trigger();

    QCOMPARE(ctx->boxes.shown.size(), 1);
    QCOMPARE(ctx->boxes.shown.at(0).title, QStringLiteral("自動送信ファイルの作成"));
    QCOMPARE(ctx->boxes.shown.at(0).text,
             book + QStringLiteral(" には宛先が登録されています。自動送信ファイルにすると宛先を"
                                   "開けなくなるため、書き込みません。別のファイル名を指定して"
                                   "下さい。"));
    QCOMPARE(ctx->files.requests.size(), 2);
    QCOMPARE(ctx->files.requests.at(1).fileName, path);
    QCOMPARE(ctx->readFile(path), before);
    QCOMPARE(ReadAutoSendFile(*ctx->store, ctx->path("Send.cla")).Dial, QStringLiteral("03-1111"));
    QCOMPARE(ctx->context->ChosenFileName, ctx->path("Send.cla"));

    // Nor does the write itself, whatever asks for it.
    AutoSendRecord record;
    record.Dial = QStringLiteral("0312345678");
    QCOMPARE(WriteAutoSendFile(*ctx->store, path, record), -1);
    QCOMPARE(ctx->readFile(path), before);
}

void TestBookCommands::menuShortcutsFromAnyControl_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("key"); // with Ctrl

    const std::pair<const char *, Qt::Key> menu[] = {{"File_New", Qt::Key_N},
                                                     {"File_Open", Qt::Key_O},
                                                     {"File_Save", Qt::Key_S},
                                                     {"File_Name_Save", Qt::Key_A},
                                                     {"Original_Save", Qt::Key_W}};
    for (const char *focus : {"DialNo", "MessageText", "DialList", "MessageList"})
        for (const auto &[command, key] : menu)
            QTest::addRow("%s, %s", focus, command) << focus << command << int(key);
}

// Each shortcut of the file menu runs its command wherever the focus is in the
// window, also in the call-number and code boxes (where Ctrl+A would select all).
void TestBookCommands::menuShortcutsFromAnyControl()
{
    QFETCH(QString, focus);
    QFETCH(QString, command);
    QFETCH(int, key);
    open();
    main->window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main->window));
    auto *control = main->window.findChild<QWidget *>(focus);
    control->setFocus();
    QSignalSpy triggered(main->window.findChild<QAction *>(command), &QAction::triggered);

    QTest::keyClick(control, Qt::Key(key), Qt::ControlModifier);

    QCOMPARE(triggered.size(), 1);
    if (auto *box = qobject_cast<QLineEdit *>(control))
        QVERIFY(!box->hasSelectedText());
}

void TestBookCommands::captionShowsCommandLineAsGiven_data()
{
    QTest::addColumn<QString>("given");
    QTest::newRow("document") << "Book.clk";
    QTest::newRow("CallLink.INI of the current directory") << "CallLink.INI";
}

// A document named on the command line is read from its full path; the caption
// shows it as it was typed. Only the basic-settings file itself has the designed
// caption, not a file of the same name elsewhere.
void TestBookCommands::captionShowsCommandLineAsGiven()
{
    QFETCH(QString, given);
    ctx->context->CurrentFile = ctx->writeText(ctx->path(given), Book);
    ctx->context->GivenFileName = given;
    open();
    QCOMPARE(main->window.windowTitle(), QStringLiteral("コール･リンク  ") + given);
    QCOMPARE(names(), (QStringList{"一郎", "二郎"}));
}

void TestBookCommands::deleteDestination_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("dial");

    QTest::newRow("first, Yes") << 0 << true << QStringList{"二郎"} << "03-2222";
    QTest::newRow("second, Yes") << 1 << true << QStringList{"一郎"} << "03-1111";
    QTest::newRow("No") << 1 << false << QStringList{"一郎", "二郎"} << "03-2222";
}

// The question, then the list without the entry and the first destination
// loaded; No writes nothing and reloads the selected destination.
void TestBookCommands::deleteDestination()
{
    QFETCH(int, selected);
    QFETCH(bool, yes);
    QFETCH(QStringList, names);
    QFETCH(QString, dial);
    open();
    main->form().DialList->setCurrentRow(selected);
    const QString name = main->form().DialList->currentItem()->text();
    main->form().DialNo->setText(QStringLiteral("999"));
    const QByteArray before = ctx->readFile(book);
    ctx->boxes.answerNext(yes ? BoxAnswer::Yes : BoxAnswer::No);
    QTest::mouseClick(main->form().DelDialCommand, Qt::LeftButton);

    QCOMPARE(ctx->boxes.beeps, 1);
    QCOMPARE(ctx->boxes.shown.size(), 1);
    const BoxRequest &q = ctx->boxes.shown.first();
    QCOMPARE(q.title, QStringLiteral("宛先の削除"));
    QCOMPARE(q.text, QStringLiteral("｢%1｣ を削除してもよろしいですか？").arg(name));
    QCOMPARE(q.icon, BoxIcon::Exclamation);
    QCOMPARE(q.buttons, BoxButtons::YesNo);
    QCOMPARE(q.defaultButton, BoxAnswer::No);
    QCOMPARE(this->names(), names);
    QCOMPARE(main->form().DialNo->text(), dial);
    if (yes) {
        QCOMPARE(main->form().DialList->currentRow(), 0);
        QCOMPARE(ReadDestinationCount(*ctx->store, book), qint16(1));
    } else {
        QCOMPARE(ctx->readFile(book), before);
    }
}

// The copy is appended, selected and loaded; deleting the only destinations
// empties the list and disables the destination buttons.
void TestBookCommands::copyDestination()
{
    open();
    QTest::mouseClick(main->form().MemberCopy, Qt::LeftButton);
    QCOMPARE(names(), (QStringList{"一郎", "二郎", "一郎～コピー"}));
    QCOMPARE(main->form().DialList->currentRow(), 2);
    QCOMPARE(titles(), (QStringList{"朝", "夜"}));
    QCOMPARE(main->form().DialNo->text(), QStringLiteral("03-1111"));
    QTest::mouseClick(main->form().MemberCopy, Qt::LeftButton);
    QCOMPARE(names().last(), QStringLiteral("一郎～コピー～コピー"));
    QCOMPARE(ReadDestinationCount(*ctx->store, book), qint16(4));

    for (int i = 0; i < 4; ++i) {
        ctx->boxes.answerNext(BoxAnswer::Yes);
        QTest::mouseClick(main->form().DelDialCommand, Qt::LeftButton);
    }
    QVERIFY(names().isEmpty());
    QVERIFY(!main->form().DelDialCommand->isEnabled());
    QVERIFY(!main->form().MemberCopy->isEnabled());
    QVERIFY(!main->form().EditDialCommand->isEnabled());
    QCOMPARE(ReadDestinationCount(*ctx->store, book), qint16(0));
}

void TestBookCommands::deleteMessage_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("code");

    QTest::newRow("first, Yes") << 0 << true << QStringList{"夜"} << "1234";
    QTest::newRow("second, Yes") << 1 << true << QStringList{"朝"} << "*2*2";
    QTest::newRow("No") << 1 << false << QStringList{"朝", "夜"} << "1234";
}

void TestBookCommands::deleteMessage()
{
    QFETCH(int, selected);
    QFETCH(bool, yes);
    QFETCH(QStringList, titles);
    QFETCH(QString, code);
    open();
    main->form().MessageList->setCurrentRow(selected);
    const QByteArray before = ctx->readFile(book);
    ctx->boxes.answerNext(yes ? BoxAnswer::Yes : BoxAnswer::No);
    QTest::mouseClick(main->form().DelMesCommand, Qt::LeftButton);

    QCOMPARE(ctx->boxes.beeps, 1);
    const BoxRequest &q = ctx->boxes.shown.first();
    QCOMPARE(q.title, QStringLiteral("メッセージの削除"));
    QCOMPARE(q.text, QStringLiteral("｢%1｣ を削除してもよろしいですか？")
                         .arg(selected == 0 ? QStringLiteral("朝") : QStringLiteral("夜")));
    QCOMPARE(q.icon, BoxIcon::Exclamation);
    QCOMPARE(q.defaultButton, BoxAnswer::No);
    QCOMPARE(this->titles(), titles);
    QCOMPARE(AddressBookWindow::texts(main->form().MessageCode).size(), titles.size());
    QCOMPARE(main->form().MessageText->text(), code);
    if (!yes)
        QCOMPARE(ctx->readFile(book), before);
    else
        QCOMPARE(ReadDestination(*ctx->store, book, 1).MessageCount, qint16(1));
}

// A copy of the selected message is appended with its code, selected and shown,
// and is there when the destination is loaded again.
void TestBookCommands::copyMessage()
{
    open();
    main->form().MessageList->setCurrentRow(1);
    QTest::mouseClick(main->form().MessageCopy, Qt::LeftButton);
    QCOMPARE(titles(), (QStringList{"朝", "夜", "夜～コピー"}));
    QCOMPARE(AddressBookWindow::texts(main->form().MessageCode),
             (QStringList{"*2*2", "1234", "1234"}));
    QCOMPARE(main->form().MessageList->currentRow(), 2);
    QCOMPARE(main->form().MessageText->text(), QStringLiteral("1234"));
    QCOMPARE(ReadMessage(*ctx->store, book, 1, 3).Title, QStringLiteral("夜～コピー"));

    main->form().DialList->setCurrentRow(1);
    main->form().DialList->setCurrentRow(0);
    QCOMPARE(titles().size(), 3);
    main->form().DialList->setCurrentRow(1);
    QVERIFY(!main->form().MessageCopy->isEnabled());
}

// Copies A and B on one book: A adds a destination, then B adds one through its
// editor. B's list is read again, so each row pages its own number and 修正
// opens the destination it shows.
void TestBookCommands::twoCopiesOnOneBook()
{
    open();
    const auto a = otherCopy();
    DestinationRecord record;
    record.Dial = QStringLiteral("0311111111");
    int added = 0;
    QCOMPARE(AddDestination(*a, book, QStringLiteral("Ａの追加"), record, added), 0);
    QCOMPARE(added, 3);

    test::whenModal<MemberForm>([](MemberForm *editor) {
        test::commitText(test::control<QLineEdit>(editor, QStringLiteral("SendName")),
                         QStringLiteral("Ｂの追加"));
        QTest::keyClicks(test::control<QLineEdit>(editor, QStringLiteral("DialNo")), "0322222222");
        QTest::mouseClick(test::control<QPushButton>(editor, QStringLiteral("OKCommand")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(main->form().AddDialCommand, Qt::LeftButton);

    QCOMPARE(ReadDestinationCount(*ctx->store, book), qint16(4));
    QCOMPARE(ReadDestinationName(*ctx->store, book, 4), QStringLiteral("Ｂの追加"));
    QCOMPARE(names(), (QStringList{"一郎", "二郎", "Ａの追加", "Ｂの追加"}));
    QCOMPARE(main->form().DialList->currentRow(), 3);
    QCOMPARE(main->form().DialNo->text(), QStringLiteral("0322222222"));
    main->form().DialList->setCurrentRow(2);
    QCOMPARE(main->form().DialNo->text(), QStringLiteral("0311111111"));

    main->form().DialList->setCurrentRow(3);
    QString editedName;
    QString editedNumber;
    test::whenModal<MemberForm>([&](MemberForm *editor) {
        editedName = test::control<QLineEdit>(editor, QStringLiteral("SendName"))->text();
        editedNumber = test::control<QLineEdit>(editor, QStringLiteral("DialNo"))->text();
        QTest::mouseClick(test::control<QPushButton>(editor, QStringLiteral("CancelCommand")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(main->form().EditDialCommand, Qt::LeftButton);
    QCOMPARE(editedName, QStringLiteral("Ｂの追加"));
    QCOMPARE(editedNumber, QStringLiteral("0322222222"));
    QVERIFY(ctx->boxes.shown.isEmpty());
}

// Another writer changes the book while 二郎 (row 2) is selected. With "watch"
// the window hears of it by itself; without, the next command finds it first and
// does nothing else. The selection follows 二郎 by its stored name and number; a
// 二郎 that is gone or changed is said so and nothing stays selected.
void TestBookCommands::followsWritesUnderTheWindow_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("watch");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("row"); // selected afterwards, -1 for none
    QTest::addColumn<QString>("dialNo");
    QTest::addColumn<QString>("said"); // in the status line; "" when it stays as it was

    const QString said = QStringLiteral("選択していた宛先｢二郎｣は");
    const QString reread = QStringLiteral("読み直しました");
    for (const bool watch : {true, false}) {
        const char *how = watch ? "heard" : "found by the command";
        QTest::addRow("a destination before it deleted, %s", how)
            << "delete 1" << watch << QStringList{"二郎"} << 0 << "03-2222" << QString();
        QTest::addRow("it deleted, %s", how)
            << "delete 2" << watch << QStringList{"一郎"} << -1 << "" << said;
        QTest::addRow("its number changed, %s", how)
            << "number" << watch << QStringList{"一郎", "二郎"} << -1 << "" << said;
        QTest::addRow("its wait changed, %s", how)
            << "wait" << watch << QStringList{"一郎", "二郎"} << 1 << "03-2222"
            << (watch ? QString() : reread);
        QTest::addRow("the row before it deleted and a namesake added, %s", how)
            << "namesake" << watch << QStringList{"二郎", "二郎"} << 0 << "03-2222" << QString();
    }
}

void TestBookCommands::followsWritesUnderTheWindow()
{
    QFETCH(QString, change);
    QFETCH(bool, watch);
    QFETCH(QStringList, names);
    QFETCH(int, row);
    QFETCH(QString, dialNo);
    QFETCH(QString, said);

    open();
    main->form().DialList->setCurrentRow(1);
    const QString before = status();
    const auto other = otherCopy();
    if (change.startsWith(QLatin1String("delete"))) {
        QCOMPARE(DeleteDestination(*other, book, change.right(1).toInt()), 0);
    } else if (change == QLatin1String("namesake")) {
        // 二郎 moves up a row and a second 二郎 of another number takes its old
        // row: neither the row nor the name alone finds it.
        QCOMPARE(DeleteDestination(*other, book, 1), 0);
        DestinationRecord record;
        record.Dial = QStringLiteral("03-9999");
        int added = 0;
        QCOMPARE(AddDestination(*other, book, QStringLiteral("二郎"), record, added), 0);
    } else {
        DestinationRecord record = ReadDestination(*other, book, 2);
        if (change == QLatin1String("number"))
            record.Dial = QStringLiteral("03-2223");
        else
            record.UserEndTimer = 33;
        DestinationKey second = ReadDestinationKey(*other, book, 2);
        QCOMPARE(EditDestination(*other, book, second, QStringLiteral("二郎"), record), 0);
    }

    if (watch) {
        QTRY_VERIFY2(this->names() == names && main->form().DialList->currentRow() == row,
                     qPrintable(QStringLiteral("%1 row %2")
                                    .arg(this->names().join(QLatin1Char(',')))
                                    .arg(main->form().DialList->currentRow())));
    } else {
        // Editing at once: the command reads the book before anything else, and
        // opens the editor only where what it showed still stands.
        QString edited;
        if (row >= 0 && said.isEmpty()) {
            test::whenModal<MemberForm>([&](MemberForm *editor) {
                edited = test::control<QLineEdit>(editor, QStringLiteral("DialNo"))->text();
                editor->reject();
            });
        }
        QTest::mouseClick(main->form().EditDialCommand, Qt::LeftButton);
        QCOMPARE(edited, row >= 0 && said.isEmpty() ? dialNo : QString());
        QCOMPARE(this->names(), names);
    }
    QCOMPARE(main->form().DialList->currentRow(), row);
    if (change == QLatin1String("wait"))
        QTRY_COMPARE(ctx->context->Current.CurrentUserEndTimer, qint16(33));
    QCOMPARE(main->form().DialNo->text(), dialNo);
    QCOMPARE(main->form().EditDialCommand->isEnabled(), row >= 0);
    if (said.isEmpty())
        QCOMPARE(status(), before);
    else
        QVERIFY2(status().contains(said), qPrintable(status()));
    QVERIFY(ctx->boxes.shown.isEmpty());
}

void TestBookCommands::openShared()
{
    test::UseCatalogue(*ctx, Identities);
    ctx->writeText(book, Shared);
    ctx->store->SetErrorReporter([this](const QString &text) { reports << text; });
    open();
}

void TestBookCommands::change(const QString &what)
{
    const auto other = otherCopy();
    DestinationKey key = ReadDestinationKey(*other, book, what.right(1).toInt());
    DestinationRecord record = ReadDestination(*other, book, key.Number);
    if (what.startsWith(QLatin1String("delete message"))) {
        QCOMPARE(DeleteMessage(*other, book, 1, what.right(1).toInt()), 0);
    } else if (what.startsWith(QLatin1String("delete"))) {
        QCOMPARE(DeleteDestination(*other, book, key.Number), 0);
    } else if (what.startsWith(QLatin1String("code of message"))) {
        QCOMPARE(other->WriteProfileValue(book, QStringLiteral("Member1"),
                                          QStringLiteral("MessageCode") + what.right(1),
                                          QStringLiteral("337")),
                 0);
    } else if (what.startsWith(QLatin1String("rename"))) {
        QCOMPARE(EditDestination(*other, book, key, key.Name + QStringLiteral("様"), record), 0);
    } else if (what.startsWith(QLatin1String("number"))) {
        record.Dial += QLatin1Char('9');
        QCOMPARE(EditDestination(*other, book, key, key.Name, record), 0);
    } else if (what.startsWith(QLatin1String("wait"))) {
        record.UserEndTimer = 33;
        QCOMPARE(EditDestination(*other, book, key, key.Name, record), 0);
    } else {
        QFAIL(qPrintable(what));
    }
}

QByteArray TestBookCommands::replaced(const QByteArray &bytes, const QString &from,
                                      const QString &to)
{
    QByteArray result = bytes;
    const QByteArray old = sjis::fromUnicode(from);
    if (result.count(old) != 1)
        qFatal("not once in the book: %s", qPrintable(from));
    return result.replace(old, sjis::fromUnicode(to));
}

// Copy A edits 帰る (message 2 of 安藤) to 帰るよ, 1199 while copy B changes the
// book. The edit lands on 帰る wherever it moved, or is refused when B removed
// or changed it, with what A typed kept in the editor; the file is B's then.
void TestBookCommands::messageEditFindsItsMessage_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("from"); // the line A's edit rewrites, "" when refused
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("row"); // of 帰るよ in the list afterwards

    QTest::newRow("the message before it deleted") << "delete message 1"
                                                   << "Message1=帰る\r\nMessageCode1=331"
                                                   << "Message1=帰るよ\r\nMessageCode1=1199" << 0;
    QTest::newRow("the message after it deleted") << "delete message 3"
                                                  << "Message2=帰る\r\nMessageCode2=331"
                                                  << "Message2=帰るよ\r\nMessageCode2=1199" << 1;
    QTest::newRow("it deleted") << "delete message 2"
                                << ""
                                << "" << -1;
    QTest::newRow("its code changed") << "code of message 2"
                                      << ""
                                      << "" << -1;
}

void TestBookCommands::messageEditFindsItsMessage()
{
    QFETCH(QString, change);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, row);

    openShared();
    main->form().MessageList->setCurrentRow(1);
    QByteArray changed;
    QStringList kept;
    test::whenModal<UserMessageSet>([&](UserMessageSet *editor) {
        this->change(change);
        changed = ctx->readFile(book);
        auto *title = test::control<QLineEdit>(editor, QStringLiteral("MessageTitle"));
        auto *code = test::control<QLineEdit>(editor, QStringLiteral("MessageText"));
        title->clear();
        test::commitText(title, QStringLiteral("帰るよ"));
        code->clear();
        QTest::keyClicks(code, "1199");
        QTest::mouseClick(test::control<QPushButton>(editor, QStringLiteral("OKCommand")),
                          Qt::LeftButton);
        if (editor->isVisible()) {
            kept << title->text() << code->text();
            editor->reject();
        }
    });
    QTest::mouseClick(main->form().EditMesCommand, Qt::LeftButton);

    if (from.isEmpty()) {
        QCOMPARE(ctx->readFile(book), changed);
        QCOMPARE(reports,
                 QStringList{QStringLiteral("修正するメッセージがファイルにありません。")});
        QCOMPARE(kept, (QStringList{"帰るよ", "1199"}));
    } else {
        QCOMPARE(ctx->readFile(book), replaced(changed, from, to));
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QLatin1Char('\n'))));
        QCOMPARE(titles().indexOf(QStringLiteral("帰るよ")), row);
        QCOMPARE(main->form().MessageList->currentRow(), row);
    }
}

// Copy A edits the wording of slot 81 of 別府 (destination 2) in the picker while
// copy B changes the book: the wording lands in 別府's own section, whatever
// number 別府 has now, and the picker shows 別府's slots, never another's.
void TestBookCommands::slotEditFindsItsDestination_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("from"); // the line A's edit rewrites, "" when refused
    QTest::addColumn<QStringList>("list");

    const QStringList own{"80|別府の文", "81|別府の新しい文"};
    QTest::newRow("the destination before it deleted")
        << "delete 1"
        << "[UserMessage1]\r\nMessage1=別府の文\r\nMessage2=別府の二" << own;
    QTest::newRow("the destination after it deleted")
        << "delete 3"
        << "[UserMessage2]\r\nMessage1=別府の文\r\nMessage2=別府の二" << own;
    QTest::newRow("another destination renamed")
        << "rename 1"
        << "[UserMessage2]\r\nMessage1=別府の文\r\nMessage2=別府の二" << own;
    QTest::newRow("it deleted") << "delete 2"
                                << "" << QStringList{"80|別府の文", "81|別府の二"};
}

void TestBookCommands::slotEditFindsItsDestination()
{
    QFETCH(QString, change);
    QFETCH(QString, from);
    QFETCH(QStringList, list);

    openShared();
    main->form().DialList->setCurrentRow(1);
    QByteArray changed;
    QStringList shown;
    QStringList kept;
    test::whenModal<MessagePicker>([&](MessagePicker *picker) {
        auto *slots = test::control<QListWidget>(picker, QStringLiteral("ConstList"));
        slots->setCurrentRow(1);
        test::whenModal<SetMessageText>([&](SetMessageText *editor) {
            this->change(change);
            changed = ctx->readFile(book);
            auto *wording = test::control<QLineEdit>(editor, QStringLiteral("MessageText"));
            wording->clear();
            test::commitText(wording, QStringLiteral("別府の新しい文"));
            QTest::mouseClick(test::control<QPushButton>(editor, QStringLiteral("OkCommand")),
                              Qt::LeftButton);
            if (editor->isVisible()) {
                kept << wording->text();
                editor->reject();
            }
        });
        QTest::mouseClick(test::control<QPushButton>(picker, QStringLiteral("EditMesCommand")),
                          Qt::LeftButton);
        shown = AddressBookWindow::texts(slots);
        picker->reject();
    });
    QTest::mouseClick(main->form().UserCommand, Qt::LeftButton);

    QCOMPARE(shown, list);
    if (from.isEmpty()) {
        QCOMPARE(ctx->readFile(book), changed);
        QCOMPARE(reports, QStringList{QStringLiteral(
                              "自作メッセージを保存する宛先がファイルにありません。")});
        QCOMPARE(kept, QStringList{"別府の新しい文"});
    } else {
        QString to = from;
        to.replace(QStringLiteral("別府の二"), QStringLiteral("別府の新しい文"));
        QCOMPARE(ctx->readFile(book), replaced(changed, from, to));
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QLatin1Char('\n'))));
    }
}

// Copy A renames 別府 (destination 2) to 別府さん in the destination editor while
// copy B changes the book. Whatever else B changed, the edit lands on 別府; only
// a 別府 that B removed or gave another name or number is refused, and then what
// A typed stays in the editor and the file is B's.
void TestBookCommands::destinationEditFindsItsDestination_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("number"); // 別府's afterwards, 0 when refused

    QTest::newRow("the destination before it deleted") << "delete 1" << 1;
    QTest::newRow("the destination after it deleted") << "delete 3" << 2;
    QTest::newRow("another destination renamed") << "rename 3" << 2;
    QTest::newRow("a message of another changed") << "code of message 1" << 2;
    QTest::newRow("its wait changed") << "wait 2" << 2;
    QTest::newRow("it deleted") << "delete 2" << 0;
    QTest::newRow("it renamed") << "rename 2" << 0;
    QTest::newRow("its number changed") << "number 2" << 0;
}

void TestBookCommands::destinationEditFindsItsDestination()
{
    QFETCH(QString, change);
    QFETCH(int, number);

    openShared();
    main->form().DialList->setCurrentRow(1);
    QByteArray changed;
    QStringList kept;
    test::whenModal<MemberForm>([&](MemberForm *editor) {
        this->change(change);
        changed = ctx->readFile(book);
        auto *name = test::control<QLineEdit>(editor, QStringLiteral("SendName"));
        auto *dial = test::control<QLineEdit>(editor, QStringLiteral("DialNo"));
        test::commitText(name, QStringLiteral("さん"));
        QTest::keyClicks(dial, "0");
        QTest::mouseClick(test::control<QPushButton>(editor, QStringLiteral("OKCommand")),
                          Qt::LeftButton);
        if (editor->isVisible()) {
            kept << name->text() << dial->text();
            editor->reject();
        }
    });
    QTest::mouseClick(main->form().EditDialCommand, Qt::LeftButton);

    if (number == 0) {
        QCOMPARE(ctx->readFile(book), changed);
        QCOMPARE(reports, QStringList{QStringLiteral("修正する宛先がファイルにありません。")});
        QCOMPARE(kept, (QStringList{"別府さん", "03-22220"}));
        return;
    }
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QLatin1Char('\n'))));
    const auto other = otherCopy();
    QCOMPARE(ReadDestinationName(*other, book, number), QStringLiteral("別府さん"));
    QCOMPARE(ReadDestination(*other, book, number).Dial, QStringLiteral("03-22220"));
    // Nothing of the others changed: each reads as B left it.
    ctx->writeFile(ctx->path("Changed.clk"), changed);
    for (int n = 1; n <= ReadDestinationCount(*other, book); ++n) {
        if (n == number)
            continue;
        QCOMPARE(test::SectionLines(*ctx, book, d::member(n)),
                 test::SectionLines(*ctx, ctx->path("Changed.clk"), d::member(n)));
        QCOMPARE(ReadDestinationName(*other, book, n),
                 ReadDestinationName(*other, ctx->path("Changed.clk"), n));
    }
    QCOMPARE(main->form().DialList->currentRow(), number - 1);
    QCOMPARE(main->form().DialNo->text(), QStringLiteral("03-22220"));
}

// The user typed a code (or a number) in the main window; another program then
// changes 安藤 on disk. The typed text stays until the user changes it; a change
// to what the window shows is said in the status line, one it does not show is not.
void TestBookCommands::typedBoxesOutliveChangesOnDisk_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("typedCode"); // "" when nothing was typed
    QTest::addColumn<QString>("typedDial");
    QTest::addColumn<QString>("code"); // in the box afterwards
    QTest::addColumn<QString>("said"); // in the status line, "" when unchanged

    const QString changed =
        QStringLiteral("宛先｢安藤｣がほかのプログラムで変更されたため、読み直しました。");
    const QString kept = changed + QStringLiteral("入力中の内容はそのままです。");
    QTest::newRow("typed code, its code changed") << "code of message 2"
                                                  << "999"
                                                  << ""
                                                  << "999" << kept;
    QTest::newRow("typed code, another code changed") << "code of message 3"
                                                      << "999"
                                                      << ""
                                                      << "999" << kept;
    QTest::newRow("typed number, its code changed") << "code of message 2"
                                                    << ""
                                                    << "0"
                                                    << "337" << kept;
    QTest::newRow("nothing typed, its code changed") << "code of message 2"
                                                     << ""
                                                     << ""
                                                     << "337" << changed;
    QTest::newRow("nothing typed, a message before it deleted") << "delete message 1"
                                                                << ""
                                                                << ""
                                                                << "331" << changed;
    QTest::newRow("typed code, its wait changed") << "wait 1"
                                                  << "999"
                                                  << ""
                                                  << "999"
                                                  << "";
}

void TestBookCommands::typedBoxesOutliveChangesOnDisk()
{
    QFETCH(QString, change);
    QFETCH(QString, typedCode);
    QFETCH(QString, typedDial);
    QFETCH(QString, code);
    QFETCH(QString, said);

    openShared();
    Ui::PB_Form &f = main->form();
    f.MessageList->setCurrentRow(1);
    QCOMPARE(f.MessageText->text(), QStringLiteral("331"));
    if (!typedCode.isEmpty()) {
        f.MessageText->clear();
        QTest::keyClicks(f.MessageText, typedCode);
    }
    QTest::keyClicks(f.DialNo, typedDial);
    const QString before = status();
    this->change(change);

    if (change.startsWith(QLatin1String("wait")))
        QTRY_COMPARE(ctx->context->Current.CurrentUserEndTimer, qint16(33));
    else
        QTRY_VERIFY2(status() != before, qPrintable(status()));
    QCOMPARE(status(), said.isEmpty() ? before : said);
    QCOMPARE(f.MessageText->text(), code);
    QCOMPARE(f.DialNo->text(), QStringLiteral("03-1111") + typedDial);
    QCOMPARE(f.MessageList->currentItem()->text(), QStringLiteral("帰る"));
    QCOMPARE(f.DialButton->isEnabled(), true);
}

QTEST_MAIN(TestBookCommands)
#include "tst_bookcommands.moc"

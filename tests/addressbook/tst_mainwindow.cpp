#include "core/addressbook/Document.h"
#include "core/platform/Twips.h"
#include "fixtures/AddressBookWindow.h"
#include "fixtures/DialogDriver.h"
#include "fixtures/TestContext.h"
#include "gui/addressbook/MainWindow.h"
#include "gui/compose/MessagePreview.h"
#include "ui_PB_Form.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace calllink;
using namespace calllink::test;

namespace {

// A small catalogue made the current directory's LinkCons.DAT for the life of the
// object; the previous current directory comes back afterwards.
class CatalogueDir
{
public:
    explicit CatalogueDir(const TestContext &tc, const QString &catalogue = QString())
        : m_previous(QDir::currentPath())
    {
        if (!catalogue.isEmpty())
            tc.writeText(m_dir.path() + QStringLiteral("/LinkCons.DAT"), catalogue);
        QDir::setCurrent(m_dir.path());
    }
    ~CatalogueDir() { QDir::setCurrent(m_previous); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

const QString SmallCatalogue = QStringLiteral("[PBType]\n"
                                              "Count=3\n"
                                              "Type1=数字タイプ\n"
                                              "Type2=カナタイプ\n"
                                              "Type3=説明なし\n"
                                              "[Type1]\n"
                                              "EndCode=##\n"
                                              "ConstMessage=0\n"
                                              "UserMessage=0\n"
                                              "FreeMessage=0\n"
                                              "KKMessage=0\n"
                                              "[Type2]\n"
                                              "EndCode=*#\n"
                                              "ConstMessage=1\n"
                                              "ConstMessageForm=2\n"
                                              "UserMessage=0\n"
                                              "FreeMessage=1\n"
                                              "FreeMessageForm=9\n"
                                              "KKMessage=1\n"
                                              "KKMessageForm=3\n"
                                              "[Type100]\n"
                                              "EndCode=#*#\n"
                                              "UserMessage=1\n"
                                              "FreeMessage=1\n"
                                              "FreeMessageForm=8\n");

// Destinations, one per case of the load table below (row = destination - 1).
const QString Book = QStringLiteral("[Member]\n"
                                    "Count=9\n"
                                    "Member1=全部あり\n"
                                    "Member2=節なし\n"
                                    "Member3=範囲外\n"
                                    "Member4=負のタイプ\n"
                                    "Member5=文字メールでない99\n"
                                    "Member6=きゃらメール\n"
                                    "Member7=アクセス番号なし\n"
                                    "Member8=タイトルもコードもなし\n"
                                    "Member9=カタログにないタイプ\n"
                                    "[Member1]\n"
                                    "Dial=03-1234-5678\n"
                                    "DefoultTimer=0\n"
                                    "UserStartTimer=25\n"
                                    "UserEndTimer=12\n"
                                    "PBType=1\n"
                                    "MesLength=12\n"
                                    "NTTCharMail=0\n"
                                    "MessageCount=2\n"
                                    "Message1=至急\n"
                                    "MessageCode1=*2*2112233\n"
                                    "Message2=コードなし\n"
                                    "[Member3]\n"
                                    "Dial=0312345678\n"
                                    "PBType=3\n"
                                    "[Member4]\n"
                                    "Dial=0312345678\n"
                                    "PBType=-1\n"
                                    "[Member5]\n"
                                    "Dial=0312345678\n"
                                    "PBType=99\n"
                                    "NTTCharMail=0\n"
                                    "[Member6]\n"
                                    "Dial=070-1111-2222\n"
                                    "PBType=99\n"
                                    "NTTCharMail=1\n"
                                    "NTTAccNo=0570-11-2222\n"
                                    "MesLength=30\n"
                                    "[Member7]\n"
                                    "Dial=070-1111-2222\n"
                                    "NTTCharMail=1\n"
                                    "[Member8]\n"
                                    "Dial=(03)1234-5678\n"
                                    "MessageCount=1\n"
                                    "[Member9]\n"
                                    "Dial=0312345678\n"
                                    "PBType=2\n"
                                    "MessageCount=1\n"
                                    "Message1=合図\n"
                                    "MessageCode1=0840\n");

// Enabled states as a string of 0/1, in the order the widgets are given.
QString enabled(std::initializer_list<const QWidget *> widgets)
{
    QString flags;
    for (const QWidget *w : widgets)
        flags += w->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return flags;
}

QString destinationButtons(const Ui::PB_Form &f)
{
    return enabled({f.EditDialCommand, f.DelDialCommand, f.MemberCopy});
}

QString messageButtons(const Ui::PB_Form &f)
{
    return enabled({f.EditMesCommand, f.DelMesCommand, f.MessageCopy});
}

QString composerButtons(const Ui::PB_Form &f)
{
    return enabled({f.StaticCommand, f.UserCommand, f.FreeCommand, f.KKCommand});
}

QStringList boxTitles(const ScriptedMessageBoxes &boxes)
{
    QStringList titles;
    for (const BoxRequest &b : boxes.shown)
        titles << b.title;
    return titles;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyDocument_data();
    void emptyDocument();
    void destinationNames_data();
    void destinationNames();
    void loadDestination_data();
    void loadDestination();
    void missingCatalogue();
    void characterMailThenOrdinary();
    void noMessagesAfterMessages();
    void noComposersWithoutDestinations();
    void selectingMessages();
    void callNumberCheck_data();
    void callNumberCheck();
    void invalidCallNumberOnSelection();
    void typingMessageCode();
    void previewFollowsCode();
    void codeTable();
    void loadState_data();
    void loadState();
    void clearAndCancel();
    void placement_data();
    void placement();
    void closingSavesCorner_data();
    void closingSavesCorner();
    void helpCommands();
    void aboutRefillsDestinations();
    void toolbar();
    void menus_data();
    void menus();
    void statusBar();
    void accessibleNames();
    void tabOrder();
};

void TestMainWindow::emptyDocument_data()
{
    QTest::addColumn<QString>("document"); // empty: no file
    QTest::newRow("absent file") << "";
    QTest::newRow("empty file") << "\n";
    QTest::newRow("count zero with stale names") << "[Member]\nCount=0\nMember1=古い宛先\n";
}

void TestMainWindow::emptyDocument()
{
    QFETCH(QString, document);
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    const QString path = tc.path(QStringLiteral("book.clk"));
    if (!document.isEmpty())
        tc.writeText(path, document);
    tc.context->CurrentFile = path;

    MainWindow window(*tc.context);
    const Ui::PB_Form &f = window.Form();
    QCOMPARE(f.DialList->count(), 0);
    QCOMPARE(f.MessageList->count(), 0);
    QCOMPARE(f.MessageCode->count(), 0);
    QCOMPARE(destinationButtons(f), QStringLiteral("000"));
    QCOMPARE(messageButtons(f), QStringLiteral("000"));
    QVERIFY(!f.DialButton->isEnabled());
    QCOMPARE(f.MesLengthText->text(), QStringLiteral("残り0桁"));
    // No type to show, not the panel's design text; read out as empty, not by
    // its frame's caption.
    QCOMPARE(f.PBTypeText->text(), QString());
    QCOMPARE(test::accessibleText(f.PBTypeText, QAccessible::Name), QStringLiteral("空"));
    // Nothing was selected, so the composers follow the start values (all 0).
    QCOMPARE(composerButtons(f), QStringLiteral("0000"));
    QCOMPARE(enabled({f.AddDialCommand, f.MesAddCommand, f.PhonCommand, f.PhonBotton,
                      f.ClearCommand, f.CancelButton, f.QuitButton}),
             QStringLiteral("1111111"));
    QCOMPARE(AddressBookWindow::texts(f.PBTypeList),
             (QStringList{QStringLiteral("数字タイプ"), QStringLiteral("カナタイプ"),
                          QStringLiteral("説明なし")}));
    QVERIFY(tc.boxes.shown.isEmpty());
    QVERIFY(!QFileInfo::exists(path) || !document.isEmpty());
}

void TestMainWindow::destinationNames_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("count bounds the names")
        << "[Member]\nCount=2\nMember1=一\nMember2=二\nMember3=三\n"
        << QStringList{"一", "二"};
    QTest::newRow("count beyond the names") << "[Member]\nCount=2\nMember1=一\n"
                                            << QStringList{"一", "????"};
    QTest::newRow("gap in the names") << "[Member]\nCount=3\nMember1=一\nMember3=三\n"
                                      << QStringList{"一", "????", "三"};
    QTest::newRow("keys in other letter case") << "[member]\ncount=1\nMEMBER1=大文字\n"
                                               << QStringList{"大文字"};
    QTest::newRow("names are not sorted") << "[Member]\nCount=2\nMember1=渡辺\nMember2=阿部\n"
                                          << QStringList{"渡辺", "阿部"};
    QTest::newRow("count not a number") << "[Member]\nCount=abc\nMember1=一\n" << QStringList{};
}

void TestMainWindow::destinationNames()
{
    QFETCH(QString, document);
    QFETCH(QStringList, names);
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    tc.context->CurrentFile = tc.writeText(tc.path(QStringLiteral("book.clk")), document);

    MainWindow window(*tc.context);
    QCOMPARE(AddressBookWindow::texts(window.Form().DialList), names);
    QCOMPARE(window.Form().DialList->currentRow(), names.isEmpty() ? -1 : 0);
}

void TestMainWindow::loadDestination_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("dialNo");
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<QList<int>>("values"); // limit, default timer, start, end, char mail, type
    QTest::addColumn<QString>("endCode");
    QTest::addColumn<QString>("composers");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("messageText");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<bool>("dialButton");

    QTest::newRow("every key present")
        << 0 << "03-1234-5678"
        << "カナタイプ" << QList<int>{12, 0, 25, 12, 0, 1} << "*#"
        << "1011" << QStringList{"至急", "コードなし"} << "*2*2112233"
        << "残り4桁" << true;
    QTest::newRow("section missing entirely")
        << 1 << ""
        << "数字タイプ" << QList<int>{24, 1, 18, 10, 0, 0} << "##"
        << "0000" << QStringList{} << ""
        << "残り24桁" << false;
    QTest::newRow("type beyond the catalogue")
        << 2 << "0312345678"
        << "数字タイプ" << QList<int>{24, 1, 18, 10, 0, 0} << "##"
        << "0000" << QStringList{} << ""
        << "残り24桁" << true;
    QTest::newRow("negative type") << 3 << "0312345678"
                                   << "数字タイプ" << QList<int>{24, 1, 18, 10, 0, 0} << "##"
                                   << "0000" << QStringList{} << ""
                                   << "残り24桁" << true;
    QTest::newRow("type 99 without character mail")
        << 4 << "0312345678"
        << "数字タイプ" << QList<int>{24, 1, 18, 10, 0, 0} << "##"
        << "0000" << QStringList{} << ""
        << "残り24桁" << true;
    QTest::newRow("character mail")
        << 5 << "070-1111-2222"
        << "NTT Personal きゃらメール" << QList<int>{30, 1, 18, 10, 1, 99} << "#*#"
        << "0110" << QStringList{} << ""
        << "残り30桁" << true;
    QTest::newRow("message without title or code")
        << 7 << "(03)1234-5678"
        << "数字タイプ" << QList<int>{24, 1, 18, 10, 0, 0} << "##"
        << "0000" << QStringList{"????"} << ""
        << "残り24桁" << true;
    QTest::newRow("type without catalogue section")
        << 8 << "0312345678"
        << "説明なし" << QList<int>{24, 1, 18, 10, 0, 2} << "##"
        << "0000" << QStringList{"合図"} << "0840"
        << "残り20桁" << true;
}

void TestMainWindow::loadDestination()
{
    QFETCH(int, row);
    QFETCH(QString, dialNo);
    QFETCH(QString, typeText);
    QFETCH(QList<int>, values);
    QFETCH(QString, endCode);
    QFETCH(QString, composers);
    QFETCH(QStringList, titles);
    QFETCH(QString, messageText);
    QFETCH(QString, panel);
    QFETCH(bool, dialButton);

    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    tc.context->CurrentFile = tc.writeText(tc.path(QStringLiteral("book.clk")), Book);
    MainWindow window(*tc.context);
    const Ui::PB_Form &f = window.Form();
    // Start from another destination, so that every value has to change.
    f.DialList->setCurrentRow(row == 0 ? 1 : 0);
    f.DialList->setCurrentRow(row);

    const CurrentValues &c = tc.context->Current;
    QCOMPARE(f.DialNo->text(), dialNo);
    QCOMPARE(f.PBTypeText->text(), typeText);
    QCOMPARE(test::accessibleText(f.PBTypeText, QAccessible::Name),
             typeText.isEmpty() ? QStringLiteral("空") : typeText);
    QCOMPARE((QList<int>{c.MessageLengthLimit, c.CurrentDefoultTimer, c.CurrentUserStartTimer,
                         c.CurrentUserEndTimer, c.CurrentNTTCharMail, c.CurrentPagerType}),
             values);
    QCOMPARE(c.CurrentEndCode, endCode);
    QCOMPARE(composerButtons(f), composers);
    QCOMPARE(AddressBookWindow::texts(f.MessageList), titles);
    QCOMPARE(f.MessageCode->count(), titles.size());
    QCOMPARE(f.MessageText->text(), messageText);
    QCOMPARE(f.MesLengthText->text(), panel);
    QCOMPARE(f.DialButton->isEnabled(), dialButton);
    QCOMPARE(destinationButtons(f), QStringLiteral("111"));
    QCOMPARE(messageButtons(f), titles.isEmpty() ? QStringLiteral("000") : QStringLiteral("111"));
    QVERIFY(tc.boxes.shown.isEmpty());
}

void TestMainWindow::missingCatalogue()
{
    TestContext tc;
    ProfileStore store(tc.settingsDir(), QString()); // nothing installed either
    AppContext context(store, tc.boxes, tc.files, tc.help);
    CatalogueDir catalogue(tc);
    context.CurrentFile = tc.writeText(tc.path(QStringLiteral("book.clk")), Book);
    MainWindow window(context);
    const Ui::PB_Form &f = window.Form();
    QCOMPARE(f.PBTypeList->count(), 0);
    QCOMPARE(f.PBTypeText->text(), QString());
    QCOMPARE(context.Current.CurrentPagerType, 0);
    QCOMPARE(context.Current.CurrentEndCode, QStringLiteral("##"));
    QCOMPARE(composerButtons(f), QStringLiteral("0000"));
}

void TestMainWindow::characterMailThenOrdinary()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    tc.context->CurrentFile = tc.writeText(tc.path(QStringLiteral("book.clk")), Book);
    MainWindow window(*tc.context);
    QListWidget *list = window.Form().DialList;

    list->setCurrentRow(6);
    QCOMPARE(tc.context->Current.CurrentNTTAccNo, DefaultCharMailAccessNumber);
    list->setCurrentRow(5);
    QCOMPARE(tc.context->Current.CurrentNTTAccNo, QStringLiteral("0570-11-2222"));
    list->setCurrentRow(0);
    QCOMPARE(tc.context->Current.CurrentNTTCharMail, 0);
    QCOMPARE(tc.context->Current.CurrentPagerType, 1);
    QCOMPARE(tc.context->Current.CurrentNTTAccNo, QStringLiteral("0570-11-2222"));
}

void TestMainWindow::noMessagesAfterMessages()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    tc.context->CurrentFile = tc.writeText(tc.path(QStringLiteral("book.clk")), Book);
    MainWindow window(*tc.context);
    const Ui::PB_Form &f = window.Form();
    QCOMPARE(f.MessageList->count(), 2);
    f.DialList->setCurrentRow(2);
    QCOMPARE(f.MessageList->count(), 0);
    QCOMPARE(f.MessageCode->count(), 0);
    QCOMPARE(f.MessageText->text(), QString());
    QCOMPARE(messageButtons(f), QStringLiteral("000"));
}

// Emptying the list (here: a document without destinations) takes the composer
// buttons of the last type shown away with the type panel.
void TestMainWindow::noComposersWithoutDestinations()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    tc.context->CurrentFile = tc.writeText(tc.path(QStringLiteral("book.clk")), Book);
    MainWindow window(*tc.context);
    const Ui::PB_Form &f = window.Form();
    QCOMPARE(composerButtons(f), QStringLiteral("1011"));

    tc.context->CurrentFile = tc.writeText(tc.path(QStringLiteral("empty.clk")), "\n");
    window.FillDialList();
    QCOMPARE(f.DialList->count(), 0);
    QCOMPARE(composerButtons(f), QStringLiteral("0000"));
    QCOMPARE(tc.context->Current.Composers.FreeMessage, 1);

    tc.context->CurrentFile = tc.path(QStringLiteral("book.clk"));
    window.FillDialList();
    QCOMPARE(composerButtons(f), QStringLiteral("1011"));
}

void TestMainWindow::selectingMessages()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    tc.context->CurrentFile = tc.writeText(tc.path(QStringLiteral("book.clk")), Book);
    MainWindow window(*tc.context);
    const Ui::PB_Form &f = window.Form();
    QCOMPARE(f.MessageList->currentRow(), 0);
    QCOMPARE(f.MessageText->text(), QStringLiteral("*2*2112233"));
    // The second message has no code: selecting it empties the box.
    f.MessageList->setCurrentRow(1);
    QCOMPARE(f.MessageCode->currentRow(), 1);
    QCOMPARE(f.MessageText->text(), QString());
    QCOMPARE(f.MesLengthText->text(), QStringLiteral("残り12桁"));
    f.MessageList->setCurrentRow(0);
    QCOMPARE(f.MessageText->text(), QStringLiteral("*2*2112233"));
    QCOMPARE(f.MesLengthText->text(), QStringLiteral("残り4桁"));
}

void TestMainWindow::callNumberCheck_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("dialButton");
    QTest::addColumn<int>("boxes"); // one per change that leaves a bad character in the box

    QTest::newRow("digits and hyphens") << "03-1234-5678" << true << 0;
    QTest::newRow("area code in parentheses") << "(03)1234" << true << 0;
    QTest::newRow("letter at the end") << "0312a" << false << 1;
    QTest::newRow("blank in the middle, then more digits") << "03 12" << false << 3;
    QTest::newRow("full-width digit") << "０" << false << 1;
}

void TestMainWindow::callNumberCheck()
{
    QFETCH(QString, typed);
    QFETCH(bool, dialButton);
    QFETCH(int, boxes);

    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    tc.context->CurrentFile = tc.path(QStringLiteral("none.clk"));
    MainWindow window(*tc.context);
    QLineEdit *dialNo = window.Form().DialNo;
    QVERIFY(!window.Form().DialButton->isEnabled());
    for (const QChar c : typed)
        dialNo->insert(c);
    QCOMPARE(dialNo->text(), typed);
    QCOMPARE(window.Form().DialButton->isEnabled(), dialButton);
    QCOMPARE(tc.boxes.shown.size(), boxes);
    QCOMPARE(tc.boxes.beeps, boxes);
    for (const BoxRequest &b : tc.boxes.shown)
        QCOMPARE(b.title, QStringLiteral("ダイアル文字エラー"));
    dialNo->clear();
    QVERIFY(!window.Form().DialButton->isEnabled());
    QCOMPARE(tc.boxes.shown.size(), boxes);
}

void TestMainWindow::invalidCallNumberOnSelection()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    tc.context->CurrentFile =
        tc.writeText(tc.path(QStringLiteral("book.clk")),
                     QStringLiteral("[Member]\nCount=2\nMember1=良い\nMember2=悪い\n"
                                    "[Member1]\nDial=0312345678\n[Member2]\nDial=03 1234 5678\n"));
    MainWindow window(*tc.context);
    QVERIFY(tc.boxes.shown.isEmpty());
    window.Form().DialList->setCurrentRow(1);
    QCOMPARE(boxTitles(tc.boxes), QStringList{QStringLiteral("ダイアル文字エラー")});
    QCOMPARE(window.Form().DialNo->text(), QStringLiteral("03 1234 5678"));
    QVERIFY(!window.Form().DialButton->isEnabled());
    window.Form().DialList->setCurrentRow(0);
    QVERIFY(window.Form().DialButton->isEnabled());
}

void TestMainWindow::typingMessageCode()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    tc.context->CurrentFile = tc.writeText(
        tc.path(QStringLiteral("book.clk")),
        QStringLiteral("[Member]\nCount=1\nMember1=短い\n[Member1]\nDial=03\nMesLength=4\n"));
    MainWindow window(*tc.context);
    QLineEdit *text = window.Form().MessageText;
    QTest::keyClicks(text, QStringLiteral("1234"));
    QCOMPARE(window.Form().MesLengthText->text(), QStringLiteral("残り0桁"));
    QVERIFY(tc.boxes.shown.isEmpty());
    QTest::keyClicks(text, QStringLiteral("5"));
    QCOMPARE(window.Form().MesLengthText->text(), QStringLiteral("残り-1桁"));
    QCOMPARE(boxTitles(tc.boxes), QStringList{QStringLiteral("メッセージのエラー")});
    QTest::keyClicks(text, QStringLiteral("6"));
    QCOMPARE(tc.boxes.shown.size(), 2);
    QTest::keyClicks(text, QStringLiteral("x"));
    QCOMPARE(boxTitles(tc.boxes).last(), QStringLiteral("メッセージ文字エラー"));
    QCOMPARE(window.Form().MesLengthText->text(), QStringLiteral("残り-2桁"));
    QCOMPARE(text->text(), QStringLiteral("123456x"));
}

// The pager's display under the code: decoded with the selected destination's
// pager type and user-message wording, at loading and while the code is typed.
void TestMainWindow::previewFollowsCode()
{
    TestContext tc;
    CatalogueDir catalogue(
        tc, QStringLiteral("[PBType]\nCount=2\nType1=かな\nType2=カナ\n"
                           "[Type1]\nMessageLength=48\nFreeMessage=1\nFreeMessageForm=1\n"
                           "KKMessage=1\nKKMessageForm=1\nConstMessage=1\nConstMessageForm=1\n"
                           "ConstMessageType=1\nUserMessage=1\nUserMessageForm=1\n"
                           "UserMessageCount=10\nUserMessageStart=81\nUserMessageCode=*6*6\n"
                           "[Type2]\nMessageLength=32\nFreeMessage=1\nFreeMessageForm=2\n"
                           "[ConstType1]\nStartCode=*6*6\nStartNo=1\nCount=2\n"
                           "Message1=至急連絡下さい\nMessage2=電話下さい\n"));
    tc.context->CurrentFile =
        tc.writeText(tc.path(QStringLiteral("book.clk")),
                     QStringLiteral("[Member]\nCount=2\nMember1=一郎\nMember2=二郎\n"
                                    "[Member1]\nDial=03\nPBType=0\nMesLength=48\nMessageCount=1\n"
                                    "Message1=朝\nMessageCode1=*2*215618513\n"
                                    "[UserMessage1]\nMessage5=帰ります\n"
                                    "[Member2]\nDial=04\nPBType=1\nMesLength=32\nMessageCount=1\n"
                                    "Message1=あい\nMessageCode1=1112\n"));
    MainWindow window(*tc.context);
    auto *preview = window.findChild<QLabel *>(QStringLiteral("MessagePreview"));
    QVERIFY(preview);
    QCOMPARE(preview->textFormat(), Qt::PlainText);
    QCOMPARE(preview->text(), QStringLiteral("おはよう"));
    // It reads out what it shows; what that is, is its description.
    QCOMPARE(test::accessibleText(preview, QAccessible::Name), preview->text());
    QVERIFY(test::accessibleText(preview, QAccessible::Description)
                .startsWith(QStringLiteral("ポケットベルの表示")));
    // Under the message frame, beside Quit, inside the window's fixed area.
    const Ui::PB_Form &f = window.Form();
    QVERIFY(f.CentralWidget->rect().contains(preview->geometry()));
    for (const QWidget *other : {static_cast<QWidget *>(f.Frame1), static_cast<QWidget *>(f.Frame2),
                                 static_cast<QWidget *>(f.QuitButton)})
        QVERIFY(!preview->geometry().intersects(other->geometry()));
    QVERIFY(preview->geometry().top() > f.Frame2->geometry().bottom());

    QLineEdit *text = window.Form().MessageText;
    text->clear();
    QCOMPARE(preview->text(), QString());
    QTest::keyClicks(text, QStringLiteral("*2*21112"));
    QCOMPARE(preview->text(), QStringLiteral("あい"));
    QTest::keyClicks(text, QStringLiteral("*4*6*6"));
    QCOMPARE(preview->text(), QStringLiteral("あい［］］"));
    // With a number the last "*6*6" reads as user message 85, the fifth slot.
    QTest::keyClicks(text, QStringLiteral("85*6*602"));
    QCOMPARE(preview->text(), QStringLiteral("あい［〔帰ります〕〔電話下さい〕"));
    QTest::keyClicks(text, QStringLiteral("#"));
    QCOMPARE(preview->text(), QStringLiteral("あい［〔帰ります〕〔電話下さい〕《#》"));

    // Another destination reads the same kind of code with its own pager type.
    window.Form().DialList->setCurrentRow(1);
    QCOMPARE(preview->text(), QStringLiteral("アイ"));
    QTest::keyClicks(text, QStringLiteral("1"));
    QCOMPARE(preview->text(), QStringLiteral("アイ《1》"));
    auto *line = qobject_cast<MessagePreview *>(preview);
    QVERIFY(line);
    QCOMPARE(line->ShownText(), preview->text());

    // Cut by the line's end, it ends with an ellipsis; it reads out whole.
    window.Form().DialList->setCurrentRow(0);
    text->setText(QStringLiteral("*2*2") + QStringLiteral("1112").repeated(20));
    const QString whole = QStringLiteral("あい").repeated(20);
    QCOMPARE(preview->text(), whole);
    const QString shown = line->ShownText();
    QVERIFY2(shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1)),
             qPrintable(shown));
    QCOMPARE(test::accessibleText(preview, QAccessible::Name), whole);
}

void TestMainWindow::codeTable()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    MainWindow window(*tc.context);
    const QListWidget *table = window.Form().CodeTable;
    QVERIFY(table->isHidden());
    QCOMPARE(table->count(), 100);
    QCOMPARE(table->item(0)->text(), QStringLiteral("11"));
    QCOMPARE(table->item(9)->text(), QStringLiteral("10"));
    QCOMPARE(table->item(10)->text(), QStringLiteral("21"));
    QCOMPARE(table->item(90)->text(), QStringLiteral("01"));
    QCOMPARE(table->item(99)->text(), QStringLiteral("00"));
}

void TestMainWindow::loadState_data()
{
    QTest::addColumn<QString>("currentFile"); // bare name: in the settings directory
    QTest::addColumn<QString>("caption");

    QTest::newRow("basic settings") << "CallLink.INI"
                                    << "コールリンク";
    QTest::newRow("document given on the command line") << "/tmp/なし/book.clk"
                                                        << "コール･リンク  /tmp/なし/book.clk";
}

void TestMainWindow::loadState()
{
    QFETCH(QString, currentFile);
    QFETCH(QString, caption);
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    tc.writeText(QStringLiteral("CallLink.INI"),
                 QStringLiteral("[Member]\nCount=1\nMember1=基本の宛先\n"));
    tc.context->CurrentFile = currentFile;
    tc.context->CancelFlag = true;
    MainWindow window(*tc.context);
    QCOMPARE(window.windowTitle(), caption);
    // Screen readers name the window by its caption, the document's name in it.
    QCOMPARE(accessibleText(&window, QAccessible::Name), caption);
    QVERIFY(!tc.context->CancelFlag);
    QCOMPARE(tc.context->ActiveForm, static_cast<FormHost *>(&window));
    QCOMPARE(window.Form().DialList->count(), currentFile == QStringLiteral("CallLink.INI"));
    QVERIFY(!QFileInfo::exists(currentFile));
}

void TestMainWindow::clearAndCancel()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    tc.context->CurrentFile = tc.writeText(tc.path(QStringLiteral("book.clk")), Book);
    MainWindow window(*tc.context);
    const Ui::PB_Form &f = window.Form();
    QCOMPARE(f.MessageText->text(), QStringLiteral("*2*2112233"));
    QTest::mouseClick(f.ClearCommand, Qt::LeftButton);
    QCOMPARE(f.MessageText->text(), QString());
    QCOMPARE(f.MesLengthText->text(), QStringLiteral("残り12桁"));
    QCOMPARE(f.MessageList->currentRow(), 0);

    QVERIFY(!tc.context->CancelFlag);
    QTest::mouseClick(f.CancelButton, Qt::LeftButton);
    QVERIFY(tc.context->CancelFlag);
    QCOMPARE(window.CancelButton(), f.CancelButton);
    QCOMPARE(window.MessageText(), f.MessageText);
    QCOMPARE(window.DialNo(), f.DialNo);
    QVERIFY(window.Timer1() && !window.Timer1()->isActive());
}

void TestMainWindow::placement_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QPoint>("expected"); // in twips; x -2: the screen's width less the window's

    QTest::newRow("no settings") << "" << QPoint(0, 0);
    QTest::newRow("saved corner") << "[Settings]\nLeft=1080\nTop=1500\n" << QPoint(1080, 1500);
    // Kept wholly on the screen: a corner above or left of it comes onto it.
    QTest::newRow("negative corner") << "[Settings]\nLeft=-150\nTop=-30\n" << QPoint(0, 0);
    QTest::newRow("corner near the screen's end") << "[Settings]\nLeft=11700\nTop=1500\n"
                                                  << QPoint(-2, 1500);
    QTest::newRow("left beyond the screen") << "[Settings]\nLeft=30000\nTop=1500\n"
                                            << QPoint(0, 1500);
    QTest::newRow("top beyond the screen") << "[Settings]\nLeft=1080\nTop=30000\n"
                                           << QPoint(1080, 0);
}

void TestMainWindow::placement()
{
    QFETCH(QString, settings);
    QFETCH(QPoint, expected);
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    if (!settings.isEmpty())
        tc.writeText(QStringLiteral("CallLink.INI"), settings);
    QVERIFY(PixelsToTwips(QGuiApplication::primaryScreen()->geometry().width()) < 30000);
    MainWindow window(*tc.context);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(screen.contains(window.geometry()));
    if (expected.x() == -2)
        expected.setX(PixelsToTwips(screen.right() + 1 - window.width()));
    QCOMPARE(window.pos(), TwipsToPixels(expected));
}

void TestMainWindow::closingSavesCorner_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("QuitButton") << "QuitButton";
    QTest::newRow("File_Quit") << "File_Quit";
    QTest::newRow("close box") << "close";
}

void TestMainWindow::closingSavesCorner()
{
    QFETCH(QString, how);
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    tc.writeText(QStringLiteral("CallLink.INI"), QStringLiteral("[Settings]\nPort=3\n"));
    tc.context->CurrentFile = tc.writeText(tc.path(QStringLiteral("book.clk")), Book);
    MainWindow window(*tc.context);
    window.show();
    window.move(72, 100);
    QSignalSpy closed(&window, &MainWindow::Closed);
    if (how == QStringLiteral("QuitButton"))
        QTest::mouseClick(window.Form().QuitButton, Qt::LeftButton);
    else if (how == QStringLiteral("File_Quit"))
        window.Form().File_Quit->trigger();
    else
        window.close();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!window.isVisible());
    QCOMPARE(tc.readFile(QStringLiteral("CallLink.INI")),
             QByteArray("[Settings]\r\nPort=3\r\nLeft=1080\r\nTop=1500\r\n"));
    QVERIFY(tc.boxes.shown.isEmpty());
}

void TestMainWindow::helpCommands()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    MainWindow window(*tc.context);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const Ui::PB_Form &f = window.Form();
    f.Help_Index->trigger();
    f.Help_Key->trigger();
    f.Help_search->trigger();
    QTest::mouseClick(f.Toolbar1->findChild<QToolButton *>(QStringLiteral("Help_Index")),
                      Qt::LeftButton);
    QTest::keyClick(&window, Qt::Key_F1);
    QCOMPARE(tc.help.calls,
             (QStringList{"contents", "keyword", "helponhelp", "contents", "contents"}));
}

void TestMainWindow::aboutRefillsDestinations()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    const QString book = tc.path(QStringLiteral("book.clk"));
    tc.context->CurrentFile = tc.writeText(book, QStringLiteral("[Member]\nCount=1\nMember1=前\n"));
    MainWindow window(*tc.context);
    window.show();
    tc.writeText(book, QStringLiteral("[Member]\nCount=2\nMember1=後\nMember2=追加\n"));

    QString shownTitle;
    QTimer::singleShot(0, this, [&shownTitle] {
        QWidget *about = QApplication::activeModalWidget();
        QVERIFY(about);
        shownTitle = about->windowTitle();
        QTest::keyClick(about, Qt::Key_Return);
    });
    window.Form().About->trigger();
    QCOMPARE(shownTitle, QStringLiteral("バージョン情報"));
    QCOMPARE(AddressBookWindow::texts(window.Form().DialList), (QStringList{"後", "追加"}));
}

void TestMainWindow::toolbar()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    MainWindow window(*tc.context);
    const QList<QAction *> actions = window.Form().Toolbar1->actions();
    // Key (or "-" for a separator, "+" for a placeholder) and tool tip of each entry.
    QStringList entries;
    for (QAction *a : actions) {
        if (a->isSeparator())
            entries << QStringLiteral("-");
        else if (a->objectName().isEmpty())
            entries << QStringLiteral("+");
        else
            entries << a->objectName() + QLatin1Char(':') + a->toolTip();
    }
    QCOMPARE(entries, (QStringList{"-", "File_New:新規作成", "File_Open:ファイルを開く", "-",
                                   "File_Save:上書保存", "-", "File_Name_Save:名前を付けて保存",
                                   "Original_Save:基本設定保存", "-", "File_Add:ファイルからの追加",
                                   "-", "Auto_File_Save:自動ﾌｧｲﾙ作成", "+", "Set_Modem:通信設定",
                                   "PB_Set:ポケベルの応答設定", "+", "Help_Index:ヘルプ"}));
    for (QAction *a : actions) {
        if (a->isSeparator() || a->objectName().isEmpty())
            continue;
        QVERIFY2(!a->icon().isNull(), qPrintable(a->objectName()));
        QWidget *button = window.Form().Toolbar1->widgetForAction(a);
        QCOMPARE(button->objectName(), a->objectName());
        QCOMPARE(button->accessibleName(), a->toolTip());
    }
}

void TestMainWindow::menus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("entries"); // caption, tab, shortcut; "-" for a separator

    QTest::newRow("file") << "File_Menu"
                          << QStringList{"新規作成(&N)...\tCtrl+N",
                                         "-",
                                         "開く(&O)...\tCtrl+O",
                                         "-",
                                         "上書き保存(&S)\tCtrl+S",
                                         "名前を付けて保存(&A)\tCtrl+A",
                                         "-",
                                         "基本設定として保存(&W)\tCtrl+W",
                                         "-",
                                         "ファイルからの追加(&F)\t",
                                         "自動送信ファイルの作成(&M)\t",
                                         "-",
                                         "終了(&X)\t"};
    QTest::newRow("tools") << "Option_Menu"
                           << QStringList{"通信環境の設定(&C)...\t", "-",
                                          "ポケベル環境の設定(&P)...\t", "-",
                                          "文字でメッセージを作成(&M)...\tCtrl+T"};
    QTest::newRow("help") << "Help_Menu"
                          << QStringList{"目次(&I)\t", "ｷｰﾜｰﾄﾞ検索(&S)...\t",
                                         "ヘルプの使い方(&H)\t", "-", "バージョン情報(&A)\t"};
}

void TestMainWindow::menus()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, entries);
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    MainWindow window(*tc.context);
    auto *m = window.findChild<QMenu *>(menu);
    QVERIFY(m);
    QStringList shown;
    for (QAction *a : m->actions())
        shown << (a->isSeparator() ? QStringLiteral("-")
                                   : a->text() + QLatin1Char('\t') + a->shortcut().toString());
    QCOMPARE(shown, entries);
}

void TestMainWindow::statusBar()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    MainWindow window(*tc.context);
    QLabel *message = window.StatusMessage();
    QCOMPARE(message->objectName(), QStringLiteral("Message"));
    QCOMPARE(message->text(), QStringLiteral("宛先電話番号とメッセージを設定して下さい。"));
    window.ShowStatus(QStringLiteral("ダイアル中です。"));
    QCOMPARE(message->text(), QStringLiteral("ダイアル中です。"));
    const QList<QLabel *> panels = window.Form().StatusBar1->findChildren<QLabel *>();
    QStringList texts;
    for (QLabel *p : panels)
        texts << p->text();
    QCOMPARE(texts.size(), 5);
    QCOMPARE(texts.mid(1, 3), (QStringList{"NUM", "CAPS", "KANA"}));
    QVERIFY(QTime::fromString(texts.at(4), QStringLiteral("H:mm")).isValid());
}

void TestMainWindow::accessibleNames()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    MainWindow window(*tc.context);
    window.show();
    const QList<QWidget *> widgets = window.findChildren<QWidget *>();
    int checked = 0;
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(&window) && !w->objectName().endsWith(QLatin1String("List")) &&
            w->objectName() != QLatin1String("MessageCode") &&
            w->objectName() != QLatin1String("CodeTable"))
            continue;
        if (!(qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
              qobject_cast<QListWidget *>(w) || qobject_cast<QLabel *>(w)))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        // A panel reads out what it shows, and says what it is in its description.
        const auto *panel = qobject_cast<QLabel *>(w);
        if (panel && panel->frameShape() != QFrame::NoFrame) {
            // (An empty one is named after its frame, as Qt names an unnamed control.)
            if (!panel->text().isEmpty())
                QCOMPARE(iface->text(QAccessible::Name), panel->text());
            QVERIFY2(!iface->text(QAccessible::Description).trimmed().isEmpty(),
                     qPrintable(w->objectName() + QStringLiteral(" has no description")));
            ++checked;
            continue;
        }
        QVERIFY2(!iface->text(QAccessible::Name).trimmed().isEmpty(),
                 qPrintable(w->objectName() + QStringLiteral(" has no accessible name")));
        ++checked;
    }
    QVERIFY(checked > 30);
    // "宛先" heads a frame at the window's left edge: its caption is inside both.
    QCOMPARE(framesWithCaptionsOutside(&window), QStringList());
    // 宛先 and メッセージ whole: the lists start below them.
    QCOMPARE(controlsOverCaptions(&window), QStringList());
    // A panel reads out what it shows.
    QAccessibleInterface *panel =
        QAccessible::queryAccessibleInterface(window.Form().MesLengthText);
    QCOMPARE(panel->text(QAccessible::Name), window.Form().MesLengthText->text());
}

void TestMainWindow::tabOrder()
{
    TestContext tc;
    CatalogueDir catalogue(tc, SmallCatalogue);
    tc.context->CurrentFile = tc.writeText(tc.path(QStringLiteral("book.clk")), Book);
    MainWindow window(*tc.context);
    window.show();
    const Ui::PB_Form &f = window.Form();
    const QList<QWidget *> order = {
        f.DialList,      f.AddDialCommand, f.EditDialCommand, f.MemberCopy,    f.DelDialCommand,
        f.PhonCommand,   f.DialNo,         f.CancelButton,    f.DialButton,    f.MessageList,
        f.MesAddCommand, f.EditMesCommand, f.MessageCopy,     f.DelMesCommand, f.PhonBotton,
        f.MessageText,   f.StaticCommand,  f.UserCommand,     f.FreeCommand,   f.KKCommand,
        f.ClearCommand,  f.QuitButton};
    QWidget *w = order.first();
    for (qsizetype i = 1; i < order.size(); ++i) {
        do
            w = w->nextInFocusChain();
        while (!order.contains(w));
        QCOMPARE(w->objectName(), order.at(i)->objectName());
    }
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

#include "core/addressbook/Document.h"
#include "fixtures/AddressBookWindow.h"
#include "fixtures/DialogDriver.h"
#include "fixtures/DialogTestFiles.h"
#include "fixtures/TestContext.h"
#include "gui/addressbook/MemberForm.h"
#include "gui/transmit/PBSet.h"
#include "ui_PB_Form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace calllink;
using test::control;

namespace {

// The main window's current values as text, to compare them whole.
QStringList currentValues(const CurrentValues &c)
{
    const auto n = [](qint16 v) { return QString::number(v); };
    const ComposerSettings &k = c.Composers;
    return {n(c.MessageLengthLimit),
            n(c.CurrentDefoultTimer),
            n(c.CurrentUserStartTimer),
            n(c.CurrentUserEndTimer),
            n(c.CurrentNTTCharMail),
            c.CurrentNTTAccNo,
            n(c.CurrentPagerType),
            c.CurrentEndCode,
            n(k.ConstMessage) + n(k.ConstMessageForm) + n(k.UserMessage) + n(k.UserMessageForm) +
                n(k.FreeMessage) + n(k.FreeMessageForm) + n(k.KKMessage) + n(k.KKMessageForm)};
}

const QString Document = QStringLiteral("Book.clk");

// Three destinations; the third has its own waits, type 2 and two messages.
const QString ThreeDestinations = QStringLiteral(
    "[Member]\nCount=3\nMember1=一郎\nMember2=二郎\nMember3=三郎\n"
    "[Member3]\nDial=03-1234-5678\nDefoultTimer=0\nUserStartTimer=20\nUserEndTimer=8\nPBType=1\n"
    "MesLength=30\nNTTCharMail=0\nNTTAccNo=0570-11-2222\nMessageCount=2\n"
    "Message1=おはよう\nMessageCode1=*2*2\nMessage2=帰る\nMessageCode2=1234\n");

} // namespace

class TestMemberForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void openingTakesActiveFormAndCentres();
    void addAppendsDestination_data();
    void addAppendsDestination();
    void emptyNameOrNumberIsRefused_data();
    void emptyNameOrNumberIsRefused();
    void unstorableTextIsRefused_data();
    void unstorableTextIsRefused();
    void tooLongTextIsRefused_data();
    void tooLongTextIsRefused();
    void editRewritesSelected_data();
    void editRewritesSelected();
    void openingSelectsTypeAndLength_data();
    void openingSelectsTypeAndLength();
    void characterMail_data();
    void characterMail();
    void accessNumber_data();
    void accessNumber();
    void firstDestinationStartsFromDefaults();
    void ownAccessNumberKept_data();
    void ownAccessNumberKept();
    void defaultWaits_data();
    void defaultWaits();
    void ownWaitsThroughTimingDialog_data();
    void ownWaitsThroughTimingDialog();
    void cancelWritesNothing();
    void cancelKeepsCurrentValues_data();
    void cancelKeepsCurrentValues();
    void failedWriteKeepsEverything();

private:
    // Opens the main window on `document` (kept as it is when empty) and selects
    // the destination at `position`, which loads it.
    void openMainWindow(const QString &document, int position);
    std::unique_ptr<MemberForm> open(bool edit);
    void ok(MemberForm &form);
    QListWidget *dialList() { return main->form().DialList; }

    std::unique_ptr<test::TestContext> ctx;
    std::unique_ptr<test::AddressBookWindow> main;
};

void TestMemberForm::init()
{
    ctx = std::make_unique<test::TestContext>();
    test::UseCatalogue(*ctx, test::EditorCatalogue);
    ctx->context->CurrentFile = Document;
}

void TestMemberForm::cleanup()
{
    main.reset();
    ctx.reset();
}

void TestMemberForm::openMainWindow(const QString &document, int position)
{
    if (!document.isEmpty())
        ctx->writeText(ctx->context->CurrentFile, document);
    main = std::make_unique<test::AddressBookWindow>(*ctx->context);
    if (position >= 0)
        dialList()->setCurrentRow(position);
    ctx->boxes.clear();
}

std::unique_ptr<MemberForm> TestMemberForm::open(bool edit)
{
    ctx->context->MemberEditMode = edit;
    auto form = std::make_unique<MemberForm>(*ctx->context, main->view, &main->window);
    form->show();
    return form;
}

void TestMemberForm::ok(MemberForm &form)
{
    QTest::mouseClick(control<QPushButton>(&form, QStringLiteral("OKCommand")), Qt::LeftButton);
}

void TestMemberForm::openingTakesActiveFormAndCentres()
{
    openMainWindow(ThreeDestinations, 2);
    {
        auto form = open(false);
        QCOMPARE(ctx->context->ActiveForm, form.get());
        QCOMPARE(form->windowTitle(), QStringLiteral("宛先情報の登録"));
        QCOMPARE(form->frameGeometry().topLeft(), test::centredCorner(form.get(), &main->window));
        QVERIFY(form->isModal());
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(!(form->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(form->windowFlags() & Qt::WindowContextHelpButtonHint));
        // Its frames run along the window's left edge; their captions stay inside.
        QCOMPARE(test::framesWithCaptionsOutside(form.get()), QStringList());
    }
    QCOMPARE(ctx->context->ActiveForm, &main->window);
}

void TestMemberForm::addAppendsDestination_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("typeDowns");
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("record");

    // A first destination starts from a new destination's defaults.
    QTest::newRow("first into a document without Member")
        << QString() << 1 << 1 << QStringList{"Dial=0120-11",      "DefoultTimer=1",
                                              "UserStartTimer=18", "UserEndTimer=10",
                                              "PBType=1",          "MesLength=48",
                                              "NTTCharMail=0",     "NTTAccNo=0570-00-0570",
                                              "MessageCount=0"};
    // Waits and access number come from the destination selected in the main window.
    QTest::newRow("fourth after three, first type")
        << ThreeDestinations << 0 << 4 << QStringList{"Dial=0120-11",      "DefoultTimer=0",
                                                      "UserStartTimer=20", "UserEndTimer=8",
                                                      "PBType=0",          "MesLength=12",
                                                      "NTTCharMail=0",     "NTTAccNo=0570-11-2222",
                                                      "MessageCount=0"};
}

void TestMemberForm::addAppendsDestination()
{
    QFETCH(QString, document);
    QFETCH(int, typeDowns);
    QFETCH(int, number);
    QFETCH(QStringList, record);
    openMainWindow(document, document.isEmpty() ? -1 : 2);
    const int before = dialList()->count();

    auto form = open(false);
    QVERIFY(control<QLineEdit>(form.get(), QStringLiteral("SendName"))->text().isEmpty());
    QVERIFY(control<QLineEdit>(form.get(), QStringLiteral("DialNo"))->text().isEmpty());
    test::commitText(control<QLineEdit>(form.get(), QStringLiteral("SendName")), "新しい宛先");
    QTest::keyClicks(control<QLineEdit>(form.get(), QStringLiteral("DialNo")), "0120-11");
    for (int i = 0; i < typeDowns; ++i)
        QTest::keyClick(control<QComboBox>(form.get(), QStringLiteral("PBTypeList")), Qt::Key_Down);
    ok(*form);

    QCOMPARE(form->result(), int(QDialog::Accepted));
    QVERIFY(!form->isVisible());
    QCOMPARE(ReadDestinationCount(*ctx->store, Document), qint16(number));
    QCOMPARE(ReadDestinationName(*ctx->store, Document, number), QStringLiteral("新しい宛先"));
    QCOMPARE(test::SectionLines(*ctx, Document, keys::document::member(number)), record);
    // The editor hands back what it stored and leaves the window's list alone.
    QCOMPARE(form->StoredNumber(), number);
    QCOMPARE(form->StoredName(), QStringLiteral("新しい宛先"));
    QCOMPARE(dialList()->count(), before);
    if (number > 1)
        QCOMPARE(ReadDestination(*ctx->store, Document, 3).MessageCount, qint16(2));
}

void TestMemberForm::emptyNameOrNumberIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dial");
    QTest::addColumn<bool>("refused");

    QTest::newRow("empty name") << QString() << "0120" << true;
    QTest::newRow("empty number") << "宛先" << QString() << true;
    QTest::newRow("both empty") << QString() << QString() << true;
    // Nothing else is checked: blanks and letters are the main window's business.
    QTest::newRow("blank name and letters accepted") << "   "
                                                     << "abc" << false;
}

void TestMemberForm::emptyNameOrNumberIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, dial);
    QFETCH(bool, refused);
    openMainWindow(ThreeDestinations, 2);
    const QByteArray before = ctx->readFile(Document);

    auto form = open(false);
    test::commitText(control<QLineEdit>(form.get(), QStringLiteral("SendName")), name);
    QTest::keyClicks(control<QLineEdit>(form.get(), QStringLiteral("DialNo")), dial);
    ok(*form);

    if (!refused) {
        QCOMPARE(form->result(), int(QDialog::Accepted));
        QCOMPARE(ReadDestinationCount(*ctx->store, Document), qint16(4));
        QCOMPARE(ReadDestination(*ctx->store, Document, 4).Dial, dial);
        QCOMPARE(form->StoredNumber(), 4);
        QVERIFY(ctx->boxes.shown.isEmpty());
        return;
    }
    QCOMPARE(ctx->boxes.shown.size(), 1);
    const BoxRequest &box = ctx->boxes.shown.first();
    QCOMPARE(box.title, QStringLiteral("宛先登録エラー"));
    QCOMPARE(box.text, QStringLiteral("宛先情報が不正です。"));
    QCOMPARE(box.icon, BoxIcon::Critical);
    QCOMPARE(box.buttons, BoxButtons::Ok);
    QVERIFY(form->isVisible());
    QCOMPARE(ctx->readFile(Document), before);
    QCOMPARE(dialList()->count(), 3);
    QCOMPARE(control<QLineEdit>(form.get(), QStringLiteral("SendName"))->text(), name);
}

void TestMemberForm::unstorableTextIsRefused_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");

    // The box names the first character that the file cannot hold.
    QTest::newRow("hangul name") << "SendName"
                                 << "김철수"
                                 << "宛先名称の「김」(U+AE40)はファイルに保存できない文字です。";
    QTest::newRow("emoji after kanji")
        << "SendName"
        << "一郎😀"
        << "宛先名称の「😀」(U+1F600)はファイルに保存できない文字です。";
    QTest::newRow("euro in the number")
        << "DialNo"
        << "03€1"
        << "呼び出し番号の「€」(U+20AC)はファイルに保存できない文字です。";
    QTest::newRow("accented access number")
        << "NTTAccNo"
        << "0570-ő"
        << "ｾﾝﾀｱｸｾｽ番号の「ő」(U+0151)はファイルに保存できない文字です。";
}

void TestMemberForm::unstorableTextIsRefused()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, named);
    openMainWindow(ThreeDestinations, 2);
    const QByteArray before = ctx->readFile(Document);
    const QStringList names = test::AddressBookWindow::texts(dialList());

    auto form = open(true);
    control<QLineEdit>(form.get(), box)->setText(text);
    ok(*form);

    QCOMPARE(ctx->boxes.shown.size(), 1);
    const BoxRequest &shown = ctx->boxes.shown.first();
    QCOMPARE(shown.title, QStringLiteral("宛先登録エラー"));
    QCOMPARE(shown.text, named);
    QCOMPARE(shown.icon, BoxIcon::Critical);
    QVERIFY(form->isVisible());
    QCOMPARE(ctx->readFile(Document), before);
    QCOMPARE(test::AddressBookWindow::texts(dialList()), names);
}

void TestMemberForm::tooLongTextIsRefused_data()
{
    QTest::addColumn<bool>("utf8"); // the book's encoding, else Shift-JIS
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("said"); // empty: accepted

    const QString kanji32 = QString(32, u'漢');
    QTest::newRow("32 kanji in UTF-8: 96 bytes")
        << true << "SendName" << kanji32
        << "宛先名称が長すぎます。このファイル (UTF-8) では79バイトまでしか読み戻せませんが、"
           "96バイトあります。";
    QTest::newRow("32 kanji in Shift-JIS: 64 bytes") << false << "SendName" << kanji32 << "";
    QTest::newRow("40 kanji in Shift-JIS: 80 bytes")
        << false << "SendName" << QString(40, u'漢')
        << "宛先名称が長すぎます。このファイル (Shift-JIS) では79バイトまでしか読み戻せませんが、"
           "80バイトあります。";
    QTest::newRow("39 kanji and a letter in Shift-JIS: 79 bytes, trailing blanks trimmed")
        << false << "SendName" << QString(39, u'漢') + QStringLiteral("a   ") << "";
    QTest::newRow("call number of 80 digits")
        << false << "DialNo" << QString(80, u'1')
        << "呼び出し番号が長すぎます。このファイル (Shift-JIS) "
           "では79バイトまでしか読み戻せませんが、"
           "80バイトあります。";
}

// What a read would give back cut is refused at entry, counted in the file's own
// encoding: the book keeps what the user sees.
void TestMemberForm::tooLongTextIsRefused()
{
    QFETCH(bool, utf8);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, said);
    openMainWindow(ThreeDestinations, 2);
    if (utf8) {
        QString crlf = ThreeDestinations;
        ctx->writeFile(Document,
                       crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toUtf8());
        QCOMPARE(ctx->store->Encoding(Document), FileEncoding::Utf8);
    }
    const QByteArray before = ctx->readFile(Document);

    auto form = open(true);
    control<QLineEdit>(form.get(), box)->setText(text);
    ok(*form);

    if (said.isEmpty()) {
        QCOMPARE(ctx->boxes.shown.size(), 0);
        QCOMPARE(ReadDestinationName(*ctx->store, Document, 3),
                 box == "SendName" ? text.trimmed() : QStringLiteral("三郎"));
        return;
    }
    QCOMPARE(ctx->boxes.shown.size(), 1);
    const BoxRequest &shown = ctx->boxes.shown.first();
    QCOMPARE(shown.title, QStringLiteral("宛先登録エラー"));
    QCOMPARE(shown.text, said);
    QCOMPARE(shown.icon, BoxIcon::Critical);
    QVERIFY(form->isVisible());
    QCOMPARE(ctx->readFile(Document), before);
}

void TestMemberForm::editRewritesSelected_data()
{
    QTest::addColumn<QString>("workingDial");
    QTest::addColumn<int>("typeDowns");
    QTest::addColumn<QStringList>("record");

    // The bar started at the type's catalogue length (48), not the stored 30. The
    // destination keeps its own stored access number, character mail or not.
    QTest::newRow("name only") << QString() << 0
                               << QStringList{"Dial=03-1234-5678", "DefoultTimer=0",
                                              "UserStartTimer=20", "UserEndTimer=8",
                                              "PBType=1",          "MesLength=48",
                                              "NTTCharMail=0",     "NTTAccNo=0570-11-2222",
                                              "MessageCount=2",    "Message1=おはよう",
                                              "MessageCode1=*2*2", "Message2=帰る",
                                              "MessageCode2=1234"};
    QTest::newRow("call number typed in the main window")
        << "03-9999" << 0 << QStringList{"Dial=03-9999",      "DefoultTimer=0",
                                         "UserStartTimer=20", "UserEndTimer=8",
                                         "PBType=1",          "MesLength=48",
                                         "NTTCharMail=0",     "NTTAccNo=0570-11-2222",
                                         "MessageCount=2",    "Message1=おはよう",
                                         "MessageCode1=*2*2", "Message2=帰る",
                                         "MessageCode2=1234"};
    // A catalogue length beyond the bar is stored as the bar's end.
    QTest::newRow("type with 150 digits")
        << QString() << 1 << QStringList{"Dial=03-1234-5678", "DefoultTimer=0",
                                         "UserStartTimer=20", "UserEndTimer=8",
                                         "PBType=2",          "MesLength=100",
                                         "NTTCharMail=0",     "NTTAccNo=0570-11-2222",
                                         "MessageCount=2",    "Message1=おはよう",
                                         "MessageCode1=*2*2", "Message2=帰る",
                                         "MessageCode2=1234"};
}

void TestMemberForm::editRewritesSelected()
{
    QFETCH(QString, workingDial);
    QFETCH(int, typeDowns);
    QFETCH(QStringList, record);
    openMainWindow(ThreeDestinations, 2);
    if (!workingDial.isEmpty())
        main->form().DialNo->setText(workingDial);

    auto form = open(true);
    auto *name = control<QLineEdit>(form.get(), QStringLiteral("SendName"));
    QCOMPARE(name->text(), QStringLiteral("三郎"));
    QCOMPARE(control<QLineEdit>(form.get(), QStringLiteral("DialNo"))->text(),
             main->form().DialNo->text());
    name->clear();
    test::commitText(name, "三郎さん");
    for (int i = 0; i < typeDowns; ++i)
        QTest::keyClick(control<QComboBox>(form.get(), QStringLiteral("PBTypeList")), Qt::Key_Down);
    ok(*form);

    QCOMPARE(form->result(), int(QDialog::Accepted));
    QCOMPARE(test::SectionLines(*ctx, Document, QStringLiteral("Member")),
             (QStringList{"Count=3", "Member1=一郎", "Member2=二郎", "Member3=三郎さん"}));
    QCOMPARE(test::SectionLines(*ctx, Document, QStringLiteral("Member3")), record);
    QCOMPARE(form->StoredNumber(), 3);
    QCOMPARE(form->StoredName(), QStringLiteral("三郎さん"));
}

void TestMemberForm::openingSelectsTypeAndLength_data()
{
    QTest::addColumn<bool>("withTypes");
    QTest::addColumn<int>("pagerType");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("endCode");

    QTest::newRow("stored type") << true << 1 << 1 << 48 << "48桁"
                                 << "#";
    QTest::newRow("character-mail index starts on the first type")
        << true << 99 << 0 << 12 << "12桁"
        << "##";
    QTest::newRow("negative index starts on the first type") << true << -1 << 0 << 12 << "12桁"
                                                             << "##";
    QTest::newRow("length beyond the bar shows its end") << true << 2 << 2 << 150 << "100桁"
                                                         << "*#";
    QTest::newRow("negative length shows zero") << true << 3 << 3 << -5 << "0桁"
                                                << "0#";
    QTest::newRow("no types keeps the main window's length") << false << 1 << -1 << 30 << "30桁"
                                                             << "keep";
}

void TestMemberForm::openingSelectsTypeAndLength()
{
    QFETCH(bool, withTypes);
    QFETCH(int, pagerType);
    QFETCH(int, position);
    QFETCH(int, limit);
    QFETCH(QString, shown);
    QFETCH(QString, endCode);
    openMainWindow(ThreeDestinations, 2);
    if (!withTypes)
        main->form().PBTypeList->clear();
    ctx->context->Current.CurrentPagerType = static_cast<qint16>(pagerType);
    ctx->context->Current.CurrentEndCode = QStringLiteral("keep");

    auto form = open(true);
    auto *types = control<QComboBox>(form.get(), QStringLiteral("PBTypeList"));
    QCOMPARE(types->count(), withTypes ? 4 : 0);
    QCOMPARE(types->currentIndex(), position);
    QCOMPARE(ctx->context->Current.MessageLengthLimit, qint16(limit));
    QCOMPARE(ctx->context->Current.CurrentEndCode, endCode);
    QCOMPARE(control<QLabel>(form.get(), QStringLiteral("MesSetText"))->text(), shown);

    ok(*form);
    const DestinationRecord written = ReadDestination(*ctx->store, Document, 3);
    QCOMPARE(written.PBType, qint16(position));
    QCOMPARE(written.MesLength, qint16(shown.chopped(1).toInt()));
}

void TestMemberForm::characterMail_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("repick");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("endCode");
    QTest::addColumn<int>("pbType");

    QTest::addColumn<bool>("byScreenReader"); // the toggle action instead of clicks

    QTest::newRow("ticked") << false << 1 << false << true << "64桁"
                            << "#9" << 99 << false;
    QTest::newRow("ticked and cleared keeps the character-mail length")
        << false << 2 << false << false << "64桁"
        << "#9" << 1 << false;
    QTest::newRow("picking the type again brings its length back")
        << false << 2 << true << false << "48桁"
        << "#" << 1 << false;
    QTest::newRow("stored character mail opens ticked") << true << 0 << false << true << "64桁"
                                                        << "#9" << 99 << false;
    QTest::newRow("stored character mail cleared") << true << 1 << false << false << "64桁"
                                                   << "#9" << 0 << false;
    QTest::newRow("ticked by a screen reader") << false << 1 << false << true << "64桁"
                                               << "#9" << 99 << true;
    QTest::newRow("cleared by a screen reader") << true << 1 << false << false << "64桁"
                                                << "#9" << 0 << true;
}

void TestMemberForm::characterMail()
{
    QFETCH(bool, stored);
    QFETCH(int, clicks);
    QFETCH(bool, repick);
    QFETCH(bool, ticked);
    QFETCH(QString, shown);
    QFETCH(QString, endCode);
    QFETCH(int, pbType);
    QFETCH(bool, byScreenReader);
    QString document = ThreeDestinations;
    if (stored)
        document.replace(QStringLiteral("NTTCharMail=0"), QStringLiteral("NTTCharMail=1"))
            .replace(QStringLiteral("PBType=1"), QStringLiteral("PBType=99"));
    openMainWindow(document, 2);

    auto form = open(true);
    auto *box = control<QCheckBox>(form.get(), QStringLiteral("NTTChar"));
    auto *types = control<QComboBox>(form.get(), QStringLiteral("PBTypeList"));
    for (int i = 0; i < clicks; ++i) {
        if (byScreenReader)
            QVERIFY(test::doAccessibleAction(box, QAccessibleActionInterface::toggleAction()));
        else
            QTest::mouseClick(box, Qt::LeftButton);
    }
    if (repick) {
        QTest::keyClick(types, Qt::Key_Up);
        QTest::keyClick(types, Qt::Key_Down);
    }

    QCOMPARE(box->isChecked(), ticked);
    QCOMPARE(types->isEnabled(), !ticked);
    QCOMPARE(control<QWidget>(form.get(), QStringLiteral("NTTFrame"))->isEnabled(), ticked);
    QCOMPARE(control<QLabel>(form.get(), QStringLiteral("NTTLabel"))->isEnabled(), ticked);
    QCOMPARE(control<QLineEdit>(form.get(), QStringLiteral("NTTAccNo"))->isEnabled(), ticked);
    QCOMPARE(control<QLabel>(form.get(), QStringLiteral("MesSetText"))->text(), shown);
    QCOMPARE(ctx->context->Current.CurrentEndCode, endCode);
    QCOMPARE(ctx->context->Current.CurrentNTTCharMail, qint16(ticked ? 1 : 0));

    ok(*form);
    const DestinationRecord written = ReadDestination(*ctx->store, Document, 3);
    QCOMPARE(written.PBType, qint16(pbType));
    QCOMPARE(written.NTTCharMail, qint16(ticked ? 1 : 0));
    QCOMPARE(written.MesLength, qint16(shown.chopped(1).toInt()));
    QCOMPARE(written.NTTAccNo, QStringLiteral("0570-11-2222"));
}

void TestMemberForm::accessNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("stored number shown") << QString() << "0570-11-2222";
    QTest::newRow("typing changes the current number") << "9"
                                                       << "0570-11-22229";
}

void TestMemberForm::accessNumber()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    openMainWindow(ThreeDestinations, 2);

    auto form = open(true);
    QTest::mouseClick(control<QCheckBox>(form.get(), QStringLiteral("NTTChar")), Qt::LeftButton);
    auto *box = control<QLineEdit>(form.get(), QStringLiteral("NTTAccNo"));
    box->end(false);
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), expected);
    QCOMPARE(ctx->context->Current.CurrentNTTAccNo, expected);
}

// With an empty address book the current values are the program's start values,
// here made odd on purpose; the editor shows a new destination's defaults.
void TestMemberForm::firstDestinationStartsFromDefaults()
{
    openMainWindow(QString(), -1);
    CurrentValues &current = ctx->context->Current;
    current.CurrentDefoultTimer = 0;
    current.CurrentUserStartTimer = 0;
    current.CurrentUserEndTimer = 0;
    current.CurrentNTTCharMail = 1;
    current.CurrentNTTAccNo = QStringLiteral("0570-22");

    auto form = open(false);
    QVERIFY(control<QCheckBox>(form.get(), QStringLiteral("DefoltCheck"))->isChecked());
    QVERIFY(!control<QWidget>(form.get(), QStringLiteral("PB_Set"))->isEnabled());
    QCOMPARE(control<QLabel>(form.get(), QStringLiteral("StartTimerText"))->text(),
             QStringLiteral("18秒"));
    QCOMPARE(control<QLabel>(form.get(), QStringLiteral("EndTimerText"))->text(),
             QStringLiteral("10秒"));
    QVERIFY(!control<QCheckBox>(form.get(), QStringLiteral("NTTChar"))->isChecked());
    QCOMPARE(control<QLineEdit>(form.get(), QStringLiteral("NTTAccNo"))->text(),
             DefaultCharMailAccessNumber);
}

void TestMemberForm::ownAccessNumberKept_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("expected");

    QTest::newRow("its own stored number") << 2 << "0570-11-2222";
    QTest::newRow("none stored: the default") << 1 << "0570-00-0570";
    QTest::newRow("stored empty: the default") << 3 << "0570-00-0570";
}

// The first destination is loaded first with character mail and another number,
// which stays current for an ordinary destination loaded after it.
void TestMemberForm::ownAccessNumberKept()
{
    QFETCH(int, position);
    QFETCH(QString, expected);
    QString document = ThreeDestinations;
    document.replace(QStringLiteral("Count=3"), QStringLiteral("Count=4"))
        .replace(QStringLiteral("Member3=三郎\n"), QStringLiteral("Member3=三郎\nMember4=四郎\n"));
    openMainWindow(document + QStringLiteral("[Member1]\nDial=03\nNTTCharMail=1\nPBType=99\n"
                                             "NTTAccNo=0570-99-9999\n"
                                             "[Member4]\nDial=04\nNTTAccNo=\n"),
                   0);
    dialList()->setCurrentRow(position);
    QCOMPARE(ctx->context->Current.CurrentNTTCharMail, qint16(0));

    auto form = open(true);
    QCOMPARE(control<QLineEdit>(form.get(), QStringLiteral("NTTAccNo"))->text(), expected);
    ok(*form);
    QCOMPARE(ReadDestination(*ctx->store, Document, position + 1).NTTAccNo, expected);
}

void TestMemberForm::defaultWaits_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("byScreenReader"); // the toggle action instead of clicks

    QTest::newRow("defaults in use") << 1 << 0 << true << false;
    QTest::newRow("own waits") << 0 << 0 << false << false;
    QTest::newRow("negative means own waits") << -1 << 0 << false << false;
    QTest::newRow("ticking") << 0 << 1 << true << false;
    QTest::newRow("clearing") << 5 << 1 << false << false;
    QTest::newRow("ticked by a screen reader") << 0 << 1 << true << true;
    QTest::newRow("cleared by a screen reader") << 5 << 1 << false << true;
}

void TestMemberForm::defaultWaits()
{
    QFETCH(int, stored);
    QFETCH(int, clicks);
    QFETCH(bool, ticked);
    QFETCH(bool, byScreenReader);
    openMainWindow(ThreeDestinations, 2);
    ctx->context->Current.CurrentDefoultTimer = static_cast<qint16>(stored);

    auto form = open(true);
    auto *box = control<QCheckBox>(form.get(), QStringLiteral("DefoltCheck"));
    for (int i = 0; i < clicks; ++i) {
        if (byScreenReader)
            QVERIFY(test::doAccessibleAction(box, QAccessibleActionInterface::toggleAction()));
        else
            QTest::mouseClick(box, Qt::LeftButton);
    }

    QCOMPARE(box->isChecked(), ticked);
    for (const char *name : {"StartLabel", "StartTimerText", "EndLabel", "EndTimerText", "PB_Set"})
        QCOMPARE(control<QWidget>(form.get(), QLatin1String(name))->isEnabled(), !ticked);
    QCOMPARE(control<QLabel>(form.get(), QStringLiteral("StartTimerText"))->text(),
             QStringLiteral("20秒"));
    QCOMPARE(control<QLabel>(form.get(), QStringLiteral("EndTimerText"))->text(),
             QStringLiteral("8秒"));

    ok(*form);
    const DestinationRecord written = ReadDestination(*ctx->store, Document, 3);
    QCOMPARE(written.DefoultTimer, qint16(ticked ? 1 : 0));
    QCOMPARE(written.UserStartTimer, qint16(20));
    QCOMPARE(written.UserEndTimer, qint16(8));
}

void TestMemberForm::ownWaitsThroughTimingDialog_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    QTest::newRow("OK takes the new pair") << true << 25 << 7;
    QTest::newRow("Cancel keeps the own pair") << false << 20 << 8;
}

void TestMemberForm::ownWaitsThroughTimingDialog()
{
    QFETCH(bool, confirm);
    QFETCH(int, start);
    QFETCH(int, end);
    openMainWindow(ThreeDestinations, 2);
    ctx->context->Modem.StartTimer = 18;
    ctx->context->Modem.EndTimer = 10;

    auto form = open(true);
    QString opened;
    test::whenModal<PBSet>([&](PBSet *timing) {
        auto *startBar = control<QScrollBar>(timing, QStringLiteral("StartSetTime"));
        auto *endBar = control<QScrollBar>(timing, QStringLiteral("EndSetTime"));
        opened = control<QLabel>(timing, QStringLiteral("StartSetText"))->text() +
                 QLatin1Char(' ') + control<QLabel>(timing, QStringLiteral("EndSetText"))->text();
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(startBar, Qt::Key_Right);
        QTest::keyClick(endBar, Qt::Key_Left);
        QTest::mouseClick(control<QPushButton>(timing, confirm ? QStringLiteral("OKCommand")
                                                               : QStringLiteral("CancelCommand")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("PB_Set")), Qt::LeftButton);

    QCOMPARE(opened, QStringLiteral("20秒 8秒"));
    QCOMPARE(control<QLabel>(form.get(), QStringLiteral("StartTimerText"))->text(),
             QString::number(start) + QStringLiteral("秒"));
    QCOMPARE(control<QLabel>(form.get(), QStringLiteral("EndTimerText"))->text(),
             QString::number(end) + QStringLiteral("秒"));
    QCOMPARE(ctx->context->Current.CurrentUserStartTimer, qint16(start));
    QCOMPARE(ctx->context->Current.CurrentUserEndTimer, qint16(end));
    QCOMPARE(ctx->context->Modem.StartTimer, qint16(18));
    QCOMPARE(ctx->context->Modem.EndTimer, qint16(10));
    QCOMPARE(ctx->context->ActiveForm, form.get());

    ok(*form);
    const DestinationRecord written = ReadDestination(*ctx->store, Document, 3);
    QCOMPARE(written.UserStartTimer, qint16(start));
    QCOMPARE(written.UserEndTimer, qint16(end));
}

void TestMemberForm::cancelWritesNothing()
{
    openMainWindow(ThreeDestinations, 2);
    const QByteArray before = ctx->readFile(Document);

    auto form = open(true);
    test::commitText(control<QLineEdit>(form.get(), QStringLiteral("SendName")), "変更");
    QTest::mouseClick(control<QCheckBox>(form.get(), QStringLiteral("NTTChar")), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(form.get(), QStringLiteral("CancelCommand")),
                      Qt::LeftButton);

    QCOMPARE(form->result(), int(QDialog::Rejected));
    QVERIFY(!form->isVisible());
    QCOMPARE(ctx->readFile(Document), before);
    QCOMPARE(test::AddressBookWindow::texts(dialList()), (QStringList{"一郎", "二郎", "三郎"}));
    QVERIFY(ctx->boxes.shown.isEmpty());
}

void TestMemberForm::cancelKeepsCurrentValues_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<bool>("edit");

    // Nothing is loaded after Cancel here, so nothing else would put them back.
    QTest::newRow("add to an empty address book") << QString() << false;
    QTest::newRow("add after an ordinary destination") << ThreeDestinations << false;
    QTest::newRow("edit an ordinary destination") << ThreeDestinations << true;
}

void TestMemberForm::cancelKeepsCurrentValues()
{
    QFETCH(QString, document);
    QFETCH(bool, edit);
    openMainWindow(document, document.isEmpty() ? -1 : 2);
    const QStringList before = currentValues(ctx->context->Current);

    test::whenModal<MemberForm>([](MemberForm *form) {
        QTest::mouseClick(control<QCheckBox>(form, QStringLiteral("NTTChar")), Qt::LeftButton);
        QTest::mouseClick(control<QCheckBox>(form, QStringLiteral("DefoltCheck")), Qt::LeftButton);
        QTest::keyClicks(control<QLineEdit>(form, QStringLiteral("NTTAccNo")), "9");
        QTest::mouseClick(control<QPushButton>(form, QStringLiteral("CancelCommand")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(edit ? main->form().EditDialCommand : main->form().AddDialCommand,
                      Qt::LeftButton);

    QCOMPARE(currentValues(ctx->context->Current), before);
    QCOMPARE(ctx->context->ActiveForm, &main->window);
}

// The destination's keys are one change: when the file cannot be written, none of
// them is, the list stays as it was and the dialog stays open for another try.
void TestMemberForm::failedWriteKeepsEverything()
{
    const QString folder = ctx->path(QStringLiteral("docs"));
    const QString file = folder + QStringLiteral("/Book.clk");
    ctx->context->CurrentFile = file;
    openMainWindow(ThreeDestinations, -1);
    QStringList reported;
    ctx->store->SetErrorReporter([&](const QString &why) { reported << why; });

    auto form = open(false);
    test::commitText(control<QLineEdit>(form.get(), QStringLiteral("SendName")), "四郎");
    QTest::keyClicks(control<QLineEdit>(form.get(), QStringLiteral("DialNo")), "0120");
    // A plain file where the document's folder was: nothing can be written there.
    QVERIFY(QDir().rename(folder, folder + QStringLiteral(".away")));
    ctx->writeFile(folder, "in the way");
    ok(*form);
    QVERIFY(QFile::remove(folder));
    QVERIFY(QDir().rename(folder + QStringLiteral(".away"), folder));

    QVERIFY(!reported.isEmpty());
    QVERIFY(form->isVisible());
    QCOMPARE(ctx->store->ReadProfileNumber(file, QStringLiteral("Member"), QStringLiteral("Count"),
                                           QStringLiteral("0"), NumberLimit),
             qint16(3));
    QCOMPARE(form->StoredNumber(), 0);

    ok(*form);
    QCOMPARE(form->result(), int(QDialog::Accepted));
    QCOMPARE(ReadDestinationName(*ctx->store, file, 4), QStringLiteral("四郎"));
    QCOMPARE(form->StoredNumber(), 4);
    QCOMPARE(form->StoredName(), QStringLiteral("四郎"));
}

QTEST_MAIN(TestMemberForm)
#include "tst_memberform.moc"

#include "core/shell/DestinationKey.h"
#include "fixtures/DialogDriver.h"
#include "fixtures/DialogTestFiles.h"
#include "fixtures/TestContext.h"
#include "gui/compose/MessagePicker.h"
#include "gui/shell/FormHost.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace calllink;
using test::control;

namespace {

const QString Document = QStringLiteral("Book.clk");

// Types 1 and 2 have fixed messages from 1 and from 98; types 3 to 6 have user
// slots: five from 5, three from 98, one, and five again without a document
// section.
const QString PickerCatalogue = QStringLiteral(
    "[PBType]\nCount=6\nType1=定型1\nType2=定型98\nType3=自作5\nType4=自作98\nType5=自作1\n"
    "Type6=自作なし\n"
    "[Type1]\nConstMessage=1\nConstMessageForm=1\nConstMessageType=1\n"
    "[Type2]\nConstMessageType=2\n"
    "[Type3]\nUserMessage=1\nUserMessageForm=1\nUserMessageCount=5\nUserMessageStart="
    "5\nUserMessageCode=*8*8\n"
    "[Type4]\nUserMessageCount=3\nUserMessageStart=98\n"
    "[Type5]\nUserMessageCount=1\nUserMessageStart=0\nUserMessageCode=#1\n"
    "[Type6]\nUserMessageCount=5\nUserMessageStart=5\n"
    "[ConstType1]\nStartCode=*6*6\nStartNo=1\nCount=3\nMessage1=  おはよう  \nMessage2=帰る\n"
    "Message3=<b>遅れる</b>\n"
    "[ConstType2]\nStartCode=*2*5\nStartNo=98\nCount=3\nMessage1=甲\nMessage2=乙\n");

const QString Book = QStringLiteral("[Member]\nCount=2\nMember1=一郎\nMember2=二郎\n"
                                    "[UserMessage1]\nMessage1=会議\nMessage3=残業\n"
                                    "[UserMessage2]\nMessage1=別の人\n");

class CodeHost : public FormHost
{
public:
    CodeHost()
    {
        window.resize(500, 400);
        box = new QLineEdit(&window);
        window.show();
    }
    QWidget *HostWindow() override { return &window; }
    QLineEdit *MessageText() override { return box; }

    QWidget window;
    QLineEdit *box;
};

QStringList entries(const QListWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

} // namespace

class TestPickers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void lists_data();
    void lists();
    void doubleClickAppends_data();
    void doubleClickAppends();
    void doubleClickWithoutSelection();
    void okAndCancel_data();
    void okAndCancel();
    void editSlot_data();
    void editSlot();
    void editRefused_data();
    void editRefused();
    void editCancelled();
    void previewShowsStoredMessages();

private:
    MessagePicker *open(MessagePicker::Kind kind, int pagerType, int destination = 1);
    QListWidget *list() const { return control<QListWidget>(picker.get(), "ConstList"); }
    QPushButton *editButton() const { return control<QPushButton>(picker.get(), "EditMesCommand"); }
    void doubleClick(int row);

    std::unique_ptr<test::TestContext> ctx;
    std::unique_ptr<CodeHost> host;
    std::unique_ptr<MessagePicker> picker;
};

void TestPickers::init()
{
    ctx = std::make_unique<test::TestContext>();
    test::UseCatalogue(*ctx, PickerCatalogue);
    ctx->writeText(Document, Book);
    ctx->context->CurrentFile = Document;
    ctx->context->Current.MessageLengthLimit = 24;
    host = std::make_unique<CodeHost>();
    ctx->context->ActiveForm = host.get();
}

void TestPickers::cleanup()
{
    picker.reset();
    host.reset();
    ctx.reset();
}

MessagePicker *TestPickers::open(MessagePicker::Kind kind, int pagerType, int destination)
{
    ctx->context->Current.CurrentPagerType = static_cast<qint16>(pagerType);
    picker = std::make_unique<MessagePicker>(
        *ctx->context, *host, kind,
        ReadDestinationKey(*ctx->store, ctx->context->CurrentFile, destination), &host->window);
    picker->show();
    return picker.get();
}

void TestPickers::doubleClick(int row)
{
    QListWidget *l = list();
    const QRect cell = l->visualItemRect(l->item(row));
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, cell.center());
}

void TestPickers::lists_data()
{
    QTest::addColumn<bool>("user");
    QTest::addColumn<int>("pagerType");
    QTest::addColumn<int>("destination");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("fixed from 1, trimmed, shown as typed")
        << false << 0 << 1 << QStringList{"01|おはよう", "02|帰る", "03|<b>遅れる</b>"};
    QTest::newRow("fixed from 98") << false << 1 << 1 << QStringList{"98|甲", "99|乙", "100|"};
    QTest::newRow("type without a list") << false << 2 << 1 << QStringList{};
    QTest::newRow("user from 5") << true << 2 << 1
                                 << QStringList{"05|会議", "06|", "07|残業", "08|", "09|"};
    QTest::newRow("user, second destination")
        << true << 2 << 2 << QStringList{"05|別の人", "06|", "07|", "08|", "09|"};
    QTest::newRow("user, no section for the destination")
        << true << 5 << 3 << QStringList{"05|", "06|", "07|", "08|", "09|"};
    QTest::newRow("user from 98") << true << 3 << 1 << QStringList{"98|会議", "99|", "100|残業"};
}

void TestPickers::lists()
{
    QFETCH(bool, user);
    QFETCH(int, pagerType);
    QFETCH(int, destination);
    QFETCH(QStringList, entries);
    host->box->setText(QStringLiteral("12"));
    open(user ? MessagePicker::Kind::User : MessagePicker::Kind::Fixed, pagerType, destination);

    QCOMPARE(picker->objectName(),
             user ? QStringLiteral("UserMessage1") : QStringLiteral("ConstMessage1"));
    QCOMPARE(picker->windowTitle(),
             user ? QStringLiteral("宛先別自作メッセージ") : QStringLiteral("定型メッセージ"));
    QCOMPARE(control<QWidget>(picker.get(), "Frame1")->property("title").toString(),
             user ? QStringLiteral("自作メッセージ") : QStringLiteral("定型メッセージ"));
    QCOMPARE(editButton()->isVisible(), user);
    QVERIFY(!editButton()->isEnabled());
    QVERIFY(picker->isModal());
    QCOMPARE(picker->frameGeometry().topLeft(), test::centredCorner(picker.get(), &host->window));
    QCOMPARE(::entries(list()), entries);
    QCOMPARE(control<QLineEdit>(picker.get(), "MessageText")->text(), QStringLiteral("12"));
    QCOMPARE(control<QLabel>(picker.get(), "MesLengthText")->text(), QStringLiteral("残り22桁"));
    QVERIFY(ctx->boxes.shown.isEmpty());
}

void TestPickers::doubleClickAppends_data()
{
    QTest::addColumn<bool>("user");
    QTest::addColumn<int>("pagerType");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QString>("code");

    QTest::newRow("fixed, second entry") << false << 0 << QList<int>{1} << "1*6*602";
    QTest::newRow("fixed, twice the same") << false << 0 << QList<int>{1, 1} << "1*6*602*6*602";
    QTest::newRow("fixed, number 100") << false << 1 << QList<int>{2, 0} << "1*2*5100*2*598";
    QTest::newRow("user from 5") << true << 2 << QList<int>{0, 4} << "1*8*805*8*809";
    QTest::newRow("user, default prefix") << true << 3 << QList<int>{1} << "1*6*699";
}

void TestPickers::doubleClickAppends()
{
    QFETCH(bool, user);
    QFETCH(int, pagerType);
    QFETCH(QList<int>, rows);
    QFETCH(QString, code);
    host->box->setText(QStringLiteral("1"));
    open(user ? MessagePicker::Kind::User : MessagePicker::Kind::Fixed, pagerType);
    for (const int row : rows)
        doubleClick(row);
    QCOMPARE(control<QLineEdit>(picker.get(), "MessageText")->text(), code);
    QCOMPARE(list()->currentRow(), rows.last());
    QCOMPARE(host->box->text(), QStringLiteral("1"));
}

void TestPickers::doubleClickWithoutSelection()
{
    open(MessagePicker::Kind::Fixed, 0);
    QListWidget *l = list();
    const QRect last = l->visualItemRect(l->item(l->count() - 1));
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, last.bottomLeft() + QPoint(4, 20));
    QVERIFY(control<QLineEdit>(picker.get(), "MessageText")->text().isEmpty());

    open(MessagePicker::Kind::Fixed, 2);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(control<QLineEdit>(picker.get(), "MessageText")->text().isEmpty());
}

void TestPickers::okAndCancel_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("hostCode");
    QTest::newRow("OK hands the code back") << "OkCommand"
                                            << "7*6*601";
    QTest::newRow("Cancel leaves it") << "CancelCommand"
                                      << "7";
}

void TestPickers::okAndCancel()
{
    QFETCH(QString, button);
    QFETCH(QString, hostCode);
    host->box->setText(QStringLiteral("7"));
    open(MessagePicker::Kind::Fixed, 0);
    doubleClick(0);
    control<QPushButton>(picker.get(), button)->click();
    QVERIFY(!picker->isVisible());
    QCOMPARE(host->box->text(), hostCode);
    QVERIFY(ctx->boxes.shown.isEmpty());
}

void TestPickers::editSlot_data()
{
    QTest::addColumn<int>("pagerType");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("first slot from 5: no leading zero")
        << 2 << 0 << "5"
        << "会議"
        << "打合せ"
        << "Message1" << QStringList{"05|打合せ", "06|", "07|残業", "08|", "09|"};
    QTest::newRow("third slot from 98") << 3 << 2 << "100"
                                        << "残業"
                                        << ""
                                        << "Message3" << QStringList{"98|会議", "99|", "100|"};
    QTest::newRow("the only slot") << 4 << 0 << "0"
                                   << "会議"
                                   << "<i>x</i>|y"
                                   << "Message1" << QStringList{"00|<i>x</i>|y"};
}

void TestPickers::editSlot()
{
    QFETCH(int, pagerType);
    QFETCH(int, row);
    QFETCH(QString, number);
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, key);
    QFETCH(QStringList, entries);
    open(MessagePicker::Kind::User, pagerType);
    list()->setCurrentRow(row);
    QVERIFY(editButton()->isEnabled());

    bool edited = false;
    test::whenModal<SetMessageText>([&](SetMessageText *editor) {
        QCOMPARE(editor->windowTitle(), QStringLiteral("自作メッセージの修正"));
        QCOMPARE(editor->frameGeometry().topLeft(), test::centredCorner(editor, &host->window));
        auto *no = control<QLabel>(editor, "MessageNo");
        QCOMPARE(no->text(), number);
        QCOMPARE(no->textFormat(), Qt::PlainText);
        // The number is what the panel reads out; what it is, its description says.
        QCOMPARE(test::accessibleText(no, QAccessible::Name), number);
        QCOMPARE(test::accessibleText(no, QAccessible::Description),
                 QStringLiteral("メッセージ番号"));
        auto *text = control<QLineEdit>(editor, "MessageText");
        QCOMPARE(text->text(), oldText);
        text->setText(newText);
        control<QPushButton>(editor, "OkCommand")->click();
        edited = true;
    });
    editButton()->click();
    QVERIFY(edited);

    QCOMPARE(::entries(list()), entries);
    QVERIFY(list()->selectedItems().isEmpty());
    QVERIFY(!editButton()->isEnabled());
    QVERIFY(test::SectionLines(*ctx, Document, QStringLiteral("UserMessage1"))
                .contains(key + QLatin1Char('=') + newText));
    QVERIFY(picker->isVisible());
}

void TestPickers::editRefused_data()
{
    QTest::addColumn<bool>("utf8Book");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("said");

    QTest::newRow("emoji")
        << false << QStringLiteral("会議\U0001F600")
        << QStringLiteral(
               "自作メッセージの「\U0001F600」(U+1F600)はファイルに保存できない文字です。");
    QTest::newRow("hangul")
        << false << QStringLiteral("한")
        << QStringLiteral("自作メッセージの「한」(U+D55C)はファイルに保存できない文字です。");
    QTest::newRow("longer than a text reads back")
        << false << QString(40, QChar(0x3042))
        << QStringLiteral("自作メッセージは79バイトまでです。");
    // 30 kana are 60 bytes in Shift-JIS, 90 in UTF-8.
    QTest::newRow("longer than a text of a UTF-8 book reads back")
        << true << QString(30, QChar(0x3042))
        << QStringLiteral("自作メッセージは79バイトまでです。");
}

// A wording that would come back changed is refused; nothing is written and the
// editor stays open with what was typed.
void TestPickers::editRefused()
{
    QFETCH(bool, utf8Book);
    QFETCH(QString, text);
    QFETCH(QString, said);
    if (utf8Book) {
        ctx->writeFile(
            Document, QString(Book).replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toUtf8());
        QCOMPARE(ctx->store->Encoding(Document), FileEncoding::Utf8);
    }
    open(MessagePicker::Kind::User, 2);
    list()->setCurrentRow(2);
    const QByteArray before = ctx->readFile(Document);
    bool stayedOpen = false;
    test::whenModal<SetMessageText>([&](SetMessageText *editor) {
        auto *box = control<QLineEdit>(editor, "MessageText");
        box->setText(text);
        control<QPushButton>(editor, "OkCommand")->click();
        stayedOpen = editor->isVisible() && box->text() == text;
        control<QPushButton>(editor, "CancelCommand")->click();
    });
    editButton()->click();
    QVERIFY(stayedOpen);
    QCOMPARE(ctx->boxes.shown.size(), 1);
    QCOMPARE(ctx->boxes.shown[0].title, QStringLiteral("自作メッセージの修正"));
    QCOMPARE(ctx->boxes.shown[0].icon, BoxIcon::Critical);
    QCOMPARE(ctx->boxes.shown[0].text, said);
    QCOMPARE(ctx->readFile(Document), before);
}

void TestPickers::editCancelled()
{
    open(MessagePicker::Kind::User, 2);
    list()->setCurrentRow(2);
    const QByteArray before = ctx->readFile(Document);
    test::whenModal<SetMessageText>([](SetMessageText *editor) {
        control<QLineEdit>(editor, "MessageText")->setText(QStringLiteral("別"));
        control<QPushButton>(editor, "CancelCommand")->click();
    });
    editButton()->click();
    QCOMPARE(ctx->readFile(Document), before);
    QCOMPARE(list()->item(2)->text(), QStringLiteral("07|残業"));
    QCOMPARE(list()->currentRow(), 2);
}

// The preview under the code names the picked messages by their wording, as
// plain text, and follows a slot's new wording at once.
void TestPickers::previewShowsStoredMessages()
{
    host->box->setText(QStringLiteral("12"));
    open(MessagePicker::Kind::Fixed, 0);
    auto *preview = control<QLabel>(picker.get(), "MessagePreview");
    QCOMPARE(preview->textFormat(), Qt::PlainText);
    QCOMPARE(preview->text(), QStringLiteral("12"));
    doubleClick(0);
    doubleClick(2);
    QCOMPARE(preview->text(), QStringLiteral("12〔おはよう〕〔<b>遅れる</b>〕"));

    host->box->setText(QStringLiteral("*8*806"));
    open(MessagePicker::Kind::User, 2);
    preview = control<QLabel>(picker.get(), "MessagePreview");
    QCOMPARE(preview->text(), QStringLiteral("〔06〕"));
    doubleClick(0);
    QCOMPARE(preview->text(), QStringLiteral("〔06〕〔会議〕"));
    list()->setCurrentRow(1);
    test::whenModal<SetMessageText>([&](SetMessageText *editor) {
        control<QLineEdit>(editor, "MessageText")->setText(QStringLiteral("外出"));
        control<QPushButton>(editor, "OkCommand")->click();
    });
    editButton()->click();
    QCOMPARE(preview->text(), QStringLiteral("〔外出〕〔会議〕"));
}

QTEST_MAIN(TestPickers)
#include "tst_pickers.moc"

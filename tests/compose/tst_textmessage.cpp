// The main window takes the whole page as text: the dialog encodes it for the
// selected destination with every composer, fixed and user message of its pager
// type, shows the code, the digits left and the pager's display, names what it
// cannot send, and on OK puts the code into the window's code box.

#include "fixtures/AddressBookWindow.h"
#include "fixtures/DialogDriver.h"
#include "fixtures/DialogTestFiles.h"
#include "fixtures/TestContext.h"
#include "ui_PB_Form.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace calllink;
using test::control;

namespace {

const QString Document = QStringLiteral("Book.clk");

// Type 1: the kana grid, symbols, fixed and user messages; type 2: digits only.
const QString Catalogue = QStringLiteral(
    "[PBType]\nCount=2\nType1=かな\nType2=数字\n"
    "[Type1]\nMessageLength=48\nConstMessage=1\nConstMessageForm=1\nUserMessage=1\n"
    "UserMessageForm=1\nFreeMessage=1\nFreeMessageForm=1\nKKMessage=1\nKKMessageForm=1\n"
    "ConstMessageType=1\nUserMessageCount=10\nUserMessageStart=81\nUserMessageCode=*6*6\n"
    "[Type2]\nMessageLength=12\n"
    "[ConstType1]\nStartCode=*6*6\nStartNo=1\nCount=1\nMessage1=おはよう\n");

const QString Book = QStringLiteral(
    "[Member]\nCount=2\nMember1=かな\nMember2=数字\n"
    "[Member1]\nDial=1\nPBType=0\nMesLength=24\n[Member2]\nDial=2\nPBType=1\nMesLength=12\n"
    "[UserMessage1]\nMessage1=サーバ停止\n");

// What the dialog showed for a text.
struct Shown
{
    QString title;
    QString code;
    QString left;
    QString preview;
    QString refused;
    // The reason's panel is tall enough for all its lines and lies inside the dialog.
    bool refusedWhole = false;
    QString refusedName;
    QString entryDescription;
    bool ok = false;
};

} // namespace

class TestTextMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void writesThePageAsText_data();
    void writesThePageAsText();
    void noDestinationNoText();

private:
    // Opens the dialog from the menu, types `text`, records what it shows and
    // presses OK (or Cancel when OK is disabled).
    Shown typeAndClose(const QString &text);

    std::unique_ptr<test::TestContext> ctx;
    std::unique_ptr<test::AddressBookWindow> main;
};

void TestTextMessage::init()
{
    ctx = std::make_unique<test::TestContext>();
    test::UseCatalogue(*ctx, Catalogue);
    ctx->writeText(Document, Book);
    ctx->context->CurrentFile = Document;
    main = std::make_unique<test::AddressBookWindow>(*ctx->context);
    main->window.show();
}

void TestTextMessage::cleanup()
{
    main.reset();
    ctx.reset();
}

Shown TestTextMessage::typeAndClose(const QString &text)
{
    Shown shown;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shown.title = dialog->windowTitle();
        auto *entry = control<QLineEdit>(dialog, QStringLiteral("TextEntry"));
        test::commitText(entry, text);
        shown.code = control<QLineEdit>(dialog, QStringLiteral("CodeText"))->text();
        shown.left = control<QLabel>(dialog, QStringLiteral("MesLengthText"))->text();
        shown.preview = control<QLabel>(dialog, QStringLiteral("MessagePreview"))->text();
        auto *reason = control<QLabel>(dialog, QStringLiteral("RefusedText"));
        shown.refused = reason->text();
        dialog->layout()->activate();
        const QRect place(reason->mapTo(dialog, QPoint()), reason->size());
        shown.refusedWhole = reason->height() >= reason->heightForWidth(reason->width()) &&
                             dialog->rect().contains(place);
        shown.refusedName = test::accessibleText(reason, QAccessible::Name);
        shown.entryDescription = test::accessibleText(entry, QAccessible::Description);
        auto *ok = control<QPushButton>(dialog, QStringLiteral("OKCommand"));
        shown.ok = ok->isEnabled();
        (shown.ok ? ok : control<QPushButton>(dialog, QStringLiteral("CancelCommand")))->click();
    });
    main->form().Text_Message->trigger();
    return shown;
}

void TestTextMessage::writesThePageAsText_data()
{
    QTest::addColumn<int>("destination");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code"); // empty: refused, the window keeps "5"
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("refused"); // a part of the reason

    // A user message by its number, the space as a symbol, the rest spelled:
    // three composers in one text.
    QTest::newRow("user message, symbol and block") << 0 << "サーバ停止 DB1"
                                                    << "*6*681*8*2*2191776"
                                                    << "残り11桁"
                                                    << "〔サーバ停止〕\u3000ＤＢ１" << QString();
    QTest::newRow("a fixed message") << 0 << "おはよう"
                                     << "*6*601"
                                     << "残り20桁"
                                     << "〔おはよう〕" << QString();
    QTest::newRow("a look-alike shown as the pager shows it") << 0 << "キャ〜"
                                                              << "*2*2002296*2"
                                                              << "残り15桁"
                                                              << "キャ－" << QString();
    QTest::newRow("digits on a numeric pager") << 1 << "０３12"
                                               << "0312"
                                               << "残り8桁"
                                               << "0312" << QString();
    QTest::newRow("a character no composer has")
        << 0 << "停止です" << QString() << QString() << QString() << "「停」(1文字目)";
    QTest::newRow("many characters no composer has")
        << 0 << "停止停止停止停止停止停止停止停止停止停止" << QString() << QString() << QString()
        << "「止」(20文字目)";
    QTest::newRow("too long for the destination")
        << 1 << "1234567890123" << QString() << QString() << QString() << "13桁以上";
    QTest::newRow("nothing typed") << 0 << "" << QString() << QString() << QString() << QString();
}

void TestTextMessage::writesThePageAsText()
{
    QFETCH(int, destination);
    QFETCH(QString, text);
    QFETCH(QString, code);
    QFETCH(QString, left);
    QFETCH(QString, preview);
    QFETCH(QString, refused);
    main->form().DialList->setCurrentRow(destination);
    main->form().MessageText->setText(QStringLiteral("5"));
    TransmissionHost *const active = ctx->context->ActiveForm;

    const Shown shown = typeAndClose(text);

    QCOMPARE(shown.title, QStringLiteral("文字でメッセージを作成"));
    QCOMPARE(shown.ok, !code.isEmpty());
    QCOMPARE(shown.code, code);
    if (!code.isEmpty()) {
        QCOMPARE(shown.left, left);
        QCOMPARE(shown.preview, preview);
        QVERIFY(shown.refused.isEmpty());
    }
    QVERIFY2(shown.refused.contains(refused), qPrintable(shown.refused));
    // All of the reason shows, and screen readers get it: the panel is named
    // by it, the text box describes itself by it.
    QVERIFY2(shown.refusedWhole, qPrintable(shown.refused));
    QCOMPARE(shown.refusedName, shown.refused.isEmpty() ? QStringLiteral("空") : shown.refused);
    if (!shown.refused.isEmpty())
        QCOMPARE(shown.entryDescription, shown.refused);
    QCOMPARE(main->form().MessageText->text(), code.isEmpty() ? QStringLiteral("5") : code);
    // ActiveForm is what it was once the dialog has closed.
    QCOMPARE(ctx->context->ActiveForm, active);
}

// With no destination there is no pager type to write for.
void TestTextMessage::noDestinationNoText()
{
    main.reset();
    ctx->writeText(Document, QStringLiteral("[Member]\nCount=0\n"));
    main = std::make_unique<test::AddressBookWindow>(*ctx->context);
    QVERIFY(!main->form().Text_Message->isEnabled());
}

QTEST_MAIN(TestTextMessage)
#include "tst_textmessage.moc"

#include "core/compose/ComposerVariants.h"
#include "fixtures/DialogDriver.h"
#include "fixtures/TestContext.h"
#include "gui/compose/ComposerDialog.h"
#include "gui/shell/FormHost.h"

#include <QGridLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>

using namespace calllink;
using test::control;

namespace {

// A window with a message-code box, as the composers' hosts offer it.
class CodeHost : public FormHost
{
public:
    CodeHost()
    {
        window.resize(600, 500);
        box = new QLineEdit(&window);
        window.show();
    }
    QWidget *HostWindow() override { return &window; }
    QLineEdit *MessageText() override { return box; }

    QWidget window;
    QLineEdit *box;
};

const QString TooLong = QStringLiteral("メッセージが長すぎます。\r"
                                       "これ以上メッセージを追加することはできません。\r"
                                       "終了しますか？");
// Text as the input method hands it over.
void commitText(QLineEdit *box, const QString &text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(box, &commit);
}

const QString Discard =
    QStringLiteral("メッセージが［確定］されていませんが、破棄してもいいですか？");

} // namespace

class TestComposers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void windowAndKeys_data();
    void windowAndKeys();
    void spellAndConfirm_data();
    void spellAndConfirm();
    void kanaCaptionsFollowTheMode();
    void overLongBlock_data();
    void overLongBlock();
    void openerCodeOverLimit();
    void okWithPendingBlock_data();
    void okWithPendingBlock();
    void cancelLeavesHost();
    void typedCodeCountsForTheBlock();
    void previewShowsConfirmedBlocks();
    void longBlockKeepsTheWindow_data();
    void longBlockKeepsTheWindow();
    void textBoxPressesTheKeys_data();
    void textBoxPressesTheKeys();
    void textBoxRefusesWhatHasNoKey();
    void textBoxNamesTheReason();
    void textLeftInTheBoxIsSpelledAtConfirm();
    void textLeftInTheBoxJoinsTheBlockAtOk();
    void arrowKeysMoveInTheGrid_data();
    void arrowKeysMoveInTheGrid();
    void gridIsOneTabStop();
    void fitsTheScreen_data();
    void fitsTheScreen();

private:
    std::unique_ptr<ComposerDialog> open(const ComposerVariant &variant, const QString &code,
                                         int limit);
    QString panel(const QString &name) const { return control<QLabel>(dialog.get(), name)->text(); }
    void click(const QString &name) { control<QPushButton>(dialog.get(), name)->click(); }

    std::unique_ptr<test::TestContext> ctx;
    std::unique_ptr<CodeHost> host;
    std::unique_ptr<ComposerDialog> dialog;
};

void TestComposers::init()
{
    ctx = std::make_unique<test::TestContext>();
    host = std::make_unique<CodeHost>();
}

void TestComposers::cleanup()
{
    dialog.reset();
    host.reset();
    ctx.reset();
}

std::unique_ptr<ComposerDialog> TestComposers::open(const ComposerVariant &variant,
                                                    const QString &code, int limit)
{
    ctx->context->Current.MessageLengthLimit = static_cast<qint16>(limit);
    host->box->setText(code);
    ctx->boxes.clear();
    auto d = std::make_unique<ComposerDialog>(*ctx->context, *host, variant, &host->window);
    d->show();
    return d;
}

void TestComposers::windowAndKeys_data()
{
    QTest::addColumn<bool>("free");
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("keyName");
    QTest::addColumn<int>("keys");
    for (int form = 1; form <= 8; ++form)
        QTest::addRow("FreeMessage%d", form) << true << form << "MessageBotton" << 100;
    QTest::newRow("KKForm1") << false << 1 << "SSCommand1" << 4;
    QTest::newRow("KKForm2") << false << 2 << "SSCommand1" << 5;
}

void TestComposers::windowAndKeys()
{
    QFETCH(bool, free);
    QFETCH(int, form);
    QFETCH(QString, keyName);
    QFETCH(int, keys);
    const ComposerVariant &v = *(free ? FreeMessageVariant(form) : SymbolVariant(form));
    dialog = open(v, QString(), 24);

    QCOMPARE(dialog->objectName(), v.Name);
    QCOMPARE(dialog->windowTitle(), v.Caption);
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    QCOMPARE(dialog->frameGeometry().topLeft(), test::centredCorner(dialog.get(), &host->window));
    QCOMPARE(dialog->Keys().size(), keys);
    for (int i = 0; i < keys; ++i) {
        QCOMPARE(dialog->Keys()[i]->objectName(), keyName + QLatin1Char('_') + QString::number(i));
        QCOMPARE(dialog->Keys()[i]->text(), v.Keys[i].Caption);
        QVERIFY(!dialog->Keys()[i]->accessibleName().trimmed().isEmpty() ||
                !v.Keys[i].Caption.trimmed().isEmpty());
    }
    QCOMPARE(control<QPushButton>(dialog.get(), "SetCommand")->text(), QStringLiteral("確定"));
    QCOMPARE(control<QPushButton>(dialog.get(), "BSCommand")->text(), QStringLiteral("<<"));
    QCOMPARE(control<QPushButton>(dialog.get(), "ClearCommand")->text(), QStringLiteral("Clear"));
    QCOMPARE(control<QPushButton>(dialog.get(), "OKCommand")->text(), QStringLiteral("&OK"));
    QCOMPARE(control<QPushButton>(dialog.get(), "CancelCommand")->text(),
             QStringLiteral("ｷｬﾝｾﾙ(&C)"));
    for (const char *name : {"FreeMessage", "CodeText", "MessageCnt", "FreeCnt", "MesLengthText"})
        QCOMPARE(control<QLabel>(dialog.get(), name)->textFormat(), Qt::PlainText);
    QCOMPARE(test::framesWithCaptionsOutside(dialog.get()), QStringList());
    // Spanning keys take their cells: 切替 is wide, 緊急 tall.
    const QPushButton *last = dialog->Keys().last();
    if (free && form == 1)
        QVERIFY(last->width() > dialog->Keys()[98]->width() * 3 / 2);
    if (!free && form == 2)
        QVERIFY(last->height() > dialog->Keys()[0]->height() * 3 / 2);
}

void TestComposers::spellAndConfirm_data()
{
    QTest::addColumn<bool>("free");
    QTest::addColumn<int>("form");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QStringList>("opening"); // MessageCnt, FreeCnt
    QTest::addColumn<QStringList>("pending"); // FreeMessage, CodeText, MessageCnt, FreeCnt
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("lengthPanel");

    QTest::newRow("FreeMessage1 あ い")
        << true << 1 << QList<int>{0, 1} << QStringList{"2桁", "残り22桁"}
        << QStringList{"あい", "1112", "6桁", "残り18桁"} << "*2*21112"
        << "残り18桁";
    QTest::newRow("FreeMessage2 ア") << true << 2 << QList<int>{0} << QStringList{"0桁", "残り24桁"}
                                     << QStringList{"ア", "11", "2桁", "残り22桁"} << "11"
                                     << "残り22桁";
    // The prefix "**9" counts with the block: 残り21桁 before and after confirming.
    QTest::newRow("FreeMessage6 ▼") << true << 6 << QList<int>{78} << QStringList{"1桁", "残り23桁"}
                                    << QStringList{"▼", "89", "3桁", "残り21桁"} << "**989"
                                    << "残り21桁";
    QTest::newRow("FreeMessage3 nothing pending")
        << true << 3 << QList<int>{} << QStringList{"2桁", "残り22桁"}
        << QStringList{"", "", "2桁", "残り22桁"} << "*2*2"
        << "残り22桁";
    QTest::newRow("KKForm1 ［ － ］")
        << false << 1 << QList<int>{1, 0, 2} << QStringList{"2桁", "残り22桁"}
        << QStringList{"［－］", "*4*2*6", "5桁", "残り19桁"} << "*4*2*6"
        << "残り21桁";
    QTest::newRow("KKForm2 緊急") << false << 2 << QList<int>{4} << QStringList{"2桁", "残り22桁"}
                                  << QStringList{"Ｕ", "*0", "3桁", "残り21桁"} << "*0"
                                  << "残り23桁";
}

void TestComposers::spellAndConfirm()
{
    QFETCH(bool, free);
    QFETCH(int, form);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, opening);
    QFETCH(QStringList, pending);
    QFETCH(QString, code);
    QFETCH(QString, lengthPanel);
    dialog = open(*(free ? FreeMessageVariant(form) : SymbolVariant(form)), QString(), 24);

    QCOMPARE(panel("MesLengthText"), QStringLiteral("残り24桁"));
    QCOMPARE((QStringList{panel("MessageCnt"), panel("FreeCnt")}), opening);
    for (const int key : keys)
        QTest::mouseClick(dialog->Keys()[key], Qt::LeftButton);
    QCOMPARE((QStringList{panel("FreeMessage"), panel("CodeText"), panel("MessageCnt"),
                          panel("FreeCnt")}),
             pending);

    click("SetCommand");
    QCOMPARE(control<QLineEdit>(dialog.get(), "MessageText")->text(), code);
    QCOMPARE(panel("MesLengthText"), lengthPanel);
    QVERIFY(panel("FreeMessage").isEmpty());
    QVERIFY(panel("CodeText").isEmpty());
    QVERIFY(host->box->text().isEmpty());

    click("OKCommand");
    QVERIFY(ctx->boxes.shown.isEmpty());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(host->box->text(), code);
}

void TestComposers::kanaCaptionsFollowTheMode()
{
    dialog = open(*FreeMessageVariant(1), QString(), 24);
    const auto &keys = dialog->Keys();
    for (const int key : {0, 99, 1})
        keys[key]->click();
    QCOMPARE(panel("FreeMessage"), QStringLiteral("あイ"));
    QCOMPARE(keys[0]->text(), QStringLiteral("ア"));
    QCOMPARE(keys[5]->text(), QStringLiteral("Ａ"));
    click("BSCommand");
    click("BSCommand");
    QCOMPARE(panel("FreeMessage"), QStringLiteral("あ"));
    QCOMPARE(panel("CodeText"), QStringLiteral("11"));
    QCOMPARE(keys[0]->text(), QStringLiteral("あ"));

    keys[99]->click();
    QCOMPARE(keys[1]->text(), QStringLiteral("イ"));
    click("SetCommand");
    QCOMPARE(keys[1]->text(), QStringLiteral("い"));
    QCOMPARE(control<QLineEdit>(dialog.get(), "MessageText")->text(), QStringLiteral("*2*21100"));
}

void TestComposers::overLongBlock_data()
{
    QTest::addColumn<QList<BoxAnswer>>("answers");
    QTest::addColumn<QString>("hostCode");
    QTest::addColumn<bool>("closed");
    QTest::newRow("No keeps the block") << QList<BoxAnswer>{BoxAnswer::No} << "123456" << false;
    QTest::newRow("Yes, then keep the block")
        << QList<BoxAnswer>{BoxAnswer::Yes, BoxAnswer::No} << "123456" << false;
    QTest::newRow("Yes, then discard it")
        << QList<BoxAnswer>{BoxAnswer::Yes, BoxAnswer::Yes} << "123456" << true;
}

void TestComposers::overLongBlock()
{
    QFETCH(QList<BoxAnswer>, answers);
    QFETCH(QString, hostCode);
    QFETCH(bool, closed);
    dialog = open(*FreeMessageVariant(3), QStringLiteral("123456"), 10);

    dialog->Keys()[0]->click();
    QCOMPARE(panel("FreeCnt"), QStringLiteral("残り0桁"));
    QVERIFY(ctx->boxes.shown.isEmpty());

    ctx->boxes.answers = answers;
    dialog->Keys()[1]->click();
    QCOMPARE(panel("FreeCnt"), QStringLiteral("残り-2桁"));
    QCOMPARE(ctx->boxes.shown.size(), answers.size());
    const BoxRequest &question = ctx->boxes.shown[0];
    QCOMPARE(question.title, QStringLiteral("メッセージのエラー"));
    QCOMPARE(question.text, TooLong);
    QCOMPARE(question.icon, BoxIcon::Question);
    QCOMPARE(question.buttons, BoxButtons::YesNo);
    if (answers.size() > 1)
        QCOMPARE(ctx->boxes.shown[1].text, Discard);

    QCOMPARE(dialog->isVisible(), !closed);
    QCOMPARE(host->box->text(), hostCode);
    if (!closed)
        QCOMPARE(panel("CodeText"), QStringLiteral("1112"));
}

void TestComposers::openerCodeOverLimit()
{
    ctx->context->Current.MessageLengthLimit = 4;
    host->box->setText(QStringLiteral("12345"));
    ctx->boxes.clear();
    ctx->boxes.answerNext(BoxAnswer::Ok);
    ctx->boxes.answerNext(BoxAnswer::Yes);
    ComposerDialog composer(*ctx->context, *host, *FreeMessageVariant(1), &host->window);
    // The code is reported once as it arrives, then Run asks and Yes closes at once.
    QCOMPARE(ctx->boxes.shown.size(), 1);
    QCOMPARE(ctx->boxes.shown[0].text, QStringLiteral("メッセージが長すぎます。"));
    QCOMPARE(composer.Run(), int(QDialog::Accepted));
    QCOMPARE(ctx->boxes.shown.size(), 2);
    QCOMPARE(ctx->boxes.shown[1].text, TooLong);
    QVERIFY(!composer.isVisible());
    QCOMPARE(host->box->text(), QStringLiteral("12345"));
}

void TestComposers::okWithPendingBlock_data()
{
    QTest::addColumn<BoxAnswer>("answer");
    QTest::addColumn<bool>("closed");
    QTest::newRow("No keeps the dialog") << BoxAnswer::No << false;
    QTest::newRow("Yes drops the block") << BoxAnswer::Yes << true;
}

void TestComposers::okWithPendingBlock()
{
    QFETCH(BoxAnswer, answer);
    QFETCH(bool, closed);
    dialog = open(*SymbolVariant(1), QStringLiteral("12"), 24);
    dialog->Keys()[0]->click();
    click("SetCommand");
    dialog->Keys()[1]->click();

    ctx->boxes.answerNext(answer);
    click("OKCommand");
    QCOMPARE(ctx->boxes.shown.size(), 1);
    const BoxRequest &box = ctx->boxes.shown[0];
    QCOMPARE(box.title, ApplicationTitle);
    QCOMPARE(box.text, Discard);
    QCOMPARE(box.icon, BoxIcon::Critical);
    QCOMPARE(box.buttons, BoxButtons::YesNo);
    QCOMPARE(box.defaultButton, BoxAnswer::No);
    QCOMPARE(dialog->isVisible(), !closed);
    QCOMPARE(host->box->text(), closed ? QStringLiteral("12*2") : QStringLiteral("12"));
    if (!closed)
        QCOMPARE(panel("CodeText"), QStringLiteral("*4"));
}

void TestComposers::cancelLeavesHost()
{
    dialog = open(*FreeMessageVariant(5), QStringLiteral("1"), 24);
    dialog->Keys()[0]->click();
    click("SetCommand");
    click("CancelCommand");
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(host->box->text(), QStringLiteral("1"));
}

void TestComposers::typedCodeCountsForTheBlock()
{
    dialog = open(*FreeMessageVariant(2), QString(), 24);
    QTest::keyClicks(control<QLineEdit>(dialog.get(), "MessageText"), "1234");
    QCOMPARE(panel("MesLengthText"), QStringLiteral("残り20桁"));
    // The remaining digits of the block follow at the next key.
    QCOMPARE(panel("FreeCnt"), QStringLiteral("残り24桁"));
    dialog->Keys()[0]->click();
    QCOMPARE(panel("FreeCnt"), QStringLiteral("残り18桁"));
}

// The preview under the code shows what the confirmed blocks spell; a pending
// block is not part of the code yet.
void TestComposers::previewShowsConfirmedBlocks()
{
    dialog = open(*FreeMessageVariant(1), QStringLiteral("*2*21112"), 24);
    auto *preview = control<QLabel>(dialog.get(), "MessagePreview");
    QCOMPARE(preview->textFormat(), Qt::PlainText);
    QCOMPARE(preview->text(), QStringLiteral("あい"));
    // It reads out what it shows; what that is, is its description.
    QCOMPARE(test::accessibleText(preview, QAccessible::Name), preview->text());
    QVERIFY(test::accessibleText(preview, QAccessible::Description)
                .startsWith(QStringLiteral("ポケットベルの表示")));
    for (const int key : {4, 99, 50})
        QTest::mouseClick(dialog->Keys()[key], Qt::LeftButton);
    QCOMPARE(preview->text(), QStringLiteral("あい"));
    click("SetCommand");
    QCOMPARE(preview->text(), QStringLiteral("あいおハ"));

    dialog = open(*SymbolVariant(1), QStringLiteral("1"), 24);
    preview = control<QLabel>(dialog.get(), "MessagePreview");
    for (const int key : {1, 0, 2})
        QTest::mouseClick(dialog->Keys()[key], Qt::LeftButton);
    click("SetCommand");
    QCOMPARE(preview->text(), QStringLiteral("1［－］"));
}

void TestComposers::longBlockKeepsTheWindow_data()
{
    QTest::addColumn<bool>("free");
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("blockDigits");
    QTest::newRow("FreeMessage1 あ") << true << 1 << 0 << "242桁";
    QTest::newRow("FreeMessage3 Ａ") << true << 3 << 5 << "242桁";
    QTest::newRow("KKForm2 緊急") << false << 2 << 4 << "122桁";
}

// However long the pending block grows, the window keeps its size and its keys
// stay where they were; the pending panels show the end of the block and read
// out all of it, as the counts read out theirs.
void TestComposers::longBlockKeepsTheWindow()
{
    QFETCH(bool, free);
    QFETCH(int, form);
    QFETCH(int, key);
    QFETCH(QString, blockDigits);
    const ComposerVariant &v = *(free ? FreeMessageVariant(form) : SymbolVariant(form));
    dialog = open(v, QString(), 30000);
    auto *text = control<QLabel>(dialog.get(), "FreeMessage");
    auto *code = control<QLabel>(dialog.get(), "CodeText");
    const QSize size = dialog->size();
    const QRect keyPlace = dialog->Keys()[key]->geometry();
    const QRect ok = control<QPushButton>(dialog.get(), "OKCommand")->geometry();
    const int panelWidth = text->width();
    // The pending panels keep clear of the counts beside them.
    for (const auto &[pending, count] :
         {std::pair{"FreeMessage", "MessageCnt"}, std::pair{"CodeText", "FreeCnt"}}) {
        const QRect left = control<QLabel>(dialog.get(), pending)->geometry();
        const QRect right = control<QLabel>(dialog.get(), count)->geometry();
        QVERIFY2(left.right() < right.left(), qPrintable(QStringLiteral("%1 %2-%3, %4 %5-%6")
                                                             .arg(QLatin1String(pending))
                                                             .arg(left.left())
                                                             .arg(left.right())
                                                             .arg(QLatin1String(count))
                                                             .arg(right.left())
                                                             .arg(right.right())));
    }

    const int presses = 120;
    for (int i = 0; i < presses; ++i)
        QTest::mouseClick(dialog->Keys()[key], Qt::LeftButton);
    QCOMPARE(dialog->size(), size);
    QCOMPARE(dialog->Keys()[key]->geometry(), keyPlace);
    QCOMPARE(control<QPushButton>(dialog.get(), "OKCommand")->geometry(), ok);
    QCOMPARE(text->width(), panelWidth);
    QVERIFY(ctx->boxes.shown.isEmpty());

    const QList<std::pair<QLabel *, QString>> pending = {
        {text, v.Keys[key].Text.repeated(presses)}, {code, v.Keys[key].Code.repeated(presses)}};
    for (const auto &[label, whole] : pending) {
        const QString shown = label->text();
        QVERIFY2(shown.startsWith(QStringLiteral("…")) && shown.size() > 2, qPrintable(shown));
        QVERIFY(whole.endsWith(shown.mid(1)));
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
        QCOMPARE(test::accessibleText(label, QAccessible::Name), whole);
        QVERIFY(!test::accessibleText(label, QAccessible::Description).isEmpty());
    }
    QCOMPARE(panel("MessageCnt"), blockDigits);
    for (const char *name : {"MessageCnt", "FreeCnt", "MesLengthText"}) {
        auto *label = control<QLabel>(dialog.get(), name);
        QCOMPARE(test::accessibleText(label, QAccessible::Name), label->text());
        QVERIFY(!test::accessibleText(label, QAccessible::Description).isEmpty());
    }

    // Confirmed, the block belongs to the code and the panels are empty again.
    click("SetCommand");
    QCOMPARE(text->text(), QString());
    // Read out as empty, not as the caption of the frame around them.
    QCOMPARE(test::accessibleText(text, QAccessible::Name), QStringLiteral("空"));
    QCOMPARE(test::accessibleText(code, QAccessible::Name), QStringLiteral("空"));
    QCOMPARE(dialog->size(), size);
}

void TestComposers::textBoxPressesTheKeys_data()
{
    QTest::addColumn<bool>("free");
    QTest::addColumn<int>("form");
    QTest::addColumn<QList<int>>("before"); // keys pressed before the text
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("keys"); // the keys that spell it

    QTest::newRow("FreeMessage1 hiragana, katakana, voiced")
        << true << 1 << QList<int>{} << "あイが" << QList<int>{0, 99, 1, 99, 10, 93};
    QTest::newRow("FreeMessage1 in katakana mode")
        << true << 1 << QList<int>{99} << "アいB" << QList<int>{0, 99, 1, 6};
    QTest::newRow("FreeMessage3 half-width, hiragana, long vowel")
        << true << 3 << QList<int>{} << "ｻｰﾊﾞ a" << QList<int>{20, 58, 50, 93, 77, 5};
    QTest::newRow("KKForm1 symbols")
        << false << 1 << QList<int>{} << "[-] " << QList<int>{1, 0, 2, 3};
    QTest::newRow("KKForm2 緊急") << false << 2 << QList<int>{0} << "U" << QList<int>{4};
}

// Enter in the text box gives the pending block, the counts, the code and the
// preview that the keys give.
void TestComposers::textBoxPressesTheKeys()
{
    QFETCH(bool, free);
    QFETCH(int, form);
    QFETCH(QList<int>, before);
    QFETCH(QString, text);
    QFETCH(QList<int>, keys);
    const ComposerVariant &variant = *(free ? FreeMessageVariant(form) : SymbolVariant(form));
    const auto state = [this] {
        return QStringList{panel("FreeMessage"),
                           panel("CodeText"),
                           panel("MessageCnt"),
                           panel("FreeCnt"),
                           control<QLineEdit>(dialog.get(), "MessageText")->text(),
                           panel("MesLengthText"),
                           panel("MessagePreview")};
    };

    dialog = open(variant, QStringLiteral("12"), 40);
    for (const int key : before + keys)
        dialog->Keys()[key]->click();
    const QStringList pressed = state();
    click("SetCommand");
    const QStringList confirmed = state();

    dialog = open(variant, QStringLiteral("12"), 40);
    for (const int key : before)
        dialog->Keys()[key]->click();
    auto *box = control<QLineEdit>(dialog.get(), "TextEntry");
    QCOMPARE(control<QLabel>(dialog.get(), "TextEntryCaption")->text(),
             QStringLiteral("文字で入力"));
    commitText(box, text);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(state(), pressed);
    QVERIFY(box->text().isEmpty());
    click("SetCommand");
    QCOMPARE(state(), confirmed);
    QVERIFY(ctx->boxes.shown.isEmpty());
}

// Characters the composer has no key for are named; nothing is added and the
// text stays in the box.
void TestComposers::textBoxRefusesWhatHasNoKey()
{
    dialog = open(*FreeMessageVariant(1), QString(), 24);
    dialog->Keys()[0]->click();
    auto *box = control<QLineEdit>(dialog.get(), "TextEntry");
    commitText(box, QStringLiteral("い停止 う"));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(ctx->boxes.shown.size(), qsizetype(1));
    QCOMPARE(ctx->boxes.shown[0].title, QStringLiteral("文字入力のエラー"));
    QCOMPARE(ctx->boxes.shown[0].text,
             QStringLiteral("次の文字はこのポケットベルでは表示できません。\r"
                            "「停」(2文字目)、「止」(3文字目)、「 」(4文字目)"));
    QCOMPARE(ctx->boxes.shown[0].icon, BoxIcon::Critical);
    QCOMPARE(panel("FreeMessage"), QStringLiteral("あ"));
    QCOMPARE(panel("CodeText"), QStringLiteral("11"));
    QCOMPARE(box->text(), QStringLiteral("い停止 う"));
}

// A character another composer of the pager has is sent there; one the pager
// cannot show is said to be so. Invisible characters by their number, positions
// as the user sees the characters.
void TestComposers::textBoxNamesTheReason()
{
    ctx->context->Current.CurrentPagerType = 2; // kana grid and symbols
    dialog = open(*FreeMessageVariant(1), QString(), 48);
    auto *box = control<QLineEdit>(dialog.get(), "TextEntry");
    QVERIFY(!box->placeholderText().isEmpty());
    QVERIFY(box->toolTip().contains(QStringLiteral("Enter")));
    commitText(box, QStringLiteral("あ い👍🏽\u00A0"));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(ctx->boxes.shown.size(), qsizetype(1));
    QCOMPARE(ctx->boxes.shown[0].text,
             QStringLiteral("次の文字はこのポケットベルでは表示できません。\r"
                            "「👍🏽」(4文字目)\r"
                            "次の文字はこの画面のキーにありません（［記号］で入力できます）。\r"
                            "「 」(2文字目)、「U+00A0」(5文字目)"));
    QVERIFY(panel("FreeMessage").isEmpty());
}

// 確定 with text left in the box spells it first, as Enter would; a refused
// character confirms nothing, so no empty block is written.
void TestComposers::textLeftInTheBoxIsSpelledAtConfirm()
{
    dialog = open(*FreeMessageVariant(1), QStringLiteral("12"), 40);
    auto *box = control<QLineEdit>(dialog.get(), "TextEntry");
    commitText(box, QStringLiteral("あい"));
    click("SetCommand");
    QCOMPARE(control<QLineEdit>(dialog.get(), "MessageText")->text(), QStringLiteral("12*2*21112"));
    QVERIFY(box->text().isEmpty());
    QVERIFY(ctx->boxes.shown.isEmpty());

    commitText(box, QStringLiteral("停"));
    click("SetCommand");
    QCOMPARE(ctx->boxes.shown.size(), qsizetype(1));
    QCOMPARE(ctx->boxes.shown[0].title, QStringLiteral("文字入力のエラー"));
    QCOMPARE(control<QLineEdit>(dialog.get(), "MessageText")->text(), QStringLiteral("12*2*21112"));
    QCOMPARE(box->text(), QStringLiteral("停"));
}

// OK with text left in the box adds it to the block and asks, as for any
// unconfirmed block; No keeps it.
void TestComposers::textLeftInTheBoxJoinsTheBlockAtOk()
{
    dialog = open(*FreeMessageVariant(1), QStringLiteral("12"), 40);
    auto *box = control<QLineEdit>(dialog.get(), "TextEntry");
    commitText(box, QStringLiteral("あい"));
    ctx->boxes.answerNext(BoxAnswer::No);
    click("OKCommand");
    QCOMPARE(ctx->boxes.shown.size(), qsizetype(1));
    QCOMPARE(ctx->boxes.shown[0].text, Discard);
    QVERIFY(dialog->isVisible());
    QCOMPARE(panel("FreeMessage"), QStringLiteral("あい"));
    QCOMPARE(host->box->text(), QStringLiteral("12"));
}

void TestComposers::arrowKeysMoveInTheGrid_data()
{
    QTest::addColumn<bool>("free");
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("arrows"); // U, D, L, R
    QTest::addColumn<int>("reached");

    QTest::newRow("down goes to the key below") << true << 1 << 0 << "D" << 10;
    QTest::newRow("down, right, up, left") << true << 1 << 23 << "DRUL" << 23;
    QTest::newRow("up at the top stays") << true << 1 << 4 << "U" << 4;
    QTest::newRow("left at the edge stays") << true << 1 << 30 << "L" << 30;
    QTest::newRow("down onto the wide kana switch") << true << 1 << 89 << "D" << 99;
    QTest::newRow("right from the kana switch stays") << true << 1 << 99 << "R" << 99;
    QTest::newRow("down to the bottom row") << true << 2 << 5 << "DDDDDDDDDD" << 95;
    QTest::newRow("symbols: down onto the wide space") << false << 2 << 1 << "D" << 3;
    QTest::newRow("symbols: up from the space") << false << 2 << 3 << "U" << 0;
    QTest::newRow("symbols: right onto the tall key") << false << 2 << 3 << "R" << 4;
    QTest::newRow("symbols: left from the tall key") << false << 2 << 4 << "L" << 2;
}

// The arrow keys move by place in the grid, as the keys are laid out.
void TestComposers::arrowKeysMoveInTheGrid()
{
    QFETCH(bool, free);
    QFETCH(int, form);
    QFETCH(int, start);
    QFETCH(QString, arrows);
    QFETCH(int, reached);
    dialog = open(*(free ? FreeMessageVariant(form) : SymbolVariant(form)), QString(), 24);
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    dialog->Keys()[start]->setFocus(Qt::MouseFocusReason);
    QCOMPARE(QApplication::focusWidget(), dialog->Keys()[start]);
    const QHash<QChar, Qt::Key> keys = {
        {u'U', Qt::Key_Up}, {u'D', Qt::Key_Down}, {u'L', Qt::Key_Left}, {u'R', Qt::Key_Right}};
    const QString before = panel(QStringLiteral("FreeMessage"));
    for (const QChar arrow : arrows)
        QTest::keyClick(QApplication::focusWidget(), keys.value(arrow));
    QCOMPARE(QApplication::focusWidget()->objectName(), dialog->Keys()[reached]->objectName());
    // Moving presses nothing.
    QCOMPARE(panel(QStringLiteral("FreeMessage")), before);
}

// Tab enters the grid at the key last used and leaves it for the next control;
// the grid is one stop of the round.
void TestComposers::gridIsOneTabStop()
{
    dialog = open(*FreeMessageVariant(1), QString(), 24);
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *entry = control<QLineEdit>(dialog.get(), QStringLiteral("TextEntry"));
    entry->setFocus(Qt::TabFocusReason);
    QTest::keyClick(entry, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog->Keys()[0]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("SetCommand"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), dialog->Keys()[11]);

    // Once round the dialog from the text box: each stop once, one of them a key.
    QStringList stops;
    entry->setFocus(Qt::TabFocusReason);
    do {
        stops << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    } while (QApplication::focusWidget() != entry && stops.size() < 200);
    QCOMPARE(stops, (QStringList{"TextEntry", "MessageBotton_11", "SetCommand", "BSCommand",
                                 "ClearCommand", "MessageText", "OKCommand", "CancelCommand"}));
}

void TestComposers::fitsTheScreen_data()
{
    windowAndKeys_data();
}

// The whole dialog and a title bar above it fit the screen's height, OK and
// Cancel on the screen, every key reachable; the caption has room beside a
// title bar's three buttons. CTest runs this also at 200 % on a 1080-pixel
// screen (tst_composers_200).
void TestComposers::fitsTheScreen()
{
    QFETCH(bool, free);
    QFETCH(int, form);
    const ComposerVariant &v = *(free ? FreeMessageVariant(form) : SymbolVariant(form));
    dialog = open(v, QString(), 24);
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const QRect screen = dialog->screen()->availableGeometry();
    const int titleBar =
        dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog.get());
    QVERIFY2(dialog->frameGeometry().height() + titleBar <= screen.height(),
             qPrintable(QStringLiteral("%1 high on a screen of %2")
                            .arg(dialog->frameGeometry().height())
                            .arg(screen.height())));
    for (const char *name : {"OKCommand", "CancelCommand"}) {
        auto *button = control<QPushButton>(dialog.get(), name);
        const QRect place(button->mapToGlobal(QPoint()), button->size());
        QVERIFY2(
            dialog->rect().contains(QRect(button->mapTo(dialog.get(), QPoint()), button->size())),
            name);
        QVERIFY2(screen.contains(place.translated(0, titleBar)), name);
    }
    QVERIFY(dialog->width() >= dialog->fontMetrics().horizontalAdvance(v.Caption) + 3 * titleBar);
    // The last key comes into view when the keys reach it.
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    dialog->Keys().first()->setFocus(Qt::MouseFocusReason);
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QWidget *bottom = QApplication::focusWidget();
    QVERIFY(dialog->Keys().contains(static_cast<QPushButton *>(bottom)));
    const QRect shown = bottom->visibleRegion().boundingRect();
    QCOMPARE(shown.size(), bottom->size());
}

QTEST_MAIN(TestComposers)
#include "tst_composers.moc"

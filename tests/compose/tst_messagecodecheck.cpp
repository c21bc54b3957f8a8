#include "core/compose/MessageCodeCheck.h"
#include "core/transmit/DialNumberCheck.h"
#include "fixtures/TestContext.h"
#include "gui/compose/MessageTextCheck.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace calllink;
using namespace calllink::test;

namespace {
const QString Before = QStringLiteral("残り99桁");
const QString CharacterError = QStringLiteral("メッセージ文字エラー");
const QString LengthError = QStringLiteral("メッセージのエラー");
} // namespace

class TestMessageCodeCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkMessageText_data();
    void checkMessageText();
    void checkMessageTextBoxes();
    void codeBoxHoldsTheLongestReadCode();
    void checkDialNumber_data();
    void checkDialNumber();
    void dialNumberErrorBox();
};

void TestMessageCodeCheck::checkMessageText_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("panel"); // Before: the panel is left as it was
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("beeps");

    const QStringList none;
    QTest::newRow("digits, stars and hashes") << 24 << "*2*21122##" << 6 << "残り18桁" << none << 0;
    QTest::newRow("empty") << 24 << "" << 0 << "残り24桁" << none << 0;
    QTest::newRow("only symbols") << 24 << "*#*#" << 0 << "残り24桁" << none << 0;
    QTest::newRow("letter") << 24 << "12a4" << 0 << Before << QStringList{CharacterError} << 1;
    QTest::newRow("full-width digits")
        << 24 << "１２" << 0 << Before << QStringList{CharacterError} << 1;
    QTest::newRow("blank") << 24 << "12 4" << 0 << Before << QStringList{CharacterError} << 1;
    QTest::newRow("half-width kana")
        << 24 << "1ｱ" << 0 << Before << QStringList{CharacterError} << 1;
    QTest::newRow("comma") << 24 << "1,2" << 0 << Before << QStringList{CharacterError} << 1;
    QTest::newRow("one over the limit")
        << 4 << "12345" << 5 << "残り-1桁" << QStringList{LengthError} << 0;
    QTest::newRow("at the limit with symbols") << 4 << "1234*#*#" << 4 << "残り0桁" << none << 0;
    QTest::newRow("bad character wins over length")
        << 2 << "123a" << 0 << Before << QStringList{CharacterError} << 1;
    QTest::newRow("limit zero, empty") << 0 << "" << 0 << "残り0桁" << none << 0;
    QTest::newRow("limit zero, one digit")
        << 0 << "1" << 1 << "残り-1桁" << QStringList{LengthError} << 0;
}

void TestMessageCodeCheck::checkMessageText()
{
    QFETCH(int, limit);
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(QString, panel);
    QFETCH(QStringList, boxes);
    QFETCH(int, beeps);

    TestContext tc;
    tc.context->Current.MessageLengthLimit = qint16(limit);
    QLineEdit box(text);
    QLabel lengthPanel(Before);

    QCOMPARE(CheckMessageText(&box, &lengthPanel, *tc.context), result);
    QCOMPARE(lengthPanel.text(), panel);
    QStringList titles;
    for (const BoxRequest &shown : tc.boxes.shown)
        titles << shown.title;
    QCOMPARE(titles, boxes);
    QCOMPARE(tc.boxes.beeps, beeps);
    QCOMPARE(box.text(), text);
}

void TestMessageCodeCheck::checkMessageTextBoxes()
{
    TestContext tc;
    tc.context->Current.MessageLengthLimit = 2;
    QLineEdit box(QStringLiteral("1x"));
    QLabel panel;
    CheckMessageText(&box, &panel, *tc.context);
    box.setText(QStringLiteral("123"));
    CheckMessageText(&box, &panel, *tc.context);

    QCOMPARE(tc.boxes.shown.size(), 2);
    const BoxRequest &character = tc.boxes.shown.at(0);
    QCOMPARE(character.text,
             QStringLiteral("メッセージのダイアル番号に不正な文字が含まれています。\r"
                            "ダイアル文字には、[ 0 ]～[ 9 ],[ * ],[ # ] "
                            "のみ使用できます。"));
    QCOMPARE(character.icon, BoxIcon::Critical);
    QCOMPARE(character.buttons, BoxButtons::Ok);
    const BoxRequest &length = tc.boxes.shown.at(1);
    QCOMPARE(length.title, LengthError);
    QCOMPARE(length.text, QStringLiteral("メッセージが長すぎます。"));
    QCOMPARE(length.icon, BoxIcon::Critical);
    QCOMPARE(length.buttons, BoxButtons::Ok);
}

// Codes are read back up to MessageCodeLimit: exactly what a code box can hold.
void TestMessageCodeCheck::codeBoxHoldsTheLongestReadCode()
{
    QLineEdit box;
    box.setText(QString(MessageCodeLimit + 10, u'1'));
    QCOMPARE(box.text().size(), MessageCodeLimit);
}

void TestMessageCodeCheck::checkDialNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("digits") << "0312345678" << true;
    QTest::newRow("hyphens") << "03-1234-5678" << true;
    QTest::newRow("area code in parentheses") << "(03)1234-5678" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "03 1234" << false;
    QTest::newRow("trailing blank") << "031234 " << false;
    QTest::newRow("letter") << "03a1234" << false;
    QTest::newRow("full-width digit") << "０3" << false;
    QTest::newRow("full-width hyphen") << "03－1234" << false;
    QTest::newRow("half-width kana") << "03ｱ" << false;
    QTest::newRow("plus") << "+81312345678" << false;
    QTest::newRow("star") << "*03" << false;
    QTest::newRow("comma") << "0,03" << false;
}

void TestMessageCodeCheck::checkDialNumber()
{
    QFETCH(QString, number);
    QFETCH(bool, allowed);
    QCOMPARE(CheckDialNumber(number), allowed);
}

void TestMessageCodeCheck::dialNumberErrorBox()
{
    TestContext tc;
    ReportDialNumberError(*tc.context, nullptr);
    QCOMPARE(tc.boxes.beeps, 1);
    QCOMPARE(tc.boxes.shown.size(), 1);
    const BoxRequest &box = tc.boxes.shown.first();
    QCOMPARE(box.title, QStringLiteral("ダイアル文字エラー"));
    QCOMPARE(box.text, QStringLiteral("ダイアル番号に不正な文字が含まれています。\r"
                                      "ダイアル文字には、[ 0 ]～[ 9 ],[ - ],[ ( ],[ ) ] "
                                      "のみ使用できます。"));
    QCOMPARE(box.icon, BoxIcon::Critical);
    QCOMPARE(box.buttons, BoxButtons::Ok);
}

QTEST_MAIN(TestMessageCodeCheck)
#include "tst_messagecodecheck.moc"

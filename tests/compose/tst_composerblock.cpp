/*
 * Drives ComposerBlock, which gathers key presses into a pending text and dial code, and checks
 * the variant tables that give it its keys and prefix. Most tests are data-driven: a row names a
 * variant, variant() looks it up, and a block built on it is pressed, stepped back or cleared,
 * then confirmed onto an existing code. Confirm() returns the joined code and empties the block,
 * so whatever concerns the pending state has to be read before it. The digit counts matter because
 * they tell how much of a pager's message limit is left.
 */
#include "core/compose/CharacterCodes.h"
#include "core/compose/ComposerBlock.h"
#include "core/compose/ComposerVariants.h"

#include <QTest>

#include <algorithm>

using namespace calllink;

namespace {

// Steps of a key sequence: a key index, or one of these.
constexpr int Back = -1;
// Both markers are negative, so neither can be mistaken for a key index, which starts at 0.
constexpr int Clear = -2;

// The last character of the name is the form number, so this works for one-digit forms only:
// "KKForm2" gives SymbolVariant(2), and "FreeMessage6" gives FreeMessageVariant(6).
const ComposerVariant &variant(const QString &name)
{
    const int form = name.right(1).toInt();
    const ComposerVariant *v =
        name.startsWith(QLatin1String("KK")) ? SymbolVariant(form) : FreeMessageVariant(form);
    // A reference can't stand for a missing variant, so a wrong name in a data row ends the run
    // here instead of dereferencing null.
    if (!v)
        qFatal("no variant %s", qPrintable(name));
    return *v;
}

} // namespace

class TestComposerBlock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void characterCodes_data();
    void characterCodes();
    void keySequences_data();
    void keySequences();
    void remainingDigits();
    void prefixCounted_data();
    void prefixCounted();
    void variantTable_data();
    void variantTable();
    void katakanaCaptions();
    void noVariant_data();
    void noVariant();
};

// A code is the row digit followed by the column digit, ten keys to a row, both counted from 1
// with 10 written as 0. Button 89 is row 9, column 10, hence 90; button 99 is row 10, column 10,
// hence 00.
void TestComposerBlock::characterCodes_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("code");
    QTest::newRow("first") << 0 << "11";
    QTest::newRow("end of the first row") << 9 << "10";
    QTest::newRow("second row") << 10 << "21";
    QTest::newRow("row 9, column 10") << 89 << "90";
    QTest::newRow("last row") << 90 << "01";
    QTest::newRow("last") << 99 << "00";
}

void TestComposerBlock::characterCodes()
{
    QFETCH(int, button);
    QFETCH(QString, code);
    QCOMPARE(CharacterCode(button), code);
    // The free-message keys carry the same codes.
    for (int form = 1; form <= 8; ++form)
        QCOMPARE(FreeMessageVariant(form)->Keys.at(button).Code, code);
}

// The code column holds the pending keys alone, without the prefix. The digits column does include
// the prefix's digits, and the confirmed column shows the prefix placed between the old code and
// the new one.
void TestComposerBlock::keySequences_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("digits");
    QTest::addColumn<bool>("katakana");
    QTest::addColumn<QString>("confirmed"); // the block confirmed onto "9"

    // Only digits count, not asterisks: the prefix *2*2 makes 2 before any key is pressed, and
    // confirming an empty block still adds it.
    QTest::newRow("1: nothing pending") << "FreeMessage1" << QList<int>{} << ""
                                        << "" << 2 << false << "9*2*2";
    QTest::newRow("1: あ い") << "FreeMessage1" << QList<int>{0, 1} << "あい"
                              << "1112" << 6 << false << "9*2*21112";
    // Key 99 is 切替: it adds 00 to the code but nothing to the text, and turns the following kana
    // into katakana. The count is 2 for the prefix plus three keys of 2, so 8.
    QTest::newRow("1: あ 切替 イ") << "FreeMessage1" << QList<int>{0, 99, 1} << "あイ"
                                   << "110012" << 8 << true << "9*2*2110012";
    QTest::newRow("1: あ 切替 イ <<") << "FreeMessage1" << QList<int>{0, 99, 1, Back} << "あ"
                                      << "1100" << 6 << true << "9*2*21100";
    // The first << took イ with its 12; the second takes the 00 of 切替, which leaves the text alone
    // but ends katakana mode.
    QTest::newRow("1: あ 切替 イ << <<")
        << "FreeMessage1" << QList<int>{0, 99, 1, Back, Back} << "あ"
        << "11" << 4 << false << "9*2*211";
    QTest::newRow("1: あ 切替 イ << << <<")
        << "FreeMessage1" << QList<int>{0, 99, 1, Back, Back, Back} << ""
        << "" << 2 << false << "9*2*2";
    // With no text pending, << leaves the 00 and the katakana mode in place; Clear, in the next
    // row, drops both.
    QTest::newRow("1: 切替 first, << does nothing") << "FreeMessage1" << QList<int>{99, Back} << ""
                                                    << "00" << 4 << true << "9*2*200";
    QTest::newRow("1: 切替 then Clear") << "FreeMessage1" << QList<int>{99, Clear} << ""
                                        << "" << 2 << false << "9*2*2";
    // Katakana mode changes kana only: key 95 turns into ッ, while key 5 remains Ａ. Both send the
    // same code as without the mode.
    QTest::newRow("1: katakana っ and a letter kept")
        << "FreeMessage1" << QList<int>{99, 95, 5} << "ッＡ"
        << "000616" << 8 << true << "9*2*2000616";
    // The keys of this variant are katakana to begin with, so the text is ア although the mode is
    // off.
    QTest::newRow("2: ア, no prefix") << "FreeMessage2" << QList<int>{0} << "ア"
                                      << "11" << 2 << false << "911";
    QTest::newRow("2: full-width space") << "FreeMessage2" << QList<int>{98} << "\u3000"
                                         << "09" << 2 << false << "909";
    QTest::newRow("3: nothing pending") << "FreeMessage3" << QList<int>{} << ""
                                        << "" << 2 << false << "9*2*2";
    // Two keys may share a character and still differ in code: 78 sends 89 and 79 sends 80.
    QTest::newRow("3: ×") << "FreeMessage3" << QList<int>{78, 79} << "\u00D7\u00D7"
                          << "8980" << 6 << false << "9*2*28980";
    QTest::newRow("4: ・, the prefix counted") << "FreeMessage4" << QList<int>{78} << "\u30FB"
                                               << "89" << 4 << false << "9*2*289";
    QTest::newRow("5: prefix *6*6") << "FreeMessage5" << QList<int>{0} << "ア"
                                    << "11" << 4 << false << "9*6*611";
    // The prefix **9 has a single digit, so one key makes 3.
    QTest::newRow("6: ▼") << "FreeMessage6" << QList<int>{78} << "▼"
                          << "89" << 3 << false << "9**989";
    QTest::newRow("6: half-width ･") << "FreeMessage6" << QList<int>{79} << "\uFF65"
                                     << "80" << 3 << false << "9**980";
    QTest::newRow("8: ▼ ・") << "FreeMessage8" << QList<int>{78, 79} << "▼\u30FB"
                             << "8980" << 6 << false << "9*2*28980";
    QTest::newRow("8: Clear") << "FreeMessage8" << QList<int>{0, 1, Clear} << ""
                              << "" << 2 << false << "9*2*2";
    // The symbol variants put no prefix into the code, yet their count starts at 2. It therefore
    // runs 2 above the digits that Confirm() adds: *4*2*6 has three, and the count is 5.
    QTest::newRow("KK1: nothing pending") << "KKForm1" << QList<int>{} << ""
                                          << "" << 2 << false << "9";
    QTest::newRow("KK1: ［ － ］") << "KKForm1" << QList<int>{1, 0, 2} << "［－］"
                                   << "*4*2*6" << 5 << false << "9*4*2*6";
    QTest::newRow("KK1: space") << "KKForm1" << QList<int>{3} << "\u3000"
                                << "*8" << 3 << false << "9*8";
    // One << removes the whole code of a key, asterisk included: *2*4 goes back to *2.
    QTest::newRow("KK1: << after two") << "KKForm1" << QList<int>{0, 1, Back} << "－"
                                       << "*2" << 3 << false << "9*2";
    QTest::newRow("KK1: << on nothing") << "KKForm1" << QList<int>{Back} << ""
                                        << "" << 2 << false << "9";
    // The text of a key may differ from its caption: 緊急 enters Ｕ.
    QTest::newRow("KK2: 緊急") << "KKForm2" << QList<int>{4} << "Ｕ"
                               << "*0" << 3 << false << "9*0";
    QTest::newRow("KK2: single-byte captions, full-width text")
        << "KKForm2" << QList<int>{1, 2} << "（）"
        << "*4*6" << 4 << false << "9*4*6";
}

void TestComposerBlock::keySequences()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, keys);
    QFETCH(QString, text);
    QFETCH(QString, code);
    QFETCH(int, digits);
    QFETCH(bool, katakana);
    QFETCH(QString, confirmed);

    ComposerBlock block(variant(name));
    for (const int key : keys) {
        if (key == Back)
            block.BackSpace();
        else if (key == Clear)
            block.Clear();
        else
            block.Press(key);
    }
    // The pending state is compared first, because Confirm() below resets it.
    QCOMPARE(block.PendingText(), text);
    QCOMPARE(block.PendingCode(), code);
    QCOMPARE(block.BlockDigits(), digits);
    QCOMPARE(block.KatakanaMode(), katakana);

    // After confirming, the block has to be as good as new, katakana mode included, or the next
    // block would begin with leftovers of this one.
    QCOMPARE(block.Confirm(QStringLiteral("9")), confirmed);
    QVERIFY(block.PendingText().isEmpty());
    QVERIFY(block.PendingCode().isEmpty());
    QVERIFY(!block.KatakanaMode());
}

void TestComposerBlock::remainingDigits()
{
    ComposerBlock block(variant(QStringLiteral("FreeMessage1")));
    // What remains is the limit less the digits already used less the block's own: 24 - 0 - 2 =
    // 22, and after two keys 24 - 0 - 6 = 18.
    QCOMPARE(block.Remaining(24, 0), 22);
    block.Press(0);
    block.Press(1);
    QCOMPARE(block.Remaining(24, 0), 18);
    // The result isn't held at zero: 10 - 6 - 6 gives -2, which tells by how much the block is
    // over.
    QCOMPARE(block.Remaining(10, 6), -2);
    QCOMPARE(BlockDigitsText(6), QStringLiteral("6桁"));
}

void TestComposerBlock::prefixCounted_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("prefixDigits");
    QTest::newRow("1 *2*2") << "FreeMessage1" << 2;
    QTest::newRow("2 no prefix") << "FreeMessage2" << 0;
    QTest::newRow("3 *2*2") << "FreeMessage3" << 2;
    QTest::newRow("4 *2*2") << "FreeMessage4" << 2;
    QTest::newRow("5 *6*6") << "FreeMessage5" << 2;
    QTest::newRow("6 **9") << "FreeMessage6" << 1;
    QTest::newRow("7 *2*2") << "FreeMessage7" << 2;
    QTest::newRow("8 *2*2") << "FreeMessage8" << 2;
}

// The pending count is what the block adds once confirmed, so 残り0桁 never
// turns into a code over the limit.
void TestComposerBlock::prefixCounted()
{
    QFETCH(QString, name);
    QFETCH(int, prefixDigits);
    // Counts the digits 0 to 9 only, so asterisks don't use up the limit.
    const auto digits = [](const QString &code) {
        return int(std::count_if(code.begin(), code.end(),
                                 [](QChar c) { return c >= u'0' && c <= u'9'; }));
    };
    ComposerBlock block(variant(name));
    QCOMPARE(block.BlockDigits(), prefixDigits);
    const int limit = 24;
    // Each key costs two digits, so pressing goes on while two are left. FreeMessage1 starts at 22
    // and ends at 0 after 11 keys; FreeMessage6 starts at 23 and ends at 1.
    while (block.Remaining(limit, 0) >= 2)
        block.Press(0);
    const int remaining = block.Remaining(limit, 0);
    // Confirmed onto an empty code, so the digits counted below come from this block alone.
    const QString confirmed = block.Confirm(QString());
    QCOMPARE(limit - digits(confirmed), remaining);
    QVERIFY(digits(confirmed) <= limit);
}

void TestComposerBlock::variantTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("keys");
    QTest::addColumn<QString>("frame");

    const QString free = QStringLiteral("フリーメッセージ");
    QTest::newRow("1") << "FreeMessage1"
                       << "フリーメッセージの設定 (DoCoMo CALL LINK)" << 100 << free;
    QTest::newRow("2") << "FreeMessage2"
                       << "フリーメッセージの設定 (DoCoMo ｾﾝﾃｨｰｼﾘｰｽﾞ,ﾊﾟﾙﾌｨｰﾍﾟﾝﾀﾞﾝﾄ)" << 100 << free;
    QTest::newRow("3") << "FreeMessage3"
                       << "フリーメッセージの設定 (東京ﾃﾚﾒｯｾｰｼﾞ)" << 100 << free;
    QTest::newRow("4") << "FreeMessage4"
                       << "フリーメッセージの設定 (DoCoMo ｾﾝﾃｨｰｼﾘｰｽﾞ)" << 100 << free;
    QTest::newRow("5") << "FreeMessage5"
                       << "フリーメッセージの設定 (中部ﾃﾚﾒｯｾｰｼﾞ)" << 100 << free;
    QTest::newRow("6") << "FreeMessage6"
                       << "フリーメッセージの設定 (関西ﾃﾚﾒｯｾｰｼﾞ)" << 100 << free;
    QTest::newRow("7") << "FreeMessage7"
                       << "フリーメッセージの設定 (DoCoMo ｾﾝﾃｨｰｼﾘｰｽﾞ)" << 100 << free;
    QTest::newRow("8") << "FreeMessage8"
                       << "フリーメッセージの設定 (NTT Personal きゃらメール)" << 100 << free;
    QTest::newRow("KK1") << "KKForm1"
                         << "記号\u3000（ＮＴＴ ＤｏＣｏＭｏ）" << 4 << "記号";
    QTest::newRow("KK2") << "KKForm2"
                         << "記号  (東京ﾃﾚﾒｯｾｰｼﾞ）" << 5 << "記号";
}

// Name must equal the string used for the lookup, which ties each form number to its own entry in
// the table.
void TestComposerBlock::variantTable()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(int, keys);
    QFETCH(QString, frame);
    const ComposerVariant &v = variant(name);
    QCOMPARE(v.Name, name);
    QCOMPARE(v.Caption, caption);
    QCOMPARE(v.Keys.size(), keys);
    QCOMPARE(v.FrameCaption, frame);
}

void TestComposerBlock::katakanaCaptions()
{
    const ComposerVariant &v = variant(QStringLiteral("FreeMessage1"));
    ComposerBlock block(v);
    QCOMPARE(block.Caption(99), QStringLiteral("切替"));
    QCOMPARE(v.Keys.at(99).ColumnSpan, 2);
    block.Press(99);
    // Compares the captions shown in katakana mode with those in the table, which the mode doesn't
    // alter. Exactly 50 may differ: one more or fewer means a kana was missed or another key was
    // changed.
    int changed = 0;
    for (int i = 0; i < v.Keys.size(); ++i)
        changed += block.Caption(i) != v.Keys.at(i).Caption;
    QCOMPARE(changed, 50);
    QCOMPARE(block.Caption(0), QStringLiteral("ア"));
    QCOMPARE(block.Caption(85), QStringLiteral("ャ"));
    QCOMPARE(block.Caption(92), QStringLiteral("ン"));
    QCOMPARE(block.Caption(93), QStringLiteral("゛"));
    QCOMPARE(block.Caption(5), QStringLiteral("Ａ"));
    QCOMPARE(block.Caption(99), QStringLiteral("切替"));
    // 切替 toggles, so a second press brings the hiragana back.
    block.Press(99);
    QCOMPARE(block.Caption(0), QStringLiteral("あ"));

    // The tall 緊急 beside the symbols.
    QCOMPARE(variant(QStringLiteral("KKForm2")).Keys.at(4).RowSpan, 2);
}

// The numbers just outside the free-message range of 1 to 8, and a negative one.
void TestComposerBlock::noVariant_data()
{
    QTest::addColumn<int>("form");
    QTest::newRow("0") << 0;
    QTest::newRow("9") << 9;
    QTest::newRow("negative") << -1;
}

void TestComposerBlock::noVariant()
{
    QFETCH(int, form);
    QVERIFY(!FreeMessageVariant(form));
    // Symbol forms end at 2, so 3 takes the place of 9 as the first number past the end.
    QVERIFY(!SymbolVariant(form == 9 ? 3 : form));
}

QTEST_GUILESS_MAIN(TestComposerBlock)
#include "tst_composerblock.moc"

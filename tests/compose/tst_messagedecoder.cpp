#include "core/compose/ComposerBlock.h"
#include "core/compose/ComposerVariants.h"
#include "core/compose/MessageDecoder.h"
#include "core/platform/ProfileStore.h"
#include "fixtures/MessageReadings.h"
#include "fixtures/TestContext.h"

#include <QRandomGenerator>
#include <QTest>

using namespace calllink;

namespace {

// Fixed messages 98 to 100 and ten user slots from 1, both after "*6*6".
NumberedMessages fixedList()
{
    return {QStringLiteral("*6*6"),
            98,
            {QStringLiteral("了解"), QStringLiteral("おはよう"), QStringLiteral("電話下さい")}};
}

NumberedMessages userList(int slots = 10)
{
    QStringList texts(slots, QString());
    texts[4] = QStringLiteral("帰ります");
    return {QStringLiteral("*6*6"), 1, texts};
}

// A reading by name, with the lists above.
MessageReading reading(const QString &name)
{
    return test::ReadingByName(name, fixedList(), userList());
}

} // namespace

class TestMessageDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data();
    void decode();
    void partsKeepTheCode();
    void composedCodesDecodeBack_data();
    void composedCodesDecodeBack();
    void mixedComposersDecodeBack();
    void shippedTypesReadTheirOwnCodes();
};

void TestMessageDecoder::decode_data()
{
    QTest::addColumn<QString>("pager");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("shown");

    QTest::newRow("1: あい") << "F1"
                             << "*2*21112"
                             << "あい";
    QTest::newRow("1: おはよう, end code unread") << "F1"
                                                  << "*2*215618513##"
                                                  << "おはよう《##》";
    QTest::newRow("1: ゛ and ゜ as they are") << "F1"
                                              << "*2*221046105"
                                              << "か゛は゜";
    QTest::newRow("1: katakana after 切替") << "F1"
                                            << "*2*2110012"
                                            << "あイ";
    QTest::newRow("1: 切替 twice") << "F1"
                                   << "*2*200110011"
                                   << "アあ";
    QTest::newRow("1: a new block starts in hiragana") << "F1"
                                                       << "*2*20011*2*211"
                                                       << "アあ";
    QTest::newRow("1: empty block") << "F1"
                                    << "*2*2"
                                    << "";
    QTest::newRow("1: trailing incomplete block") << "F1"
                                                  << "*2*2111"
                                                  << "あ《1》";
    QTest::newRow("1: incomplete prefix") << "F1"
                                          << "*2*"
                                          << "《*2*》";
    QTest::newRow("1: prefix of variant 5") << "F1"
                                            << "*6*61112"
                                            << "《*6*61112》";
    QTest::newRow("1: unknown code before a block") << "F1"
                                                    << "*9*2*21112"
                                                    << "《*9》あい";
    QTest::newRow("1: only digits") << "F1"
                                    << "0312345678"
                                    << "0312345678";
    QTest::newRow("2: no prefix") << "F2"
                                  << "1112"
                                  << "アイ";
    QTest::newRow("2: odd digit") << "F2"
                                  << "111"
                                  << "ア《1》";
    QTest::newRow("2: full-width space") << "F2"
                                         << "09"
                                         << "\u3000";
    QTest::newRow("3: ×") << "F3"
                          << "*2*28980"
                          << "\u00D7\u00D7";
    QTest::newRow("3: prefix of variant 6") << "F3"
                                            << "**989"
                                            << "《**989》";
    QTest::newRow("6: ▼ and ･") << "F6"
                                << "**98980"
                                << "▼\uFF65";
    QTest::newRow("8: ▼ ・") << "F8"
                             << "*2*28980"
                             << "▼\u30FB";
    QTest::newRow("KK1: ［－］") << "K1"
                                 << "*4*2*6"
                                 << "［－］";
    QTest::newRow("KK1: space") << "K1"
                                << "*8"
                                << "\u3000";
    QTest::newRow("KK1: no 緊急") << "K1"
                                  << "*0"
                                  << "《*0》";
    QTest::newRow("KK2: 緊急 and parentheses") << "K2"
                                               << "*4*0*6"
                                               << "（Ｕ）";
    QTest::newRow("fixed 99") << "C"
                              << "*6*699"
                              << "〔おはよう〕";
    QTest::newRow("fixed 100, three digits") << "C"
                                             << "*6*6100"
                                             << "〔電話下さい〕";
    QTest::newRow("fixed, a number not in the list") << "C"
                                                     << "*6*650"
                                                     << "《*6*650》";
    QTest::newRow("fixed, then a call-back number") << "C"
                                                    << "*6*6980312"
                                                    << "〔了解〕0312";
    QTest::newRow("user 05") << "U"
                             << "*6*605"
                             << "〔帰ります〕";
    QTest::newRow("user slot without wording") << "U"
                                               << "*6*606"
                                               << "〔06〕";
    QTest::newRow("fixed and user share a prefix") << "C+U"
                                                   << "*6*605*6*699"
                                                   << "〔帰ります〕〔おはよう〕";
    QTest::newRow("fixed 100 or user 10 then 0: ambiguous") << "C+U"
                                                            << "*6*6100"
                                                            << "《*6*6100》";
    QTest::newRow("mixed blocks") << "F1+K1+C+U"
                                  << "*4*2*21112*6*605*6"
                                  << "［あい〔帰ります〕］";
    // "*2" is a symbol and "*2*2" a block's prefix: where a code reads both ways
    // to different texts, the pager may show either.
    QTest::newRow("symbol or empty block before a block: two readings") << "F1+K1"
                                                                        << "*2*2*211"
                                                                        << "《*2*2*211》";
    QTest::newRow("empty block or two symbols: two readings") << "F1+K1"
                                                              << "*2*2"
                                                              << "《*2*2》";
    QTest::newRow("two empty blocks before a block: two readings") << "F1+K1"
                                                                   << "*2*2*2*21112"
                                                                   << "《*2*2*2*21112》";
    QTest::newRow("symbol after a block: one reading") << "F1+K1"
                                                       << "*2*21112*2*4"
                                                       << "あい－［";
    QTest::newRow("two readings end where they meet") << "F1+K1"
                                                      << "*2*2*4*6*2*211"
                                                      << "《*2*2》［］あ";
    QTest::newRow("symbols where a stored code has no number") << "K1+C"
                                                               << "*6*6"
                                                               << "］］";
    QTest::newRow("block and stored message share a prefix: ambiguous") << "F5+C"
                                                                        << "*6*69911"
                                                                        << "《*6*69911》";
    QTest::newRow("shared prefix, no message of that number: the block") << "F5+C"
                                                                         << "*6*61112"
                                                                         << "アイ";
    // Without a character grid every digit is a digit: only "*" or "#" and the
    // character after it are unread.
    QTest::newRow("no composers: digits, the rest unread") << ""
                                                           << "123*45#"
                                                           << "123《*4》5《#》";
    QTest::newRow("no composers: digits after unread code") << ""
                                                            << "*2*21112*6*6021234"
                                                            << "《*2*2》1112《*6*6》021234";
    QTest::newRow("no composers: end code") << ""
                                            << "1122##"
                                            << "1122《##》";
    QTest::newRow("a character that is not allowed") << ""
                                                     << "12a4"
                                                     << "12《a》4";
    QTest::newRow("grid: digits after unread code stay unread") << "F1"
                                                                << "*91234"
                                                                << "《*91234》";
    QTest::newRow("empty") << "F1+K1+C+U"
                           << ""
                           << "";
}

void TestMessageDecoder::decode()
{
    QFETCH(QString, pager);
    QFETCH(QString, code);
    QFETCH(QString, shown);
    QCOMPARE(PagerPreviewText(code, reading(pager)), shown);
}

// The parts cover the code exactly, in order.
void TestMessageDecoder::partsKeepTheCode()
{
    const QString code = QStringLiteral("*4*2*21112*6*605*6*2*2111#9x");
    QString joined;
    for (const DecodedPart &part : DecodeMessageCode(code, reading(QStringLiteral("F1+K1+C+U"))))
        joined += part.Code;
    QCOMPARE(joined, code);
}

void TestMessageDecoder::composedCodesDecodeBack_data()
{
    QTest::addColumn<QString>("pager");
    for (int form = 1; form <= 8; ++form)
        QTest::newRow(qPrintable(QStringLiteral("FreeMessage%1").arg(form)))
            << QStringLiteral("F%1").arg(form);
    QTest::newRow("KKForm1") << "K1";
    QTest::newRow("KKForm2") << "K2";
}

// Random key sequences of one composer, with back space and confirms: the code
// it builds decodes to the text it spelled, with nothing unread.
void TestMessageDecoder::composedCodesDecodeBack()
{
    QFETCH(QString, pager);
    const MessageReading r = reading(pager);
    const ComposerVariant &variant = r.Free ? *r.Free : *r.Symbols;
    QRandomGenerator random(20261214u + quint32(qHash(pager)));
    for (int run = 0; run < 300; ++run) {
        ComposerBlock block(variant);
        QString code;
        QString spelled;
        const int steps = random.bounded(1, 16);
        for (int step = 0; step < steps; ++step) {
            const int action = random.bounded(10);
            if (action == 0) {
                block.BackSpace();
            } else if (action == 1) {
                spelled += block.PendingText();
                code = block.Confirm(code);
            } else {
                block.Press(random.bounded(int(variant.Keys.size())));
            }
        }
        spelled += block.PendingText();
        code = block.Confirm(code);
        const QList<DecodedPart> parts = DecodeMessageCode(code, r);
        for (const DecodedPart &part : parts)
            QVERIFY2(part.PartKind == DecodedPart::Kind::Text, qPrintable(code));
        QCOMPARE(PreviewText(parts), spelled);
    }
}

namespace {

// Random codes of every composer `r` offers, non-empty blocks, symbols and
// stored messages in any order, decode back to what was spelled and picked, or
// show where they read two ways; never a text nobody spelled.
void checkMixedCodes(const MessageReading &r, quint32 seed)
{
    QList<int> offered;
    if (r.Free)
        offered << 0;
    if (r.Symbols)
        offered << 1;
    if (r.Fixed && !r.Fixed->Texts.isEmpty())
        offered << 2;
    if (r.User && !r.User->Texts.isEmpty())
        offered << 3;
    if (offered.isEmpty())
        return;
    QRandomGenerator random(seed);
    for (int run = 0; run < 300; ++run) {
        QString code;
        QString expected;
        const int pieces = random.bounded(1, 8);
        for (int piece = 0; piece < pieces; ++piece) {
            const int kind = offered.at(random.bounded(int(offered.size())));
            if (kind == 0) {
                ComposerBlock block(*r.Free);
                const int keys = random.bounded(1, 6);
                for (int k = 0; k < keys; ++k)
                    block.Press(random.bounded(int(r.Free->Keys.size())));
                expected += block.PendingText();
                code = block.Confirm(code);
            } else if (kind == 1) {
                const ComposerKey &key =
                    r.Symbols->Keys.at(random.bounded(int(r.Symbols->Keys.size())));
                expected += key.Text;
                code += key.Code;
            } else {
                const NumberedMessages &list = kind == 2 ? *r.Fixed : *r.User;
                const int index = random.bounded(int(list.Texts.size()));
                const QString number =
                    QStringLiteral("%1").arg(list.Start + index, 2, 10, QLatin1Char('0'));
                const QString &text = list.Texts[index];
                expected +=
                    QStringLiteral("〔") + (text.isEmpty() ? number : text) + QStringLiteral("〕");
                code += list.Prefix + number;
            }
        }
        // Pieces of different composers can meet in a code that reads two ways
        // (two symbols that make a block's prefix): then the preview says so.
        const QString shown = PagerPreviewText(code, r);
        if (shown != expected && !shown.contains(QStringLiteral("《")))
            QFAIL(qPrintable(QStringLiteral("%1: %2, not %3").arg(code, shown, expected)));
    }
}

} // namespace

// A pager offering the kana grid, the symbols and both pickers.
void TestMessageDecoder::mixedComposersDecodeBack()
{
    // Five slots, so that no user number is the start of fixed message 100.
    MessageReading r = reading(QStringLiteral("F1+K1+C"));
    r.User = userList(5);
    checkMixedCodes(r, 14u);
}

// Every pager type of the shipped catalogue, character mail included, reads the
// codes its own composers and pickers build, or marks where they clash.
void TestMessageDecoder::shippedTypesReadTheirOwnCodes()
{
    test::TestContext ctx;
    const ProfileStore store(ctx.settingsDir(), test::SourceCatalogue());
    const QList<int> indexes = test::PagerTypeIndexes(store);
    QVERIFY(indexes.size() > 1);
    for (const int t : indexes) {
        const MessageReading r = ReadMessageReading(store, QString(), t, 0);
        checkMixedCodes(r, quint32(100 + t));
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("pager type index %1").arg(t)));
    }
}

QTEST_GUILESS_MAIN(TestMessageDecoder)
#include "tst_messagedecoder.moc"

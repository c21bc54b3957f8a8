// The encoder turns a typed text into the code that makes a pager show it: as
// the composers spell it, as short as the pager's tables allow, and read back by
// the preview exactly as the text.

#include "core/compose/ComposerBlock.h"
#include "core/compose/ComposerVariants.h"
#include "core/compose/MessageDecoder.h"
#include "core/compose/MessageEncoder.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/Catalogue.h"
#include "fixtures/MessageReadings.h"
#include "fixtures/TestContext.h"

#include <QRandomGenerator>
#include <QTest>

#include <functional>

using namespace calllink;

namespace {

// A reading by name (see ReadingByName): fixed messages 98 to 100 after
// "*6*6"; ten user slots from 1 after "*6*6", the first worded "サーバ停止".
MessageReading reading(const QString &name)
{
    QStringList texts(10, QString());
    texts[0] = QStringLiteral("サーバ停止");
    return test::ReadingByName(name,
                               NumberedMessages{QStringLiteral("*6*6"),
                                                98,
                                                {QStringLiteral("了解"), QStringLiteral("おはよう"),
                                                 QStringLiteral("ＯＫです")}},
                               NumberedMessages{QStringLiteral("*6*6"), 1, texts});
}

// The text of the decoded parts, or "《unread》" at the first part nothing read.
QString decodedText(const QString &code, const MessageReading &r)
{
    QString text;
    for (const DecodedPart &part : DecodeMessageCode(code, r)) {
        if (part.PartKind == DecodedPart::Kind::Unread)
            return QStringLiteral("《unread》");
        text += part.Text;
    }
    return text;
}

int digits(const QString &code)
{
    return int(std::count_if(code.begin(), code.end(), [](QChar c) { return c.isDigit(); }));
}

// What the pager of `r` can show, one character each.
QStringList showable(const MessageReading &r)
{
    QStringList cells;
    const auto add = [&cells](const QString &c) {
        if (!c.isEmpty() && !cells.contains(c))
            cells << c;
    };
    if (r.Free) {
        for (const ComposerKey &key : r.Free->Keys) {
            add(key.Text);
            if (!key.KanaSwitch && r.Free->Keys.last().KanaSwitch)
                add(QString(Katakana(key.Text.isEmpty() ? QChar() : key.Text[0])));
        }
    } else {
        for (char c = '0'; c <= '9'; ++c)
            add(QString(QLatin1Char(c)));
    }
    if (r.Symbols) {
        for (const ComposerKey &key : r.Symbols->Keys)
            add(key.Text);
    }
    return cells;
}

// Every way to write `text` with the pieces the composers and pickers make:
// blocks of any length (built by the composer's own block), symbols, stored
// messages and plain digits. Calls `found` with each code.
void everySpelling(const QStringList &text, const MessageReading &r,
                   const std::function<void(const QString &)> &found, qsizetype at = 0,
                   const QString &code = QString())
{
    if (at == text.size()) {
        found(code);
        return;
    }
    if (r.Symbols) {
        for (const ComposerKey &key : r.Symbols->Keys) {
            if (key.Text == text[at])
                everySpelling(text, r, found, at + 1, code + key.Code);
        }
    }
    if (!r.Free && text[at].size() == 1 && text[at][0].isDigit())
        everySpelling(text, r, found, at + 1, code + text[at]);
    if (r.Free) {
        const bool kanaGrid = r.Free->Keys.last().KanaSwitch;
        ComposerBlock block(*r.Free);
        for (qsizetype end = at; end < text.size(); ++end) {
            // The key of the character, and the mode it needs: 0 either, 1
            // hiragana, 2 katakana.
            int key = -1;
            int mode = 0;
            for (int k = 0; k < r.Free->Keys.size() && key < 0; ++k) {
                const ComposerKey &candidate = r.Free->Keys[k];
                if (candidate.KanaSwitch || candidate.Text.size() != 1)
                    continue;
                const QString katakana(Katakana(candidate.Text[0]));
                if (candidate.Text == text[end]) {
                    key = k;
                    mode = kanaGrid && katakana != candidate.Text ? 1 : 0;
                } else if (kanaGrid && katakana == text[end]) {
                    key = k;
                    mode = 2;
                }
            }
            if (key < 0)
                break;
            if (mode != 0 && (mode == 2) != block.KatakanaMode())
                block.Press(int(r.Free->Keys.size()) - 1);
            block.Press(key);
            ComposerBlock copy = block;
            everySpelling(text, r, found, end + 1, copy.Confirm(code));
        }
    }
    for (const std::optional<NumberedMessages> &list : {r.Fixed, r.User}) {
        if (!list)
            continue;
        for (int n = 0; n < list->Texts.size(); ++n) {
            const QStringList wording = list->Texts[n].split(QString(), Qt::SkipEmptyParts);
            if (!wording.isEmpty() && text.mid(at, wording.size()) == wording)
                everySpelling(text, r, found, at + wording.size(),
                              code +
                                  PagerCatalogue::MessageNumberCode(list->Prefix, list->Start + n));
        }
    }
}

} // namespace

class TestMessageEncoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encode_data();
    void encode();
    void refused_data();
    void refused();
    void overTheLimit();
    void shippedTypesReadBackTheShortestCode();
};

void TestMessageEncoder::encode_data()
{
    QTest::addColumn<QString>("pager");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("shown");

    QTest::newRow("1: hiragana") << "F1"
                                 << "あい"
                                 << "*2*21112"
                                 << "あい";
    QTest::newRow("1: katakana after the switch") << "F1"
                                                  << "あイ"
                                                  << "*2*2110012"
                                                  << "あイ";
    QTest::newRow("1: katakana from the start, then back") << "F1"
                                                           << "アイう"
                                                           << "*2*20011120013"
                                                           << "アイう";
    QTest::newRow("1: voiced marks as their own keys") << "F1"
                                                       << "がぱ"
                                                       << "*2*221046105"
                                                       << "か゛は゜";
    QTest::newRow("1: half-width and lower-case Latin, digits") << "F1"
                                                                << "Ab1"
                                                                << "*2*2161776"
                                                                << "ＡＢ１";
    QTest::newRow("1: a switch mode kept over letters") << "F1"
                                                        << "アＡイ"
                                                        << "*2*200111612"
                                                        << "アＡイ";
    QTest::newRow("2: half-width katakana, no prefix") << "F2"
                                                       << "ｱｲｶﾞ"
                                                       << "11122104"
                                                       << "アイカ゛";
    QTest::newRow("2: hiragana on a katakana grid") << "F2"
                                                    << "あい"
                                                    << "1112"
                                                    << "アイ";
    QTest::newRow("2: space") << "F2"
                              << "ア イ"
                              << "110912"
                              << "ア\u3000イ";
    QTest::newRow("3: long vowel as a dash") << "F3"
                                             << "サーバ"
                                             << "*2*231696104"
                                             << "サ－ハ゛";
    QTest::newRow("4: ・, the first of its two keys") << "F4"
                                                      << "ｱ･"
                                                      << "*2*21189"
                                                      << "ア・";
    QTest::newRow("5: prefix *6*6") << "F5"
                                    << "あい"
                                    << "*6*61112"
                                    << "アイ";
    QTest::newRow("7: voiced katakana and the long vowel") << "F7"
                                                           << "ゲーム"
                                                           << "*2*224046973"
                                                           << "ケ゛－ム";
    QTest::newRow("6: prefix **9, ･ for ・") << "F6"
                                             << "ア・"
                                             << "**91180"
                                             << "ア\uFF65";
    QTest::newRow("8: ▼") << "F8"
                          << "▼"
                          << "*2*289"
                          << "▼";
    QTest::newRow("KK1: symbols") << "K1"
                                  << "[-] "
                                  << "*4*2*6*8"
                                  << "［－］\u3000";
    QTest::newRow("KK2: 緊急 as U") << "K2"
                                    << "(u)"
                                    << "*4*0*6"
                                    << "（Ｕ）";
    QTest::newRow("numeric pager: plain digits") << ""
                                                 << "0312345678"
                                                 << "0312345678"
                                                 << "0312345678";
    QTest::newRow("numeric pager: full-width digits") << ""
                                                      << "０３"
                                                      << "03"
                                                      << "03";
    QTest::newRow("a fixed message is shorter") << "F1+K1+C+U"
                                                << "おはよう"
                                                << "*6*699"
                                                << "おはよう";
    QTest::newRow("a fixed message in half-width") << "F1+K1+C"
                                                   << "OKです"
                                                   << "*6*6100"
                                                   << "ＯＫです";
    QTest::newRow("a user message, a space, letters") << "F1+K1+C+U"
                                                      << "サーバ停止 DB1"
                                                      << "*6*601*8*2*2191776"
                                                      << "サーバ停止\u3000ＤＢ１";
    // "*2*2" would read as an empty block as well as two dashes.
    QTest::newRow("two dashes: not two symbols") << "F1+K1"
                                                 << "--"
                                                 << "*2*209*2"
                                                 << "－－";
    QTest::newRow("a dash before a block: inside it") << "F1+K1"
                                                      << "-あ"
                                                      << "*2*20911"
                                                      << "－あ";
    QTest::newRow("symbols where no block prefix forms") << "F1+K1"
                                                         << "あ[]"
                                                         << "*2*211*4*6"
                                                         << "あ［］";
    QTest::newRow("empty") << "F1+K1+C+U"
                           << ""
                           << ""
                           << "";
}

void TestMessageEncoder::encode()
{
    QFETCH(QString, pager);
    QFETCH(QString, text);
    QFETCH(QString, code);
    QFETCH(QString, shown);
    const MessageReading r = reading(pager);
    const EncodedText encoded = EncodeMessageText(text, r, 100);
    QVERIFY(encoded.Ok());
    QCOMPARE(encoded.Code, code);
    QCOMPARE(encoded.Shown, shown);
    QCOMPARE(encoded.Digits, digits(code));
    QCOMPARE(decodedText(code, r), shown);
}

void TestMessageEncoder::refused_data()
{
    QTest::addColumn<QString>("pager");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("refused"); // character@position

    QTest::newRow("kanji with no stored message") << "F1+K1+C+U"
                                                  << "至急に" << QStringList{"至@1", "急@2"};
    QTest::newRow("no space on the kana grid alone") << "F1"
                                                     << "あ い" << QStringList{" @2"};
    QTest::newRow("small kana on a katakana grid") << "F3"
                                                   << "キャ" << QStringList{"ャ@2"};
    QTest::newRow("letters on a numeric pager") << ""
                                                << "12a" << QStringList{"a@3"};
    QTest::newRow("a control character by its number") << "F2"
                                                       << "ア\tイ" << QStringList{"U+0009@2"};
    QTest::newRow("a part of a stored wording") << "F1+K1+C+U"
                                                << "サーバ停" << QStringList{"停@4"};
    QTest::newRow("characters beyond the first plane") << "F2"
                                                       << "ア😀" << QStringList{"😀@2"};
}

// Refused characters are named with their positions; there is no code.
void TestMessageEncoder::refused()
{
    QFETCH(QString, pager);
    QFETCH(QString, text);
    QFETCH(QStringList, refused);
    const EncodedText encoded = EncodeMessageText(text, reading(pager), 100);
    QStringList named;
    for (const RefusedCharacter &r : encoded.Refused)
        named << r.Character + QLatin1Char('@') + QString::number(r.Position);
    QCOMPARE(named, refused);
    QVERIFY(!encoded.Ok());
    QVERIFY(encoded.Code.isEmpty());
}

void TestMessageEncoder::overTheLimit()
{
    const MessageReading r = reading(QStringLiteral("F2"));
    EncodedText encoded = EncodeMessageText(QStringLiteral("アイウ"), r, 4);
    QCOMPARE(encoded.Code, QStringLiteral("111213"));
    QCOMPARE(encoded.Excess, 2);
    QVERIFY(!encoded.Ok());
    encoded = EncodeMessageText(QStringLiteral("アイウ"), r, 6);
    QCOMPARE(encoded.Excess, 0);
    QVERIFY(encoded.Ok());
    encoded = EncodeMessageText(QString(MostEncodedCharacters + 1, u'ア'), r, 1000);
    QVERIFY(encoded.TooLong);
    QVERIFY(!encoded.Ok());
}

// Every pager type of the shipped catalogue, character mail included, with some
// user-message wording: random texts over what the type shows (with stored
// wording among them) encode to a code that the preview reads as the text, and
// no other way of writing a short text with the composers and pickers reads so
// and has fewer digits.
void TestMessageEncoder::shippedTypesReadBackTheShortestCode()
{
    test::TestContext ctx;
    const ProfileStore store(ctx.settingsDir(), test::SourceCatalogue());
    const QList<int> indexes = test::PagerTypeIndexes(store);
    QVERIFY(indexes.size() > 1);
    for (const int t : indexes) {
        MessageReading r = ReadMessageReading(store, QString(), t, 0);
        if (r.User && r.User->Texts.size() >= 2) {
            r.User->Texts[0] = QStringLiteral("サーバ停止");
            r.User->Texts[1] = QStringLiteral("－－");
        }
        const QStringList cells = showable(r);
        QStringList wordings;
        for (const std::optional<NumberedMessages> &list : {r.Fixed, r.User}) {
            for (const QString &text : list ? list->Texts : QStringList()) {
                if (!text.isEmpty())
                    wordings << text;
            }
        }
        QRandomGenerator random(2020u + quint32(t));
        for (int run = 0; run < 200; ++run) {
            const bool small = run % 2 == 0;
            QStringList text;
            const int length = random.bounded(1, small ? 6 : 16);
            while (text.size() < length) {
                if (!wordings.isEmpty() && random.bounded(8) == 0)
                    text += wordings[random.bounded(int(wordings.size()))].split(
                        QString(), Qt::SkipEmptyParts);
                else
                    text << cells[random.bounded(int(cells.size()))];
            }
            const QString joined = text.join(QString());
            const EncodedText encoded = EncodeMessageText(joined, r, 1000);
            const QString where = QStringLiteral("type index %1, text \"%2\", code %3")
                                      .arg(t)
                                      .arg(joined, encoded.Code);
            QVERIFY2(encoded.Ok(), qPrintable(where));
            QVERIFY2(encoded.Shown == joined, qPrintable(where));
            QVERIFY2(decodedText(encoded.Code, r) == joined, qPrintable(where));
            if (!small)
                continue;
            int fewest = encoded.Digits;
            QString other;
            everySpelling(text, r, [&](const QString &code) {
                if (digits(code) < fewest && decodedText(code, r) == joined) {
                    fewest = digits(code);
                    other = code;
                }
            });
            QVERIFY2(other.isEmpty(), qPrintable(where + QStringLiteral(", shorter: ") + other));
        }
    }
}

QTEST_GUILESS_MAIN(TestMessageEncoder)
#include "tst_messageencoder.moc"

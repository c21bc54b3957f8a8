// The encoder turns a typed text into the code that makes a pager show it: as
// the composers spell it, as short as the pager's tables allow, and read back by
// the preview exactly as the text.

#include "core/compose/ComposerBlock.h"
#include "core/compose/ComposerVariants.h"
#include "core/compose/MessageDecoder.h"
#include "core/compose/MessageEncoder.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/Catalogue.h"
#include "fixtures/AdversarialTexts.h"
#include "fixtures/MessageReadings.h"
#include "fixtures/TestContext.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QTextStream>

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

// The reading of every shipped pager type, each user slot worded as the fixed
// message of the same position so that the two lists tie, beside two readings
// of their own whose lists tie.
QList<QPair<QString, MessageReading>> tiedReadings(const ProfileStore &store)
{
    QList<QPair<QString, MessageReading>> readings;
    for (const int t : test::PagerTypeIndexes(store)) {
        MessageReading r = ReadMessageReading(store, QString(), t, 0);
        if (r.User && r.Fixed) {
            for (int n = 0; n < r.User->Texts.size() && n < r.Fixed->Texts.size(); ++n)
                r.User->Texts[n] = r.Fixed->Texts[n];
        }
        readings.append({QStringLiteral("type index %1").arg(t), r});
    }
    const NumberedMessages both{
        QStringLiteral("*6*6"), 1, {QStringLiteral("了解"), QStringLiteral("了解")}};
    readings.append({QStringLiteral("one prefix"),
                     test::ReadingByName(QStringLiteral("F1+K1+C+U"), both, both)});
    return readings;
}

// Texts that several codes of the same cost write.
QStringList tiedTexts(const MessageReading &r)
{
    QStringList texts{QStringLiteral("了解"), QStringLiteral("おはよう"),
                      QStringLiteral("了解 了解")};
    for (const std::optional<NumberedMessages> &list : {r.Fixed, r.User}) {
        for (const QString &text : list ? list->Texts : QStringList())
            texts << text << text + QStringLiteral("－") + text;
    }
    return texts;
}

// The codes of the tied texts, one line each: what a child process prints.
QString tiedCodes(const ProfileStore &store)
{
    QString lines;
    for (const auto &[name, r] : tiedReadings(store)) {
        for (const QString &text : tiedTexts(r))
            lines += name + u'\t' + text + u'\t' + EncodeMessageText(text, r, 1000).Code + u'\n';
    }
    return lines;
}

// The variable that makes the test program print the tied codes and end.
constexpr char PrintTiedCodes[] = "CALLLINK_PRINT_TIED_CODES";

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
    void ties_data();
    void ties();
    void sameCodeUnderEveryHashSeed();
    void adversarialTextsAreAnswered();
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
    // Look-alikes, only where the grid lacks the typed character.
    QTest::newRow("look-alike: wave dashes as the dash") << "F3"
                                                         << "ア〜イ～"
                                                         << "*2*211691269"
                                                         << "ア－イ－";
    QTest::newRow("look-alike: minus, hyphen, bar") << "F1"
                                                    << "1−2‐3―"
                                                    << "*2*2760977097809"
                                                    << "１－２－３－";
    QTest::newRow("look-alike: the symbol dash") << "K1"
                                                 << "〜"
                                                 << "*2"
                                                 << "－";
    QTest::newRow("look-alike: no-break space") << "F2"
                                                << "ア\u00A0イ"
                                                << "110912"
                                                << "ア\u3000イ";
    QTest::newRow("look-alike: small kana large on a katakana grid") << "F3"
                                                                     << "キャッぁ"
                                                                     << "*2*222814311"
                                                                     << "キヤツア";
    QTest::newRow("look-alike: small kana kept where the grid has it") << "F1"
                                                                       << "きゃッ"
                                                                       << "*2*222960006"
                                                                       << "きゃッ";
    QTest::newRow("look-alike: small kana with no small form, large") << "F1"
                                                                      << "ぁ"
                                                                      << "*2*211"
                                                                      << "あ";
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
    // An encoder kept for the reading gives the same answer after other texts.
    const MessageTextEncoder kept(r);
    const QString other = QStringLiteral("至急 ") + text + text;
    QCOMPARE(kept.Encode(other, 100).Code, EncodeMessageText(other, r, 100).Code);
    const EncodedText again = kept.Encode(text, 100);
    QCOMPARE(again.Code, code);
    QCOMPARE(again.Shown, shown);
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
    QTest::newRow("wave dash with no dash anywhere") << ""
                                                     << "1〜" << QStringList{"〜@2"};
    QTest::newRow("a no-break space by its number") << "F1"
                                                    << "あ\u00A0い" << QStringList{"U+00A0@2"};
    QTest::newRow("a variation selector by its number") << "F2"
                                                        << "ア\uFE0Fイ" << QStringList{"U+FE0F@1"};
    QTest::newRow("one character as the user sees it")
        << "F2"
        << "ア👍🏽イ" << QStringList{"👍🏽@2"};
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
    QVERIFY(encoded.Code.isEmpty());
    QCOMPARE(encoded.Digits, 6);
    QCOMPARE(encoded.Excess, 2);
    QVERIFY(!encoded.Ok());
    encoded = EncodeMessageText(QStringLiteral("アイウ"), r, 6);
    QCOMPARE(encoded.Excess, 0);
    QVERIFY(encoded.Ok());
    // A fixed message makes the text fit: the bound for the spelled text alone
    // must not refuse it.
    const MessageReading stored = reading(QStringLiteral("F1+K1+C+U"));
    encoded = EncodeMessageText(QStringLiteral("おはようおはよう"), stored, 8);
    QCOMPARE(encoded.Code, QStringLiteral("*6*699*6*699"));
    encoded = EncodeMessageText(QStringLiteral("おはようおはよう"), stored, 7);
    QVERIFY(encoded.Code.isEmpty());
    QCOMPARE(encoded.Digits, 8);
    QCOMPARE(encoded.Excess, 1);
    // The cap counts what the text becomes: a voiced kana is two characters.
    encoded = EncodeMessageText(QString(MostEncodedCharacters + 1, u'ア'), r, 1000);
    QVERIFY(encoded.TooLong);
    QVERIFY(!encoded.Ok());
    encoded = EncodeMessageText(QString(MostEncodedCharacters / 2, u'ガ'), r, 1000);
    QVERIFY(encoded.Ok());
    encoded = EncodeMessageText(QString(MostEncodedCharacters / 2 + 1, u'ガ'), r, 1000);
    QVERIFY(encoded.TooLong);
}

void TestMessageEncoder::ties_data()
{
    QTest::addColumn<QString>("pager");
    QTest::addColumn<QString>("fixed");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");

    // Fixed list from 98 after "*6*6", user slots from 1 after "*6*6".
    QTest::newRow("a fixed message before a user message") << "F1+C+U"
                                                           << "了解|おはよう"
                                                           << "おはよう"
                                                           << "おはよう"
                                                           << "*6*699";
    QTest::newRow("the lower number within a list") << "F1+C"
                                                    << "了解|了解"
                                                    << ""
                                                    << "了解"
                                                    << "*6*698";
    QTest::newRow("the lower user slot") << "F1+U"
                                         << ""
                                         << "了解|了解"
                                         << "了解"
                                         << "*6*601";
    QTest::newRow("a fixed message, then a user message") << "F1+K1+C+U"
                                                          << "了解|おはよう"
                                                          << "了解"
                                                          << "了解 了解"
                                                          << "*6*698*8*6*698";
}

// Codes of the same cost are told apart by a fixed order, whatever order the
// wordings come in.
void TestMessageEncoder::ties()
{
    QFETCH(QString, pager);
    QFETCH(QString, fixed);
    QFETCH(QString, user);
    QFETCH(QString, text);
    QFETCH(QString, code);
    const QStringList fixedTexts = fixed.split(u'|', Qt::SkipEmptyParts);
    QStringList userTexts = user.split(u'|', Qt::SkipEmptyParts);
    userTexts.resize(std::max<qsizetype>(userTexts.size(), 3));
    const MessageReading r =
        test::ReadingByName(pager, NumberedMessages{QStringLiteral("*6*6"), 98, fixedTexts},
                            NumberedMessages{QStringLiteral("*6*6"), 1, userTexts});
    const EncodedText encoded = EncodeMessageText(text, r, 100);
    QCOMPARE(encoded.Code, code);
    QCOMPARE(decodedText(code, r), encoded.Shown);
}

// The test program run again with different hash seeds prints the same codes
// for texts that several codes of the same cost write.
void TestMessageEncoder::sameCodeUnderEveryHashSeed()
{
    QStringList outputs;
    const QStringList seeds{QStringLiteral("0"), QString(), QString(), QString(), QString()};
    for (const QString &seed : seeds) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(PrintTiedCodes), QStringLiteral("1"));
        // Qt takes only 0 as a fixed seed; without the variable each run draws one.
        if (seed.isEmpty())
            environment.remove(QStringLiteral("QT_HASH_SEED"));
        else
            environment.insert(QStringLiteral("QT_HASH_SEED"), seed);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        outputs << QString::fromUtf8(child.readAllStandardOutput());
    }
    QVERIFY(!outputs.first().isEmpty());
    for (const QString &output : outputs)
        QCOMPARE(output, outputs.first());
}

// Every shipped pager type answers every adversarial text, at the type's own
// limit and with room to spare: refused with a reason, or encoded to a code that
// reads back as exactly the text shown. (The time it takes is the benchmark's.)
void TestMessageEncoder::adversarialTextsAreAnswered()
{
    test::TestContext ctx;
    const ProfileStore store(ctx.settingsDir(), test::SourceCatalogue());
    const PagerCatalogue catalogue(store);
    for (const int t : test::PagerTypeIndexes(store)) {
        MessageReading r = ReadMessageReading(store, QString(), t, 0);
        if (r.User && !r.User->Texts.isEmpty())
            r.User->Texts[0] = QStringLiteral("サーバ停止");
        for (const auto &[name, text] : test::AdversarialTexts(r)) {
            for (const int limit : {int(catalogue.MessageLength(t)), 10000}) {
                const EncodedText encoded = EncodeMessageText(text, r, limit);
                const QString where =
                    QStringLiteral("type index %1, %2, limit %3").arg(t).arg(name).arg(limit);
                if (!encoded.Ok()) {
                    QVERIFY2(encoded.TooLong || !encoded.Refused.isEmpty() || encoded.Excess > 0,
                             qPrintable(where));
                    QVERIFY2(encoded.Code.isEmpty(), qPrintable(where));
                    if (encoded.Excess > 0)
                        QVERIFY2(encoded.Digits == limit + encoded.Excess, qPrintable(where));
                    continue;
                }
                QVERIFY2(encoded.Digits <= limit, qPrintable(where));
                QVERIFY2(decodedText(encoded.Code, r) == encoded.Shown, qPrintable(where));
            }
        }
    }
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

// With CALLLINK_PRINT_TIED_CODES set the program prints the tied codes of the
// shipped catalogue and ends: the child of sameCodeUnderEveryHashSeed.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(PrintTiedCodes)) {
        const QTemporaryDir dir;
        const ProfileStore store(dir.path(), test::SourceCatalogue());
        QTextStream(stdout) << tiedCodes(store);
        return 0;
    }
    TestMessageEncoder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_messageencoder.moc"

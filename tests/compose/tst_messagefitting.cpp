// Fitting a text to a pager: characters it cannot show left out, then the
// longest start that fits; what is sent reads back as what is shown, within the
// destination's limit.

#include "core/compose/MessageDecoder.h"
#include "core/compose/MessageEncoder.h"
#include "core/compose/MessageFitting.h"
#include "fixtures/AdversarialTexts.h"
#include "fixtures/MessageReadings.h"

#include <QTest>

using namespace calllink;

namespace {

// Free variant 1 (two digits a letter after "*2*2"), symbol variant 1, and a
// user slot worded "サーバ停止" when the name has "+U".
MessageReading reading(const QString &name)
{
    // Just the first of the ten slots holds a wording; the others are empty. 停 and 止 have no cell
    // of their own on the free grid, so they can be shown only as part of this wording.
    QStringList texts(10, QString());
    texts[0] = QStringLiteral("サーバ停止");
    return test::ReadingByName(name, NumberedMessages{QStringLiteral("*6*6"), 98, {}},
                               NumberedMessages{QStringLiteral("*6*6"), 1, texts});
}

// The decoded text of `code`, or "《unread》" where nothing reads it.
QString decoded(const QString &code, const MessageReading &r)
{
    // One unread part replaces the whole result with the marker, even if other parts were decoded.
    // Such code can then not pass for the expected text by accident.
    QString text;
    for (const DecodedPart &part : DecodeMessageCode(code, r)) {
        if (part.PartKind == DecodedPart::Kind::Unread)
            return QStringLiteral("《unread》");
        text += part.Text;
    }
    return text;
}

QString leftOut(const FittedText &fitted)
{
    return NamedCharacters(fitted.LeftOut);
}

} // namespace

class TestMessageFitting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fit_data();
    void fit();
    void refuseReportsTheFewestDigits_data();
    void refuseReportsTheFewestDigits();
    void adversarialTextsFit();
};

// An empty "sent" column stands for a refusal, and the two columns after it are then not looked
// at. Character numbers count from 1 in the text as given, while "shortened to the first" counts
// what is left after characters were taken out.
void TestMessageFitting::fit_data()
{
    QTest::addColumn<QString>("pager");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("sent");    // the text encoded; empty: refused
    QTest::addColumn<QString>("leftOut"); // as the log names them
    QTest::addColumn<QString>("fitting"); // as the log says it

    QTest::newRow("fits whole: nothing said")
        << "F1"
        << "あいう" << QString() << 24 << "あいう" << QString() << QString();
    QTest::newRow("a look-alike stands in, as when refusing")
        << "F1"
        << "あ〜い" << QString() << 24 << "あ〜い" << QString() << QString();
    QTest::newRow("a character without a cell is left out") << "F1"
                                                            << "あ€い" << QString() << 24 << "あい"
                                                            << "\"€\" (character 2)"
                                                            << "left out \"€\" (character 2)";
    QTest::newRow("a kanji of a stored wording stays")
        << "F1+U"
        << "サーバ停止" << QString() << 24 << "サーバ停止" << QString() << QString();
    QTest::newRow("a kanji elsewhere is left out")
        << "F1+U"
        << "停止サーバ停止" << QString() << 24 << "サーバ停止"
        << "\"停\" (character 1), \"止\" (character 2)"
        << "left out \"停\" (character 1), \"止\" (character 2)";
    QTest::newRow("nothing the pager can show: refused")
        << "F1"
        << "停電" << QString() << 24 << QString() << QString() << QString();
    // The opening counts 2 digits and each hiragana 2 more, so a limit of 10 leaves room for (10 -
    // 2) / 2 = 4 letters.
    QTest::newRow("too long: the longest start that fits")
        << "F1"
        << "あいうえおかき" << QString() << 10 << "あいうえ" << QString()
        << "shortened to the first 4 characters";
    QTest::newRow("left out, then shortened")
        << "F1"
        << "あ€いうえおかき" << QString() << 10 << "あいうえ"
        << "\"€\" (character 2)"
        << "left out \"€\" (character 2); shortened to the first 4 characters";
    // Katakana needs the switch as well, which costs 2 digits: 2 + 2 + 3 × 2 = 10, so three
    // letters fit where four hiragana would.
    QTest::newRow("over the encoder's cap: cut at once")
        << "F1" << QString(8000, u'ア') << QString() << 10 << "アアア" << QString()
        << "shortened to the first 3 characters";
    QTest::newRow("numeric pager: only digits stay")
        << ""
        << "03-1234 5678" << QString() << 20 << "0312345678"
        << "\"-\" (character 3), \" \" (character 8)"
        << "left out \"-\" (character 3), \" \" (character 8)";
    // The tail's room is set aside first: of 6 digits "99" takes 2, and the first 4 of the text
    // remain. In the row after this one "+" has no place on a numeric pager, so the tail is
    // dropped whole and the text gets all 6.
    QTest::newRow("the tail stays whole after a cut start")
        << ""
        << "1234567890"
        << "99" << 6 << "123499" << QString() << "shortened to the first 4 characters";
    QTest::newRow("a tail the pager cannot show whole goes")
        << ""
        << "1234567890"
        << "+2" << 6 << "123456" << QString() << "shortened to the first 6 characters";
    // The 22 characters are four whole wordings of five and two letters of the fifth. A piece of a
    // wording is no longer the stored message, so what is left of it must be spelled from the
    // grid.
    QTest::newRow("a cut inside a stored wording keeps what has cells")
        << "F1+U" << QStringLiteral("サーバ停止").repeated(10) << QString() << 24
        << QStringLiteral("サーバ停止").repeated(4) + "サー" << QString()
        << "shortened to the first 22 characters";
    // The smallest message is the opening and one letter, 2 + 2 = 4 digits, which is over the
    // limit of 3.
    QTest::newRow("not one character fits")
        << "F1"
        << "あいう" << QString() << 3 << QString() << QString() << QString();
}

void TestMessageFitting::fit()
{
    QFETCH(QString, pager);
    QFETCH(QString, text);
    QFETCH(QString, tail);
    QFETCH(int, limit);
    QFETCH(QString, sent);
    QFETCH(QString, leftOut);
    QFETCH(QString, fitting);

    const MessageReading r = reading(pager);
    const MessageTextEncoder encoder(r);
    const FittedText fitted = FitMessageText(encoder, text, limit, TextFitting::Fit, tail);
    // A refusal must also leave the code empty, so that a caller cannot send part of a message by
    // mistake.
    if (sent.isEmpty()) {
        QVERIFY(!fitted.Encoded.Ok());
        QVERIFY(fitted.Encoded.Code.isEmpty());
        return;
    }
    QVERIFY2(fitted.Encoded.Ok(), qPrintable(fitted.Text));
    QCOMPARE(fitted.Text, sent);
    // The leading colons reach the helper function; the plain name is the string fetched above and
    // hides it in this scope.
    QCOMPARE(::leftOut(fitted), leftOut);
    QCOMPARE(FittingText(fitted), fitting);
    // What is sent reads back as what is shown and keeps to the limit.
    QCOMPARE(decoded(fitted.Encoded.Code, r), fitted.Encoded.Shown);
    QVERIFY(fitted.Encoded.Digits <= limit);
    // Encoding the fitted text directly under the same limit must give the same code, which shows
    // that fitting picks the text and adds nothing to the code on its own.
    QCOMPARE(fitted.Encoded.Code, encoder.Encode(sent, limit).Code);
}

void TestMessageFitting::refuseReportsTheFewestDigits_data()
{
    QTest::addColumn<QString>("pager");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");

    // Near the limit the encoder's bound alone falls short of the true count.
    QTest::newRow("dashes and hiragana, one over") << "F1+K1"
                                                   << "－－" + QString(22, u'あ') << 48;
    QTest::newRow("a dash, then hiragana") << "F1+K1"
                                           << "－" + QString(23, u'あ') << 48;
    QTest::newRow("dashes, then katakana, two short") << "F1+K1"
                                                      << "－－" + QString(10, u'ア') << 24;
    QTest::newRow("a stored wording, dashes and hiragana")
        << "F1+K1+U"
        << "サーバ停止－－" + QString(10, u'あ') << 24;
    QTest::newRow("on another grid") << "F3+K1"
                                     << "－－" + QString(22, u'あ') << 48;
}

void TestMessageFitting::refuseReportsTheFewestDigits()
{
    QFETCH(QString, pager);
    QFETCH(QString, text);
    QFETCH(int, limit);

    const MessageTextEncoder encoder(reading(pager));
    // With a limit this high length plays no part, so the result gives the text's true digit count
    // or the characters that cannot be shown.
    const EncodedText roomy = encoder.Encode(text, 100000);
    const FittedText refused = FitMessageText(encoder, text, limit, TextFitting::Refuse);
    if (!roomy.Refused.isEmpty()) {
        QCOMPARE(refused.Encoded.Refused, roomy.Refused);
        return;
    }
    // Guards the row itself: a text within the limit would never be refused for its length, and
    // the comparisons below would then say nothing about it.
    QVERIFY(roomy.Digits > limit);
    QCOMPARE(refused.Encoded.Digits, roomy.Digits);
    QCOMPARE(refused.Encoded.Excess, roomy.Digits - limit);
    QVERIFY(refused.Encoded.Code.isEmpty());
}

void TestMessageFitting::adversarialTextsFit()
{
    // Each hard text, and each far longer than the cap, fits every limit that
    // takes a character, and reads back as shown.
    for (const QString &pager : {u"F1+K1+U"_qs, u"F2"_qs, u"F6+K2"_qs, u""_qs}) {
        const MessageReading r = reading(pager);
        const MessageTextEncoder encoder(r);
        for (const auto &[name, text] : test::AdversarialTexts(r)) {
            for (const QString &given : {text, text.repeated(40)}) {
                for (const int limit : {12, 48, 200}) {
                    const FittedText fitted =
                        FitMessageText(encoder, given, limit, TextFitting::Fit);
                    // Where no character can be shown, or none fits the limit, there is no code to
                    // check.
                    if (!fitted.Encoded.Ok())
                        continue;
                    // The loops have no data rows, so pager, text and limit are put together as a
                    // label that tells which case failed.
                    const QString row = pager + u' ' + name + u' ' + QString::number(limit);
                    QVERIFY2(fitted.Encoded.Digits <= limit, qPrintable(row));
                    QVERIFY2(decoded(fitted.Encoded.Code, r) == fitted.Encoded.Shown,
                             qPrintable(row));
                    // The repeated text is too long to go out whole, so fitting must report that
                    // it changed something. The single text may pass untouched.
                    QVERIFY2(fitted.Fitted() || given == text, qPrintable(row));
                }
            }
        }
    }
}

// No widget is used here, so the test runs with a plain core application and needs no display.
QTEST_GUILESS_MAIN(TestMessageFitting)
#include "tst_messagefitting.moc"

// The message of a page, as calllink-send and the gateway's intakes choose it:
// a code, a stored message's title or a text, each refusal typed and worded once.

#include "core/addressbook/Document.h"
#include "core/app/PageMessage.h"
#include "core/compose/MessageDecoder.h"
#include "fixtures/TestContext.h"

#include <QTest>

using namespace calllink;
using namespace calllink::test;

// QTest carries table cells by their meta-type, so the three enumerations used as columns are
// declared to Qt. The macro specializes a Qt template and therefore stands outside any namespace,
// with the full names.
Q_DECLARE_METATYPE(calllink::MessageAsked::By)
Q_DECLARE_METATYPE(calllink::MessageRefusal)
Q_DECLARE_METATYPE(calllink::TextFitting)

namespace {

// 当番 takes kana (two digits a letter after its prefix), limit 24, one stored
// message; 数字 digits only, limit 12.
const QString Book =
    QStringLiteral("[Member]\nCount=2\nMember1=当番\nMember2=数字\n"
                   "[Member1]\nDial=0310000001\nPBType=3\nMesLength=24\nMessageCount=1\n"
                   "Message1=至急\nMessageCode1=1199\n"
                   "[Member2]\nDial=0310000002\nPBType=0\nMesLength=12\nMessageCount=0\n");

} // namespace

class PageMessageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choose_data();
    void choose();
};

void PageMessageTest::choose_data()
{
    // Positions count from 1, like the Member keys of the book: 1 is 当番 and 2 is 数字.
    QTest::addColumn<int>("position");
    QTest::addColumn<MessageAsked::By>("by");
    QTest::addColumn<QString>("given");
    QTest::addColumn<TextFitting>("fitting");
    QTest::addColumn<MessageRefusal>("refusal");
    QTest::addColumn<QString>("said"); // the code, or the refusal as worded

    using By = MessageAsked::By;
    using R = MessageRefusal;
    const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    row("a code") << 2 << By::Code << "1122" << TextFitting::Refuse << R::None << "1122";
    // Fitting is asked for, yet the code is refused: a given code is not shortened to the limit as
    // a text is.
    row("a code over the limit") << 2 << By::Code << "1234567890123" << TextFitting::Fit
                                 << R::CodeOverLimit
                                 << "the message code has 13 digits; \"数字\" takes at most 12";
    // Fourteen characters, but * and # do not count: twelve digits meet the limit of 12 exactly.
    row("symbols are no digits of the limit")
        << 2 << By::Code << "123456789012*#" << TextFitting::Refuse << R::None << "123456789012*#";
    row("a title") << 1 << By::Title << "至急" << TextFitting::Refuse << R::None << "1199";
    row("an unknown title") << 1 << By::Title << "無題" << TextFitting::Refuse << R::UnknownTitle
                            << "\"当番\" has no message titled \"無題\"";
    // Full-width digits count as their plain ones, so ０３12 becomes the code 0312.
    row("a text") << 2 << By::Text << "０３12" << TextFitting::Refuse << R::None << "0312";
    row("an empty text") << 2 << By::Text << "" << TextFitting::Fit << R::EmptyText
                         << "the text is empty: the page would show nothing";
    row("a text the pager cannot show")
        << 2 << By::Text << "03-12" << TextFitting::Refuse << R::CannotShow
        << "the pager of \"数字\" cannot show \"-\" (character 3)";
    row("a line break") << 2 << By::Text << "03\n12" << TextFitting::Refuse << R::LineBreak
                        << "the text has more than one line; the pager of \"数字\" shows no line "
                           "break";
    row("a text over the limit: the fewest digits")
        << 2 << By::Text << "1234567890123" << TextFitting::Refuse << R::OverLimit
        << "the text needs at least 13 digits, more than \"数字\" takes (12)";
    // 201 digits also break the limit of 12; the row shows that the cap of 200 is what gets
    // reported.
    row("over the encoder's cap") << 2 << By::Text << QString(201, u'1') << TextFitting::Refuse
                                  << R::TooManyCharacters
                                  << "the text makes more than 200 pager characters (a voiced "
                                     "kana makes two)";
    // Fitting drops the hyphen, which leaves the 13 digits 1234567890123, then keeps the first 12
    // of them.
    row("fitted: left out and shortened")
        << 2 << By::Text << "12-34567890123" << TextFitting::Fit << R::None << "123456789012";
    // Both characters would be left out and nothing would remain, so even a fitted text is refused
    // here rather than sent as an empty page.
    row("fitted: nothing the pager can show")
        << 2 << By::Text << "障害" << TextFitting::Fit << R::CannotShow
        << "the pager of \"数字\" cannot show \"障\" (character 1), \"害\" (character 2)";
}

void PageMessageTest::choose()
{
    QFETCH(int, position);
    QFETCH(MessageAsked::By, by);
    QFETCH(QString, given);
    QFETCH(TextFitting, fitting);
    QFETCH(MessageRefusal, refusal);
    QFETCH(QString, said);

    TestContext tc;
    const QString book = tc.writeText(tc.path(QStringLiteral("book.clk")), Book);
    const ProfileStore &store = *tc.store;
    const DestinationRecord record = ReadDestination(store, book, position);
    // The encoder is built from the entry's own pager type and position, because the same text may
    // suit one pager and not the other.
    const MessageTextEncoder encoder(ReadMessageReading(store, book, record.PBType, position));
    MessageAsked asked;
    asked.Kind = by;
    asked.Given = given;
    asked.Fitting = fitting;
    PageMessage message;
    const int result =
        ChoosePageMessage(store, book, position, encoder, record.MesLength, asked, message);
    // The typed refusal is compared before the return value and the wording, so a failing row
    // first shows which rule answered.
    QCOMPARE(message.Refusal, refusal);
    QCOMPARE(result, refusal == MessageRefusal::None ? 0 : -1);
    // The wording names the destination, so its name is read from the book; the column then holds
    // the code for R::None and the sentence for the other values.
    const QString name = ReadDestinationName(store, book, position);
    QCOMPARE(refusal == MessageRefusal::None ? message.Code : MessageRefusalText(message, name),
             said);
}

// No widget is involved, so a core application is enough and the test needs no display.
QTEST_GUILESS_MAIN(PageMessageTest)
#include "tst_pagemessage.moc"

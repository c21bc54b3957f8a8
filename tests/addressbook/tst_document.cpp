/*
 * Checks how a destination book is read from its sectioned text: counts, names, settings, messages
 * and their codes. Most tests write a small file through a fresh TestContext, or name one that was
 * not written, then call the Read functions on its store and compare the result with literal
 * values. Together they pin down what a caller gets for a missing file, section or key, and where
 * long titles and codes are cut.
 */
#include "core/addressbook/Document.h"
#include "core/compose/MessageCodeCheck.h"
#include "fixtures/TestContext.h"

#include <QTest>

using namespace calllink;

class TestDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void absentFileIsEmptyBook();
    void countIsTheAuthority();
    void missingSectionReadsDefaults();
    void messages();
    void messageCodesReadWhole_data();
    void messageCodesReadWhole();
};

void TestDocument::absentFileIsEmptyBook()
{
    test::TestContext ctx;
    QCOMPARE(ReadDestinationCount(*ctx.store, ctx.path("none.clk")), qint16(0));
}

void TestDocument::countIsTheAuthority()
{
    test::TestContext ctx;
    const QString file = ctx.writeText(ctx.path("b.clk"), "[member]\ncount=2\nMember1=山田\n"
                                                          "Member3=佐藤\n");
    QCOMPARE(ReadDestinationCount(*ctx.store, file), qint16(2));
    QCOMPARE(ReadDestinationName(*ctx.store, file, 1), "山田");
    QCOMPARE(ReadDestinationName(*ctx.store, file, 2), "????");
}

void TestDocument::missingSectionReadsDefaults()
{
    test::TestContext ctx;
    // Several defaults are not zero, such as a MesLength of 24, so a merely zeroed record would
    // fail here.
    const DestinationRecord r = ReadDestination(*ctx.store, ctx.path("none.clk"), 2);
    QCOMPARE(r.Dial, "");
    QCOMPARE(r.DefoultTimer, qint16(1));
    QCOMPARE(r.UserStartTimer, qint16(18));
    QCOMPARE(r.UserEndTimer, qint16(10));
    QCOMPARE(r.PBType, qint16(0));
    QCOMPARE(r.MesLength, qint16(24));
    QCOMPARE(r.NTTCharMail, qint16(0));
    QCOMPARE(r.NTTAccNo, DefaultCharMailAccessNumber);
    QCOMPARE(r.MessageCount, qint16(0));
}

void TestDocument::messages()
{
    test::TestContext ctx;
    const QString file = ctx.writeText(ctx.path("m.clk"), "[Member1]\nmessagecount=2\n"
                                                          "Message2=至急\nMessageCode2=*2*2##\n"
                                                          "[UserMessage1]\nMessage1=会議中\n");
    const DestinationRecord r = ReadDestination(*ctx.store, file, 1);
    QCOMPARE(r.MessageCount, qint16(2));
    const MessageEntry first = ReadMessage(*ctx.store, file, 1, 1);
    QCOMPARE(first.Title, "????");
    QCOMPARE(first.Code, "");
    const MessageEntry second = ReadMessage(*ctx.store, file, 1, 2);
    QCOMPARE(second.Title, "至急");
    QCOMPARE(second.Code, "*2*2##");
    QCOMPARE(ReadUserMessage(*ctx.store, file, 1, 1), "会議中");
    QCOMPARE(ReadUserMessage(*ctx.store, file, 1, 2), "");
}

void TestDocument::messageCodesReadWhole_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("read");
    const QString hundredDigits = QString(100, u'7');
    QTest::newRow("90 digits") << QString(90, u'1') << QString(90, u'1');
    // 4 + 100 + 2 = 106 characters, symbols included, must all come back.
    QTest::newRow("100 digits with symbols") << "*2*2" + hundredDigits + "##"
                                             << "*2*2" + hundredDigits + "##";
    QTest::newRow("trailing blanks trimmed") << hundredDigits + "   " << hundredDigits;
    const QString longest(MessageCodeLimit, u'3');
    QTest::newRow("the longest a code box holds") << longest << longest;
    // Two characters over MessageCodeLimit: the tail "45" is dropped and the rest is kept.
    QTest::newRow("beyond it cut") << longest + "45" << longest;
}

// Codes are read as long as an editor makes them; titles keep the 79-byte limit.
void TestDocument::messageCodesReadWhole()
{
    QFETCH(QString, stored);
    QFETCH(QString, read);
    test::TestContext ctx;
    const QString file = ctx.path("long.clk");
    // Plain ASCII, so 79 bytes are also 79 characters and left(79) gives the expected title.
    const QString title(100, u't');
    // A write returns 0 on success; checking it keeps a failed write from looking like a reading
    // error.
    QCOMPARE(ctx.store->WriteProfileValue(file, "Member1", "Message1", title), 0);
    QCOMPARE(ctx.store->WriteProfileValue(file, "Member1", "MessageCode1", stored), 0);
    const MessageEntry entry = ReadMessage(*ctx.store, file, 1, 1);
    QCOMPARE(entry.Code, read);
    QCOMPARE(entry.Title, title.left(79));
}

QTEST_GUILESS_MAIN(TestDocument)
#include "tst_document.moc"

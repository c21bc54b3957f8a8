#include "addressbook/Document.h"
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

QTEST_GUILESS_MAIN(TestDocument)
#include "tst_document.moc"

// The gateway's intake over a served book: a destination by alias, position or
// name, a message by text, code or title, each refusal, and a text fitted to
// the pager where asked (left out, then shortened), as the page records it.

#include "fixtures/TestContext.h"
#include "gateway/intake/BookIntake.h"
#include "gateway/queue/PageQueue.h"

#include <QTest>

using namespace calllink;
using namespace calllink::test;
using gateway::PageFit;
using gateway::Refusal;

// Runs a table of page requests through BookIntake, over a book of four entries and a queue kept
// in a database file. Each row gives a destination, a message and a fit policy, and states either
// the refusal expected or the entry, code and fitting note. init() and cleanup() surround each
// row, so submit() finds the book written and the queue open. An accepted request is checked in
// the reply and again in the page read back from the queue, so both must tell the same story.
Q_DECLARE_METATYPE(gateway::PageFit)
Q_DECLARE_METATYPE(gateway::Refusal)

namespace {

// 当番 takes kana, 数字 digits only; two destinations share the name 同名.
const QString Book = QStringLiteral(
    "[Member]\nCount=4\nMember1=当番\nMember2=数字\nMember3=同名\nMember4=同名\n"
    "[Member1]\nDial=0310000001\nDefoultTimer=1\nPBType=3\nMesLength=24\nMessageCount=1\n"
    "Message1=至急\nMessageCode1=1199\n"
    "[Member2]\nDial=0310000002\nDefoultTimer=1\nPBType=0\nMesLength=12\nMessageCount=0\n"
    "[Member3]\nDial=0310000003\nDefoultTimer=1\nPBType=0\nMesLength=24\nMessageCount=0\n"
    "[Member4]\nDial=0310000004\nDefoultTimer=1\nPBType=0\nMesLength=24\nMessageCount=0\n");

} // namespace

class tst_BookIntake : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each row. A queue that cannot be opened fails the row here, and Qt Test then
    // skips submit(), which may therefore rely on an open queue.
    void init()
    {
        m_tc = std::make_unique<TestContext>();
        m_book = m_tc->writeText(m_tc->path(QStringLiteral("book.clk")), Book);
        QCOMPARE(m_queue.open(m_tc->path(QStringLiteral("queue.db")), QStringLiteral("intake")), 0);
    }
    // The queue's file lies under the TestContext's path, so the queue is closed before the
    // context is released.
    void cleanup()
    {
        m_queue.close();
        m_tc.reset();
    }

    // For a refused row the entry, code and fitting note are only fillers (0 and empty strings),
    // since submit() returns before comparing them.
    void submit_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<PageFit>("fit");
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("sent");   // the code, when accepted
        QTest::addColumn<QString>("fitted"); // as the page records it

        // The return type is spelled out because plain auto would drop the reference, and
        // QTestData cannot be copied.
        const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        // The alias is configured as "oncall", so this row also shows that its case does not
        // matter.
        row("by alias") << "OnCall" << QString() << "123" << QString() << PageFit::Refuse
                        << Refusal::None << 1 << "123" << QString();
        // Positions count from 1, as the Member keys do: "2" is Member2.
        row("by position") << "2" << QString() << "123" << QString() << PageFit::Refuse
                           << Refusal::None << 2 << "123" << QString();
        // The spaces around the name are ignored when it is looked up.
        row("by name") << " 数字 " << QString() << "123" << QString() << PageFit::Refuse
                       << Refusal::None << 2 << "123" << QString();
        // The title picks Message1 of the entry, and what goes out is its MessageCode1, 1199, not
        // the title.
        row("by title") << "当番" << QString() << QString() << "至急" << PageFit::Refuse
                        << Refusal::None << 1 << "1199" << QString();
        row("unknown name") << "鈴木" << QString() << "1" << QString() << PageFit::Refuse
                            << Refusal::UnknownDestination << 0 << QString() << QString();
        row("a position past the end is a name")
            << "9" << QString() << "1" << QString() << PageFit::Refuse
            << Refusal::UnknownDestination << 0 << QString() << QString();
        row("a shared name") << "同名" << QString() << "1" << QString() << PageFit::Refuse
                             << Refusal::AmbiguousDestination << 0 << QString() << QString();
        row("unknown title") << "当番" << QString() << QString() << "無題" << PageFit::Refuse
                             << Refusal::UnknownMessage << 0 << QString() << QString();
        // Two spaces are not an empty string, yet they count as no message.
        row("empty message") << "数字"
                             << "  " << QString() << QString() << PageFit::Refuse
                             << Refusal::EmptyMessage << 0 << QString() << QString();
        row("a code with other characters")
            << "数字" << QString() << "12;ATZ" << QString() << PageFit::Refuse << Refusal::BadCode
            << 0 << QString() << QString();
        // Entry 2 takes 12 characters. The refusal is TooLong and not BadCode, so # itself is
        // allowed in a code.
        row("a code of 2,000 #: longer than a modem command")
            << "数字" << QString() << QString(2000, u'#') << QString() << PageFit::Refuse
            << Refusal::TooLong << 0 << QString() << QString();
        // 13 digits against a limit of 12. Shorten applies to a text only: a code is refused
        // rather than cut.
        row("a code over the limit")
            << "数字" << QString() << "1234567890123" << QString() << PageFit::Shorten
            << Refusal::TooLong << 0 << QString() << QString();
        row("a character the pager cannot show")
            << "数字"
            << "03-1234" << QString() << QString() << PageFit::Refuse << Refusal::CannotShow << 0
            << QString() << QString();
        row("a text too long, refused")
            << "数字"
            << "1234567890123" << QString() << QString() << PageFit::Refuse << Refusal::TooLong << 0
            << QString() << QString();
        // Characters are counted from 1 in the text as given, so the space is character 8 even
        // though the hyphen before it has gone.
        row("fitted: left out") << "数字"
                                << "03-1234 5" << QString() << QString() << PageFit::Shorten
                                << Refusal::None << 2 << "0312345"
                                << "left out \"-\" (character 3), \" \" (character 8)";
        row("fitted: shortened") << "数字"
                                 << "1234567890123" << QString() << QString() << PageFit::Shorten
                                 << Refusal::None << 2 << "123456789012"
                                 << "shortened to the first 12 characters";
        // Leaving out comes first: 13 digits remain and are cut to 12. Cutting first would keep
        // the hyphen among the 12 and send only 11 digits.
        row("fitted: left out and shortened")
            << "数字"
            << "12-34567890123" << QString() << QString() << PageFit::Shorten << Refusal::None << 2
            << "123456789012"
            << "left out \"-\" (character 3); shortened to the first 12 characters";
        // Once both characters are left out nothing remains to send, so Shorten still ends in a
        // refusal, and as CannotShow rather than EmptyMessage.
        row("fitted: nothing the pager can show")
            << "数字"
            << "障害" << QString() << QString() << PageFit::Shorten << Refusal::CannotShow << 0
            << QString() << QString();
    }

    // Builds a new intake for the row, submits one request and follows either the refused or the
    // accepted path.
    void submit()
    {
        QFETCH(QString, to);
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(QString, title);
        QFETCH(PageFit, fit);
        QFETCH(Refusal, refusal);
        QFETCH(int, entry);
        QFETCH(QString, sent);
        QFETCH(QString, fitted);

        int queued = 0;
        // The callback counts how often the intake reports a queued page: never for a refusal,
        // exactly once for an accepted request.
        gateway::BookIntake intake(SourceCatalogue(), m_queue, [&queued] { ++queued; });
        gateway::IntakeOptions options;
        options.book = m_book;
        options.aliases.insert(QStringLiteral("oncall"), QStringLiteral("当番"));
        intake.setConfig(options);
        gateway::PageRequest request;
        request.destination = to;
        request.text = text;
        request.code = code;
        request.messageTitle = title;
        request.fit = fit;
        request.client = QStringLiteral("test");
        const gateway::IntakeReply reply = intake.submit(request);
        QCOMPARE(reply.refusal, refusal);
        // Holds for accepted and refused requests alike: the reason must fit on one line.
        QVERIFY(!reply.reason.contains(u'\n'));
        if (refusal != Refusal::None) {
            QVERIFY(!reply.reason.isEmpty());
            QCOMPARE(queued, 0);
            return;
        }
        QCOMPARE(queued, 1);
        QCOMPARE(reply.destination, entry);
        QCOMPARE(reply.code, sent);
        QCOMPARE(reply.fitted, fitted);
        // Reads the page back by the id in the reply, which proves that the id is usable and that
        // the queue holds the same code, note and shown text.
        gateway::QueuedPage page;
        QCOMPARE(m_queue.page(reply.pageId, page), 0);
        QCOMPARE(page.code, sent);
        QCOMPARE(page.fitted, fitted);
        QCOMPARE(page.shown, reply.shownText);
    }

private:
    std::unique_ptr<TestContext> m_tc;
    // What writeText() returned for book.clk, passed to the intake as its book.
    QString m_book;
    gateway::PageQueue m_queue;
};

QTEST_GUILESS_MAIN(tst_BookIntake)
#include "tst_bookintake.moc"

/*
 * Checks how PagerCatalogue turns the text of LinkCons.DAT into type names, end codes, composer
 * settings and message lists, and what it falls back on when an entry is absent. Each test gets a
 * fresh context and working directory from init(), writes a catalogue there if it needs one, then
 * reads it through the store held by the context. The last test swaps that store for one on
 * test::SourceCatalogue() and looks at the real data as a whole. The working directory belongs to
 * the whole process, so cleanup() has to put it back.
 */
#include "core/shell/Catalogue.h"
#include "fixtures/TestContext.h"

#include <QDir>
#include <QTest>

using namespace calllink;

// Runs each test in a temporary working directory, whose LinkCons.DAT (if any)
// is the catalogue.
class TestCatalogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void missingCatalogueIsEmpty();
    void typesAndSettings();
    void fixedMessages();
    void messageNumberCode_data();
    void messageNumberCode();
    void shippedCatalogueUsesEveryVariant();

private:
    std::unique_ptr<test::TestContext> ctx;
    QString saved;
};

void TestCatalogue::init()
{
    // The context comes first because the paths below are taken from it; the old directory must be
    // saved before setCurrent() replaces it.
    ctx = std::make_unique<test::TestContext>();
    saved = QDir::currentPath();
    QDir().mkpath(ctx->path("work"));
    QDir::setCurrent(ctx->path("work"));
    // No installed catalogue, so only the working directory's counts.
    ctx->store = std::make_unique<ProfileStore>(ctx->settingsDir(), QString());
}

void TestCatalogue::cleanup()
{
    // Leave the temporary directory before the context that supplied it is destroyed.
    QDir::setCurrent(saved);
    ctx.reset();
}

void TestCatalogue::missingCatalogueIsEmpty()
{
    const PagerCatalogue c(*ctx->store);
    QVERIFY(c.TypeNames().isEmpty());
    QCOMPARE(c.EndCode(0), "##");
    // Type indexes count from 0 and sections from 1, so index 99 reads [Type100].
    QCOMPARE(c.MessageLength(99), qint16(0));
    const ComposerSettings s = c.Composers(0);
    QCOMPARE(s.ConstMessage + s.UserMessage + s.FreeMessage + s.KKMessage, 0);
    QVERIFY(c.FixedMessages(1).Messages.isEmpty());
}

void TestCatalogue::typesAndSettings()
{
    ctx->writeText(ctx->path("work/LinkCons.DAT"),
                   "[PBType]\nCount=3\nType1=数字\nType2=カナ\n"
                   "[Type2]\nEndCode=1234567890\nFreeMessage=1\nFreeMessageForm=9\n"
                   "MessageLength=48\n[Type100]\nMessageLength=100\n");
    const PagerCatalogue c(*ctx->store);
    QCOMPARE(c.TypeNames(), QStringList({"数字", "カナ", "????"}));
    // The ten characters 1234567890 are cut to nine.
    QCOMPARE(c.EndCode(1), "123456789");
    // Index 0 means [Type1], which has no section here, so the default end code applies.
    QCOMPARE(c.EndCode(0), "##");
    QCOMPARE(c.MessageLength(1), qint16(48));
    QCOMPARE(c.MessageLength(99), qint16(100));
    QCOMPARE(c.Composers(1).FreeMessage, qint16(1));
    QCOMPARE(c.Composers(1).FreeMessageForm, qint16(9));
    // A replaced catalogue counts at the next read.
    ctx->writeText(ctx->path("work/LinkCons.DAT"), "[Type2]\nEndCode=#\n");
    QCOMPARE(c.EndCode(1), "#");
}

void TestCatalogue::fixedMessages()
{
    ctx->writeText(
        ctx->path("work/LinkCons.DAT"),
        "[Type1]\nConstMessage=1\n"
        "[ConstType0]\nStartCode=*8\nStartNo=7\nCount=3\nMessage1=至急\nMessage3=了解\n");
    const PagerCatalogue c(*ctx->store);
    // ConstMessageType is absent and reads as 0. Unlike a type index, this number goes into the
    // section name as it stands: 0 reads [ConstType0].
    QCOMPARE(c.ConstMessageType(0), qint16(0));
    const FixedMessageList list = c.FixedMessages(c.ConstMessageType(0));
    QCOMPARE(list.StartCode, "*8");
    QCOMPARE(list.StartNo, qint16(7));
    // The missing Message2 keeps an empty slot, so 了解 stays third and its position still gives its
    // number.
    QCOMPARE(list.Messages, QStringList({"至急", "", "了解"}));
    const UserMessageSlots user = c.UserMessages(0);
    // With no UserMessageCode in the section, the prefix falls back to *6*6.
    QCOMPARE(user.Code, "*6*6");
    QCOMPARE(user.Count, qint16(0));
}

// The number is padded to at least two digits and never cut: 7 becomes 07, while 100 stays as it
// is.
void TestCatalogue::messageNumberCode_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one digit gets a leading zero") << "*6*6" << 7 << "*6*607";
    QTest::newRow("two digits") << "*6*6" << 99 << "*6*699";
    QTest::newRow("three digits") << "*8" << 100 << "*8100";
    QTest::newRow("zero") << "" << 0 << "00";
}

void TestCatalogue::messageNumberCode()
{
    QFETCH(QString, prefix);
    QFETCH(int, number);
    QFETCH(QString, expected);
    QCOMPARE(PagerCatalogue::MessageNumberCode(prefix, number), expected);
}

void TestCatalogue::shippedCatalogueUsesEveryVariant()
{
    // This test writes no LinkCons.DAT to the working directory, so the catalogue passed here is
    // the one read.
    ctx->store = std::make_unique<ProfileStore>(ctx->settingsDir(), test::SourceCatalogue());
    const PagerCatalogue c(*ctx->store);
    const int types = int(c.TypeNames().size());
    QVERIFY(types > 0);
    QSet<int> free, kk, fixed, user;
    // An empty code passes too, since the pattern allows zero characters.
    const QRegularExpression codeChars(QStringLiteral("^[0-9*#]*$"));
    // A form number is collected only where its flag is on, so a form that no type offers doesn't
    // count as used.
    for (int t = 0; t < types; ++t) {
        const ComposerSettings s = c.Composers(t);
        if (s.FreeMessage)
            free << s.FreeMessageForm;
        if (s.KKMessage)
            kk << s.KKMessageForm;
        if (s.ConstMessage) {
            fixed << s.ConstMessageForm;
            const FixedMessageList list = c.FixedMessages(c.ConstMessageType(t));
            QVERIFY2(!list.Messages.isEmpty(), qPrintable(c.TypeNames()[t]));
            QVERIFY(codeChars.match(list.StartCode).hasMatch());
        }
        if (s.UserMessage)
            user << s.UserMessageForm;
        QVERIFY(codeChars.match(c.EndCode(t)).hasMatch());
        QVERIFY(c.MessageLength(t) >= 0 && c.MessageLength(t) <= 100);
    }
    // Equality works both ways: a form that no type uses fails, and so does a form number outside
    // 1 to 8.
    QCOMPARE(free, QSet<int>({1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(kk, QSet<int>({1, 2}));
    // Weaker than the checks above: form 1 must occur, but other numbers may occur beside it.
    QVERIFY(fixed.contains(1));
    QVERIFY(user.contains(1));
    // [Type100] is checked by its own index, as the loop goes only through the listed types.
    QVERIFY(c.MessageLength(99) > 0);
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"

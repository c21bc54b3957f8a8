#include "core/addressbook/DestinationOperations.h"
#include "core/addressbook/DocumentCopy.h"
#include "core/addressbook/MessageOperations.h"
#include "core/compose/UserMessageTexts.h"
#include "core/platform/ShiftJis.h"
#include "core/platform/SystemError.h"
#include "fixtures/DialogTestFiles.h"
#include "fixtures/TestContext.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace calllink;

namespace {

// Two pager types with 2 and 3 user-message texts, character mail with 1.
const QString Catalogue = QStringLiteral("[PBType]\nCount=2\nType1=数字\nType2=カナ\n"
                                         "[Type1]\nUserMessageCount=2\n"
                                         "[Type2]\nUserMessageCount=3\n"
                                         "[Type100]\nUserMessageCount=1\n");

// Destination 2 lacks most keys; destination 3 is character mail with a text.
const QString Three = QStringLiteral(R"~([Member]
Count=3
Member1=一郎
Member2=二郎
Member3=三郎
[Member1]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[Member2]
Dial=03-2222
MessageCount=1
Message1=至急
[Member3]
Dial=090-3333
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCount=0
[UserMessage1]
Message1=会議中
Message2=外出中
[UserMessage3]
Message1=帰宅
)~");
const QString One = QStringLiteral(R"~([Member]
Count=1
Member1=一郎
[Member1]
Dial=03-1111
MessageCount=1
Message1=朝
MessageCode1=*2*2
[UserMessage1]
Message1=会議中
)~");
const QString FiveOverTwo = QStringLiteral(R"~([Member]
Count=2
Member1=五
Member2=二
[Member1]
Dial=1
MessageCount=5
Message1=t1
MessageCode1=11
Message2=t2
MessageCode2=22
Message3=t3
MessageCode3=33
Message4=t4
MessageCode4=44
Message5=t5
MessageCode5=55
[Member2]
Dial=2
MessageCount=2
Message1=u1
MessageCode1=91
Message2=u2
MessageCode2=92
)~");
const QString TypeBeyond = QStringLiteral(R"~([Member]
Count=1
Member1=七
[Member1]
Dial=7
PBType=7
)~");
const QString FourMessages = QStringLiteral(R"~([Member]
Count=1
Member1=四
[Member1]
Dial=4
MessageCount=4
Message1=a
MessageCode1=11
Message2=b
MessageCode2=22
Message3=c
MessageCode3=33
Message4=d
MessageCode4=44
)~");
const QString MissingMessageKeys = QStringLiteral(R"~([Member]
Count=1
Member1=欠
[Member1]
Dial=4
MessageCount=3
Message1=a
MessageCode1=11
)~");
const QString NegativeCount = QStringLiteral(R"~([Member]
Count=-2
)~");
const QString FullCounts = QStringLiteral(R"~([Member]
Count=32767
Member1=満
[Member1]
Dial=1
MessageCount=32767
Message1=a
MessageCode1=1
)~");
const QString StaleTexts = QStringLiteral(R"~([Member]
Count=1
Member1=一郎
[Member1]
Dial=1
[UserMessage1]
Message2=元
[UserMessage2]
Message1=古い
Message3=古い3
)~");
const QString FiveBasic = QStringLiteral(R"~([Settings]
Port=2
[Member]
Count=5
Member1=旧1
Member2=旧2
Member3=旧3
Member4=旧4
Member5=旧5
[Member1]
Dial=1
[Member2]
Dial=2
[Member3]
Dial=3
[Member4]
Dial=4
[Member5]
Dial=5
[UserMessage2]
Message1=旧文
)~");
const QString Two = QStringLiteral(R"~([Member]
Count=2
Member1=甲
Member2=乙
[Member1]
Dial=111
MesLength=40
MessageCount=1
Message1=x
[Member2]
Dial=222
MessageCount=0
[UserMessage2]
Message1=乙の文
)~");
const QString NamesOnly = QStringLiteral(R"~([Member]
Count=2
Member1=名
)~");
const QString Absent;

QString fixture(const QString &name)
{
    static const QMap<QString, QString> fixtures{
        {"Three", Three},
        {"One", One},
        {"FiveOverTwo", FiveOverTwo},
        {"TypeBeyond", TypeBeyond},
        {"FourMessages", FourMessages},
        {"MissingMessageKeys", MissingMessageKeys},
        {"NegativeCount", NegativeCount},
        {"FullCounts", FullCounts},
        {"StaleTexts", StaleTexts},
        {"FiveBasic", FiveBasic},
        {"Two", Two},
        {"NamesOnly", NamesOnly},
        {"Absent", Absent},
    };
    return fixtures.value(name);
}

// A 2,000-destination book for the interrupted delete.
QString largeBook()
{
    QString text = QStringLiteral("[Member]\nCount=2000\n");
    for (int n = 1; n <= 2000; ++n)
        text += QStringLiteral("Member%1=宛先%1\n").arg(n);
    for (int n = 1; n <= 2000; ++n) {
        text += QStringLiteral("[Member%1]\nDial=03-%1\nMessageCount=10\n").arg(n);
        for (int m = 1; m <= 10; ++m)
            text += QStringLiteral("Message%1=題%1\nMessageCode%1=*2*2%1\n").arg(m);
    }
    return text;
}

} // namespace

class TestBookOperations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void operations_data();
    void operations();
    void copiesReadAsTheOriginal_data();
    void copiesReadAsTheOriginal();
    void longCodesTravelWhole_data();
    void longCodesTravelWhole();
    void editorsWrites();
    void writesFindTheirRecordAgain_data();
    void writesFindTheirRecordAgain();
    void copiesConvertIntoTheTargetsEncoding();
    void failedWriteLeavesFiles();
    void copyRefusalNamesTheSource();
    void copySourceTakesNoLock();
    void unreadableSourceWritesNothing_data();
    void unreadableSourceWritesNothing();
    void killedDeleteLeavesOldFile();

private:
    // Runs "delete k", "copy s", "add", "delmsg n k", "copymsg n s", "addmsg n",
    // "saveas other|self", "merge other|self" on the book; their results.
    QStringList run(const QString &operations);
    void put(const QString &file, const QString &text);
    QString text(const QString &file) const;

    std::unique_ptr<test::TestContext> ctx;
    QString book;
    QString other;
    QStringList reports;
};

void TestBookOperations::init()
{
    ctx = std::make_unique<test::TestContext>();
    test::UseCatalogue(*ctx, Catalogue);
    book = ctx->path("Book.clk");
    other = ctx->path("Other.clk");
    reports.clear();
    ctx->store->SetErrorReporter([this](const QString &text) { reports << text; });
}

void TestBookOperations::cleanup()
{
    ctx.reset();
}

void TestBookOperations::put(const QString &file, const QString &content)
{
    if (content.isNull())
        QFile::remove(file);
    else
        ctx->writeText(file, content);
}

QString TestBookOperations::text(const QString &file) const
{
    if (!QFile::exists(file))
        return QStringLiteral("<absent>");
    return sjis::toUnicode(ctx->readFile(file))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QStringList TestBookOperations::run(const QString &operations)
{
    ProfileStore &store = *ctx->store;
    QStringList results;
    for (const QString &operation : operations.split(QLatin1Char(';'))) {
        const QStringList a = operation.split(QLatin1Char(' '));
        const int first = a.value(1).toInt();
        const int second = a.value(2).toInt();
        const QString target = a.value(1) == QStringLiteral("self") ? book : other;
        int number = 0;
        QString name;
        MessageEntry entry;
        int result = -2;
        if (a[0] == "delete")
            result = DeleteDestination(store, book, first);
        else if (a[0] == "copy")
            result = CopyDestination(store, book, first, number, name);
        else if (a[0] == "add")
            result = AddDestination(store, book, QStringLiteral("新"),
                                    DestinationRecord{QStringLiteral("03"), 1, 18, 10, 0, 24, 0,
                                                      QStringLiteral("0570"), 0, TextFit::Whole,
                                                      TextFit::Whole},
                                    number);
        else if (a[0] == "delmsg")
            result = DeleteMessage(store, book, first, second);
        else if (a[0] == "copymsg")
            result = CopyMessage(store, book, first, second, number, entry);
        else if (a[0] == "addmsg") {
            DestinationKey key = ReadDestinationKey(store, book, first);
            result =
                AddMessage(store, book, key, {QStringLiteral("題"), QStringLiteral("123")}, number);
        } else if (a[0] == "saveas")
            result = CopyDocument(store, book, target);
        else if (a[0] == "merge")
            result = AddFromFile(store, book, target, number);
        results << QString::number(result);
    }
    return results;
}

void TestBookOperations::operations_data()
{
    QTest::addColumn<QString>("operations");
    QTest::addColumn<QString>("bookBefore");  // fixture name
    QTest::addColumn<QString>("otherBefore"); // fixture name
    QTest::addColumn<QString>("results");
    QTest::addColumn<QString>("bookAfter");  // "same": unchanged
    QTest::addColumn<QString>("otherAfter"); // "same": unchanged

    QTest::newRow("delete first of three") << "delete 1"
                                           << "Three"
                                           << "Absent"
                                           << "0" << QStringLiteral(R"~([Member]
Count=2
Member1=二郎
Member2=三郎
Member3=
[Member1]
Dial=03-2222
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=24
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCount=1
Message1=至急
MessageCode1=
Message2=夜
MessageCode2=1234
[Member2]
Dial=090-3333
MessageCount=0
Message1=
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCode1=
[Member3]
Dial=
DefoultTimer=
UserStartTimer=
UserEndTimer=
PBType=
MesLength=
NTTCharMail=
NTTAccNo=
MessageCount=
[UserMessage1]
Message1=
Message2=
[UserMessage3]
Message1=
[UserMessage2]
Message1=帰宅
)~") << QStringLiteral("same");
    QTest::newRow("delete middle of three") << "delete 2"
                                            << "Three"
                                            << "Absent"
                                            << "0" << QStringLiteral(R"~([Member]
Count=2
Member1=一郎
Member2=三郎
Member3=
[Member1]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[Member2]
Dial=090-3333
MessageCount=0
Message1=至急
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
[Member3]
Dial=
DefoultTimer=
UserStartTimer=
UserEndTimer=
PBType=
MesLength=
NTTCharMail=
NTTAccNo=
MessageCount=
[UserMessage1]
Message1=会議中
Message2=外出中
[UserMessage3]
Message1=
[UserMessage2]
Message1=帰宅
)~") << QStringLiteral("same");
    QTest::newRow("delete last of three") << "delete 3"
                                          << "Three"
                                          << "Absent"
                                          << "0" << QStringLiteral(R"~([Member]
Count=2
Member1=一郎
Member2=二郎
Member3=三郎
[Member1]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[Member2]
Dial=03-2222
MessageCount=1
Message1=至急
[Member3]
Dial=090-3333
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCount=0
[UserMessage1]
Message1=会議中
Message2=外出中
[UserMessage3]
Message1=
)~") << QStringLiteral("same");
    QTest::newRow("delete the only one") << "delete 1"
                                         << "One"
                                         << "Absent"
                                         << "0" << QStringLiteral(R"~([Member]
Count=0
Member1=一郎
[Member1]
Dial=03-1111
MessageCount=1
Message1=朝
MessageCode1=*2*2
[UserMessage1]
Message1=
)~") << QStringLiteral("same");
    QTest::newRow("five messages over two") << "delete 1"
                                            << "FiveOverTwo"
                                            << "Absent"
                                            << "0" << QStringLiteral(R"~([Member]
Count=1
Member1=二
Member2=
[Member1]
Dial=2
MessageCount=2
Message1=u1
MessageCode1=91
Message2=u2
MessageCode2=92
Message3=t3
MessageCode3=33
Message4=t4
MessageCode4=44
Message5=t5
MessageCode5=55
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=24
NTTCharMail=0
NTTAccNo=0570-00-0570
[Member2]
Dial=
MessageCount=
Message1=
MessageCode1=
Message2=
MessageCode2=
DefoultTimer=
UserStartTimer=
UserEndTimer=
PBType=
MesLength=
NTTCharMail=
NTTAccNo=
)~") << QStringLiteral("same");
    QTest::newRow("copy and copy of the copy") << "copy 1;copy 4"
                                               << "Three"
                                               << "Absent"
                                               << "0,0" << QStringLiteral(R"~([Member]
Count=5
Member1=一郎
Member2=二郎
Member3=三郎
Member4=一郎～コピー
Member5=一郎～コピー～コピー
[Member1]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[Member2]
Dial=03-2222
MessageCount=1
Message1=至急
[Member3]
Dial=090-3333
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCount=0
[UserMessage1]
Message1=会議中
Message2=外出中
[UserMessage3]
Message1=帰宅
[Member4]
Dial=03-1111
MesLength=30
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[UserMessage4]
Message1=会議中
Message2=外出中
[Member5]
Dial=03-1111
MesLength=30
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[UserMessage5]
Message1=会議中
Message2=外出中
)~") << QStringLiteral("same");
    QTest::newRow("copy of a destination with missing keys") << "copy 2"
                                                             << "Three"
                                                             << "Absent"
                                                             << "0" << QStringLiteral(R"~([Member]
Count=4
Member1=一郎
Member2=二郎
Member3=三郎
Member4=二郎～コピー
[Member1]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[Member2]
Dial=03-2222
MessageCount=1
Message1=至急
[Member3]
Dial=090-3333
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCount=0
[UserMessage1]
Message1=会議中
Message2=外出中
[UserMessage3]
Message1=帰宅
[Member4]
Dial=03-2222
MesLength=24
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCount=1
Message1=至急
MessageCode1=
)~") << QStringLiteral("same");
    QTest::newRow("copy of a character-mail destination") << "copy 3"
                                                          << "Three"
                                                          << "Absent"
                                                          << "0" << QStringLiteral(R"~([Member]
Count=4
Member1=一郎
Member2=二郎
Member3=三郎
Member4=三郎～コピー
[Member1]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[Member2]
Dial=03-2222
MessageCount=1
Message1=至急
[Member3]
Dial=090-3333
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCount=0
[UserMessage1]
Message1=会議中
Message2=外出中
[UserMessage3]
Message1=帰宅
[Member4]
Dial=090-3333
MesLength=64
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCount=0
[UserMessage4]
Message1=帰宅
)~") << QStringLiteral("same");
    QTest::newRow("copy of a type beyond the catalogue") << "copy 1"
                                                         << "TypeBeyond"
                                                         << "Absent"
                                                         << "0" << QStringLiteral(R"~([Member]
Count=2
Member1=七
Member2=七～コピー
[Member1]
Dial=7
PBType=7
[Member2]
Dial=7
MesLength=24
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCount=0
)~") << QStringLiteral("same");
    QTest::newRow("freed number keeps no texts") << "delete 3;add"
                                                 << "Three"
                                                 << "Absent"
                                                 << "0,0" << QStringLiteral(R"~([Member]
Count=3
Member1=一郎
Member2=二郎
Member3=新
[Member1]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[Member2]
Dial=03-2222
MessageCount=1
Message1=至急
[Member3]
Dial=03
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=24
NTTCharMail=0
NTTAccNo=0570
MessageCount=0
[UserMessage1]
Message1=会議中
Message2=外出中
[UserMessage3]
Message1=
)~") << QStringLiteral("same");
    QTest::newRow("message: delete second of four") << "delmsg 1 2"
                                                    << "FourMessages"
                                                    << "Absent"
                                                    << "0" << QStringLiteral(R"~([Member]
Count=1
Member1=四
[Member1]
Dial=4
MessageCount=3
Message1=a
MessageCode1=11
Message2=c
MessageCode2=33
Message3=d
MessageCode3=44
Message4=
MessageCode4=
)~") << QStringLiteral("same");
    QTest::newRow("message: delete the last") << "delmsg 1 4"
                                              << "FourMessages"
                                              << "Absent"
                                              << "0" << QStringLiteral(R"~([Member]
Count=1
Member1=四
[Member1]
Dial=4
MessageCount=3
Message1=a
MessageCode1=11
Message2=b
MessageCode2=22
Message3=c
MessageCode3=33
Message4=d
MessageCode4=44
)~") << QStringLiteral("same");
    QTest::newRow("message: missing title and code move with their meaning")
        << "delmsg 1 1"
        << "MissingMessageKeys"
        << "Absent"
        << "0" << QStringLiteral(R"~([Member]
Count=1
Member1=欠
[Member1]
Dial=4
MessageCount=2
Message1=????
MessageCode1=
Message2=????
MessageCode2=
Message3=
MessageCode3=
)~") << QStringLiteral("same");
    QTest::newRow("message: copy and copy of the copy") << "copymsg 1 2;copymsg 1 5"
                                                        << "FourMessages"
                                                        << "Absent"
                                                        << "0,0" << QStringLiteral(R"~([Member]
Count=1
Member1=四
[Member1]
Dial=4
MessageCount=6
Message1=a
MessageCode1=11
Message2=b
MessageCode2=22
Message3=c
MessageCode3=33
Message4=d
MessageCode4=44
Message5=b～コピー
MessageCode5=22
Message6=b～コピー～コピー
MessageCode6=22
)~") << QStringLiteral("same");
    QTest::newRow("negative count appends from 1") << "add"
                                                   << "NegativeCount"
                                                   << "Absent"
                                                   << "0" << QStringLiteral(R"~([Member]
Count=1
Member1=新
[Member1]
Dial=03
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=24
NTTCharMail=0
NTTAccNo=0570
MessageCount=0
)~") << QStringLiteral("same");
    QTest::newRow("full count refuses a copy")
        << "copy 1"
        << "FullCounts"
        << "Absent"
        << "-1" << QStringLiteral("same") << QStringLiteral("same");
    QTest::newRow("full message count refuses a copy")
        << "copymsg 1 1"
        << "FullCounts"
        << "Absent"
        << "-1" << QStringLiteral("same") << QStringLiteral("same");
    QTest::newRow("full message count refuses an add")
        << "addmsg 1"
        << "FullCounts"
        << "Absent"
        << "-1" << QStringLiteral("same") << QStringLiteral("same");
    QTest::newRow("copy replaces stale texts") << "copy 1"
                                               << "StaleTexts"
                                               << "Absent"
                                               << "0" << QStringLiteral(R"~([Member]
Count=2
Member1=一郎
Member2=一郎～コピー
[Member1]
Dial=1
[UserMessage1]
Message2=元
[UserMessage2]
Message1=
Message3=
Message2=元
[Member2]
Dial=1
MesLength=24
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCount=0
)~") << QStringLiteral("same");
    QTest::newRow("save as to a new file")
        << "saveas other"
        << "Three"
        << "Absent"
        << "0" << QStringLiteral("same") << QStringLiteral(R"~([Member]
Count=3
Member1=一郎
Member2=二郎
Member3=三郎
[Member1]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[UserMessage1]
Message1=会議中
Message2=外出中
[Member2]
Dial=03-2222
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=24
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCount=1
Message1=至急
MessageCode1=
[Member3]
Dial=090-3333
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCount=0
[UserMessage3]
Message1=帰宅
)~");
    QTest::newRow("save as onto itself") << "saveas self"
                                         << "Three"
                                         << "Absent"
                                         << "0" << QStringLiteral(R"~([Member]
Count=3
Member1=一郎
Member2=二郎
Member3=三郎
[Member1]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[Member2]
Dial=03-2222
MessageCount=1
Message1=至急
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=24
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCode1=
[Member3]
Dial=090-3333
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCount=0
[UserMessage1]
Message1=会議中
Message2=外出中
[UserMessage3]
Message1=帰宅
)~") << QStringLiteral("same");
    QTest::newRow("save as onto a larger basic-settings file")
        << "saveas other"
        << "Three"
        << "FiveBasic"
        << "0" << QStringLiteral("same") << QStringLiteral(R"~([Settings]
Port=2
[Member]
Count=3
Member1=一郎
Member2=二郎
Member3=三郎
Member4=旧4
Member5=旧5
[Member1]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[Member2]
Dial=03-2222
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=24
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCount=1
Message1=至急
MessageCode1=
[Member3]
Dial=090-3333
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCount=0
[Member4]
Dial=4
[Member5]
Dial=5
[UserMessage2]
Message1=
[UserMessage1]
Message1=会議中
Message2=外出中
[UserMessage3]
Message1=帰宅
)~");
    QTest::newRow("merge two into three") << "merge other"
                                          << "Three"
                                          << "Two"
                                          << "0" << QStringLiteral(R"~([Member]
Count=5
Member1=一郎
Member2=二郎
Member3=三郎
Member4=甲
Member5=乙
[Member1]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[Member2]
Dial=03-2222
MessageCount=1
Message1=至急
[Member3]
Dial=090-3333
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCount=0
[UserMessage1]
Message1=会議中
Message2=外出中
[UserMessage3]
Message1=帰宅
[Member4]
Dial=111
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=40
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCount=1
Message1=x
MessageCode1=
[Member5]
Dial=222
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=24
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCount=0
[UserMessage5]
Message1=乙の文
)~") << QStringLiteral("same");
    QTest::newRow("merge into itself") << "merge self"
                                       << "Three"
                                       << "Absent"
                                       << "0" << QStringLiteral(R"~([Member]
Count=6
Member1=一郎
Member2=二郎
Member3=三郎
Member4=一郎
Member5=二郎
Member6=三郎
[Member1]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[Member2]
Dial=03-2222
MessageCount=1
Message1=至急
[Member3]
Dial=090-3333
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCount=0
[UserMessage1]
Message1=会議中
Message2=外出中
[UserMessage3]
Message1=帰宅
[Member4]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[UserMessage4]
Message1=会議中
Message2=外出中
[Member5]
Dial=03-2222
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=24
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCount=1
Message1=至急
MessageCode1=
[Member6]
Dial=090-3333
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCount=0
[UserMessage6]
Message1=帰宅
)~") << QStringLiteral("same");
    QTest::newRow("merge into an empty document") << "merge other"
                                                  << "Absent"
                                                  << "Two"
                                                  << "0" << QStringLiteral(R"~([Member]
Member1=甲
Member2=乙
Count=2
[Member1]
Dial=111
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=40
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCount=1
Message1=x
MessageCode1=
[Member2]
Dial=222
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=24
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCount=0
[UserMessage2]
Message1=乙の文
)~") << QStringLiteral("same");
    QTest::newRow("merge a count with missing names") << "merge other"
                                                      << "Three"
                                                      << "NamesOnly"
                                                      << "0" << QStringLiteral(R"~([Member]
Count=5
Member1=一郎
Member2=二郎
Member3=三郎
Member4=名
Member5=????
[Member1]
Dial=03-1111
DefoultTimer=0
UserStartTimer=20
UserEndTimer=12
PBType=1
MesLength=30
NTTCharMail=0
NTTAccNo=
MessageCount=2
Message1=朝
MessageCode1=*2*2
Message2=夜
MessageCode2=1234
[Member2]
Dial=03-2222
MessageCount=1
Message1=至急
[Member3]
Dial=090-3333
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=99
MesLength=64
NTTCharMail=1
NTTAccNo=0570-11-2222
MessageCount=0
[UserMessage1]
Message1=会議中
Message2=外出中
[UserMessage3]
Message1=帰宅
[Member4]
Dial=
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=24
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCount=0
[Member5]
Dial=
DefoultTimer=1
UserStartTimer=18
UserEndTimer=10
PBType=0
MesLength=24
NTTCharMail=0
NTTAccNo=0570-00-0570
MessageCount=0
)~") << QStringLiteral("same");
    QTest::newRow("merge an absent file")
        << "merge other"
        << "Three"
        << "Absent"
        << "0" << QStringLiteral("same") << QStringLiteral("same");
}

// Each operation on whole files: the book, and the other file a copy writes or a
// merge reads. A refused operation writes nothing and says why.
void TestBookOperations::operations()
{
    QFETCH(QString, operations);
    QFETCH(QString, bookBefore);
    QFETCH(QString, otherBefore);
    QFETCH(QString, results);
    QFETCH(QString, bookAfter);
    QFETCH(QString, otherAfter);
    put(book, fixture(bookBefore));
    put(other, fixture(otherBefore));
    const QString bookWas = text(book);
    const QString otherWas = text(other);

    QCOMPARE(run(operations).join(QLatin1Char(',')), results);
    QCOMPARE(text(book), bookAfter == "same" ? bookWas : bookAfter);
    QCOMPARE(text(other), otherAfter == "same" ? otherWas : otherAfter);
    QCOMPARE(reports.size(), results.count(QStringLiteral("-1")));
}

void TestBookOperations::copiesReadAsTheOriginal_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("readFrom"); // "book" or "other"
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("result");

    QTest::newRow("copy") << "copy 2"
                          << "book" << 2 << 4;
    QTest::newRow("delete moves") << "delete 1"
                                  << "book" << 2 << 1;
    QTest::newRow("save as") << "saveas other"
                             << "other" << 2 << 2;
    QTest::newRow("merge") << "merge self"
                           << "book" << 2 << 5;
}

// Where the source lacks a key, what arrives reads as the source read: the same
// limit, waits, type, messages and user-message texts.
void TestBookOperations::copiesReadAsTheOriginal()
{
    QFETCH(QString, operation);
    QFETCH(QString, readFrom);
    QFETCH(int, source);
    QFETCH(int, result);
    put(book, Three + QStringLiteral("[UserMessage2]\nMessage3=三つ目\n"));
    const ProfileStore &store = *ctx->store;
    const DestinationRecord before = ReadDestination(store, book, source);
    const MessageEntry message = ReadMessage(store, book, source, 1);
    const QString name = ReadDestinationName(store, book, source);
    const QString text = ReadUserMessage(store, book, source, 3);

    QCOMPARE(run(operation), QStringList{"0"});
    const QString file = readFrom == "book" ? book : other;
    const DestinationRecord after = ReadDestination(store, file, result);
    QCOMPARE(after.Dial, before.Dial);
    QCOMPARE(after.DefoultTimer, before.DefoultTimer);
    QCOMPARE(after.UserStartTimer, before.UserStartTimer);
    QCOMPARE(after.UserEndTimer, before.UserEndTimer);
    QCOMPARE(after.PBType, before.PBType);
    QCOMPARE(after.MesLength, before.MesLength);
    QCOMPARE(after.NTTCharMail, before.NTTCharMail);
    QCOMPARE(after.NTTAccNo, before.NTTAccNo);
    QCOMPARE(after.MessageCount, before.MessageCount);
    QCOMPARE(ReadMessage(store, file, result, 1).Title, message.Title);
    QCOMPARE(ReadMessage(store, file, result, 1).Code, message.Code);
    QVERIFY(ReadDestinationName(store, file, result).startsWith(name));
    QCOMPARE(ReadUserMessage(store, file, result, 3), text);
}

void TestBookOperations::longCodesTravelWhole_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("readFrom"); // "book" or "other"
    QTest::addColumn<int>("destination");
    QTest::addColumn<int>("message");

    QTest::newRow("destination copy") << "copy 2"
                                      << "book" << 4 << 1;
    QTest::newRow("destination delete moves") << "delete 1"
                                              << "book" << 1 << 1;
    QTest::newRow("save as") << "saveas other"
                             << "other" << 2 << 1;
    QTest::newRow("merge") << "merge self"
                           << "book" << 5 << 1;
    QTest::newRow("message copy") << "copymsg 2 1"
                                  << "book" << 2 << 2;
    QTest::newRow("message delete moves") << "copymsg 2 1;delmsg 2 1"
                                          << "book" << 2 << 1;
}

// A code longer than the 79 bytes of other texts arrives whole wherever it moves.
void TestBookOperations::longCodesTravelWhole()
{
    QFETCH(QString, operation);
    QFETCH(QString, readFrom);
    QFETCH(int, destination);
    QFETCH(int, message);
    const QString code = QStringLiteral("*2*2") + QString(116, QLatin1Char('7'));
    QString withLongCode = Three;
    withLongCode.replace(QStringLiteral("Message1=至急\n"),
                         QStringLiteral("Message1=至急\nMessageCode1=") + code + QLatin1Char('\n'));
    put(book, withLongCode);
    QCOMPARE(ReadMessage(*ctx->store, book, 2, 1).Code, code);
    QVERIFY(!run(operation).contains(QStringLiteral("-1")));
    const QString file = readFrom == "book" ? book : other;
    QCOMPARE(ReadMessage(*ctx->store, file, destination, message).Code, code);
}

// The editors' writes: a new destination with no messages, an edit that keeps
// them; a new message and an edited one.
void TestBookOperations::editorsWrites()
{
    put(book, Three);
    ProfileStore &store = *ctx->store;
    const DestinationRecord record{QStringLiteral("0120"), 0, 30, 20, 1, 48, 0, QString(), 7};
    const auto key = [&](int n) { return ReadDestinationKey(store, book, n); };
    DestinationKey first = key(1);
    QCOMPARE(EditDestination(store, book, first, QStringLiteral("一郎さん"), record), 0);
    QCOMPARE(
        test::SectionLines(*ctx, book, QStringLiteral("Member1")),
        (QStringList{"Dial=0120", "DefoultTimer=0", "UserStartTimer=30", "UserEndTimer=20",
                     "PBType=1", "MesLength=48", "NTTCharMail=0", "NTTAccNo=", "MessageCount=2",
                     "Message1=朝", "MessageCode1=*2*2", "Message2=夜", "MessageCode2=1234"}));
    int added = 0;
    QCOMPARE(AddDestination(store, book, QStringLiteral("四郎"), record, added), 0);
    QCOMPARE(added, 4);
    QCOMPARE(
        test::SectionLines(*ctx, book, QStringLiteral("Member4")),
        (QStringList{"Dial=0120", "DefoultTimer=0", "UserStartTimer=30", "UserEndTimer=20",
                     "PBType=1", "MesLength=48", "NTTCharMail=0", "NTTAccNo=", "MessageCount=0"}));
    QCOMPARE(ReadDestinationName(store, book, 1), QStringLiteral("一郎さん"));
    QCOMPARE(ReadDestinationCount(store, book), qint16(4));

    DestinationKey fourth = key(4);
    QCOMPARE(AddMessage(store, book, fourth, {QStringLiteral("新"), QStringLiteral("55")}, added),
             0);
    QCOMPARE(added, 1);
    first = key(1);
    MessageKey evening{2, QStringLiteral("夜"), QStringLiteral("1234")};
    QCOMPARE(EditMessage(store, book, first, evening, {QStringLiteral("晩"), QStringLiteral("66")}),
             0);
    QCOMPARE(test::SectionLines(*ctx, book, QStringLiteral("Member4")).mid(8),
             (QStringList{"MessageCount=1", "Message1=新", "MessageCode1=55"}));
    QCOMPARE(ReadMessage(store, book, 1, 2).Title, QStringLiteral("晩"));
    QCOMPARE(ReadMessage(store, book, 1, 2).Code, QStringLiteral("66"));
    QVERIFY(reports.isEmpty());

    // A destination another writer removed since the window read the file is
    // not written back as a stray section: refused, said, the file as it was.
    const QString before = text(book);
    DestinationKey gone = key(5);
    DestinationKey none;
    QCOMPARE(EditDestination(store, book, gone, QStringLiteral("五郎"), record), -1);
    QCOMPARE(EditDestination(store, book, none, QStringLiteral("零"), record), -1);
    QCOMPARE(AddMessage(store, book, gone, {QStringLiteral("新"), QStringLiteral("55")}, added),
             -1);
    MessageKey morning{1, QStringLiteral("朝"), QStringLiteral("*2*2")};
    QCOMPARE(EditMessage(store, book, gone, morning, {QStringLiteral("晩"), QStringLiteral("66")}),
             -1);
    QCOMPARE(text(book), before);
    QCOMPARE(reports,
             (QStringList{QStringLiteral("修正する宛先がファイルにありません。"),
                          QStringLiteral("修正する宛先がファイルにありません。"),
                          QStringLiteral("メッセージを保存する宛先がファイルにありません。"),
                          QStringLiteral("メッセージを保存する宛先がファイルにありません。")}));
}

// An editor's write names its record as the window read it (二郎, 夜 of 一郎, the
// slots of 三郎); another writer changes the book first. The write lands on the
// record wherever it is now, as the same write by its new number does, or is
// refused with the file as the other writer left it.
void TestBookOperations::writesFindTheirRecordAgain_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("between"); // the other writer's operations
    QTest::addColumn<int>("destination"); // where the record is now, 0 when refused
    QTest::addColumn<int>("message");

    QTest::newRow("destination, one before it deleted") << "destination"
                                                        << "delete 1" << 1 << 0;
    QTest::newRow("destination, a copy added") << "destination"
                                               << "copy 2" << 2 << 0;
    QTest::newRow("destination, it deleted") << "destination"
                                             << "delete 2" << 0 << 0;
    QTest::newRow("message, one before it deleted") << "message"
                                                    << "delmsg 1 1" << 1 << 1;
    QTest::newRow("message, a copy added") << "message"
                                           << "copymsg 1 2" << 1 << 2;
    QTest::newRow("message, it deleted") << "message"
                                         << "delmsg 1 2" << 0 << 0;
    QTest::newRow("message, its destination deleted") << "message"
                                                      << "delete 1" << 0 << 0;
    QTest::newRow("new message, one before it deleted") << "add message"
                                                        << "delete 1" << 1 << 0;
    QTest::newRow("new message, it deleted") << "add message"
                                             << "delete 2" << 0 << 0;
    QTest::newRow("slot, one before it deleted") << "slot"
                                                 << "delete 1" << 2 << 0;
    QTest::newRow("slot, one after it added") << "slot"
                                              << "add" << 3 << 0;
    QTest::newRow("slot, it deleted") << "slot"
                                      << "delete 3" << 0 << 0;
}

void TestBookOperations::writesFindTheirRecordAgain()
{
    QFETCH(QString, write);
    QFETCH(QString, between);
    QFETCH(int, destination);
    QFETCH(int, message);
    put(book, Three);
    ProfileStore &store = *ctx->store;
    const int n = write == QLatin1String("message") ? 1 : write == QLatin1String("slot") ? 3 : 2;
    DestinationKey key = ReadDestinationKey(store, book, n);
    MessageKey evening{2, QStringLiteral("夜"), QStringLiteral("1234")};
    const auto apply = [&](const QString &file, DestinationKey &to, MessageKey &entry) {
        int added = 0;
        DestinationRecord record;
        record.Dial = QStringLiteral("03-2222");
        if (write == QLatin1String("destination"))
            return EditDestination(store, file, to, QStringLiteral("二郎さん"), record);
        if (write == QLatin1String("message"))
            return EditMessage(store, file, to, entry,
                               {QStringLiteral("晩"), QStringLiteral("66")});
        if (write == QLatin1String("add message"))
            return AddMessage(store, file, to, {QStringLiteral("新"), QStringLiteral("55")}, added);
        return StoreUserMessageText(store, file, to, 1, QStringLiteral("帰宅中"));
    };
    QVERIFY(!run(between).contains(QStringLiteral("-1")));
    const QString changed = ctx->writeFile(ctx->path("Changed.clk"), ctx->readFile(book));

    const int result = apply(book, key, evening);
    if (destination == 0) {
        QCOMPARE(result, -1);
        QCOMPARE(ctx->readFile(book), ctx->readFile(changed));
        QCOMPARE(reports.size(), 1);
        return;
    }
    QCOMPARE(result, 0);
    QCOMPARE(key.Number, destination);
    DestinationKey there = ReadDestinationKey(store, changed, destination);
    const MessageEntry now = ReadMessage(store, changed, destination, message);
    MessageKey thereMessage{message, now.Title, now.Code};
    QCOMPARE(apply(changed, there, thereMessage), 0);
    QCOMPARE(text(book), text(changed));
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QLatin1Char('\n'))));
}

// Save As and Add from file carry each value into the target's own encoding; a
// value the target cannot hold refuses the whole copy before anything is written.
void TestBookOperations::copiesConvertIntoTheTargetsEncoding()
{
    const auto utf8 = [](QString text) {
        return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toUtf8();
    };
    ProfileStore &store = *ctx->store;
    ctx->writeFile(book, utf8(Three));
    QCOMPARE(store.Encoding(book), FileEncoding::Utf8);
    QCOMPARE(run(QStringLiteral("saveas other")), QStringList{"0"});
    QCOMPARE(store.Encoding(other), FileEncoding::ShiftJis);
    put(ctx->path("Expected.clk"), Three);
    QCOMPARE(test::SectionLines(*ctx, other, QStringLiteral("Member1")),
             test::SectionLines(*ctx, ctx->path("Expected.clk"), QStringLiteral("Member1")));
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(ReadDestinationName(store, other, n), ReadDestinationName(store, book, n));

    // A Shift-JIS book merged into a UTF-8 one arrives as UTF-8.
    put(other, Two);
    int added = 0;
    QCOMPARE(AddFromFile(store, book, other, added), 0);
    QCOMPARE(store.Encoding(book), FileEncoding::Utf8);
    QCOMPARE(ReadDestinationName(store, book, 4), ReadDestinationName(store, other, 1));

    // The euro sign has no Shift-JIS form: neither a new file nor a merge takes it.
    ctx->writeFile(book, utf8(QString(Three).replace(QStringLiteral("Message2=夜"),
                                                     QStringLiteral("Message2=夜 €5"))));
    QFile::remove(other);
    QCOMPARE(run(QStringLiteral("saveas other")), QStringList{"-1"});
    QVERIFY(!QFile::exists(other));
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].contains(QStringLiteral("「€」(U+20AC)")), qPrintable(reports[0]));
    QVERIFY2(reports[0].contains(QStringLiteral("Message2")), qPrintable(reports[0]));
    put(other, Two);
    const QString otherWas = text(other);
    QCOMPARE(AddFromFile(store, other, book, added), -1);
    QCOMPARE(reports.size(), 2);
    QCOMPARE(text(other), otherWas);
}

// A target that cannot be written: one report, every file as it was.
void TestBookOperations::failedWriteLeavesFiles()
{
    put(book, Three);
    const QString bookWas = text(book);
    QCOMPARE(CopyDocument(*ctx->store, book, ctx->path("missing/Copy.clk")), -1);
    QCOMPARE(reports.size(), 1);
    QVERIFY(!QFile::exists(ctx->path("missing/Copy.clk")));
    QCOMPARE(text(book), bookWas);

    if (geteuid() == 0)
        QSKIP("root writes read-only files");
    put(other, Two);
    QFile::setPermissions(other, QFile::ReadOwner);
    const QString otherWas = text(other);
    QCOMPARE(CopyDocument(*ctx->store, book, other), -1);
    QCOMPARE(reports.size(), 2);
    QCOMPARE(text(other), otherWas);
    int added = 0;
    QFile::setPermissions(book, QFile::ReadOwner);
    QCOMPARE(AddFromFile(*ctx->store, book, other, added), -1);
    QCOMPARE(text(book), bookWas);
}

// A value the target cannot take is refused naming where the user finds it: the
// source's file, destination and key, not the key it would have become. Bytes that
// are no Shift-JIS character are refused too, never turned into U+FFFD.
void TestBookOperations::copyRefusalNamesTheSource()
{
    ProfileStore &store = *ctx->store;
    const auto utf8 = [](QString text) {
        return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toUtf8();
    };
    ctx->writeFile(other, utf8(QString(Three).replace(QStringLiteral("Message2=夜"),
                                                      QStringLiteral("Message2=夜 €5"))));
    put(book, Two);
    const QString bookWas = text(book);
    int added = 0;
    QCOMPARE(AddFromFile(store, book, other, added), -1);
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].contains(
                 QStringLiteral("Other.clk の宛先「一郎」の [Member1] Message2 の「€」")),
             qPrintable(reports[0]));
    QVERIFY2(!reports[0].contains(QStringLiteral("Member4")), qPrintable(reports[0]));
    QCOMPARE(text(book), bookWas);

    // A Shift-JIS book whose second name holds a lead byte without its trail.
    QByteArray bytes =
        sjis::fromUnicode(QString(Three).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
    bytes.replace(sjis::fromUnicode(QStringLiteral("Member2=二郎")),
                  sjis::fromUnicode(QStringLiteral("Member2=二郎")) + "\x81");
    ctx->writeFile(other, bytes);
    QCOMPARE(store.Encoding(other), FileEncoding::ShiftJis);
    ctx->writeFile(book, utf8(Two));
    QCOMPARE(store.Encoding(book), FileEncoding::Utf8);
    const QByteArray utf8Was = ctx->readFile(book);
    QCOMPARE(AddFromFile(store, book, other, added), -1);
    QCOMPARE(reports.size(), 2);
    QVERIFY2(reports[1].contains(QStringLiteral(
                 "[Member] Member2 には Shift-JIS の文字として読めないバイトがあります")),
             qPrintable(reports[1]));
    QVERIFY2(reports[1].contains(QStringLiteral("Other.clk の宛先「二郎")), qPrintable(reports[1]));
    QCOMPARE(ctx->readFile(book), utf8Was);
}

// Save As and Add from file only read their source: another program holding the
// source folder's lock does not hold them up.
void TestBookOperations::copySourceTakesNoLock()
{
    const QString folder = ctx->path("locked");
    QVERIFY(QDir().mkpath(folder));
    const QString source = folder + QStringLiteral("/Source.clk");
    put(source, Three);
    put(book, Two);
    const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    QCOMPARE(flock(fd, LOCK_EX | LOCK_NB), 0);
    ctx->store->SetLockWait(std::chrono::milliseconds(200));
    int added = 0;
    const int merged = AddFromFile(*ctx->store, book, source, added);
    const int copied = CopyDocument(*ctx->store, source, other);
    close(fd);
    QCOMPARE(reports, QStringList());
    QCOMPARE(merged, 0);
    QCOMPARE(added, 3);
    QCOMPARE(copied, 0);
    QCOMPARE(ReadDestinationName(*ctx->store, other, 3), QStringLiteral("三郎"));
}

void TestBookOperations::unreadableSourceWritesNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("onItself");

    QTest::newRow("save as") << "saveas" << false;
    QTest::newRow("save as onto itself") << "saveas" << true;
    QTest::newRow("add from file") << "merge" << false;
    QTest::newRow("add to itself") << "merge" << true;
}

// A document that cannot be read (here a folder) is never copied as an empty
// book: one report that it could not be read, and no file changes.
void TestBookOperations::unreadableSourceWritesNothing()
{
    QFETCH(QString, operation);
    QFETCH(bool, onItself);
    const QString folder = ctx->path("Folder.clk");
    QVERIFY(QDir().mkpath(folder));
    put(book, Three);
    put(other, Two);
    const QString bookWas = text(book);
    const QString otherWas = text(other);
    int added = -1;
    const int result = operation == "saveas"
                           ? CopyDocument(*ctx->store, folder, onItself ? folder : other)
                           : AddFromFile(*ctx->store, onItself ? folder : book, folder, added);
    QCOMPARE(result, -1);
    QCOMPARE(reports, QStringList{QStringLiteral("ファイル %1 を読み込めませんでした。\n%2")
                                      .arg(folder, SystemErrorText(EISDIR))});
    QCOMPARE(text(book), bookWas);
    QCOMPARE(text(other), otherWas);
    QVERIFY(QDir(folder).isEmpty());
}

// A process killed while it deletes from a large book leaves the old file or the
// new one, never a mix.
void TestBookOperations::killedDeleteLeavesOldFile()
{
    const QString big = ctx->path("Big.clk");
    const QString expected = ctx->path("Expected.clk");
    put(big, largeBook());
    put(expected, largeBook());
    QCOMPARE(DeleteDestination(*ctx->store, expected, 1), 0);
    const QByteArray oldBytes = ctx->readFile(big);
    const QByteArray newBytes = ctx->readFile(expected);

    int started[2];
    QCOMPARE(pipe(started), 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ProfileStore store(ctx->settingsDir(), QString());
        const char go = 1;
        if (write(started[1], &go, 1) != 1)
            _exit(2);
        DeleteDestination(store, big, 1);
        _exit(0);
    }
    close(started[1]);
    char go = 0;
    QCOMPARE(read(started[0], &go, 1), ssize_t(1));
    close(started[0]);
    kill(child, SIGKILL);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);

    const QByteArray now = ctx->readFile(big);
    QVERIFY2(now == oldBytes || now == newBytes, "the book is neither the old nor the new one");
}

QTEST_GUILESS_MAIN(TestBookOperations)
#include "tst_bookoperations.moc"

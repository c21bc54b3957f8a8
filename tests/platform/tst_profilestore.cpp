#include "core/platform/AtomicFile.h"
#include "core/platform/FileEncoding.h"
#include "core/platform/ProfileStore.h"
#include "core/platform/ProfileValue.h"
#include "core/platform/ShiftJis.h"
#include "core/platform/SystemError.h"
#include "fixtures/DialogTestFiles.h"
#include "fixtures/TestContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace calllink;

namespace {

QByteArray sj(const char *utf8)
{
    return sjis::fromUnicode(QString::fromUtf8(utf8));
}

// Bytes of a literal, NULs included.
template <std::size_t N> QByteArray raw(const char (&bytes)[N])
{
    return QByteArray(bytes, N - 1);
}

constexpr FileEncoding Encodings[] = {FileEncoding::ShiftJis,     FileEncoding::Utf8,
                                      FileEncoding::Utf8Bom,      FileEncoding::Utf16Le,
                                      FileEncoding::Utf16Be,      FileEncoding::Utf16LeNoMark,
                                      FileEncoding::Utf16BeNoMark};

const char *nameOf(FileEncoding encoding)
{
    switch (encoding) {
    case FileEncoding::ShiftJis:
        return "Shift-JIS";
    case FileEncoding::Utf8:
        return "UTF-8";
    case FileEncoding::Utf8Bom:
        return "UTF-8 with BOM";
    case FileEncoding::Utf16Le:
        return "UTF-16LE";
    case FileEncoding::Utf16Be:
        return "UTF-16BE";
    case FileEncoding::Utf16LeNoMark:
        return "UTF-16LE without mark";
    case FileEncoding::Utf16BeNoMark:
        return "UTF-16BE without mark";
    }
    return "?";
}

// A text as an editor saves it in each encoding (Shift-JIS has "?" for what it lacks).
QByteArray encoded(const QString &text, FileEncoding encoding)
{
    QByteArray out;
    switch (encoding) {
    case FileEncoding::ShiftJis:
        return sjis::fromUnicode(text);
    case FileEncoding::Utf8:
        return text.toUtf8();
    case FileEncoding::Utf8Bom:
        return "\xEF\xBB\xBF" + text.toUtf8();
    case FileEncoding::Utf16Le:
    case FileEncoding::Utf16Be:
    case FileEncoding::Utf16LeNoMark:
    case FileEncoding::Utf16BeNoMark: {
        const bool little =
            encoding == FileEncoding::Utf16Le || encoding == FileEncoding::Utf16LeNoMark;
        if (encoding == FileEncoding::Utf16Le || encoding == FileEncoding::Utf16Be)
            out = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const QChar c : text) {
            const char low = static_cast<char>(c.unicode() & 0xFF);
            const char high = static_cast<char>(c.unicode() >> 8);
            out += little ? low : high;
            out += little ? high : low;
        }
        return out;
    }
    }
    return out;
}

// Whether another holder could take the directory's lock now: a second open file
// description conflicts with the store's, even within this process.
bool lockIsFree(const QString &directory)
{
    const int fd = open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY);
    const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        close(fd);
    return free;
}

} // namespace

class TestProfileStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { ctx = std::make_unique<test::TestContext>(); }
    void cleanup() { ctx.reset(); }

    void conversion_data();
    void conversion();
    void readText_data();
    void readText();
    void textFit_data();
    void textFit();
    void detection_data();
    void detection();
    void shippedFilesReadAsShiftJis();
    void misjudgedFilesKeepTheirEncoding_data();
    void misjudgedFilesKeepTheirEncoding();
    void undecidedFileIsNeverChanged();
    void unreadableFileSaidAtOpen();
    void writeKeepsEncoding_data();
    void writeKeepsEncoding();
    void unchangedBytesSurviveInEveryEncoding_data();
    void unchangedBytesSurviveInEveryEncoding();
    void copyConvertsBetweenEncodings_data();
    void copyConvertsBetweenEncodings();
    void leadingNumber_data();
    void leadingNumber();
    void unmappableTextBecomesQuestionMarks();
    void firstUnencodable_data();
    void firstUnencodable();
    void readNumberThroughStore();
    void write_data();
    void write();
    void newFileIsShiftJisWithCrlf();
    void copyMoveRename();
    void catalogueFilePath();
    void bareNamesLiveInSettingsDirectory();
    void readsSeeChangesOnDisk();
    void readScopeSeesOneMoment();
    void badInputReadsWithoutHarm();
    void failedWriteKeepsOldFileAndReports();
    void systemReasonInJapanese_data();
    void systemReasonInJapanese();
    void systemReasonUnderUserLocale();
    void failureReportedAfterTheLockIsReleased();
    void lockWaitIsBounded();
    void writeFollowsLinksAndKeepsPermissions();
    void transactionWritesOnceOrNotAtAll();
    void manyKeysAddedToOneSection();
    void killedWriterLeavesOldOrNewFile();
    void interruptedWriteLeavesNothing();
    void staleTemporariesRemovedByTheNextWrite();
    void concurrentWritersLoseNothing();

private:
    std::unique_ptr<test::TestContext> ctx;
};

void TestProfileStore::conversion_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("roundTrip");
    QTest::newRow("ascii") << QByteArray("ATDT03;") << "ATDT03;" << true;
    QTest::newRow("kanji and kana") << QByteArray("\x8e\x52\x93\x63\x83\x41") << "山田ア" << true;
    QTest::newRow("half-width kana") << QByteArray("\xba\xb0\xd9") << "ｺｰﾙ" << true;
    QTest::newRow("backslash trail byte") << QByteArray("\x95\x5c") << "表" << true;
    QTest::newRow("wave dash of code page 932") << QByteArray("\x81\x60") << "～" << true;
    QTest::newRow("NEC special") << QByteArray("\x87\x40") << "①" << true;
    QTest::newRow("invalid pair keeps the trail") << QByteArray("\x81\x20x") << "\uFFFD x" << false;
    QTest::newRow("lead byte at the end") << QByteArray("a\x81") << "a\uFFFD" << false;
}

void TestProfileStore::conversion()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, roundTrip);
    QCOMPARE(sjis::toUnicode(bytes), text);
    if (roundTrip)
        QCOMPARE(sjis::fromUnicode(text), bytes);
    // Twice, so that remembered conversions give the same as fresh ones.
    QCOMPARE(sjis::toUnicode(bytes), text);
}

// The reading rules, the same in every encoding: each case is saved as an editor
// saves it in each encoding, after a comment line that makes its UTF-8 form hold
// a multi-byte character (so it is told from Shift-JIS). Only cuts differ, since
// limits count the file's own units.
void TestProfileStore::readText_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, const QString &content, const QString &section,
                        const QString &key, int limit, const QString &expected,
                        const char *utf8 = nullptr, const char *utf16 = nullptr) {
        for (const FileEncoding e : Encodings) {
            const bool wide = IsUtf16(e);
            const char *own = wide ? utf16 : e == FileEncoding::ShiftJis ? nullptr : utf8;
            QTest::addRow("%s: %s", nameOf(e), name)
                << int(e) << encoded(QStringLiteral("; 読み取り\r\n") + content, e) << section
                << key << limit << (own ? QString::fromUtf8(own) : expected);
        }
    };
    row("plain", "[S]\r\nK=v\r\n", "S", "K", 79, "v");
    row("names ignore case", "[sEcT]\r\nmessagecount=3\r\n", "SECT", "MessageCount", 79, "3");
    row("blanks around names and value", "  [ S ]  \r\n \t K \t=  v w \t\r\n", "S", "K", 79, "v w");
    row("double quotes stripped, inner blanks kept", "[S]\r\nK=\"  a b\"\r\n", "S", "K", 79,
        "  a b");
    row("single quotes stripped", "[S]\r\nK='x'\r\n", "S", "K", 79, "x");
    row("mismatched quotes kept", "[S]\r\nK=\"x'\r\n", "S", "K", 79, "\"x'");
    row("comment is never a key", "[S]\r\n ;K=v\r\n", "S", "K", 79, "<default>");
    row("first section wins", "[S]\r\nK=1\r\n[s]\r\nK=2\r\nL=3\r\n", "S", "L", 79, "<default>");
    row("first key wins", "[S]\r\nK=1\r\nk=2\r\n", "S", "K", 79, "1");
    row("section name ends at first bracket", "[S]x]\r\nK=v\r\n", "S", "K", 79, "v");
    row("LF and lone CR end lines", "[A]\nK=1\r[S]\rK=v\n", "S", "K", 79, "v");
    row("empty value is not the default", "[S]\r\nK=\r\n", "S", "K", 79, "");
    row("missing section", "[T]\r\nK=v\r\n", "S", "K", 79, "<default>");
    row("missing key", "[S]\r\nL=v\r\n", "S", "K", 79, "<default>");
    row("key before any section", "K=v\r\n[S]\r\n", "S", "K", 79, "<default>");
    row("cut to nine", "[S]\r\nK=1234567890\r\n", "S", "K", 9, "123456789");
    row("cut never halves a character", "[S]\r\nK=aあいうえお\r\n", "S", "K", 9, "aあいうえ",
        "aあい", "aあいうえお");
    row("cut never halves a character beyond the basic plane", "[S]\r\nK=ab😀c\r\n", "S", "K", 3,
        "ab?", "ab", "ab");
    row("blanks left by the cut are trimmed", "[S]\r\nK=abc    def\r\n", "S", "K", 5, "abc");
    row("value ends at NUL", QStringLiteral("[S]\r\nK=ab") + QChar(0) + "cd\r\n", "S", "K", 79,
        "ab");
    row("Japanese key and value", "[宛先]\r\n名前=山田 太郎\r\n", "宛先", "名前", 79, "山田 太郎");
    // "ア" is 0x83 0x41 in Shift-JIS: folding its trail byte would make it "ヂ".
    row("trail byte never folded", "[S]\r\nア=1\r\n", "S", "ヂ", 79, "<default>");
    // "ソ" is 0x83 0x5D in Shift-JIS: its trail byte is "]".
    row("trail byte bracket inside section name", "[ソ]\r\nK=v\r\n", "ソ", "K", 79, "v");
    row("no final newline", "[S]\r\nK=v", "S", "K", 79, "v");
}

void TestProfileStore::readText()
{
    QFETCH(int, encoding);
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    const QString file = ctx->writeFile(ctx->path("doc.clk"), content);
    QCOMPARE(int(ctx->store->Encoding(file)), encoding);
    QCOMPARE(ctx->store->ReadProfileText(file, section, key, QStringLiteral("<default>"), limit),
             expected);
}

void TestProfileStore::textFit_data()
{
    QTest::addColumn<QByteArray>("value"); // of key K, after "K="
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("fit");

    QTest::newRow("short") << QByteArray("0312345678") << 79 << int(TextFit::Whole);
    QTest::newRow("exactly the limit") << QByteArray(79, '1') << 79 << int(TextFit::Whole);
    QTest::newRow("one byte over") << QByteArray(80, '1') << 79 << int(TextFit::TooLong);
    QTest::newRow("blanks past the limit count for nothing")
        << QByteArray("\"123    \"") << 3 << int(TextFit::Whole);
    QTest::newRow("text after blanks past the limit")
        << QByteArray("123  4") << 3 << int(TextFit::TooLong);
    QTest::newRow("double-byte character across the limit")
        << (QByteArray(8, '1') + sj("あ")) << 9 << int(TextFit::TooLong);
    QTest::newRow("NUL inside") << QByteArray("03\0"
                                              "12",
                                              5)
                                << 79 << int(TextFit::HoldsNul);
    QTest::newRow("NUL at the end") << QByteArray("0312\0", 5) << 79 << int(TextFit::HoldsNul);
    QTest::newRow("empty") << QByteArray() << 79 << int(TextFit::Whole);
}

// Whether a read gets the value whole; the read itself returns what it always did.
void TestProfileStore::textFit()
{
    QFETCH(QByteArray, value);
    QFETCH(int, limit);
    QFETCH(int, fit);
    const QString file = ctx->writeFile(ctx->path("doc.clk"), "[S]\r\nK=" + value + "\r\nL=1\r\n");
    QCOMPARE(int(ctx->store->ProfileTextFit(file, "S", "K", limit)), fit);
    QCOMPARE(int(ctx->store->ProfileTextFit(file, "S", "Missing", limit)), int(TextFit::Whole));
    QCOMPARE(int(ctx->store->ProfileTextFit(ctx->path("none.clk"), "S", "K", limit)),
             int(TextFit::Whole));
}

// Which rule decides each file's encoding; the whole file counts.
// Which rule decides each file's encoding; the whole file counts. Without a mark,
// what the bytes read as in each encoding decides: Japanese text in UTF-8 is made
// of three-byte sequences, and two-byte sequences that are half-width kana pairs
// in Shift-JIS are no evidence of UTF-8.
void TestProfileStore::detection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("decided");
    const int shiftJis = int(FileEncoding::ShiftJis);
    const int utf8 = int(FileEncoding::Utf8);

    QTest::newRow("empty") << QByteArray() << shiftJis << true;
    QTest::newRow("ASCII only: no multi-byte character")
        << QByteArray("[S]\r\nK=v\r\n") << shiftJis << true;
    QTest::newRow("Shift-JIS kanji: not UTF-8") << sj("[S]\r\nK=山田\r\n") << shiftJis << true;
    QTest::newRow("UTF-8 kanji") << QByteArray("[S]\r\nK=山田\r\n") << utf8 << true;
    QTest::newRow("UTF-8 beyond the basic plane") << QByteArray("K=😀") << utf8 << true;
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF[S]") << int(FileEncoding::Utf8Bom)
                                << true;
    QTest::newRow("UTF-8 mark before bytes that are not UTF-8")
        << (QByteArray("\xEF\xBB\xBF") + sj("山")) << int(FileEncoding::Utf8Bom) << true;
    QTest::newRow("UTF-16LE mark")
        << QByteArray("\xFF\xFE[\0", 4) << int(FileEncoding::Utf16Le) << true;
    QTest::newRow("UTF-16BE mark")
        << QByteArray("\xFE\xFF\0[", 4) << int(FileEncoding::Utf16Be) << true;
    // "ﾂｱ" is C2 B1 in Shift-JIS, which is also "±" in UTF-8; the kanji elsewhere
    // in the file is not UTF-8, so the file is Shift-JIS.
    QTest::newRow("half-width kana that reads as UTF-8, kanji elsewhere")
        << sj("[S]\r\nA=ﾂｱ\r\n" + QString(200, u'x').toUtf8() + "\r\nB=山田\r\n") << shiftJis
        << true;
    QTest::newRow("surrogate in UTF-8 form") << QByteArray("K=\xED\xA0\x80") << shiftJis << true;
    QTest::newRow("overlong form") << QByteArray("K=\xC0\xAF") << shiftJis << true;
    QTest::newRow("beyond U+10FFFF") << QByteArray("K=\xF4\x90\x80\x80") << shiftJis << true;
    QTest::newRow("sequence cut by the end of the file")
        << QByteArray("K=\xE5\xB1") << shiftJis << true;

    // Half-width kana pairs: ﾂ-ﾟ followed by ｡-ｿ is valid UTF-8 as well.
    QTest::newRow("kana pairs only (ﾕｷ, as a new book holds it): Shift-JIS")
        << sj("[Member]\r\nCount=1\r\nMember1=ﾕｷ\r\n") << shiftJis << true;
    QTest::newRow("many kana pairs, all valid UTF-8: Shift-JIS")
        << sj("[S]\r\nA=ﾏｷ\r\nB=ﾅｵ\r\nC=ﾄｼ\r\nD=ﾕｲ\r\n") << shiftJis << true;
    QTest::newRow("accented Latin reads as kana pairs: Shift-JIS")
        << QByteArray("K=café") << shiftJis << true;
    QTest::newRow("UTF-8 two-byte sequence that is no kana pair (×): UTF-8")
        << QByteArray("K=3×4") << utf8 << true;
    QTest::newRow("UTF-8 kanji beside kana pairs: UTF-8")
        << QByteArray("[S]\r\nA=ﾕｷ\r\nB=山\r\n") << utf8 << true;

    // Stray bytes: the reading the rest of the bytes show.
    QTest::newRow("UTF-8 with one stray byte: UTF-8")
        << QByteArray("[S]\r\nA=山田\r\nB=鈴木\xFF\r\n") << utf8 << true;
    QTest::newRow("UTF-8 with a stray lead byte ending a line: UTF-8")
        << QByteArray("[S]\r\nA=山田太郎\xE5\r\nB=花子\r\n") << utf8 << true;
    QTest::newRow("Shift-JIS with one stray byte: Shift-JIS")
        << sj("[S]\r\nA=山田\r\nB=鈴木\r\n") + "\xFF" << shiftJis << true;
    QTest::newRow("as bad in both: undecided, held as Shift-JIS")
        << QByteArray("K=山\xFF\xFF") << shiftJis << false;

    // UTF-16 without a mark, told by its zero bytes.
    QTest::newRow("UTF-16LE without mark")
        << encoded(QStringLiteral("[Member]\r\nCount=1\r\nMember1=山田\r\n"),
                   FileEncoding::Utf16LeNoMark)
        << int(FileEncoding::Utf16LeNoMark) << true;
    QTest::newRow("UTF-16BE without mark")
        << encoded(QStringLiteral("[Member]\r\nMember1=一二\r\n"), FileEncoding::Utf16BeNoMark)
        << int(FileEncoding::Utf16BeNoMark) << true;
    QTest::newRow("UTF-16LE without mark, kanji with a zero low byte (一)")
        << encoded(QStringLiteral("[S]\r\nK=一丁丂七\r\n"), FileEncoding::Utf16LeNoMark)
        << int(FileEncoding::Utf16LeNoMark) << true;
    QTest::newRow("UTF-16LE without mark, odd last byte")
        << encoded(QStringLiteral("[S]\r\nK=v"), FileEncoding::Utf16LeNoMark) + "x"
        << int(FileEncoding::Utf16LeNoMark) << true;
    QTest::newRow("a NUL in a Shift-JIS value is no UTF-16")
        << (sj("[S]\r\nK=山") + raw("\0x\r\nL=abcdef\r\n")) << shiftJis << true;
}

void TestProfileStore::detection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(bool, decided);
    const EncodingJudgement judged =
        JudgeEncoding(std::string_view(bytes.constData(), bytes.size()));
    QCOMPARE(int(judged.Encoding), encoding);
    QCOMPARE(judged.Decided, decided);
    QCOMPARE(int(DetectEncoding(std::string_view(bytes.constData(), bytes.size()))), encoding);
}

// Files misjudged before: each reads as its own text and a write keeps its
// encoding, every unchanged byte (a stray one too) as it was.
void TestProfileStore::misjudgedFilesKeepTheirEncoding_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("name");     // [Member] Member1 as read
    QTest::addColumn<QByteArray>("after"); // once Member2 is written as "ﾏｷ"

    QTest::newRow("Shift-JIS kana pairs") << sj("[Member]\r\nMember1=ﾕｷ\r\n") << "ﾕｷ"
                                          << sj("[Member]\r\nMember1=ﾕｷ\r\nMember2=ﾏｷ\r\n");
    QTest::newRow("UTF-8 with a stray byte")
        << QByteArray("; \xFF\r\n[Member]\r\nMember1=山田\r\n") << "山田"
        << QByteArray("; \xFF\r\n[Member]\r\nMember1=山田\r\nMember2=ﾏｷ\r\n");
    QTest::newRow("UTF-16LE without mark")
        << encoded(QStringLiteral("[Member]\r\nMember1=山田\r\n"), FileEncoding::Utf16LeNoMark)
        << "山田"
        << encoded(QStringLiteral("[Member]\r\nMember1=山田\r\nMember2=ﾏｷ\r\n"),
                   FileEncoding::Utf16LeNoMark);
    QTest::newRow("UTF-16BE without mark")
        << encoded(QStringLiteral("[Member]\nMember1=山田\n"), FileEncoding::Utf16BeNoMark)
        << "山田"
        << encoded(QStringLiteral("[Member]\nMember1=山田\nMember2=ﾏｷ\n"),
                   FileEncoding::Utf16BeNoMark);
}

void TestProfileStore::misjudgedFilesKeepTheirEncoding()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, name);
    QFETCH(QByteArray, after);
    const QString file = ctx->writeFile(ctx->path("doc.clk"), before);
    QCOMPARE(ctx->store->OpenProblem(file), QString());
    QCOMPARE(ctx->store->ReadProfileText(file, "Member", "Member1", "", TextLimit), name);
    QCOMPARE(ctx->store->WriteProfileValue(file, "Member", "Member2", "ﾏｷ"), 0);
    QCOMPARE(ctx->readFile(file), after);
}

// A file whose encoding cannot be decided is said so when it is opened, read as it
// is, and never changed: neither written nor copied from.
void TestProfileStore::undecidedFileIsNeverChanged()
{
    QStringList reports;
    ctx->store->SetErrorReporter([&](const QString &text) { reports << text; });
    const QByteArray bytes("[Member]\r\nCount=1\r\nMember1=山\xFF\xFF\r\n");
    const QString file = ctx->writeFile(ctx->path("doc.clk"), bytes);
    const QString problem = ctx->store->OpenProblem(file);
    QVERIFY2(
        problem.startsWith(QStringLiteral("ファイル %1 の文字コードを判別できません。").arg(file)),
        qPrintable(problem));
    QCOMPARE(ctx->store->ReadProfileText(file, "Member", "Count", "", TextLimit), "1");
    QCOMPARE(reports, QStringList());

    QCOMPARE(ctx->store->WriteProfileValue(file, "Member", "Count", 2), -1);
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0].contains(QStringLiteral("文字コードを判別できません")),
             qPrintable(reports[0]));
    QCOMPARE(ctx->readFile(file), bytes);

    const QString target = ctx->path("target.clk");
    {
        ProfileTransaction source(*ctx->store, file, ProfileTransaction::Access::Read);
        QVERIFY(!source.began());
    }
    QCOMPARE(reports.size(), 2);
    QVERIFY2(
        reports[1].startsWith(QStringLiteral("ファイル %1 を読み込めませんでした。").arg(file)),
        qPrintable(reports[1]));
}

// A document that cannot be read is said so at once, with the system's reason; a
// missing one is a new book.
void TestProfileStore::unreadableFileSaidAtOpen()
{
    const QString folder = ctx->path("folder.clk");
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(ctx->store->OpenProblem(folder),
             QStringLiteral("ファイル %1 を読み込めませんでした。\n%2")
                 .arg(folder, SystemErrorText(EISDIR)));
    const QString longName = ctx->path(QString(300, u'x') + QStringLiteral(".clk"));
    QCOMPARE(ctx->store->OpenProblem(longName),
             QStringLiteral("ファイル %1 を読み込めませんでした。\n%2")
                 .arg(longName, SystemErrorText(ENAMETOOLONG)));
    QCOMPARE(ctx->store->OpenProblem(ctx->path("missing.clk")), QString());
    QCOMPARE(ctx->store->OpenProblem(ctx->writeFile(ctx->path("ok.clk"), "[S]\r\n")), QString());
}

// The shipped catalogue and the fuzz corpus: a file holding Japanese text is
// Shift-JIS because its bytes as a whole are not UTF-8 (for these files the first
// Japanese character already is not); an ASCII file because it holds no
// multi-byte character. The fixtures the suites write as text are checked where
// they are written (TestContext::writeText), the editors' catalogue here too.
void TestProfileStore::shippedFilesReadAsShiftJis()
{
    QStringList files{test::SourceCatalogue()};
    const QDir corpus(QStringLiteral(CALLLINK_SOURCE_DATA "/../fuzz/corpus"));
    // The corpora of the program's own files; the gateway's protocol corpora
    // (JSON, SNPP lines) are UTF-8 and no profile file.
    for (const QString &kind :
         {QStringLiteral("profile"), QStringLiteral("catalogue"), QStringLiteral("autosend")})
        for (const QFileInfo &file : QDir(corpus.filePath(kind)).entryInfoList(QDir::Files))
            files << file.filePath();
    QVERIFY(files.size() > 4);
    files << ctx->writeText(ctx->path("editor.DAT"), test::EditorCatalogue);
    int japanese = 0;
    for (const QString &file : files) {
        const QByteArray bytes = ctx->readFile(file);
        QVERIFY2(DetectEncoding(std::string_view(bytes.constData(), bytes.size())) ==
                     FileEncoding::ShiftJis,
                 qPrintable(file));
        QCOMPARE(ctx->store->Encoding(file), FileEncoding::ShiftJis);
        japanese += std::any_of(bytes.begin(), bytes.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    QVERIFY(japanese >= 3);
    // The catalogue's names read as the Shift-JIS text they are.
    QCOMPARE(ctx->store->ReadProfileText(test::SourceCatalogue(), "PBType", "Type1", "", TextLimit),
             QStringLiteral("DoCoMo 数字表示タイプ (12桁)"));
}

void TestProfileStore::leadingNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain") << QByteArray("18") << 18;
    QTest::newRow("leading blanks") << QByteArray("  \t42") << 42;
    QTest::newRow("sign") << QByteArray("-12") << -12;
    QTest::newRow("plus sign") << QByteArray("+3") << 3;
    QTest::newRow("seven and a half rounds up to even") << QByteArray("7.5") << 8;
    QTest::newRow("six and a half rounds down to even") << QByteArray("6.5") << 6;
    QTest::newRow("negative half to even") << QByteArray("-7.5") << -8;
    QTest::newRow("just above a half") << QByteArray("6.5001") << 7;
    QTest::newRow("below a half") << QByteArray("6.4999") << 6;
    QTest::newRow("fraction only") << QByteArray(".6") << 1;
    QTest::newRow("rest ignored") << QByteArray("12abc") << 12;
    QTest::newRow("not a number") << QByteArray("abc") << 0;
    QTest::newRow("placeholder") << QByteArray("????") << 0;
    QTest::newRow("empty") << QByteArray("") << 0;
    QTest::newRow("sign alone") << QByteArray("-") << 0;
    QTest::newRow("blank between digits ends the number") << QByteArray("1 2") << 1;
    QTest::newRow("saturates high") << QByteArray("99999") << 32767;
    QTest::newRow("saturates low") << QByteArray("-40000") << -32768;
    QTest::newRow("huge") << QByteArray("123456789012345678901234567890") << 32767;
    QTest::newRow("range end") << QByteArray("32767") << 32767;
    QTest::newRow("range start") << QByteArray("-32768") << -32768;
}

void TestProfileStore::leadingNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    QCOMPARE(int(LeadingNumber(std::string_view(text.constData(), text.size()))), expected);
}

void TestProfileStore::unmappableTextBecomesQuestionMarks()
{
    QCOMPARE(sjis::fromUnicode(QString::fromUtf8("a€b😀c")), QByteArray("a?b?c"));
}

void TestProfileStore::firstUnencodable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refused");

    QTest::newRow("kanji, kana, half-width kana, wave dash")
        << QStringLiteral("漢字かなｶﾅ〜～¥§") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("euro") << QStringLiteral("100€") << QStringLiteral("€");
    QTest::newRow("hangul first of two") << QStringLiteral("이름€") << QStringLiteral("이");
    QTest::newRow("accented letter") << QStringLiteral("café") << QStringLiteral("é");
    // A character outside the basic plane comes back whole.
    QTest::newRow("emoji") << QStringLiteral("ok😀") << QStringLiteral("😀");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QString(QChar(0xD800));
}

void TestProfileStore::firstUnencodable()
{
    QFETCH(QString, text);
    QFETCH(QString, refused);
    QCOMPARE(sjis::firstUnencodable(text), refused);
}

void TestProfileStore::readNumberThroughStore()
{
    const QString file =
        ctx->writeFile(ctx->path("n.ini"), "[S]\r\nA=1234567890\r\nB=\r\nC=7.5\r\nD=  -3  \r\n");
    auto num = [&](const char *key, const char *def) {
        return int(ctx->store->ReadProfileNumber(file, "S", key, def, NumberLimit));
    };
    QCOMPARE(num("A", "0"), 32767); // 123456789 after the cut, saturated
    QCOMPARE(num("B", "5"), 0);     // empty value, not the default
    QCOMPARE(num("C", "0"), 8);
    QCOMPARE(num("D", "0"), -3);
    QCOMPARE(num("Missing", "18"), 18);
}

void TestProfileStore::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("replace in place, keep spelling and every other byte")
        << QByteArray("; note\r\n[s]\r\n  messageCOUNT = 1 \r\n\r\n[T]\r\nx=1\r\n") << "S"
        << "MessageCount"
        << "2" << QByteArray("; note\r\n[s]\r\nmessageCOUNT=2\r\n\r\n[T]\r\nx=1\r\n");
    QTest::newRow("new key after the last key line")
        << QByteArray("[S]\r\na=1\r\n\r\n; end of S\r\n[T]\r\n") << "S"
        << "b"
        << "2" << QByteArray("[S]\r\na=1\r\nb=2\r\n\r\n; end of S\r\n[T]\r\n");
    QTest::newRow("new key in a section without keys")
        << QByteArray("[S]\r\n; empty\r\n") << "S"
        << "b"
        << "2" << QByteArray("[S]\r\nb=2\r\n; empty\r\n");
    QTest::newRow("new key after an unterminated last line")
        << QByteArray("[S]\r\na=1") << "S"
        << "b"
        << "2" << QByteArray("[S]\r\na=1\r\nb=2\r\n");
    QTest::newRow("new section at the end, CRLF first when missing")
        << QByteArray("[S]\r\na=1") << "T"
        << "k"
        << "v" << QByteArray("[S]\r\na=1\r\n[T]\r\nk=v\r\n");
    QTest::newRow("LF file keeps LF") << QByteArray("[S]\na=1\n") << "T"
                                      << "k"
                                      << "v" << QByteArray("[S]\na=1\n[T]\nk=v\n");
    QTest::newRow("invalid bytes elsewhere untouched")
        << QByteArray("\x80\xff\xfd junk\r\n[S]\r\na=1\r\n") << "S"
        << "a"
        << "2" << QByteArray("\x80\xff\xfd junk\r\n[S]\r\na=2\r\n");
    QTest::newRow("first of duplicated keys written") << QByteArray("[S]\r\na=1\r\na=2\r\n") << "S"
                                                      << "A"
                                                      << "3" << QByteArray("[S]\r\na=3\r\na=2\r\n");
    QTest::newRow("Japanese value in Shift-JIS") << QByteArray("[S]\r\n") << "S"
                                                 << "Member1"
                                                 << "山田" << (sj("[S]\r\nMember1=山田\r\n"));
    QTest::newRow("line breaks in a value cannot add lines")
        << QByteArray("[S]\r\n") << "S"
        << "k"
        << "a\r\n[X]\nb" << QByteArray("[S]\r\nk=a  [X] b\r\n");
    QTest::newRow("empty value clears") << QByteArray("[S]\r\nk=abc\r\n") << "S"
                                        << "k"
                                        << "" << QByteArray("[S]\r\nk=\r\n");
}

void TestProfileStore::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    const QString file = ctx->writeFile(ctx->path("doc.clk"), before);
    QCOMPARE(ctx->store->WriteProfileValue(file, section, key, value), 0);
    QCOMPARE(ctx->readFile(file), after);
}

void TestProfileStore::writeKeepsEncoding_data()
{
    QTest::addColumn<int>("encoding");
    for (const FileEncoding e : Encodings)
        QTest::addRow("%s", nameOf(e)) << int(e);
}

// A file keeps its encoding, its mark and its LF line ends; a replaced value
// changes only its line, a new key adds only its own.
void TestProfileStore::writeKeepsEncoding()
{
    QFETCH(int, encoding);
    const auto e = FileEncoding(encoding);
    const QString before = QStringLiteral("; コール･リンク\n[Member]\nCount=1\nmember1 = 山田\n\n"
                                          "[Member1]\nDial=03\n");
    const QString file = ctx->writeFile(ctx->path("doc.clk"), encoded(before, e));
    ProfileStore &s = *ctx->store;
    QCOMPARE(s.WriteProfileValue(file, "Member", "Member1", "鈴木 花子"), 0);
    QCOMPARE(s.WriteProfileValue(file, "Member1", "Memo", "ｶﾅ～"), 0);
    QString after = before;
    after.replace("member1 = 山田", "member1=鈴木 花子")
        .replace("Dial=03\n", "Dial=03\nMemo=ｶﾅ～\n");
    QCOMPARE(ctx->readFile(file), encoded(after, e));
    QCOMPARE(s.Encoding(file), e);
    QCOMPARE(s.ReadProfileText(file, "member", "MEMBER1", "", TextLimit), "鈴木 花子");

    // Text that Shift-JIS lacks: held by a Unicode file, "?" in a Shift-JIS one.
    const QString foreign = QStringLiteral("€ 😀 한");
    QCOMPARE(s.WriteProfileValue(file, "Member1", "Memo", foreign), 0);
    QCOMPARE(s.ReadProfileText(file, "Member1", "Memo", "", TextLimit),
             e == FileEncoding::ShiftJis ? QStringLiteral("? ? ?") : foreign);
    QCOMPARE(FirstUnstorable(e, foreign).isEmpty(), e != FileEncoding::ShiftJis);
}

void TestProfileStore::unchangedBytesSurviveInEveryEncoding_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // "K=1" becomes "K=2"; everything else stays, byte for byte.
    QTest::newRow("UTF-8 mark, bytes that are not UTF-8")
        << QByteArray("\xEF\xBB\xBF; \x80\xFF\xC3\r\n[S]\r\nK=1\r\n")
        << QByteArray("\xEF\xBB\xBF; \x80\xFF\xC3\r\n[S]\r\nK=2\r\n");
    QTest::newRow("UTF-16LE, lone surrogate, CR line ends, odd last byte")
        << raw("\xFF\xFE;\0\x00\xD8\r\0[\0S\0]\0\r\0K\0=\0\x31\0\r\0x")
        << raw("\xFF\xFE;\0\x00\xD8\r\0[\0S\0]\0\r\0K\0=\0\x32\0\r\0x");
    QTest::newRow("UTF-16BE, pair and lone low surrogate, no final line end")
        << raw("\xFE\xFF\xD8\x3D\xDE\x00\xDC\x00\0\r\0\n\0[\0S\0]\0\n\0K\0=\0\x31")
        << raw("\xFE\xFF\xD8\x3D\xDE\x00\xDC\x00\0\r\0\n\0[\0S\0]\0\n\0K\0=\0\x32");
}

void TestProfileStore::unchangedBytesSurviveInEveryEncoding()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QString file = ctx->writeFile(ctx->path("doc.clk"), before);
    QCOMPARE(ctx->store->ReadProfileText(file, "S", "K", "", TextLimit), "1");
    QCOMPARE(ctx->store->WriteProfileValue(file, "s", "k", "2"), 0);
    QCOMPARE(ctx->readFile(file), after);
}

void TestProfileStore::copyConvertsBetweenEncodings_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to"); // -1: a new file
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("refused");
    const int sjis = int(FileEncoding::ShiftJis);
    const int utf8 = int(FileEncoding::Utf8);
    const int utf16 = int(FileEncoding::Utf16Le);
    QTest::newRow("UTF-8 into a new file") << utf8 << -1 << QStringLiteral("山田 ｶﾅ") << false;
    QTest::newRow("UTF-8 into Shift-JIS") << utf8 << sjis << QStringLiteral("山田") << false;
    QTest::newRow("Shift-JIS into UTF-16") << sjis << utf16 << QStringLiteral("山田") << false;
    QTest::newRow("UTF-16 into UTF-8") << utf16 << utf8 << QStringLiteral("한 😀") << false;
    QTest::newRow("euro sign into a new file") << utf8 << -1 << QStringLiteral("5€") << true;
    QTest::newRow("emoji into Shift-JIS") << utf16 << sjis << QStringLiteral("😀") << true;
}

// Copies carry each value into the target's encoding; a value the target cannot
// hold is refused, named in the report, and nothing of the copy is written.
void TestProfileStore::copyConvertsBetweenEncodings()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, value);
    QFETCH(bool, refused);
    QStringList reports;
    ctx->store->SetErrorReporter([&](const QString &text) { reports << text; });
    const QString source = ctx->writeFile(
        ctx->path("source.clk"),
        encoded(QStringLiteral("; 元\r\n[S]\r\nA=山\r\nK=") + value + "\r\n", FileEncoding(from)));
    const QString target = ctx->path("target.clk");
    const auto targetEncoding = to < 0 ? FileEncoding::ShiftJis : FileEncoding(to);
    const QString targetText = QStringLiteral("; 先\r\n[S]\r\n");
    if (to >= 0)
        ctx->writeFile(target, encoded(targetText, targetEncoding));
    const QByteArray targetWas = ctx->readFile(target);
    {
        ProfileTransaction transaction(*ctx->store, target);
        QCOMPARE(ctx->store->CopyProfileKey(source, target, "S", "A"), 0);
        QCOMPARE(ctx->store->CopyProfileKey(source, target, "S", "K"), refused ? -1 : 0);
        QCOMPARE(transaction.commit(), refused ? -1 : 0);
    }
    if (refused) {
        QCOMPARE(ctx->readFile(target), targetWas);
        QCOMPARE(QFileInfo::exists(target), to >= 0);
        QCOMPARE(reports.size(), 1);
        const QString character = FirstUnstorable(FileEncoding::ShiftJis, value);
        QVERIFY2(reports[0].contains(QStringLiteral("「") + character + QStringLiteral("」(U+")),
                 qPrintable(reports[0]));
        return;
    }
    QCOMPARE(reports, QStringList());
    const QString expected = (to < 0 ? QStringLiteral("[S]\r\n") : targetText) +
                             QStringLiteral("A=山\r\nK=") + value + "\r\n";
    QCOMPARE(ctx->readFile(target), encoded(expected, targetEncoding));
}

void TestProfileStore::newFileIsShiftJisWithCrlf()
{
    const QString file = ctx->path("new.clk");
    QCOMPARE(ctx->store->WriteProfileValue(file, "Member", "Member1", "ｺｰﾙ太郎"), 0);
    QCOMPARE(ctx->store->WriteProfileValue(file, "Member", "Count", 1), 0);
    QCOMPARE(ctx->readFile(file), sj("[Member]\r\nMember1=ｺｰﾙ太郎\r\nCount=1\r\n"));
    QCOMPARE(ctx->store->ReadProfileText(file, "member", "member1", "", TextLimit), "ｺｰﾙ太郎");
}

void TestProfileStore::copyMoveRename()
{
    ProfileStore &s = *ctx->store;
    const QString a = ctx->writeFile(ctx->path("a.clk"), "[S]\r\nK=v\r\n");
    const QString b = ctx->path("b.clk");

    QCOMPARE(s.CopyProfileKey(a, b, "S", "K"), 0);
    QCOMPARE(s.CopyProfileKey(a, b, "S", "Missing"), 0);
    QCOMPARE(ctx->readFile(b), QByteArray("[S]\r\nK=v\r\nMissing=????\r\n"));

    // Move of a missing key: an empty value in both sections.
    QCOMPARE(s.MoveProfileKey("S", "T", "Absent", a), 0);
    QCOMPARE(s.MoveProfileKey("S", "T", "K", a), 0);
    QCOMPARE(ctx->readFile(a), QByteArray("[S]\r\nK=\r\nAbsent=\r\n[T]\r\nAbsent=\r\nK=v\r\n"));

    // Rename of a missing key: "????" in the target, empty source.
    QCOMPARE(s.RenameProfileKey("T", "Nothing", "New", a), 0);
    QCOMPARE(s.ReadProfileText(a, "T", "New", "", TextLimit), "????");
    QCOMPARE(s.ReadProfileText(a, "T", "Nothing", "x", TextLimit), "");
    QCOMPARE(s.RenameProfileKey("T", "K", "K2", a), 0);
    QCOMPARE(s.ReadProfileText(a, "T", "K2", "", TextLimit), "v");

    // A longer value travels whole with its own limit, and is cut with the default.
    const QString code = QString(120, u'1') + "*#";
    QCOMPARE(s.WriteProfileValue(a, "S", "Code", code), 0);
    QCOMPARE(s.CopyProfileKey(a, b, "S", "Code", 200), 0);
    QCOMPARE(s.ReadProfileText(b, "S", "Code", "", 200), code);
    QCOMPARE(s.MoveProfileKey("S", "T", "Code", a, 200), 0);
    QCOMPARE(s.RenameProfileKey("T", "Code", "Code2", a, 200), 0);
    QCOMPARE(s.ReadProfileText(a, "T", "Code2", "", 200), code);
    QCOMPARE(s.RenameProfileKey("T", "Code2", "Code3", a), 0);
    QCOMPARE(s.ReadProfileText(a, "T", "Code3", "", 200), code.left(79));
}

void TestProfileStore::catalogueFilePath()
{
    const QString installed = ctx->path("share/LinkCons.DAT");
    ProfileStore store(ctx->settingsDir(), installed);
    const QString saved = QDir::currentPath();
    const QString work = ctx->path("work");
    QDir().mkpath(work);
    QDir::setCurrent(work);
    QCOMPARE(store.CatalogueFilePath(), installed);
    ctx->writeFile(work + "/LinkCons.DAT", "[PBType]\r\nCount=0\r\n");
    QCOMPARE(store.CatalogueFilePath(), work + "/LinkCons.DAT");

    // In the root directory no second separator is added.
    ProfileStore bare(ctx->settingsDir(), QString());
    QDir::setCurrent("/");
    QCOMPARE(bare.CatalogueFilePath(), QStringLiteral("/LinkCons.DAT"));
    QDir::setCurrent(saved);
}

void TestProfileStore::bareNamesLiveInSettingsDirectory()
{
    QVERIFY(!QFileInfo::exists(ctx->settingsDir()));
    QCOMPARE(ctx->store->WriteProfileValue("CallLink.INI", "Settings", "Port", 2), 0);
    QCOMPARE(ctx->readFile(ctx->settingsDir() + "/CallLink.INI"),
             QByteArray("[Settings]\r\nPort=2\r\n"));
}

void TestProfileStore::readsSeeChangesOnDisk()
{
    const QString file = ctx->writeFile(ctx->path("c.clk"), "[S]\r\nK=aaaa\r\n");
    QCOMPARE(ctx->store->ReadProfileText(file, "S", "K", "", TextLimit), "aaaa");
    // Another program replaces the file with one of the same size.
    const QString other = ctx->writeFile(ctx->path("c.tmp"), "[S]\r\nK=bbbb\r\n");
    QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()) ==
            0);
    QCOMPARE(ctx->store->ReadProfileText(file, "S", "K", "", TextLimit), "bbbb");
    QFile::remove(file);
    QCOMPARE(ctx->store->ReadProfileText(file, "S", "K", "gone", TextLimit), "gone");
}

void TestProfileStore::readScopeSeesOneMoment()
{
    ProfileStore &s = *ctx->store;
    const QString file = ctx->writeFile(ctx->path("m.clk"), "[S]\r\nK=aaaa\r\n");
    const QString saved = QDir::currentPath();
    QDir::setCurrent(ctx->path(""));
    const auto replace = [&](const QString &path, const QByteArray &bytes) {
        const QString other = ctx->writeFile(path + ".tmp", bytes);
        QVERIFY(::rename(QFile::encodeName(other).constData(),
                         QFile::encodeName(path).constData()) == 0);
    };
    {
        const ProfileReadScope moment(s);
        const QString catalogue = s.CatalogueFilePath();
        QCOMPARE(s.ReadProfileText(file, "S", "K", "", TextLimit), "aaaa");
        // Another program's change and a catalogue appearing are not seen...
        replace(file, "[S]\r\nK=bbbb\r\n");
        ctx->writeFile(ctx->path("LinkCons.DAT"), "[PBType]\r\nCount=0\r\n");
        QCOMPARE(s.ReadProfileText(file, "S", "K", "", TextLimit), "aaaa");
        QCOMPARE(s.CatalogueFilePath(), catalogue);
        {
            const ProfileReadScope inner(s);
            QCOMPARE(s.ReadProfileText(file, "S", "K", "", TextLimit), "aaaa");
        }
        QCOMPARE(s.ReadProfileText(file, "S", "K", "", TextLimit), "aaaa");
        // ...but the scope's own write is, on the file as it is now.
        QCOMPARE(s.WriteProfileValue(file, "S", "L", "own"), 0);
        QCOMPARE(s.ReadProfileText(file, "S", "L", "", TextLimit), "own");
        QCOMPARE(s.ReadProfileText(file, "S", "K", "", TextLimit), "bbbb");
        replace(file, "[S]\r\nK=cccc\r\n");
        QCOMPARE(s.ReadProfileText(file, "S", "K", "", TextLimit), "bbbb");
    }
    // Once the scope has ended, reads see the disk again.
    QCOMPARE(s.ReadProfileText(file, "S", "K", "", TextLimit), "cccc");
    QCOMPARE(s.CatalogueFilePath(), ctx->path("LinkCons.DAT"));
    QDir::setCurrent(saved);
}

void TestProfileStore::badInputReadsWithoutHarm()
{
    QByteArray content("[S]\r\n\0\0junk\r\n", 13);
    content += "Long=" + QByteArray(1 << 20, 'x') + "\r\n";
    content += "Bad=\x81\x20\xff\xa0ok\r\n";
    content += QByteArray("Nul\0Key=1\r\n", 11);
    content += "Last=end"; // no final newline
    const QString file = ctx->writeFile(ctx->path("bad.clk"), content);
    ProfileStore &s = *ctx->store;
    QCOMPARE(s.ReadProfileText(file, "S", "Long", "", TextLimit), QString(79, 'x'));
    const QString bad = s.ReadProfileText(file, "S", "Bad", "", TextLimit);
    QVERIFY(bad.endsWith("ok"));
    QCOMPARE(s.ReadProfileText(file, "S", "Last", "", TextLimit), "end");
    // A write elsewhere leaves the odd bytes as they were.
    QCOMPARE(s.WriteProfileValue(file, "S", "Last", "new"), 0);
    QByteArray expected = content;
    expected.chop(3);
    QCOMPARE(ctx->readFile(file), expected + "new");

    const QString dir = ctx->path("adir");
    QDir().mkpath(dir);
    QCOMPARE(s.ReadProfileText(dir, "S", "K", "d", TextLimit), "d");
}

void TestProfileStore::failedWriteKeepsOldFileAndReports()
{
    QStringList reports;
    ctx->store->SetErrorReporter([&](const QString &text) { reports << text; });
    // A directory that does not exist.
    QCOMPARE(ctx->store->WriteProfileValue(ctx->path("missing/doc.clk"), "S", "K", "v"), -1);
    QCOMPARE(reports.size(), 1);
    // A directory in place of the file.
    const QString dir = ctx->path("isdir");
    QDir().mkpath(dir);
    errno = EEXIST; // left over from an earlier call, never the reason given
    QCOMPARE(ctx->store->WriteProfileValue(dir, "S", "K", "v"), -1);
    QCOMPARE(reports.size(), 2);
    // It is the reading of the file that fails, and the box says so.
    QCOMPARE(reports.last(), QStringLiteral("ファイル %1 を読み込めませんでした。\n%2")
                                 .arg(dir, SystemErrorText(EISDIR)));

    if (geteuid() == 0)
        return; // permissions do not bind root
    const QString ro = ctx->writeFile(ctx->path("ro.clk"), "[S]\r\nK=old\r\n");
    QFile::setPermissions(ro, QFile::ReadOwner);
    QCOMPARE(ctx->store->WriteProfileValue(ro, "S", "K", "new"), -1);
    QCOMPARE(ctx->readFile(ro), QByteArray("[S]\r\nK=old\r\n"));
    QCOMPARE(reports.size(), 3);
    // An unreadable file is never overwritten from an empty reading.
    const QString wo = ctx->writeFile(ctx->path("wo.clk"), "[S]\r\nK=old\r\n");
    QFile::setPermissions(wo, QFile::WriteOwner);
    QCOMPARE(ctx->store->WriteProfileValue(wo, "S", "J", "new"), -1);
    QFile::setPermissions(wo, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(ctx->readFile(wo), QByteArray("[S]\r\nK=old\r\n"));
}

namespace {

// Sets LC_ALL for the scope.
class LocaleEnvironment
{
public:
    explicit LocaleEnvironment(const QByteArray &locale) : m_kept(qgetenv("LC_ALL"))
    {
        qputenv("LC_ALL", locale);
    }
    ~LocaleEnvironment() { qputenv("LC_ALL", m_kept); }

private:
    QByteArray m_kept;
};

} // namespace

void TestProfileStore::systemReasonInJapanese_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");

    QTest::newRow("permission") << EACCES << "アクセスが許可されていません";
    QTest::newRow("not permitted") << EPERM << "操作が許可されていません";
    QTest::newRow("read-only file system") << EROFS << "読み取り専用のファイルシステムです";
    QTest::newRow("no space") << ENOSPC << "ディスクに空き領域がありません";
    QTest::newRow("is a directory") << EISDIR << "ファイルではなくフォルダーです";
    QTest::newRow("no such file") << ENOENT << "ファイルまたはフォルダーがありません";
    QTest::newRow("name too long") << ENAMETOOLONG << "ファイル名が長すぎます";
    QTest::newRow("link loop") << ELOOP << "シンボリックリンクの階層が多すぎます";
    QTest::newRow("not a folder") << ENOTDIR << "パスの途中がフォルダーではありません";
    QTest::newRow("quota") << EDQUOT << "ディスクの使用量が上限に達しています";
    QTest::newRow("exists") << EEXIST << "同じ名前のファイルが既にあります";
    QTest::newRow("cross-device") << EXDEV << "別のファイルシステムへは移動できません";
    QTest::newRow("busy") << EBUSY << "デバイスまたはファイルが使用中です";
    QTest::newRow("input/output") << EIO << "入出力エラーが発生しました";
    QTest::newRow("device gone") << ENODEV << "デバイスがありません";
    QTest::newRow("no such device or address") << ENXIO << "デバイスまたはアドレスがありません";
    QTest::newRow("too many open files") << EMFILE << "開いているファイルが多すぎます";
    QTest::newRow("cause no file meets: the C library's text")
        << EDOM << "Numerical argument out of domain";
}

// Where the user's locale gives no translation, the usual causes read in the
// program's own Japanese; a box never shows "Permission denied".
void TestProfileStore::systemReasonInJapanese()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    const LocaleEnvironment c("C");
    QCOMPARE(SystemErrorText(error), reason);

    // The reason the atomic write gives, here for a folder in the file's place.
    if (error == EISDIR) {
        const QString folder = ctx->path("folder.clk");
        QDir().mkpath(folder);
        std::string why;
        QCOMPARE(WriteFileAtomically(QFile::encodeName(folder).toStdString(), "x", why), -1);
        QCOMPARE(QString::fromStdString(why), reason);
    }
}

// Under a Japanese locale with the C library's translation, the library's own
// message is given. The locale is built for the test where it is not installed.
void TestProfileStore::systemReasonUnderUserLocale()
{
    const QByteArray name = "ja_JP.UTF-8";
    QTemporaryDir locales;
    const QByteArray keptPath = qgetenv("LOCPATH");
    locale_t japanese = newlocale(LC_ALL_MASK, name.constData(), locale_t(nullptr));
    if (japanese == locale_t(nullptr)) {
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        if (localedef.isEmpty())
            QSKIP("no Japanese locale and no localedef to build one");
        QProcess::execute(localedef,
                          {QStringLiteral("-i"), QStringLiteral("ja_JP"), QStringLiteral("-f"),
                           QStringLiteral("UTF-8"), locales.filePath(QString::fromLatin1(name))});
        qputenv("LOCPATH", QFile::encodeName(locales.path()));
        japanese = newlocale(LC_ALL_MASK, name.constData(), locale_t(nullptr));
    }
    const LocaleEnvironment user(name);
    QString translated;
    if (japanese != locale_t(nullptr)) {
        translated = QString::fromUtf8(strerror_l(EACCES, japanese));
        freelocale(japanese);
    }
    const QString reason = SystemErrorText(EACCES);
    qputenv("LOCPATH", keptPath);
    if (translated.isEmpty() || translated == QLatin1String("Permission denied"))
        QSKIP("the C library's Japanese messages are not installed");
    QCOMPARE(reason, translated);
}

// A failure's box may stay open for long: no lock may be held while it is shown,
// or another running copy writing in the same folder would wait on it.
void TestProfileStore::failureReportedAfterTheLockIsReleased()
{
    const QString dir = ctx->path("folder");
    QDir().mkpath(dir + "/isdir.clk");
    QList<bool> freeWhenReported;
    ctx->store->SetErrorReporter([&](const QString &) { freeWhenReported << lockIsFree(dir); });

    // The read under the lock fails.
    QCOMPARE(ctx->store->WriteProfileValue(dir + "/isdir.clk", "S", "K", "v"), -1);
    QCOMPARE(freeWhenReported, QList<bool>{true});

    // The write itself fails: files may not grow beyond 16 bytes.
    const QString file = ctx->writeFile(dir + "/doc.clk", "[S]\r\nK=old\r\n");
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    rlimit small = saved;
    small.rlim_cur = 16;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    const int result = ctx->store->WriteProfileValue(file, "S", "K", QString(100, u'x'));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(result, -1);
    QCOMPARE(freeWhenReported, (QList<bool>{true, true}));
    QCOMPARE(ctx->readFile(file), QByteArray("[S]\r\nK=old\r\n"));

    // Inside a transaction on another file of the folder, the report waits for
    // its end, when the lock goes.
    {
        ProfileTransaction outer(*ctx->store, file);
        ctx->store->WriteProfileValue(file, "S", "K", "new");
        QCOMPARE(ctx->store->WriteProfileValue(dir + "/isdir.clk", "S", "K", "v"), -1);
        QCOMPARE(freeWhenReported.size(), 2);
        QCOMPARE(outer.commit(), 0);
    }
    QCOMPARE(freeWhenReported, (QList<bool>{true, true, true}));
    QCOMPARE(ctx->readFile(file), QByteArray("[S]\r\nK=new\r\n"));
}

// Another process holds the folder's lock: the write gives up after the wait,
// reports, and changes nothing; reads are never held up.
void TestProfileStore::lockWaitIsBounded()
{
    const QString dir = ctx->path("");
    const QString file = ctx->writeFile(ctx->path("held.clk"), "[S]\r\nK=old\r\n");
    int ready[2];
    int release[2];
    QVERIFY(pipe(ready) == 0 && pipe(release) == 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        const int fd = open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(1);
        const char tick = 1;
        if (::write(ready[1], &tick, 1) != 1)
            _exit(1);
        // Held until the parent closes its end, or at most 20 s.
        pollfd released{release[0], POLLIN, 0};
        poll(&released, 1, 20000);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char tick;
    QVERIFY(::read(ready[0], &tick, 1) == 1);
    close(ready[0]);

    QStringList reports;
    ctx->store->SetErrorReporter([&](const QString &text) { reports << text; });
    ctx->store->SetLockWait(std::chrono::milliseconds(200));
    const int result = ctx->store->WriteProfileValue(file, "S", "K", "new");
    const QString read = ctx->store->ReadProfileText(file, "S", "K", "", TextLimit);
    close(release[1]);
    int status = 0;
    waitpid(child, &status, 0);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    QCOMPARE(result, -1);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first(),
             QStringLiteral("ファイル %1 に書き込めませんでした。\n"
                            "ほかのプログラムがこのフォルダーを長い間ロックしています")
                 .arg(file));
    QCOMPARE(read, "old");
    QCOMPARE(ctx->readFile(file), QByteArray("[S]\r\nK=old\r\n"));
    // Once the other holder is gone the write goes through.
    QCOMPARE(ctx->store->WriteProfileValue(file, "S", "K", "new"), 0);
    QCOMPARE(ctx->readFile(file), QByteArray("[S]\r\nK=new\r\n"));
}

void TestProfileStore::writeFollowsLinksAndKeepsPermissions()
{
    const QString target = ctx->writeFile(ctx->path("real.clk"), "[S]\r\nK=1\r\n");
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QString link = ctx->path("link.clk");
    QVERIFY(QFile::link(target, link));
    QCOMPARE(ctx->store->WriteProfileValue(link, "S", "K", "2"), 0);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(ctx->readFile(target), QByteArray("[S]\r\nK=2\r\n"));
    QCOMPARE(QFileInfo(target).permissions() & 0x0FFF,
             QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    // No temporary file is left behind.
    QCOMPARE(QDir(ctx->path("")).entryList({".real.clk*"}, QDir::Hidden | QDir::Files).size(), 0);
}

void TestProfileStore::transactionWritesOnceOrNotAtAll()
{
    ProfileStore &s = *ctx->store;
    const QString file = ctx->writeFile(ctx->path("t.clk"), "[S]\r\nA=1\r\n");
    {
        ProfileTransaction t(s, file);
        s.WriteProfileValue(file, "S", "A", "2");
        s.WriteProfileValue(file, "S", "B", "3");
        // Reads inside see the pending writes; the file does not change yet.
        QCOMPARE(s.ReadProfileText(file, "S", "B", "", TextLimit), "3");
        QCOMPARE(ctx->readFile(file), QByteArray("[S]\r\nA=1\r\n"));
        {
            ProfileTransaction inner(s, file);
            s.MoveProfileKey("S", "T", "B", file);
            QCOMPARE(inner.commit(), 0);
        }
        QCOMPARE(ctx->readFile(file), QByteArray("[S]\r\nA=1\r\n"));
        QCOMPARE(t.commit(), 0);
    }
    QCOMPARE(ctx->readFile(file), QByteArray("[S]\r\nA=2\r\nB=\r\n[T]\r\nB=3\r\n"));
    {
        ProfileTransaction t(s, file);
        s.WriteProfileValue(file, "S", "A", "lost");
    } // left without commit
    QCOMPARE(s.ReadProfileText(file, "S", "A", "", TextLimit), "2");
    QCOMPARE(ctx->readFile(file), QByteArray("[S]\r\nA=2\r\nB=\r\n[T]\r\nB=3\r\n"));
}

// A child rewrites a large file over and over in transactions that switch every key
// between two values; it is killed at varying moments. The file on disk must always
// be exactly one whole version.
// A section built key by key, beyond the keys its index takes unsorted: every
// key is found again in any letter case, a rewrite changes its own line, and the
// lines stay in the order they were written.
void TestProfileStore::manyKeysAddedToOneSection()
{
    const QString file = ctx->path("many.clk");
    ProfileStore &s = *ctx->store;
    QStringList lines{"[Old]", "K=1", "[S]"};
    ctx->writeFile(file, "[Old]\r\nK=1\r\n");
    {
        ProfileTransaction transaction(s, file);
        for (int i = 1; i <= 100; ++i) {
            const QString key = QStringLiteral("Key%1").arg(i);
            QCOMPARE(s.WriteProfileValue(file, "S", key, QString::number(i)), 0);
            lines << key + QLatin1Char('=') + QString::number(i);
            QCOMPARE(s.ReadProfileText(file, "s", key.toUpper(), "", TextLimit),
                     QString::number(i));
            QCOMPARE(s.ReadProfileText(file, "S", "key1", "", TextLimit), "1");
            QVERIFY(!s.HasProfileKey(file, "S", QStringLiteral("Key%1").arg(i + 1)));
        }
        QCOMPARE(s.WriteProfileValue(file, "S", "KEY50", "x"), 0);
        lines[2 + 50] = "Key50=x";
        QCOMPARE(transaction.commit(), 0);
    }
    for (int i = 1; i <= 100; ++i)
        QCOMPARE(s.ReadProfileText(file, "S", QStringLiteral("key%1").arg(i), "", TextLimit),
                 i == 50 ? QStringLiteral("x") : QString::number(i));
    QCOMPARE(ctx->readFile(file), (lines.join("\r\n") + "\r\n").toLatin1());
}

void TestProfileStore::killedWriterLeavesOldOrNewFile()
{
    const QString file = ctx->path("big.clk");
    auto content = [](char v) {
        QByteArray b = "[Member]\r\n";
        for (int n = 1; n <= 3000; ++n)
            b += "Member" + QByteArray::number(n) + "=" + QByteArray(40, v) + "\r\n";
        return b;
    };
    const QByteArray versionA = content('a');
    const QByteArray versionB = content('b');
    ctx->writeFile(file, versionA);

    for (int round = 0; round < 12; ++round) {
        int pipeFds[2];
        QVERIFY(pipe(pipeFds) == 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            close(pipeFds[0]);
            ProfileStore store(ctx->settingsDir(), QString());
            for (int i = 0;; ++i) {
                const QString v(40, QLatin1Char(i % 2 ? 'a' : 'b'));
                ProfileTransaction t(store, file);
                for (int n = 1; n <= 3000; ++n)
                    store.WriteProfileValue(file, "Member", QStringLiteral("Member%1").arg(n), v);
                t.commit();
                const char tick = 1;
                if (::write(pipeFds[1], &tick, 1) != 1)
                    _exit(1);
            }
        }
        close(pipeFds[1]);
        char tick;
        for (int i = 0; i <= round % 3; ++i)
            QVERIFY(::read(pipeFds[0], &tick, 1) == 1);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(pipeFds[0]);
        const QByteArray now = ctx->readFile(file);
        QVERIFY2(now == versionA || now == versionB, "file is neither version");
    }
}

// Whether process `pid` has a file open in `directory` (its temporary, named or not).
bool writesInto(pid_t pid, const QString &directory)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget().startsWith(directory + QLatin1Char('/')))
            return true;
    return false;
}

// A writer killed in the middle of writing a large file leaves no temporary beside
// it: the content has no name until it is complete.
void TestProfileStore::interruptedWriteLeavesNothing()
{
    const QString directory = QDir(ctx->path("")).canonicalPath();
    const QString file = ctx->writeFile(directory + "/big.clk", "[S]\r\nK=old\r\n");
    const std::string path = QFile::encodeName(file).toStdString();
    constexpr int size = 64 << 20;
    for (int round = 0; round < 3; ++round) {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            std::string error;
            WriteFileAtomically(path, std::string(size, 'x'), error);
            _exit(0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(writesInto(child, directory), 20000);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        QCOMPARE(QDir(directory).entryList({".big.clk*"}, QDir::Hidden | QDir::Files),
                 QStringList());
    }
    const QByteArray now = ctx->readFile(file);
    QVERIFY(now == "[S]\r\nK=old\r\n" || now.size() == size);
}

// What an interrupted write left (here, or by an earlier version of the program)
// goes with the next write of that file; nothing else is touched.
void TestProfileStore::staleTemporariesRemovedByTheNextWrite()
{
    const QString file = ctx->writeFile(ctx->path("doc.clk"), "[S]\r\nK=old\r\n");
    const QStringList stale = {".doc.clk.Ab12Cd", ".doc.clk.XXXXXX"};
    const QStringList kept = {".doc.clk.keep", ".doc.clk.Ab12Cd7", ".other.clk.Ab12Cd",
                              "doc.clk.Ab12Cd", ".doc.clk.zz9_zz"};
    for (const QString &name : stale + kept)
        ctx->writeFile(ctx->path(name), QByteArray(1000, 'x'));
    QDir().mkpath(ctx->path(".doc.clk.Dir123"));
    QVERIFY(QFile::link(ctx->path("doc.clk"), ctx->path(".doc.clk.Lnk123")));

    QCOMPARE(ctx->store->WriteProfileValue(file, "S", "K", "new"), 0);
    QCOMPARE(ctx->readFile(file), QByteArray("[S]\r\nK=new\r\n"));
    for (const QString &name : stale)
        QVERIFY2(!QFileInfo::exists(ctx->path(name)), qPrintable(name));
    for (const QString &name : kept + QStringList{".doc.clk.Dir123", ".doc.clk.Lnk123"})
        QVERIFY2(QFileInfo(ctx->path(name)).exists(), qPrintable(name));
}

void TestProfileStore::concurrentWritersLoseNothing()
{
    const QString file = ctx->path("shared.clk");
    constexpr int perWriter = 150;
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        children[w] = fork();
        QVERIFY(children[w] >= 0);
        if (children[w] == 0) {
            ProfileStore store(ctx->settingsDir(), QString());
            for (int i = 0; i < perWriter; ++i)
                if (store.WriteProfileValue(file, "S", QStringLiteral("W%1K%2").arg(w).arg(i),
                                            QString::number(i)) != 0)
                    _exit(1);
            _exit(0);
        }
    }
    for (pid_t c : children) {
        int status = 0;
        waitpid(c, &status, 0);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < perWriter; ++i)
            QCOMPARE(ctx->store->ReadProfileText(file, "S", QStringLiteral("W%1K%2").arg(w).arg(i),
                                                 "lost", TextLimit),
                     QString::number(i));
}

QTEST_GUILESS_MAIN(TestProfileStore)
#include "tst_profilestore.moc"

// Fuzzes the profile parser and editor: any bytes parse, every name found in them
// reads, a write changes nothing but the line of its key (or adds lines) and reads
// back as written. Through the store, a file whose encoding cannot be told is never
// written, and a value written into any other file reads back as the read rules
// make it (line breaks blanked, blanks and one pair of quotes around it dropped,
// cut to the limit on a character boundary, trailing blanks trimmed, in the file's
// own encoding both ways).
#include "FuzzSupport.h"
#include "core/compose/MessageCodeCheck.h"
#include "core/platform/FileEncoding.h"
#include "core/platform/ProfileDocument.h"
#include "core/platform/ProfileStore.h"
#include "core/platform/ShiftJis.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace calllink;

namespace {

using fuzzing::check;

// Candidate section and key names: whatever sits between "[" and "]" or before "=".
std::vector<std::string> namesIn(std::string_view bytes)
{
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < bytes.size() && names.size() < 64) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(pos, end - pos);
        if (const auto open = line.find('['); open != std::string_view::npos)
            names.emplace_back(line.substr(open + 1, line.find(']', open) - open - 1));
        if (const auto eq = line.find('='); eq != std::string_view::npos)
            names.emplace_back(line.substr(0, eq));
        pos = end + 1;
    }
    names.emplace_back("Member");
    return names;
}

bool plainName(const std::string &name)
{
    if (name.empty())
        return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Bytes of one character at `at` of Shift-JIS or UTF-8 text, and the units of the
// file it takes.
std::pair<qsizetype, qsizetype> character(const QByteArray &b, qsizetype at, FileEncoding encoding)
{
    const auto c = static_cast<unsigned char>(b[at]);
    if (!HeldAsUtf8(encoding))
        return sjis::isLeadByte(c) ? std::pair{2, 2} : std::pair{1, 1};
    const qsizetype size = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return {size, IsUtf16(encoding) ? (size == 4 ? 2 : 1) : size};
}

// What ReadProfileText gives for `written` after WriteProfileValue, by the rules
// stated in the store's and the document's interfaces.
QString expectedRead(const QString &written, int limit, FileEncoding encoding)
{
    QByteArray b = HeldAsUtf8(encoding) ? written.toUtf8() : sjis::fromUnicode(written);
    for (char &c : b)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    while (!b.isEmpty() && isBlank(b.front()))
        b.remove(0, 1);
    while (!b.isEmpty() && isBlank(b.back()))
        b.chop(1);
    if (b.size() >= 2 && (b.front() == '"' || b.front() == '\'') && b.back() == b.front())
        b = b.mid(1, b.size() - 2);
    qsizetype kept = 0;
    qsizetype units = 0;
    while (kept < b.size()) {
        const auto [size, taken] = character(b, kept, encoding);
        if (units + taken > limit)
            break;
        kept += size;
        units += taken;
    }
    b.truncate(kept);
    while (!b.isEmpty() && b.back() == ' ')
        b.chop(1);
    return HeldAsUtf8(encoding) ? QString::fromUtf8(b) : sjis::toUnicode(b);
}

// A value the rules leave alone: the file's encoding both ways, one line, no
// blanks or quotes around it, within the limit.
bool untouched(const QString &text, int limit, FileEncoding encoding)
{
    const QByteArray b = HeldAsUtf8(encoding) ? text.toUtf8() : sjis::fromUnicode(text);
    const QString back = HeldAsUtf8(encoding) ? QString::fromUtf8(b) : sjis::toUnicode(b);
    const qsizetype length = IsUtf16(encoding) ? text.size() : b.size();
    return back == text && length <= limit && !b.contains('\r') && !b.contains('\n') &&
           !b.contains('\0') && (b.isEmpty() || (!isBlank(b.front()) && !isBlank(b.back()))) &&
           !(b.size() >= 2 && (b.front() == '"' || b.front() == '\'') && b.back() == b.front());
}

// Writes a value taken from the input into the input as a file, through the store,
// and reads it back with a limit taken from the input. Nothing reaches the disk
// but the input: the transaction is never committed.
void checkStoreRoundTrip(const std::string &input, const std::vector<std::string> &names)
{
    static QTemporaryDir dir;
    static const QString path = dir.path() + QStringLiteral("/doc.clk");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        f.write(input.data(), static_cast<qint64>(input.size()));
    }
    const std::size_t size = input.size();
    const std::string tail = input.substr(size - std::min<std::size_t>(size, 200));
    // Odd sizes give text beyond the code page (written as "?").
    const QString value = size % 2 ? QString::fromUtf8(tail.data(), qsizetype(tail.size()))
                                   : sjis::toUnicode(tail.data(), qsizetype(tail.size()));
    const int limits[] = {NumberLimit, TextLimit, MessageCodeLimit,
                          size > 0 ? static_cast<unsigned char>(input[0]) : 0};
    const int limit = limits[(size / 7) % 4];
    QString section = QStringLiteral("S");
    QString key = QStringLiteral("K");
    if (const std::string &s = names[size % names.size()]; plainName(s))
        section = QString::fromLatin1(s);
    if (const std::string &k = names[(size / 5) % names.size()]; plainName(k))
        key = QString::fromLatin1(k);

    ProfileStore store(dir.path(), QString());
    store.SetErrorReporter([](const QString &) {});
    ProfileTransaction transaction(store, path);
    const FileEncoding encoding = store.Encoding(path);
    const EncodingJudgement judged = JudgeEncoding(input);
    check(encoding == judged.Encoding);
    // A file whose encoding cannot be told is never written.
    if (!judged.Decided) {
        check(store.WriteProfileValue(path, section, key, value) == -1);
        return;
    }
    check(store.WriteProfileValue(path, section, key, value) == 0);
    const QString read = store.ReadProfileText(path, section, key, QStringLiteral("<none>"), limit);
    check(read == expectedRead(value, limit, encoding));
    if (untouched(value, limit, encoding))
        check(read == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    ProfileDocument doc(input);
    check(doc.serialize() == input);

    const std::vector<std::string> names = namesIn(input);
    for (const std::string &section : names)
        for (const std::string &key : names)
            if (const auto v =
                    doc.value(ProfileDocument::Name(section), ProfileDocument::Name(key)))
                check(v->find_first_of("\r\n") == std::string_view::npos);

    // Write one key picked from the input; only that line may change. The file's
    // encoding, its mark and a UTF-16 file's odd last byte stay.
    const FileEncoding encoding = doc.encoding();
    check(encoding == DetectEncoding(input));
    const std::string &section = names[size % names.size()];
    const std::string &key = names[(size / 3) % names.size()];
    const std::string value = "v" + std::to_string(size);
    ProfileDocument edited(input);
    edited.setValue(ProfileDocument::Name(section, encoding), ProfileDocument::Name(key, encoding),
                    value);
    const std::string output = edited.serialize();
    // UTF-16 is compared unit by unit, its odd last byte set aside.
    const std::size_t unit = IsUtf16(encoding) ? 2 : 1;
    const std::size_t odd = IsUtf16(encoding) ? input.size() % 2 : 0;
    if (odd)
        check(output.size() % 2 == 1 && output.back() == input.back());
    const std::string_view in = std::string_view(input).substr(0, input.size() - odd);
    const std::string_view out = std::string_view(output).substr(0, output.size() - odd);
    const auto same = [&](std::size_t a, std::size_t b) {
        return in.compare(a, unit, out, b, unit) == 0;
    };
    std::size_t prefix = 0;
    while (prefix < in.size() && prefix < out.size() && same(prefix, prefix))
        prefix += unit;
    std::size_t suffix = 0;
    while (suffix < in.size() - prefix && suffix < out.size() - prefix &&
           same(in.size() - unit - suffix, out.size() - unit - suffix))
        suffix += unit;
    const std::string_view removed = in.substr(prefix, in.size() - prefix - suffix);
    for (std::size_t i = 0; i + unit <= removed.size(); i += unit) {
        const bool little =
            encoding == FileEncoding::Utf16Le || encoding == FileEncoding::Utf16LeNoMark;
        const char c = unit == 1 ? removed[i] : removed[i + (little ? 0 : 1)];
        const bool wide = unit == 2 && removed[i + (little ? 1 : 0)] != 0;
        check(wide || (c != '\r' && c != '\n'));
    }
    // Whatever is found under the names reads as written; plain names are always
    // found again. (An edit may change what the whole file reads as, when it
    // removes the only bytes that decided it; that case is not compared.)
    const ProfileDocument reread(output);
    const auto v = reread.value(ProfileDocument::Name(section, encoding),
                                ProfileDocument::Name(key, encoding));
    if (reread.encoding() == encoding && (v || (plainName(section) && plainName(key))))
        check(v && *v == value);

    checkStoreRoundTrip(input, names);
    return 0;
}

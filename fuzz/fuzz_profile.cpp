// Fuzzes the profile parser and editor: any bytes parse, every name found in them
// reads, a write changes nothing but the line of its key (or adds lines) and reads
// back as written; through the store, a value written into the file reads back as
// the read rules make it (line breaks blanked, blanks and one pair of quotes around
// it dropped, cut to the limit on a character boundary, trailing blanks trimmed,
// Shift-JIS both ways).
#include "compose/MessageCodeCheck.h"
#include "platform/ProfileDocument.h"
#include "platform/ProfileStore.h"
#include "platform/ShiftJis.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace calllink;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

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

// What ReadProfileText gives for `written` after WriteProfileValue, by the rules
// stated in the store's and the document's interfaces.
QString expectedRead(const QString &written, int limit)
{
    QByteArray b = sjis::fromUnicode(written);
    for (char &c : b)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    while (!b.isEmpty() && isBlank(b.front()))
        b.remove(0, 1);
    while (!b.isEmpty() && isBlank(b.back()))
        b.chop(1);
    if (b.size() >= 2 && (b.front() == '"' || b.front() == '\'') && b.back() == b.front())
        b = b.mid(1, b.size() - 2);
    if (b.size() > limit) {
        qsizetype kept = 0;
        while (kept < limit) {
            const qsizetype step = sjis::isLeadByte(static_cast<unsigned char>(b[kept])) ? 2 : 1;
            if (kept + step > limit)
                break;
            kept += step;
        }
        b.truncate(kept);
    }
    while (!b.isEmpty() && b.back() == ' ')
        b.chop(1);
    return sjis::toUnicode(b);
}

// A value the rules leave alone: Shift-JIS both ways, one line, no blanks or
// quotes around it, within the limit.
bool untouched(const QString &text, int limit)
{
    const QByteArray b = sjis::fromUnicode(text);
    return sjis::toUnicode(b) == text && b.size() <= limit && !b.contains('\r') &&
           !b.contains('\n') && !b.contains('\0') &&
           (b.isEmpty() || (!isBlank(b.front()) && !isBlank(b.back()))) &&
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
    check(store.WriteProfileValue(path, section, key, value) == 0);
    const QString read = store.ReadProfileText(path, section, key, QStringLiteral("<none>"), limit);
    check(read == expectedRead(value, limit));
    if (untouched(value, limit))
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

    // Write one key picked from the input; only that line may change.
    const std::string &section = names[size % names.size()];
    const std::string &key = names[(size / 3) % names.size()];
    const std::string value = "v" + std::to_string(size);
    ProfileDocument edited(input);
    edited.setValue(ProfileDocument::Name(section), ProfileDocument::Name(key), value);
    const std::string output = edited.serialize();
    std::size_t prefix = 0;
    while (prefix < input.size() && prefix < output.size() && input[prefix] == output[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < input.size() - prefix && suffix < output.size() - prefix &&
           input[input.size() - 1 - suffix] == output[output.size() - 1 - suffix])
        ++suffix;
    const std::string_view removed =
        std::string_view(input).substr(prefix, input.size() - prefix - suffix);
    check(removed.find_first_of("\r\n") == std::string_view::npos);
    // Whatever is found under the names reads as written; plain names are always
    // found again.
    const ProfileDocument reread(output);
    const auto v = reread.value(ProfileDocument::Name(section), ProfileDocument::Name(key));
    if (v || (plainName(section) && plainName(key)))
        check(v && *v == value);

    checkStoreRoundTrip(input, names);
    return 0;
}

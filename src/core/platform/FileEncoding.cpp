#include "core/platform/FileEncoding.h"

#include "core/platform/ShiftJis.h"

#include <cstring>
#include <optional>

namespace calllink {

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeMark = "\xFF\xFE";
constexpr std::string_view Utf16BeMark = "\xFE\xFF";

constexpr bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the strictly valid UTF-8 sequence at `i`, or 0 when there is none
// (overlong forms, surrogates and code points beyond U+10FFFF are not valid).
std::size_t validSequence(const unsigned char *p, std::size_t i, std::size_t n)
{
    const unsigned char c = p[i];
    const auto within = [&](std::size_t at, unsigned char low, unsigned char high) {
        return at < n && p[at] >= low && p[at] <= high;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return within(i + 1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return within(i + 1, low, high) && within(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return within(i + 1, low, high) && within(i + 2, 0x80, 0xBF) && within(i + 3, 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    return 0;
}

// Length of the character at `i` of held UTF-8 text, where a lone surrogate of a
// UTF-16 file is a three-byte sequence too; a byte of no sequence stands alone.
std::size_t heldSequence(const unsigned char *p, std::size_t i, std::size_t n)
{
    const unsigned char c = p[i];
    const std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                               : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xF0 && c <= 0xF4 ? 4
                                                        : 1;
    if (i + length > n)
        return 1;
    for (std::size_t k = 1; k < length; ++k)
        if (!isContinuation(p[i + k]))
            return 1;
    return length;
}

void appendUtf8(std::string &out, char32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | point >> 18);
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

void appendUnit(std::string &out, char16_t unit, bool littleEndian)
{
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    out += littleEndian ? low : high;
    out += littleEndian ? high : low;
}

std::string fromUtf16(const std::string &bytes, std::size_t mark, bool littleEndian,
                      std::string &oddByte)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + mark;
    const std::size_t units = (bytes.size() - mark) / 2;
    if ((bytes.size() - mark) % 2 != 0)
        oddByte.assign(1, bytes.back());
    const auto unitAt = [&](std::size_t u) {
        const unsigned char a = p[2 * u];
        const unsigned char b = p[2 * u + 1];
        return static_cast<char16_t>(littleEndian ? (b << 8 | a) : (a << 8 | b));
    };
    std::string held;
    held.reserve(units * 3 / 2);
    for (std::size_t u = 0; u < units; ++u) {
        const char16_t unit = unitAt(u);
        if (QChar::isHighSurrogate(unit) && u + 1 < units && QChar::isLowSurrogate(unitAt(u + 1))) {
            appendUtf8(held, QChar::surrogateToUcs4(unit, unitAt(u + 1)));
            ++u;
        } else {
            appendUtf8(held, unit); // a lone surrogate too, as three bytes
        }
    }
    return held;
}

std::string toUtf16(const std::string &held, bool mark, bool littleEndian, std::string_view oddByte)
{
    std::string out;
    out.reserve(2 + held.size() * 2 + oddByte.size());
    if (mark)
        out += littleEndian ? Utf16LeMark : Utf16BeMark;
    const auto *p = reinterpret_cast<const unsigned char *>(held.data());
    const std::size_t n = held.size();
    for (std::size_t i = 0; i < n;) {
        std::size_t length = heldSequence(p, i, n);
        const unsigned char c = p[i];
        char32_t point = c < 0x80 ? c : 0xFFFD; // 0xFFFD: a byte of no sequence (a copied value)
        if (length == 2)
            point = (c & 0x1F) << 6 | (p[i + 1] & 0x3F);
        else if (length == 3)
            point = (c & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
        else if (length == 4)
            point = (c & 0x07) << 18 | (p[i + 1] & 0x3F) << 12 | (p[i + 2] & 0x3F) << 6 |
                    (p[i + 3] & 0x3F);
        // An overlong form never becomes a line end or another ASCII character.
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (length > 1 && (point < least || point > 0x10FFFF)) {
            point = 0xFFFD;
            length = 1;
        }
        i += length;
        if (point >= 0x10000) {
            appendUnit(out, QChar::highSurrogate(point), littleEndian);
            appendUnit(out, QChar::lowSurrogate(point), littleEndian);
        } else {
            appendUnit(out, static_cast<char16_t>(point), littleEndian);
        }
    }
    out += oddByte;
    return out;
}

// UTF-16 without a mark, told by its zero bytes: the ASCII of a profile file has
// a zero high byte in every unit, so a quarter of the units or more hold one,
// nearly all on the same side. Text in other encodings holds no zero byte.
std::optional<FileEncoding> bareUtf16(const unsigned char *p, std::size_t n)
{
    if (n < 2 || std::memchr(p, 0, n) == nullptr)
        return std::nullopt;
    const std::size_t units = n / 2;
    std::size_t evenZeros = 0;
    std::size_t oddZeros = 0;
    for (std::size_t u = 0; u < units; ++u) {
        evenZeros += p[2 * u] == 0;
        oddZeros += p[2 * u + 1] == 0;
    }
    // Some CJK characters (U+4E00...) have a zero low byte: those are the few
    // zeros on the other side.
    if (oddZeros * 4 >= units && evenZeros * 4 < oddZeros)
        return FileEncoding::Utf16LeNoMark;
    if (evenZeros * 4 >= units && oddZeros * 4 < evenZeros)
        return FileEncoding::Utf16BeNoMark;
    return std::nullopt;
}

// What the bytes read as in UTF-8.
struct Utf8Reading
{
    std::size_t Invalid = 0; // bytes of no valid sequence
    std::size_t Wide = 0;    // three- and four-byte sequences
    std::size_t Pairs = 0;   // two-byte sequences that are not half-width kana in Shift-JIS
};

Utf8Reading readAsUtf8(const unsigned char *p, std::size_t n)
{
    Utf8Reading reading;
    for (std::size_t i = 0; i < n;) {
        // ASCII eight bytes at a time: most of any profile file.
        if (std::uint64_t word; i + 8 <= n) {
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = validSequence(p, i, n);
        if (length == 0) {
            ++reading.Invalid;
            ++i;
            continue;
        }
        if (length > 2)
            ++reading.Wide;
        else if (p[i + 1] < 0xA1) // C2-DF is always a half-width kana in Shift-JIS
            ++reading.Pairs;
        i += length;
    }
    return reading;
}

// Bytes of no valid Shift-JIS character: 80, A0, FD-FF, and a lead byte without
// its trail byte.
std::size_t invalidShiftJis(const unsigned char *p, std::size_t n)
{
    std::size_t invalid = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF))
            continue;
        if (sjis::isLeadByte(c) && i + 1 < n && p[i + 1] >= 0x40 && p[i + 1] <= 0xFC &&
            p[i + 1] != 0x7F) {
            ++i;
            continue;
        }
        ++invalid;
    }
    return invalid;
}

} // namespace

EncodingJudgement JudgeEncoding(std::string_view bytes)
{
    if (bytes.starts_with(Utf8Mark))
        return {FileEncoding::Utf8Bom, true};
    if (bytes.starts_with(Utf16LeMark))
        return {FileEncoding::Utf16Le, true};
    if (bytes.starts_with(Utf16BeMark))
        return {FileEncoding::Utf16Be, true};
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    if (const std::optional<FileEncoding> utf16 = bareUtf16(p, n))
        return {*utf16, true};
    const Utf8Reading utf8 = readAsUtf8(p, n);
    if (utf8.Wide + utf8.Pairs == 0)
        return {FileEncoding::ShiftJis, true}; // ASCII, or nothing that reads as UTF-8
    if (utf8.Invalid == 0 || utf8.Wide >= 2 * utf8.Invalid)
        return {FileEncoding::Utf8, true};
    const std::size_t shiftJisInvalid = invalidShiftJis(p, n);
    if (shiftJisInvalid < utf8.Invalid)
        return {FileEncoding::ShiftJis, true};
    if (utf8.Invalid < shiftJisInvalid)
        return {FileEncoding::Utf8, true};
    return {FileEncoding::ShiftJis, false};
}

std::string HeldText(std::string bytes, FileEncoding encoding, std::string &oddByte)
{
    oddByte.clear();
    switch (encoding) {
    case FileEncoding::ShiftJis:
    case FileEncoding::Utf8:
        break;
    case FileEncoding::Utf8Bom:
        bytes.erase(0, Utf8Mark.size());
        break;
    case FileEncoding::Utf16Le:
    case FileEncoding::Utf16Be:
        return fromUtf16(bytes, 2, encoding == FileEncoding::Utf16Le, oddByte);
    case FileEncoding::Utf16LeNoMark:
    case FileEncoding::Utf16BeNoMark:
        return fromUtf16(bytes, 0, encoding == FileEncoding::Utf16LeNoMark, oddByte);
    }
    return bytes;
}

std::string FileBytes(std::string held, FileEncoding encoding, std::string_view oddByte)
{
    switch (encoding) {
    case FileEncoding::ShiftJis:
    case FileEncoding::Utf8:
        break;
    case FileEncoding::Utf8Bom:
        held.insert(0, Utf8Mark);
        break;
    case FileEncoding::Utf16Le:
    case FileEncoding::Utf16Be:
        return toUtf16(held, true, encoding == FileEncoding::Utf16Le, oddByte);
    case FileEncoding::Utf16LeNoMark:
    case FileEncoding::Utf16BeNoMark:
        return toUtf16(held, false, encoding == FileEncoding::Utf16LeNoMark, oddByte);
    }
    return held;
}

QString DecodeValue(FileEncoding encoding, std::string_view held)
{
    const auto size = static_cast<qsizetype>(held.size());
    return HeldAsUtf8(encoding) ? QString::fromUtf8(held.data(), size)
                                : sjis::toUnicode(held.data(), size);
}

bool HoldsInvalidBytes(FileEncoding encoding, std::string_view held)
{
    if (!HeldAsUtf8(encoding))
        return sjis::toUnicode(held.data(), static_cast<qsizetype>(held.size()))
            .contains(QChar::ReplacementCharacter);
    const auto *p = reinterpret_cast<const unsigned char *>(held.data());
    for (std::size_t i = 0; i < held.size();) {
        const std::size_t length = p[i] < 0x80 ? 1 : validSequence(p, i, held.size());
        if (length == 0)
            return true;
        i += length;
    }
    return false;
}

QString EncodingName(FileEncoding encoding)
{
    switch (encoding) {
    case FileEncoding::ShiftJis:
        return QStringLiteral("Shift-JIS");
    case FileEncoding::Utf8:
    case FileEncoding::Utf8Bom:
        return QStringLiteral("UTF-8");
    case FileEncoding::Utf16Le:
    case FileEncoding::Utf16Be:
    case FileEncoding::Utf16LeNoMark:
    case FileEncoding::Utf16BeNoMark:
        break;
    }
    return QStringLiteral("UTF-16");
}

std::string EncodeValue(FileEncoding encoding, const QString &text)
{
    const QByteArray bytes = HeldAsUtf8(encoding) ? text.toUtf8() : sjis::fromUnicode(text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::size_t CutLength(FileEncoding encoding, std::string_view held, int limit)
{
    if (limit <= 0)
        return 0;
    // No encoding has more units than bytes.
    if (held.size() <= static_cast<std::size_t>(limit))
        return held.size();
    if (!HeldAsUtf8(encoding))
        return static_cast<std::size_t>(
            sjis::safeCutLength(held.data(), static_cast<qsizetype>(held.size()), limit));
    const bool utf16 = IsUtf16(encoding);
    const auto *p = reinterpret_cast<const unsigned char *>(held.data());
    std::size_t i = 0;
    std::size_t counted = 0;
    while (i < held.size()) {
        const std::size_t length = heldSequence(p, i, held.size());
        // A UTF-16 file counts a character beyond the basic plane as two units.
        const std::size_t units = utf16 ? (length == 4 ? 2 : 1) : length;
        if (counted + units > static_cast<std::size_t>(limit))
            break;
        counted += units;
        i += length;
    }
    return i;
}

qsizetype StoredLength(FileEncoding encoding, const QString &text)
{
    switch (encoding) {
    case FileEncoding::ShiftJis:
        return sjis::byteLength(text);
    case FileEncoding::Utf8:
    case FileEncoding::Utf8Bom:
        return text.toUtf8().size();
    case FileEncoding::Utf16Le:
    case FileEncoding::Utf16Be:
    case FileEncoding::Utf16LeNoMark:
    case FileEncoding::Utf16BeNoMark:
        break;
    }
    return text.size();
}

QString FirstUnstorable(FileEncoding encoding, const QString &text)
{
    if (!HeldAsUtf8(encoding))
        return sjis::firstUnencodable(text);
    // Unicode files hold every character; only half of a surrogate pair is none.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return QString(c);
    }
    return QString();
}

} // namespace calllink

#include "core/platform/ShiftJis.h"

#include <array>
#include <cstring>
#include <iconv.h>
#include <memory>

namespace calllink::sjis {

namespace {

// iconv's CP932 is the authority for every mapping. Calling it for each short
// value costs far more than the value itself, so each code it has converted once
// is remembered in a table; later conversions are table lookups.
class Converter
{
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts one whole character; the output size, or 0 when it has no mapping.
    std::size_t convert(const char *in, std::size_t inSize, char *out, std::size_t outSize)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char *inPtr = const_cast<char *>(in);
        char *outPtr = out;
        std::size_t outLeft = outSize;
        if (iconv(m_cd, &inPtr, &inSize, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
            inSize != 0)
            return 0;
        return outSize - outLeft;
    }

private:
    iconv_t m_cd;
};

constexpr std::uint32_t Unknown = 0;
constexpr std::uint32_t Valid = 0x10000; // | UTF-16 unit
constexpr std::uint32_t Invalid = 0x20000;
constexpr std::uint32_t OneByte = 0x10000;  // | byte
constexpr std::uint32_t TwoBytes = 0x20000; // | lead << 8 | trail
constexpr std::uint32_t NoMapping = 0x30000;

struct Tables
{
    Converter decoder{"UTF-16LE", "CP932"};
    Converter encoder{"CP932", "UTF-16LE"};
    std::array<std::uint32_t, 256> single{};    // byte -> Valid | unit, or Invalid
    std::array<std::uint32_t, 65536> pair{};    // lead << 8 | trail -> Valid | unit, or Invalid
    std::array<std::uint32_t, 65536> encoded{}; // unit -> OneByte/TwoBytes | bytes, or NoMapping

    std::uint32_t decode(const char *bytes, std::size_t size, std::uint32_t &slot)
    {
        if (slot == Unknown) {
            char16_t unit = 0;
            char out[8];
            const std::size_t n =
                decoder.valid() ? decoder.convert(bytes, size, out, sizeof out) : 0;
            if (n == 2) {
                std::memcpy(&unit, out, 2);
                slot = Valid | unit;
            } else {
                slot = Invalid;
            }
        }
        return slot;
    }

    std::uint32_t encode(char16_t unit)
    {
        std::uint32_t &slot = encoded[unit];
        if (slot == Unknown) {
            char out[8];
            const std::size_t n =
                encoder.valid()
                    ? encoder.convert(reinterpret_cast<const char *>(&unit), 2, out, sizeof out)
                    : 0;
            const auto b = [&](int i) {
                return static_cast<std::uint32_t>(static_cast<unsigned char>(out[i]));
            };
            slot = n == 1 ? (OneByte | b(0)) : n == 2 ? (TwoBytes | b(0) << 8 | b(1)) : NoMapping;
        }
        return slot;
    }
};

Tables &tables()
{
    thread_local const std::unique_ptr<Tables> t = std::make_unique<Tables>();
    return *t;
}

} // namespace

qsizetype safeCutLength(const char *data, qsizetype size, qsizetype limit)
{
    if (size <= limit)
        return size;
    qsizetype i = 0;
    while (i < limit) {
        const qsizetype step = isLeadByte(static_cast<unsigned char>(data[i])) ? 2 : 1;
        if (i + step > limit)
            break;
        i += step;
    }
    return i;
}

QString toUnicode(const char *data, qsizetype size)
{
    QString out(size, Qt::Uninitialized); // never more units than bytes
    QChar *dst = out.data();
    Tables *t = nullptr;
    for (qsizetype i = 0; i < size;) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            *dst++ = QChar(c);
            ++i;
            continue;
        }
        if (!t)
            t = &tables();
        if (isLeadByte(c) && i + 1 < size) {
            const auto trail = static_cast<unsigned char>(data[i + 1]);
            const std::uint32_t r = t->decode(data + i, 2, t->pair[c << 8 | trail]);
            if (r != Invalid) {
                *dst++ = QChar(static_cast<char16_t>(r & 0xFFFF));
                i += 2;
                continue;
            }
            // An invalid pair: one replacement character for the lead byte only.
            *dst++ = QChar(0xFFFD);
            ++i;
            continue;
        }
        const std::uint32_t r = isLeadByte(c) ? Invalid : t->decode(data + i, 1, t->single[c]);
        *dst++ = r == Invalid ? QChar(0xFFFD) : QChar(static_cast<char16_t>(r & 0xFFFF));
        ++i;
    }
    out.truncate(dst - out.constData());
    return out;
}

QByteArray fromUnicode(const QString &text)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    char *dst = out.data();
    Tables *t = nullptr;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80) {
            *dst++ = static_cast<char>(unit);
            continue;
        }
        if (QChar::isSurrogate(unit)) {
            // Nothing outside the basic plane has a code-page 932 form.
            *dst++ = '?';
            if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                text.at(i + 1).isLowSurrogate())
                ++i;
            continue;
        }
        if (!t)
            t = &tables();
        const std::uint32_t r = t->encode(unit);
        if (r == NoMapping) {
            *dst++ = '?';
        } else if ((r & 0x30000) == TwoBytes) {
            *dst++ = static_cast<char>((r >> 8) & 0xFF);
            *dst++ = static_cast<char>(r & 0xFF);
        } else {
            *dst++ = static_cast<char>(r & 0xFF);
        }
    }
    out.truncate(dst - out.constData());
    return out;
}

QString firstUnencodable(const QString &text)
{
    Tables *t = nullptr;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80)
            continue;
        if (QChar::isSurrogate(unit)) {
            const bool pair = QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                              text.at(i + 1).isLowSurrogate();
            return text.mid(i, pair ? 2 : 1);
        }
        if (!t)
            t = &tables();
        if (t->encode(unit) == NoMapping)
            return text.mid(i, 1);
    }
    return QString();
}

qsizetype byteLength(const QString &text)
{
    return fromUnicode(text).size();
}

} // namespace calllink::sjis

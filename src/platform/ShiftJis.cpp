/*
 * Converts between CP932 bytes and QString with iconv, and cuts byte strings without splitting a
 * double-byte character. Pure ASCII takes a shortcut past iconv, and Latin-1 stands in when no
 * converter can be opened. Otherwise both directions run the same loop: convert until iconv stops,
 * write a replacement, step over the offending input, reset and go on.
 */
#include "platform/ShiftJis.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace calllink::sjis {

namespace {

// One converter per direction and thread, reset before each use.
class Converter
{
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        // iconv_open() reports failure as -1, which must not be passed to iconv_close(). Copying
        // is deleted because two owners would close one descriptor twice.
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return m_cd; }

private:
    iconv_t m_cd;
};

Converter &decoder()
{
    // A descriptor carries conversion state, so threads must not use one at the same time. Naming
    // the byte order keeps iconv from writing a byte order mark.
    thread_local Converter c("UTF-16LE", "CP932");
    return c;
}

Converter &encoder()
{
    thread_local Converter c("CP932", "UTF-16LE");
    return c;
}

} // namespace

// Walks from the start because a trail byte can have the value of a lead byte. For "A" plus one
// double-byte character, limit 2 gives 1: the pair would end at 3.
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
    QString out;
    if (size == 0)
        return out;
    if (std::all_of(data, data + size, [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
        return QString::fromLatin1(data, size);
    Converter &c = decoder();
    if (!c.valid())
        return QString::fromLatin1(data, size);
    iconv(c.handle(), nullptr, nullptr, nullptr, nullptr);
    out.resize(size); // never more UTF-16 units than input bytes
    char *in = const_cast<char *>(data);
    size_t inLeft = static_cast<size_t>(size);
    char *outPtr = reinterpret_cast<char *>(out.data());
    size_t outLeft = static_cast<size_t>(size) * 2;
    while (inLeft > 0) {
        // iconv advances the pointers past all it converted, so after a failure `in` stands at the
        // offending byte.
        if (iconv(c.handle(), &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            break; // cannot happen: one byte yields at most one unit
        // Invalid or truncated sequence: one replacement character per bad byte.
        const char16_t replacement = 0xFFFD;
        std::memcpy(outPtr, &replacement, 2);
        outPtr += 2;
        outLeft -= 2;
        // Only one byte is skipped, so the byte after a bad lead byte is tried again on its own.
        ++in;
        --inLeft;
        iconv(c.handle(), nullptr, nullptr, nullptr, nullptr);
    }
    out.resize((reinterpret_cast<QChar *>(outPtr) - out.data()));
    return out;
}

QByteArray fromUnicode(const QString &text)
{
    QByteArray out;
    if (text.isEmpty())
        return out;
    if (std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.unicode() < 0x80; }))
        return text.toLatin1();
    Converter &c = encoder();
    if (!c.valid())
        return text.toLatin1();
    iconv(c.handle(), nullptr, nullptr, nullptr, nullptr);
    // The upper bound of two bytes per unit; the unused tail is cut off at the end.
    out.resize(text.size() * 2);
    char *in = reinterpret_cast<char *>(const_cast<QChar *>(text.constData()));
    size_t inLeft = static_cast<size_t>(text.size()) * 2;
    char *outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        if (iconv(c.handle(), &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            break; // cannot happen: one unit yields at most two bytes
        // Unmappable character: "?" in its place (a surrogate pair counts as one).
        const char16_t unit = *reinterpret_cast<const char16_t *>(in);
        // Needs four bytes left, so a high surrogate at the very end skips just its own two.
        const size_t skip = (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4) ? 4 : 2;
        *outPtr++ = '?';
        --outLeft;
        in += skip;
        inLeft -= skip;
        iconv(c.handle(), nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(outPtr - out.data());
    return out;
}

qsizetype byteLength(const QString &text)
{
    // Each unmappable character counts as the one byte of its "?".
    return fromUnicode(text).size();
}

} // namespace calllink::sjis

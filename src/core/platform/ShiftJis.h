#pragma once

#include <QByteArray>
#include <QString>

// Conversion between the program's Unicode text and the Shift-JIS (code page 932)
// bytes that every profile file holds on disk.
namespace calllink::sjis {

// True for the first byte of a double-byte character.
constexpr bool isLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Length of the longest prefix of at most `limit` bytes that ends on a character boundary.
qsizetype safeCutLength(const char *data, qsizetype size, qsizetype limit);

// Bytes to text; invalid sequences become U+FFFD.
QString toUnicode(const char *data, qsizetype size);
inline QString toUnicode(const QByteArray &bytes)
{
    return toUnicode(bytes.constData(), bytes.size());
}

// Text to bytes; characters without a code-page 932 form become "?".
QByteArray fromUnicode(const QString &text);

// The first character (a whole code point) that has no code-page 932 form, and so
// would be stored as "?"; empty when every character has one.
QString firstUnencodable(const QString &text);

// Shift-JIS byte length of a text, as the 79- and 9-byte limits count it.
qsizetype byteLength(const QString &text);

} // namespace calllink::sjis

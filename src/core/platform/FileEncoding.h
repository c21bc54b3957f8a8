#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace calllink {

// The encoding of one profile file, decided once from its whole content when it
// is read, and kept by every write.
enum class FileEncoding : std::uint8_t {
    ShiftJis, // no byte-order mark and not UTF-8 (ASCII too); every new file
    Utf8,     // no mark; valid UTF-8 holding at least one multi-byte character
    Utf8Bom,  // UTF-8 after the mark EF BB BF
    Utf16Le,  // after the mark FF FE
    Utf16Be,  // after the mark FE FF
};

// The encoding of a file's bytes, in one pass over them.
FileEncoding DetectEncoding(std::string_view bytes);

// In memory a file's text is held in one of two forms: a Shift-JIS file as its
// own bytes, every other one as UTF-8 without the mark. Both keep ASCII as it is,
// so lines, names and values are found the same way in each.
constexpr bool HeldAsUtf8(FileEncoding encoding)
{
    return encoding != FileEncoding::ShiftJis;
}

// The file's bytes as held: the mark dropped, UTF-16 turned into UTF-8 (a lone
// surrogate kept as its own three bytes). A UTF-16 file's odd last byte goes to
// `oddByte`. FileBytes() gives back exactly the bytes read.
std::string HeldText(std::string bytes, FileEncoding encoding, std::string &oddByte);
std::string FileBytes(std::string held, FileEncoding encoding, std::string_view oddByte);

// A value as held to text; bytes that are not valid become U+FFFD.
QString DecodeValue(FileEncoding encoding, std::string_view held);
// Text to a value as held; characters Shift-JIS lacks become "?" in a Shift-JIS file.
std::string EncodeValue(FileEncoding encoding, const QString &text);

// The held length of the longest start of `held` that is at most `limit` long in
// the file's own units (bytes; the 16-bit units of UTF-16) and ends between two
// characters.
std::size_t CutLength(FileEncoding encoding, std::string_view held, int limit);

// The length of a text in the file's own units, as a read limit counts it.
qsizetype StoredLength(FileEncoding encoding, const QString &text);

// The first character (a whole code point) that a file of this encoding cannot
// hold and would store changed; empty when it can hold every one.
QString FirstUnstorable(FileEncoding encoding, const QString &text);

} // namespace calllink

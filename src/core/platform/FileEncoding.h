#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace calllink {

// The encoding of one profile file, decided once from its whole content when it
// is read, and kept by every write.
enum class FileEncoding : std::uint8_t {
    ShiftJis,      // no byte-order mark and not UTF-8 (ASCII too); every new file
    Utf8,          // no mark; its bytes read as UTF-8 text (see JudgeEncoding)
    Utf8Bom,       // UTF-8 after the mark EF BB BF
    Utf16Le,       // after the mark FF FE
    Utf16Be,       // after the mark FE FF
    Utf16LeNoMark, // no mark; told by the zero high bytes of its ASCII
    Utf16BeNoMark,
};

constexpr bool IsUtf16(FileEncoding encoding)
{
    return encoding == FileEncoding::Utf16Le || encoding == FileEncoding::Utf16Be ||
           encoding == FileEncoding::Utf16LeNoMark || encoding == FileEncoding::Utf16BeNoMark;
}

// How a file's bytes were judged. Without a byte-order mark:
// - zero bytes in at least a quarter of the 16-bit units, nearly all on one side
//   of them, make UTF-16 (the ASCII of the names in it);
// - otherwise what the bytes read as decides between UTF-8 and Shift-JIS.
//   Japanese text in UTF-8 is made of three-byte sequences; two-byte sequences
//   whose bytes are all half-width katakana in Shift-JIS (ﾕｷ is D5 B7, valid
//   UTF-8 too) are no evidence of UTF-8. A file with no such evidence is
//   Shift-JIS; valid UTF-8 with some is UTF-8; where bytes are invalid in UTF-8,
//   three-byte sequences at least twice as many as the invalid bytes still make
//   UTF-8 (a stray byte in a UTF-8 file), else the reading with fewer
//   invalid bytes wins, and a tie leaves the encoding undecided (`Decided` false,
//   read as Shift-JIS and never written).
struct EncodingJudgement
{
    FileEncoding Encoding = FileEncoding::ShiftJis;
    bool Decided = true;
};
EncodingJudgement JudgeEncoding(std::string_view bytes);
inline FileEncoding DetectEncoding(std::string_view bytes)
{
    return JudgeEncoding(bytes).Encoding;
}

// In memory a file's text is held in one of two forms: a Shift-JIS file as its
// own bytes, every other one as UTF-8 without the mark. Both keep ASCII as it is,
// so lines, names and values are found the same way in each.
constexpr bool HeldAsUtf8(FileEncoding encoding)
{
    return encoding != FileEncoding::ShiftJis;
}

// The file's bytes as held: the mark dropped, UTF-16 turned into UTF-8 (a lone
// surrogate kept as its own three bytes); a stray byte of a UTF-8 file stays. A
// UTF-16 file's odd last byte goes to `oddByte`. FileBytes() gives back exactly
// the bytes read.
std::string HeldText(std::string bytes, FileEncoding encoding, std::string &oddByte);
std::string FileBytes(std::string held, FileEncoding encoding, std::string_view oddByte);

// A value as held to text; bytes that are not valid become U+FFFD.
QString DecodeValue(FileEncoding encoding, std::string_view held);
// Whether a value as held has bytes that are no character of the file's encoding
// (they read as U+FFFD).
bool HoldsInvalidBytes(FileEncoding encoding, std::string_view held);
// Text to a value as held; characters Shift-JIS lacks become "?" in a Shift-JIS file.
std::string EncodeValue(FileEncoding encoding, const QString &text);

// The encoding's name as a message gives it.
QString EncodingName(FileEncoding encoding);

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

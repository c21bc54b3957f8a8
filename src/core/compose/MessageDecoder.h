#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace calllink {

class ProfileStore;
struct ComposerVariant;

// Numbered messages the pager shows by number: a prefix, the first number and
// the wording of each number from there on.
struct NumberedMessages
{
    QString Prefix;
    int Start = 0;
    QStringList Texts;

    bool operator==(const NumberedMessages &) const = default;
};

// What a pager type offers to read a message code back: the composers that can
// have built it. An empty reading knows no composer.
struct MessageReading
{
    const ComposerVariant *Free = nullptr;
    const ComposerVariant *Symbols = nullptr;
    std::optional<NumberedMessages> Fixed;
    std::optional<NumberedMessages> User;

    bool operator==(const MessageReading &) const = default;
};

// One part of a decoded code: the characters of a free-message block or of
// symbols, a stored message, plain digits, or code that cannot be read.
struct DecodedPart
{
    enum class Kind { Text, Stored, Digits, Unread };
    Kind PartKind = Kind::Text;
    QString Text; // what the pager shows; the code itself for Digits and Unread
    QString Code; // the characters of the code this part stands for
};

// One way the pager can read a code from a position: how many characters it
// takes and what they show.
struct CodeToken
{
    qsizetype Length = 0;
    QList<DecodedPart> Parts;
};

// Every way the pager of `reading` reads `code` from position `at`, in order:
//  1. a stored-message prefix whose number names a message of its list (each
//     number width that does), and a non-empty free-message prefix followed by
//     a digit; when none of these applies, a stored-message prefix followed by
//     digits names no message and it and its first two digits are unread;
//  2. otherwise a symbol code, the digit pairs of a free-message variant without
//     prefix, and a free-message prefix with no digit after it (a confirmed
//     empty block), each a way of its own;
//  3. otherwise plain digits, when no variant without prefix is offered.
// A block runs over digit pairs up to the next character that is not a digit; in
// the kana grid "00" switches between hiragana and katakana, starting in
// hiragana; a lone digit at its end is unread. Empty when nothing reads there.
QList<CodeToken> CodeTokensAt(const QString &code, qsizetype at, const MessageReading &reading);

// Reads `code` as the pager of `reading` shows it, from the first character on
// by the ways above. Where the ways lead to different texts, the stretch of code
// up to the point where they all meet again is unread: the pager may show either.
// Code that nothing reads is unread up to the next "*" or "#" that starts a
// readable part; a pager without a free-message composer reads any digit, so
// there only each "*" or "#" with the character after it is unread.
QList<DecodedPart> DecodeMessageCode(const QString &code, const MessageReading &reading);

// The decoded parts as one line: block and symbol text as it is, stored messages
// as 〔wording〕 (〔number〕 when the wording is not known), digits as they are
// and unread code as 《code》.
QString PreviewText(const QList<DecodedPart> &parts);

// What the pager of `reading` will display for `code`; no widgets involved.
QString PagerPreviewText(const QString &code, const MessageReading &reading);

// The reading of pager type `pagerType` (0-based index) from the catalogue, with
// the user-message wording of destination `destination` (1-based; below 1 the
// wording is unknown) kept in `file`. A composer counts when its switch is on and
// its variant value opens a dialog.
MessageReading ReadMessageReading(const ProfileStore &store, const QString &file, int pagerType,
                                  int destination);

} // namespace calllink

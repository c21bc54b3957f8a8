#pragma once

#include "core/compose/MessageDecoder.h"
#include "core/compose/TypedText.h"

#include <QList>
#include <QString>

namespace calllink {

// A text turned into the message code that makes a pager show it.
struct EncodedText
{
    QString Code;
    // What the pager shows: the spelled characters as its tables write them
    // (full-width, upper-case, が as か゛), plain digits, a stored message as its
    // wording.
    QString Shown;
    int Digits = 0;
    // Characters the pager cannot show; when there are any, there is no code.
    QList<RefusedCharacter> Refused;
    // Digits of the code beyond the destination's limit.
    int Excess = 0;
    // The text is longer than any message a pager takes; there is no code.
    bool TooLong = false;

    bool Ok() const { return Refused.isEmpty() && !TooLong && Excess <= 0; }
};

// Typed characters beyond which a text is not encoded: more than any pager
// shows, and the search for the shortest code grows with the cube of the length.
inline constexpr int MostEncodedCharacters = 200;

// The shortest message code (fewest digits, then fewest characters, then fewest
// stored messages) that the pager of `reading` reads one way only, as `text`:
// free-message blocks spelled as the composer spells them (its prefix, a kana
// switch where a letter needs the other mode, the voiced marks as their own
// keys), symbol codes, stored messages whose wording is a run of the text, and,
// on a pager without a character grid, plain digits. Characters with no cell and
// in no stored wording are refused, each with its position. `limit` is the
// destination's message-length limit in digits.
EncodedText EncodeMessageText(const QString &text, const MessageReading &reading, int limit);

} // namespace calllink

#pragma once

#include "core/compose/MessageEncoder.h"

#include <QList>
#include <QString>

namespace calllink {

// How a text that the pager cannot take whole is treated.
enum class TextFitting {
    Refuse, // said, with what keeps it out
    Fit     // characters the pager cannot show left out, then shortened
};

// A text fitted to a destination's pager, or why it cannot be.
struct FittedText
{
    // The code of the text as sent; when it is not Ok(), the refusal. A text
    // over the limit is refused with the fewest digits it needs.
    EncodedText Encoded;
    QString Text;                    // the text encoded, after what was left out and cut
    QList<RefusedCharacter> LeftOut; // positions in the text as given
    bool Shortened = false;
    int Kept = 0; // characters as the user sees them kept at its start when shortened

    bool Fitted() const { return Shortened || !LeftOut.isEmpty(); }
};

// `text` encoded for `encoder`'s pager within `limit` digits. With Fit, a
// character that has neither a cell (nor a look-alike) nor a stored wording is
// left out, and a text still too long is cut to the longest start that fits,
// found by a binary search bounded by the encoder's lower bound of each start:
// a few encodings of at most the encoder's cap whatever the text's length
// (past a few times the cap a text is not looked at).
// `tail` is kept whole after the start (e.g. how many alerts are not shown).
FittedText FitMessageText(const MessageTextEncoder &encoder, const QString &text, int limit,
                          TextFitting fitting, const QString &tail = QString());

// Refused or left-out characters for a one-line reason: "€" (character 2), "漢" (character 5).
QString NamedCharacters(const QList<RefusedCharacter> &characters);

// How a text was fitted, for the log and the page record: left out "€"
// (character 2); shortened to the first 20 characters. Empty when it was not.
QString FittingText(const FittedText &fitted);

} // namespace calllink

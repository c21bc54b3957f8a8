#pragma once

#include "core/compose/MessageDecoder.h"
#include "core/compose/TypedText.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace calllink {

// A text turned into the message code that makes a pager show it.
struct EncodedText
{
    QString Code;
    // What the pager shows: the spelled characters as its tables write them
    // (full-width, upper-case, が as か゛, a look-alike as the grid's own
    // character), plain digits, a stored message as its wording.
    QString Shown;
    // Digits of the code. When the text does not fit the limit there is no code
    // and this is the fewest digits the text can need: at least this many.
    int Digits = 0;
    // Characters the pager cannot show; when there are any, there is no code.
    QList<RefusedCharacter> Refused;
    // Digits beyond the destination's limit (at least this many); no code then.
    int Excess = 0;
    // The text makes more pager characters than any message a pager takes;
    // there is no code.
    bool TooLong = false;

    bool Ok() const { return Refused.isEmpty() && !TooLong && Excess <= 0; }
};

// Pager characters beyond which a text is not encoded, counted as the text
// becomes them: a voiced kana is its letter and its mark, two.
inline constexpr int MostEncodedCharacters = 200;

// The shortest message code (fewest digits, then fewest characters, then fewest
// stored messages) that the pager of `reading` reads one way only, as `text`:
// free-message blocks spelled as the composer spells them (its prefix, a kana
// switch where a letter needs the other mode, the voiced marks as their own
// keys), symbol codes, stored messages whose wording is a run of the text, and,
// on a pager without a character grid, plain digits. Characters with no cell and
// in no stored wording are refused, each with its position. `limit` is the
// destination's message-length limit in digits: a text that cannot fit is
// refused as soon as that is certain.
//
// Codes of equal cost are told apart in a fixed order, piece by piece from the
// start of the text: a fixed message before a user message before spelled text,
// then the lower message number; then the code that sorts first by its
// characters. A text therefore gives the same code on every run.
//
// Each position of the text is visited once, with the few ways a code can
// begin there, so the time grows about in step with the text's length.
EncodedText EncodeMessageText(const QString &text, const MessageReading &reading, int limit);

// The same encoding with what the reading gives built once, for many texts to
// pagers of one reading (a dialog that encodes as the user types, a gateway
// that pages one destination often).
class MessageTextEncoder
{
public:
    explicit MessageTextEncoder(const MessageReading &reading);
    ~MessageTextEncoder();
    MessageTextEncoder(const MessageTextEncoder &) = delete;
    MessageTextEncoder &operator=(const MessageTextEncoder &) = delete;

    EncodedText Encode(const QString &text, int limit) const;
    // For each j up to the units' count, a lower bound of the digits that the
    // first j units take, found in one pass; empty over the cap.
    std::vector<int> LeastDigits(const QList<TypedUnit> &units) const;
    // Which units the pager can show (a cell, a look-alike included, or a run
    // of a stored wording): one flag for each unit looked at, from the start
    // until `enough` showable ones are found.
    QList<bool> ShowableUnits(const QList<TypedUnit> &units, qsizetype enough) const;
    const MessageReading &Reading() const;

    struct Tables;

private:
    std::unique_ptr<const Tables> m_tables;
};

} // namespace calllink

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace calllink {

struct ComposerVariant;

// A typed character that the pager cannot show, and where it is in the typed
// text (1-based, one per character as the user sees it: 👍🏽 is one). A character
// that shows nothing is named by its number (U+00A0).
struct RefusedCharacter
{
    QString Character;
    int Position = 0;

    friend bool operator==(const RefusedCharacter &, const RefusedCharacter &) = default;
};

// One character of a typed text as the pagers' tables write it: half-width
// letters, digits, punctuation and katakana in their full-width forms, Latin
// letters upper-case, a half-width space as the full-width one, a voiced kana as
// its letter followed by its own mark (が as か and ゛). `Position` is the
// character as the user sees it (1-based) that it comes from, `Typed` the typed
// code point it comes from, as it is named (U+00A0 for one that shows nothing),
// and `Source` that code point's index in the text.
struct TypedUnit
{
    QString Text;
    int Position = 0;
    QString Typed;
    int Source = 0;
};

QList<TypedUnit> TypedUnits(const QString &text);

// The refused characters of `units` (in text order): one for each character
// the user sees, naming the code points of it that were refused.
QList<RefusedCharacter> RefusedUnits(const QList<TypedUnit> &units);

// What a pager may show for `unit`, best first: the unit itself, then the
// characters of the same meaning: a plain digit for a full-width one, the
// katakana of a hiragana letter or the reverse, "－" for the long vowel mark "ー",
// the half-width "･" for "・"; then the look-alikes: "－" for the wave dashes
// 〜 and ～ (no grid has one), the minus sign −, the hyphen ‐ and the bar ―; the
// space for the no-break space; the large form of a small kana (ッ as ツ). A
// pager shows the first it has, so a look-alike stands in only where the grid
// lacks the typed character.
QStringList ShownCandidates(const QString &unit);

// The keys of `variant` that, pressed in order from katakana mode `katakana`,
// add `text` to a pending block (the kana switch where a letter needs the other
// mode); or, when some characters have no key, those characters and no keys.
struct KeySpelling
{
    QList<int> Keys;
    QList<RefusedCharacter> Refused;
};
KeySpelling SpellWithKeys(const QString &text, const ComposerVariant &variant, bool katakana);

// The character as the user sees it at `position` (1-based) of `text`; empty
// beyond its end.
QString GraphemeAt(const QString &text, int position);

// The refused characters for a message box: 「停」(3文字目)、「止」(4文字目).
QString RefusedCharactersText(const QList<RefusedCharacter> &refused);

} // namespace calllink

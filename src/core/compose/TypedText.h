#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace calllink {

struct ComposerVariant;

// A typed character that the pager cannot show, and where it is in the typed
// text (1-based, one per character as the user sees it).
struct RefusedCharacter
{
    QString Character;
    int Position = 0;

    friend bool operator==(const RefusedCharacter &, const RefusedCharacter &) = default;
};

// One character of a typed text as the pagers' tables write it: half-width
// letters, digits, punctuation and katakana in their full-width forms, Latin
// letters upper-case, a half-width space as the full-width one, a voiced kana as
// its letter followed by its own mark (が as か and ゛). `Position` and `Typed` are
// the typed character it comes from.
struct TypedUnit
{
    QString Text;
    int Position = 0;
    QString Typed;
};

QList<TypedUnit> TypedUnits(const QString &text);

// What a pager may show for `unit`, best first: the unit itself, then the
// characters of the same meaning: a plain digit for a full-width one, the
// katakana of a hiragana letter or the reverse, "－" for the long vowel mark "ー",
// the half-width "･" for "・". A pager shows the first it has.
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

// The refused characters for a message box: 「停」(3文字目)、「止」(4文字目).
QString RefusedCharactersText(const QList<RefusedCharacter> &refused);

} // namespace calllink

#pragma once

#include <QList>
#include <QSize>
#include <QString>

namespace calllink {

// One key of a composer: what it shows, what it adds to the pending text and to
// the pending code, and its cell in the key area.
struct ComposerKey
{
    QString Caption;
    QString Text;
    QString Code;
    int Row = 0;
    int Column = 0;
    int RowSpan = 1;
    int ColumnSpan = 1;
    // The katakana switch of the kana grid: adds its code, no text.
    bool KanaSwitch = false;
};

// What makes one free-message or symbol composer different from the others. The
// behaviour is the same for all ten; only these values change.
struct ComposerVariant
{
    QString Name;         // the window's object name
    QString Caption;      // the window's caption
    QString FrameCaption; // caption of the frame around the keys
    QString KeyName;      // the keys' object names: KeyName + "_" + index
    QString BlockPrefix;  // written before each confirmed block
    int PrefixDigits = 0; // digits counted in advance for a pending block
    QSize KeySize;        // one cell of the key area
    QList<ComposerKey> Keys;
};

// FreeMessage1 to FreeMessage8 for `form` 1 to 8, KKForm1 and KKForm2 for 1 and
// 2; null for any other value, which opens nothing.
const ComposerVariant *FreeMessageVariant(int form);
const ComposerVariant *SymbolVariant(int form);

// The katakana of a hiragana letter; every other character is returned as it is.
QChar Katakana(QChar c);

} // namespace calllink

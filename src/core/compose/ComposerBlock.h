#pragma once

#include <QString>

namespace calllink {

struct ComposerVariant;

// The pending block of a free-message or symbol composer, without widgets: the
// characters pressed since the last confirm, their codes, and the katakana mode
// of the kana grid. The dialog shows what this holds.
class ComposerBlock
{
public:
    explicit ComposerBlock(const ComposerVariant &variant);

    const QString &PendingText() const { return m_text; }
    const QString &PendingCode() const { return m_code; }
    bool KatakanaMode() const { return m_katakana; }

    // Key `key` of the variant: its code, and its text (in katakana mode the
    // katakana of its hiragana) or, for the kana switch, the switch of the mode.
    void Press(int key);
    // Takes back the last key; nothing when no text is pending. A trailing kana
    // switch is taken back together with the character before it is kept.
    void BackSpace();
    // Empties the block and returns to hiragana.
    void Clear();
    // `messageCode` with the block appended after the variant's prefix (written
    // even for an empty block); the block is cleared.
    QString Confirm(const QString &messageCode);

    // The caption key `key` shows in the current mode.
    QString Caption(int key) const;
    // Digits of the pending block: the prefix's counted digits and the code's.
    int BlockDigits() const;
    // Digits left under `limit` when the message code already has `messageDigits`.
    int Remaining(int limit, int messageDigits) const;

private:
    const ComposerVariant &m_variant;
    bool m_kanaGrid;
    QString m_text;
    QString m_code;
    bool m_katakana = false;
};

// "n桁", the pending block's digits.
QString BlockDigitsText(int digits);

} // namespace calllink

#include "core/compose/ComposerBlock.h"

#include "core/compose/ComposerVariants.h"

#include <algorithm>

namespace calllink {

namespace {

constexpr int CodeLength = 2;
const QString KanaSwitchCode = QStringLiteral("00");

} // namespace

ComposerBlock::ComposerBlock(const ComposerVariant &variant)
    : m_variant(variant), m_kanaGrid(std::any_of(variant.Keys.begin(), variant.Keys.end(),
                                                 [](const ComposerKey &k) { return k.KanaSwitch; }))
{
}

void ComposerBlock::Press(int key)
{
    const ComposerKey &k = m_variant.Keys.at(key);
    m_code += k.Code;
    if (k.KanaSwitch) {
        m_katakana = !m_katakana;
        return;
    }
    for (const QChar c : k.Text)
        m_text += m_katakana ? Katakana(c) : c;
}

void ComposerBlock::BackSpace()
{
    if (m_text.isEmpty())
        return;
    if (m_kanaGrid && m_code.endsWith(KanaSwitchCode))
        m_katakana = !m_katakana;
    else
        m_text.chop(1);
    m_code.chop(CodeLength);
}

void ComposerBlock::Clear()
{
    m_katakana = false;
    m_text.clear();
    m_code.clear();
}

QString ComposerBlock::Confirm(const QString &messageCode)
{
    const QString result = messageCode + m_variant.BlockPrefix + m_code;
    Clear();
    return result;
}

QString ComposerBlock::Caption(int key) const
{
    const ComposerKey &k = m_variant.Keys.at(key);
    if (!m_katakana || k.KanaSwitch)
        return k.Caption;
    QString caption;
    for (const QChar c : k.Caption)
        caption += Katakana(c);
    return caption;
}

int ComposerBlock::BlockDigits() const
{
    int digits = m_variant.PrefixDigits;
    for (const QChar c : m_code) {
        if (c >= u'0' && c <= u'9')
            ++digits;
    }
    return digits;
}

int ComposerBlock::Remaining(int limit, int messageDigits) const
{
    return limit - BlockDigits() - messageDigits;
}

QString BlockDigitsText(int digits)
{
    return QString::number(digits) + QStringLiteral("桁");
}

} // namespace calllink

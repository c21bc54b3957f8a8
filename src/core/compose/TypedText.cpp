#include "core/compose/TypedText.h"

#include "core/compose/ComposerVariants.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <string_view>

namespace calllink {

namespace {

constexpr char32_t FullWidthOffset = 0xFEE0; // "!" U+0021 to "！" U+FF01
constexpr char32_t IdeographicSpace = 0x3000;
constexpr char32_t CombiningVoiced = 0x3099;
constexpr char32_t CombiningSemiVoiced = 0x309A;
constexpr char16_t VoicedMark = u'゛';
constexpr char16_t SemiVoicedMark = u'゜';
constexpr char16_t LongVowel = u'ー';
constexpr char16_t Dash = u'－';
constexpr char16_t MiddleDot = u'・';
constexpr char16_t HalfMiddleDot = u'･';
constexpr char16_t NoBreakSpace = 0x00A0;

// Characters the pagers' tables write as "－": the wave dashes 〜 and ～, the
// minus sign, the hyphen and the horizontal bar.
constexpr std::u16string_view DashLookAlikes = u"\u301C\uFF5E\u2212\u2010\u2015";
// Small kana, each followed by its large form.
constexpr std::u16string_view SmallKana = u"ぁあぃいぅうぇえぉおっつゃやゅゆょよゎわゕかゖけ"
                                          u"ァアィイゥウェエォオッツャヤュユョヨヮワヵカヶケ";

bool inRange(char32_t c, char32_t low, char32_t high)
{
    return c >= low && c <= high;
}

// A combining voiced mark as the mark that stands on its own.
QString ownMark(char32_t c)
{
    if (c == CombiningVoiced)
        return QString(QChar(VoicedMark));
    if (c == CombiningSemiVoiced)
        return QString(QChar(SemiVoicedMark));
    return QString();
}

// The table form of one typed character: one or two characters.
QStringList tableForm(char32_t c)
{
    if (c == u' ')
        return {QString(QChar(char16_t(IdeographicSpace)))};
    if (inRange(c, u'a', u'z'))
        c -= u'a' - u'A';
    if (inRange(c, 0x21, 0x7E))
        return {QString(QChar(char16_t(c + FullWidthOffset)))};
    if (inRange(c, 0xFF41, 0xFF5A)) // full-width a to z
        return {QString(QChar(char16_t(c - (u'a' - u'A'))))};
    if (c == 0xA5) // yen sign
        return {QStringLiteral("￥")};
    if (!ownMark(c).isEmpty())
        return {ownMark(c)};
    QString text = QString::fromUcs4(&c, 1);
    if (inRange(c, 0xFF61, 0xFF9F)) // half-width katakana and its punctuation
        text = text.normalized(QString::NormalizationForm_KC);
    if (text.size() == 1 && inRange(text[0].unicode(), 0x3040, 0x30FF)) {
        const QString parts = text.normalized(QString::NormalizationForm_D);
        if (parts.size() == 2 && !ownMark(parts[1].unicode()).isEmpty())
            return {parts.left(1), ownMark(parts[1].unicode())};
        if (parts.size() == 1 && !ownMark(parts[0].unicode()).isEmpty())
            return {ownMark(parts[0].unicode())};
    }
    return {text};
}

// A key of a composer and the kana mode it needs: 0 either, 1 hiragana, 2 katakana.
struct KeyUse
{
    int key = 0;
    int mode = 0;
};

QHash<QString, KeyUse> keyUses(const ComposerVariant &variant)
{
    const bool kanaGrid = std::any_of(variant.Keys.begin(), variant.Keys.end(),
                                      [](const ComposerKey &k) { return k.KanaSwitch; });
    QHash<QString, KeyUse> uses;
    for (int i = 0; i < variant.Keys.size(); ++i) {
        const ComposerKey &key = variant.Keys[i];
        if (key.KanaSwitch || key.Text.isEmpty() || uses.contains(key.Text))
            continue;
        QString katakana;
        for (const QChar c : key.Text)
            katakana += Katakana(c);
        if (kanaGrid && katakana != key.Text) {
            uses.insert(key.Text, {i, 1});
            uses.insert(katakana, {i, 2});
        } else {
            uses.insert(key.Text, {i, 0});
        }
    }
    return uses;
}

int switchKey(const ComposerVariant &variant)
{
    for (int i = 0; i < variant.Keys.size(); ++i) {
        if (variant.Keys[i].KanaSwitch)
            return i;
    }
    return -1;
}

// A code point that shows nothing, or nothing of its own, on a screen: not
// printable, a space other than the two plain ones, a combining mark.
bool invisible(char32_t c)
{
    if (!QChar::isPrint(c))
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
        return c != u' ' && c != IdeographicSpace;
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

QString named(char32_t c)
{
    if (invisible(c))
        return QStringLiteral("U+%1").arg(quint32(c), 4, 16, QLatin1Char('0')).toUpper();
    return QString::fromUcs4(&c, 1);
}

} // namespace

QList<TypedUnit> TypedUnits(const QString &text)
{
    QList<TypedUnit> units;
    int position = 0;
    int source = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype to = graphemes.toNextBoundary();
        if (to <= from)
            to = text.size();
        ++position;
        for (const char32_t c : QStringView(text).mid(from, to - from).toUcs4()) {
            const QString typed = named(c);
            for (const QString &form : tableForm(c))
                units.append({form, position, typed, source});
            ++source;
        }
        from = to;
    }
    return units;
}

QList<RefusedCharacter> RefusedUnits(const QList<TypedUnit> &units)
{
    QList<RefusedCharacter> refused;
    int lastSource = -1;
    for (const TypedUnit &unit : units) {
        if (!refused.isEmpty() && refused.last().Position == unit.Position) {
            if (unit.Source != lastSource)
                refused.last().Character += unit.Typed;
        } else {
            refused.append({unit.Typed, unit.Position});
        }
        lastSource = unit.Source;
    }
    return refused;
}

QStringList ShownCandidates(const QString &unit)
{
    QStringList candidates{unit};
    if (unit.size() != 1)
        return candidates;
    const char16_t c = unit[0].unicode();
    if (c >= u'０' && c <= u'９')
        candidates << QString(QChar(char16_t(c - FullWidthOffset)));
    else if (c >= 0x3041 && c <= 0x3096) // hiragana
        candidates << QString(Katakana(QChar(c)));
    else if (c >= 0x30A1 && c <= 0x30F6) // katakana
        candidates << QString(QChar(char16_t(c - 0x60)));
    else if (c == LongVowel)
        candidates << QString(QChar(Dash));
    else if (c == MiddleDot)
        candidates << QString(QChar(HalfMiddleDot));
    // Look-alikes, where the grid has nothing better.
    if (DashLookAlikes.find(c) != std::u16string_view::npos)
        candidates << QString(QChar(Dash));
    else if (c == NoBreakSpace)
        candidates << QString(QChar(char16_t(IdeographicSpace)));
    const std::size_t small = SmallKana.find(c);
    if (small != std::u16string_view::npos && small % 2 == 0) {
        const char16_t large = SmallKana[small + 1];
        candidates << QString(QChar(large));
        candidates << QString(large < 0x30A0 ? Katakana(QChar(large))
                                             : QChar(char16_t(large - 0x60)));
    }
    return candidates;
}

KeySpelling SpellWithKeys(const QString &text, const ComposerVariant &variant, bool katakana)
{
    const QHash<QString, KeyUse> uses = keyUses(variant);
    const int kanaSwitch = switchKey(variant);
    KeySpelling spelling;
    QList<TypedUnit> refusedUnits;
    for (const TypedUnit &unit : TypedUnits(text)) {
        const KeyUse *use = nullptr;
        for (const QString &candidate : ShownCandidates(unit.Text)) {
            const auto found = uses.constFind(candidate);
            if (found != uses.cend()) {
                use = &found.value();
                break;
            }
        }
        if (!use) {
            refusedUnits.append(unit);
            continue;
        }
        if (use->mode != 0 && (use->mode == 2) != katakana) {
            spelling.Keys.append(kanaSwitch);
            katakana = !katakana;
        }
        spelling.Keys.append(use->key);
    }
    spelling.Refused = RefusedUnits(refusedUnits);
    if (!spelling.Refused.isEmpty())
        spelling.Keys.clear();
    return spelling;
}

QString GraphemeAt(const QString &text, int position)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (int p = 1; from < text.size(); ++p) {
        qsizetype to = graphemes.toNextBoundary();
        if (to <= from)
            to = text.size();
        if (p == position)
            return text.mid(from, to - from);
        from = to;
    }
    return QString();
}

QString RefusedCharactersText(const QList<RefusedCharacter> &refused)
{
    QStringList named;
    for (const RefusedCharacter &r : refused)
        named << QStringLiteral("「%1」(%2文字目)").arg(r.Character).arg(r.Position);
    return named.join(QStringLiteral("、"));
}

} // namespace calllink

#include "core/compose/MessageEncoder.h"

#include "core/compose/ComposerVariants.h"
#include "core/shell/Catalogue.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <tuple>

namespace calllink {

namespace {

// Digits a number after a stored-message prefix may have, as the decoder reads it.
constexpr int MostNumberDigits = 5;

int digitCount(const QString &code)
{
    return int(
        std::count_if(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }));
}

// What a code costs: its digits first, then its characters, then how many
// stored messages stand in for spelled text.
struct Cost
{
    int digits = 0;
    qsizetype length = 0;
    int stored = 0;

    Cost operator+(const Cost &o) const
    {
        return {digits + o.digits, length + o.length, stored + o.stored};
    }
    bool operator<(const Cost &o) const
    {
        return std::tie(digits, length, stored) < std::tie(o.digits, o.length, o.stored);
    }
};

// A piece of the code standing for the units up to `end`.
struct Segment
{
    qsizetype end = 0;
    QString code;
    QString shown;
    bool stored = false;
};

// The cheapest code found for the units from some position to the end.
struct Suffix
{
    Cost cost;
    QString code;
    QString shown;
};

// A stored message that a text may name by number.
struct StoredWording
{
    QStringList units;
    QString code;
    QString wording;
};

class Encoder
{
public:
    Encoder(const QString &text, const MessageReading &reading)
        : m_units(TypedUnits(text)), m_reading(reading)
    {
        if (m_reading.Free) {
            m_freePrefix = m_reading.Free->BlockPrefix;
            for (int i = 0; i < m_reading.Free->Keys.size(); ++i) {
                const ComposerKey &key = m_reading.Free->Keys[i];
                if (key.KanaSwitch) {
                    m_switchCode = key.Code;
                    continue;
                }
                if (key.Text.isEmpty() || m_freeKeys.contains(key.Text))
                    continue;
                QString katakana;
                for (const QChar c : key.Text)
                    katakana += Katakana(c);
                // Hiragana keys need hiragana mode where the grid switches.
                m_freeKeys.insert(key.Text, {key.Code, katakana != key.Text ? 1 : 0});
                if (katakana != key.Text && !m_freeKeys.contains(katakana))
                    m_freeKeys.insert(katakana, {key.Code, 2});
            }
            if (m_switchCode.isEmpty()) {
                for (FreeKey &key : m_freeKeys)
                    key.mode = 0;
            }
        }
        if (m_reading.Symbols) {
            for (const ComposerKey &key : m_reading.Symbols->Keys) {
                if (!key.Text.isEmpty() && !m_symbols.contains(key.Text))
                    m_symbols.insert(key.Text, key.Code);
            }
        }
        qsizetype longestPrefix = m_freePrefix.size();
        for (const std::optional<NumberedMessages> &list : {m_reading.Fixed, m_reading.User}) {
            if (!list || list->Prefix.isEmpty())
                continue;
            longestPrefix = std::max(longestPrefix, list->Prefix.size());
            for (int n = 0; n < list->Texts.size(); ++n) {
                const QString &wording = list->Texts[n];
                if (wording.isEmpty())
                    continue;
                StoredWording stored{
                    {}, PagerCatalogue::MessageNumberCode(list->Prefix, list->Start + n), wording};
                for (const TypedUnit &unit : TypedUnits(wording))
                    stored.units << unit.Text;
                m_stored.append(stored);
            }
        }
        // Enough of what follows a piece to know every way the pager reads it.
        m_lookahead = longestPrefix + MostNumberDigits + 2;
        for (const TypedUnit &unit : m_units)
            m_shown << shownFor(unit.Text);
    }

    EncodedText Run() const
    {
        EncodedText result;
        if (!m_units.isEmpty() && m_units.last().Position > MostEncodedCharacters) {
            result.TooLong = true;
            return result;
        }
        result.Refused = uncovered();
        if (!result.Refused.isEmpty())
            return result;

        const qsizetype n = m_units.size();
        // From each position, the cheapest suffix for each way its code begins.
        QList<QHash<QString, Suffix>> suffixes(n + 1);
        suffixes[n].insert(QString(), Suffix());
        qsizetype stuck = -1;
        for (qsizetype i = n - 1; i >= 0; --i) {
            const QList<Segment> segments = segmentsAt(i);
            for (const Segment &segment : segments) {
                const Cost cost{digitCount(segment.code), segment.code.size(),
                                segment.stored ? 1 : 0};
                for (auto it = suffixes[segment.end].cbegin(); it != suffixes[segment.end].cend();
                     ++it) {
                    if (!readsOneWay(segment, it.key()))
                        continue;
                    Suffix candidate{cost + it->cost, segment.code + it->code,
                                     segment.shown + it->shown};
                    const QString key = candidate.code.left(m_lookahead);
                    const auto known = suffixes[i].constFind(key);
                    if (known == suffixes[i].cend() || candidate.cost < known->cost)
                        suffixes[i].insert(key, candidate);
                }
            }
            if (!segments.isEmpty() && suffixes[i].isEmpty() && stuck < 0)
                stuck = i;
        }
        if (suffixes[0].isEmpty()) {
            // Every character has a cell, yet no code reads one way only from
            // here on: the first character of that stretch is refused.
            const TypedUnit &unit = m_units[std::max<qsizetype>(stuck, 0)];
            result.Refused.append({unit.Typed, unit.Position});
            return result;
        }
        const Suffix best =
            *std::min_element(suffixes[0].cbegin(), suffixes[0].cend(),
                              [](const Suffix &a, const Suffix &b) { return a.cost < b.cost; });
        result.Code = best.code;
        result.Shown = best.shown;
        result.Digits = best.cost.digits;
        return result;
    }

private:
    struct FreeKey
    {
        QString code;
        int mode = 0; // 0 either, 1 hiragana, 2 katakana
    };

    QString shownFor(const QString &unit) const
    {
        for (const QString &candidate : ShownCandidates(unit)) {
            if (m_freeKeys.contains(candidate) || m_symbols.contains(candidate) ||
                (!m_reading.Free && isPlainDigit(candidate)))
                return candidate;
        }
        return QString();
    }

    static bool isPlainDigit(const QString &c)
    {
        return c.size() == 1 && c[0] >= u'0' && c[0] <= u'9';
    }

    // Characters without a cell that no stored wording covers either.
    QList<RefusedCharacter> uncovered() const
    {
        QList<bool> covered(m_units.size(), false);
        for (qsizetype i = 0; i < m_units.size(); ++i) {
            for (const StoredWording &stored : m_stored) {
                if (matches(stored, i))
                    std::fill(covered.begin() + i, covered.begin() + i + stored.units.size(), true);
            }
        }
        QList<RefusedCharacter> refused;
        for (qsizetype i = 0; i < m_units.size(); ++i) {
            const RefusedCharacter r{m_units[i].Typed, m_units[i].Position};
            if (m_shown[i].isEmpty() && !covered[i] &&
                (refused.isEmpty() || !(refused.last() == r)))
                refused.append(r);
        }
        return refused;
    }

    bool matches(const StoredWording &stored, qsizetype at) const
    {
        if (at + stored.units.size() > m_units.size())
            return false;
        for (qsizetype k = 0; k < stored.units.size(); ++k) {
            if (m_units[at + k].Text != stored.units[k])
                return false;
        }
        return true;
    }

    // Every piece of code that can stand for the units from `i` on.
    QList<Segment> segmentsAt(qsizetype i) const
    {
        QList<Segment> segments;
        const QString &first = m_shown[i];
        if (const auto symbol = m_symbols.constFind(first); symbol != m_symbols.cend())
            segments.append({i + 1, *symbol, first, false});
        if (!m_reading.Free && isPlainDigit(first)) {
            QString digits;
            for (qsizetype j = i; j < m_units.size() && isPlainDigit(m_shown[j]); ++j) {
                digits += m_shown[j];
                segments.append({j + 1, digits, digits, false});
            }
        }
        // A block from here, one character longer each time; the kana switch
        // where a letter needs the other mode, from hiragana at the block's start.
        QString code = m_freePrefix;
        QString shown;
        bool katakana = false;
        for (qsizetype j = i; j < m_units.size(); ++j) {
            const auto key = m_freeKeys.constFind(m_shown[j]);
            if (key == m_freeKeys.cend())
                break;
            if (key->mode != 0 && (key->mode == 2) != katakana) {
                code += m_switchCode;
                katakana = !katakana;
            }
            code += key->code;
            shown += m_shown[j];
            segments.append({j + 1, code, shown, false});
        }
        for (const StoredWording &stored : m_stored) {
            if (matches(stored, i))
                segments.append({i + stored.units.size(), stored.code, stored.wording, true});
        }
        return segments;
    }

    // Whether the pager reads `segment`, followed by code beginning `next`, as
    // that segment and nothing else.
    bool readsOneWay(const Segment &segment, const QString &next) const
    {
        const QList<CodeToken> ways = CodeTokensAt(segment.code + next, 0, m_reading);
        if (ways.size() != 1 || ways.first().Length != segment.code.size())
            return false;
        QString shown;
        for (const DecodedPart &part : ways.first().Parts) {
            if (part.PartKind == DecodedPart::Kind::Unread)
                return false;
            shown += part.Text;
        }
        return shown == segment.shown;
    }

    const QList<TypedUnit> m_units;
    const MessageReading &m_reading;
    QStringList m_shown;
    QString m_freePrefix;
    QString m_switchCode;
    QHash<QString, FreeKey> m_freeKeys;
    QHash<QString, QString> m_symbols;
    QList<StoredWording> m_stored;
    qsizetype m_lookahead = 0;
};

} // namespace

EncodedText EncodeMessageText(const QString &text, const MessageReading &reading, int limit)
{
    EncodedText result = Encoder(text, reading).Run();
    if (result.Refused.isEmpty() && !result.TooLong)
        result.Excess = std::max(0, result.Digits - limit);
    return result;
}

} // namespace calllink

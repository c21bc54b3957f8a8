#include "core/compose/MessageEncoder.h"

#include "core/compose/ComposerVariants.h"
#include "core/compose/MessageCodeCheck.h"
#include "core/shell/Catalogue.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

namespace calllink {

namespace {

using Kind = DecodedPart::Kind;

// Digits a number after a stored-message prefix may have, as the decoder reads it.
constexpr int MostNumberDigits = 5;
// A cost no code reaches; sums of two stay within int.
constexpr int Unbounded = std::numeric_limits<int>::max() / 4;
// Width of a message number in the order of ties.
constexpr int RankNumberWidth = 10;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// What a code costs: its digits first, then its characters, then how many
// stored messages stand in for spelled text.
struct Cost
{
    int digits = 0;
    qsizetype length = 0;
    int stored = 0;
};

// One way to write the units from a position to the end.
struct Suffix
{
    Cost cost;
    QString code;
    QString shown;
    // Its pieces in the order of ties: "0" and the number for a fixed message,
    // "1" and the number for a user message, "2" for spelled text.
    QString rank;

    bool operator<(const Suffix &o) const
    {
        return std::tie(cost.digits, cost.length, cost.stored, rank, code) <
               std::tie(o.cost.digits, o.cost.length, o.cost.stored, o.rank, o.code);
    }
};

// The cheapest suffix for each way its code begins. Ordered, so that nothing
// depends on a hash's order.
using Suffixes = std::map<QString, Suffix>;

// A stored message that a text may name by number.
struct StoredWording
{
    QStringList units;
    QString code;
    QString wording;
    QString rank;
};

// A character's key on the free-message grid, and the kana mode it needs.
struct FreeKey
{
    QString code;
    int mode = 0; // 0 either, 1 hiragana, 2 katakana
};

} // namespace

// What the encoder knows of a reading before it sees a text.
struct MessageTextEncoder::Tables
{
    explicit Tables(const MessageReading &from) : reading(from)
    {
        if (reading.Free) {
            freePrefix = reading.Free->BlockPrefix;
            for (int i = 0; i < reading.Free->Keys.size(); ++i) {
                const ComposerKey &key = reading.Free->Keys[i];
                if (key.KanaSwitch) {
                    switchCode = key.Code;
                    continue;
                }
                if (key.Text.isEmpty() || freeKeys.contains(key.Text))
                    continue;
                QString katakana;
                for (const QChar c : key.Text)
                    katakana += Katakana(c);
                // Hiragana keys need hiragana mode where the grid switches.
                freeKeys.insert(key.Text, {key.Code, katakana != key.Text ? 1 : 0});
                if (katakana != key.Text && !freeKeys.contains(katakana))
                    freeKeys.insert(katakana, {key.Code, 2});
            }
            if (switchCode.isEmpty()) {
                for (FreeKey &key : freeKeys)
                    key.mode = 0;
            }
        }
        if (reading.Symbols) {
            for (const ComposerKey &key : reading.Symbols->Keys) {
                if (!key.Text.isEmpty() && !symbols.contains(key.Text))
                    symbols.insert(key.Text, key.Code);
            }
        }
        qsizetype longestPrefix = freePrefix.size();
        const std::array<const std::optional<NumberedMessages> *, 2> lists{&reading.Fixed,
                                                                           &reading.User};
        for (int l = 0; l < int(lists.size()); ++l) {
            const std::optional<NumberedMessages> &list = *lists[l];
            if (!list || list->Prefix.isEmpty())
                continue;
            longestPrefix = std::max(longestPrefix, list->Prefix.size());
            for (int n = 0; n < list->Texts.size(); ++n) {
                const QString &wording = list->Texts[n];
                if (wording.isEmpty())
                    continue;
                const int number = list->Start + n;
                StoredWording entry{
                    {},
                    PagerCatalogue::MessageNumberCode(list->Prefix, number),
                    wording,
                    QString::number(l) +
                        QStringLiteral("%1").arg(number, RankNumberWidth, 10, QLatin1Char('0'))};
                for (const TypedUnit &unit : TypedUnits(wording))
                    entry.units << unit.Text;
                stored.append(entry);
            }
        }
        // Enough of what follows a piece to know every way the pager reads it.
        lookahead = longestPrefix + MostNumberDigits + 2;
        modes = switchCode.isEmpty() ? 1 : 2;
    }

    const MessageReading reading;
    QString freePrefix;
    QString switchCode;
    // Looked up only, never walked: their order cannot show in a result.
    QHash<QString, FreeKey> freeKeys;
    QHash<QString, QString> symbols;
    QList<StoredWording> stored;
    qsizetype lookahead = 0;
    int modes = 1;
};

namespace {

bool isPlainDigit(const QString &c)
{
    return c.size() == 1 && isDigit(c[0]);
}

// The character a pager of `tables` shows for `unit`, or none.
QString shownFor(const MessageTextEncoder::Tables &tables, const QString &unit)
{
    for (const QString &candidate : ShownCandidates(unit)) {
        if (tables.freeKeys.contains(candidate) || tables.symbols.contains(candidate) ||
            (!tables.reading.Free && isPlainDigit(candidate)))
            return candidate;
    }
    return QString();
}

bool matchesAt(const StoredWording &stored, const QList<TypedUnit> &units, qsizetype at)
{
    if (at + stored.units.size() > units.size())
        return false;
    for (qsizetype k = 0; k < stored.units.size(); ++k) {
        if (units[at + k].Text != stored.units[k])
            return false;
    }
    return true;
}

class Encoder
{
public:
    Encoder(const QList<TypedUnit> &units, const MessageTextEncoder::Tables &tables, int limit)
        : m_units(units), m_reading(tables.reading), m_limit(limit),
          m_freePrefix(tables.freePrefix), m_switchCode(tables.switchCode),
          m_freeKeys(tables.freeKeys), m_symbols(tables.symbols), m_stored(tables.stored),
          m_lookahead(tables.lookahead), m_modes(tables.modes)
    {
        // A text over the cap is refused before anything is built for it.
        if (m_units.size() > MostEncodedCharacters)
            return;
        for (const TypedUnit &unit : m_units)
            m_shown << shownFor(tables, unit.Text);
        m_storedAt.resize(m_units.size());
        for (qsizetype i = 0; i < m_units.size(); ++i) {
            for (qsizetype k = 0; k < m_stored.size(); ++k) {
                if (matchesAt(m_stored[k], m_units, i))
                    m_storedAt[i].append(k);
            }
        }
    }

    // The least digits the first j units can take, for each j; empty over the cap.
    std::vector<int> Bounds()
    {
        if (m_units.size() > MostEncodedCharacters)
            return {};
        computeBounds();
        std::vector<int> bounds(m_units.size() + 1);
        for (qsizetype j = 0; j <= m_units.size(); ++j)
            bounds[j] = boundWhole(j);
        return bounds;
    }

    EncodedText Run()
    {
        EncodedText result;
        if (m_units.size() > MostEncodedCharacters) {
            result.TooLong = true;
            return result;
        }
        result.Refused = uncovered();
        if (!result.Refused.isEmpty())
            return result;

        const qsizetype n = m_units.size();
        computeBounds();
        const int least = boundWhole(n);
        if (least > m_limit)
            return overLimit(least);

        // From each position: the ways to write the rest that begin a piece
        // there (`whole`), and the runs of block or digit keys that begin there
        // in each kana mode and end before a character that is not a digit.
        QList<Suffixes> whole(n + 1);
        QList<std::array<Suffixes, 2>> runs(n + 1);
        whole[n].insert({QString(), Suffix()});
        for (qsizetype i = n - 1; i >= 0; --i) {
            for (int mode = 0; mode < m_modes; ++mode)
                extendRuns(i, mode, runs, whole);
            startPieces(i, runs[i][0], whole);
            // Runs from further on are not needed again.
            runs[i + 1] = {};
        }

        if (whole[0].empty()) {
            if (m_prunedLeast < Unbounded)
                return overLimit(std::max(m_prunedLeast, m_limit + 1));
            return stuck(whole);
        }
        const Suffix &best =
            std::min_element(whole[0].cbegin(), whole[0].cend(), [](const auto &a, const auto &b) {
                return a.second < b.second;
            })->second;
        if (!readsBack(best)) {
            // Never send a page that would show something else.
            result.Refused.append({m_units.first().Typed, m_units.first().Position});
            return result;
        }
        result.Code = best.code;
        result.Shown = best.shown;
        result.Digits = best.cost.digits;
        return result;
    }

private:
    EncodedText overLimit(int least) const
    {
        EncodedText result;
        result.Digits = least;
        result.Excess = least - m_limit;
        return result;
    }

    // Characters without a cell that no stored wording covers either.
    QList<RefusedCharacter> uncovered() const
    {
        QList<bool> covered(m_units.size(), false);
        for (qsizetype i = 0; i < m_units.size(); ++i) {
            for (const qsizetype k : m_storedAt[i])
                std::fill(covered.begin() + i, covered.begin() + i + m_stored[k].units.size(),
                          true);
        }
        QList<TypedUnit> refused;
        for (qsizetype i = 0; i < m_units.size(); ++i) {
            if (m_shown[i].isEmpty() && !covered[i])
                refused.append(m_units[i]);
        }
        return RefusedUnits(refused);
    }

    // The code of unit `i` inside a run in kana mode `mode`, and the mode after
    // it; none when the unit is not on the run's keys.
    std::optional<QString> runPiece(qsizetype i, int mode, int &after) const
    {
        after = mode;
        if (!m_reading.Free) {
            if (isPlainDigit(m_shown[i]))
                return m_shown[i];
            return std::nullopt;
        }
        const auto key = m_freeKeys.constFind(m_shown[i]);
        if (key == m_freeKeys.cend())
            return std::nullopt;
        if (key->mode != 0 && (key->mode == 2) != (mode == 1)) {
            after = 1 - mode;
            return m_switchCode + key->code;
        }
        return key->code;
    }

    // Lower bounds of the digits that the units before each position take:
    // ending with a piece (`m_leastOut`), or inside a run in each mode
    // (`m_leastIn`). Ambiguity is left out; only the pieces' digits count.
    void computeBounds()
    {
        const qsizetype n = m_units.size();
        const int prefixDigits = CodeDigitCount(m_freePrefix);
        m_leastOut.assign(n + 1, Unbounded);
        m_leastIn.assign(n + 1, {Unbounded, Unbounded});
        m_leastOut[0] = 0;
        for (qsizetype j = 0; j < n; ++j) {
            const int before = boundWhole(j);
            for (int mode = 0; mode < m_modes; ++mode) {
                int after = mode;
                const std::optional<QString> piece = runPiece(j, mode, after);
                if (!piece)
                    continue;
                const int cost = CodeDigitCount(*piece);
                int &into = m_leastIn[j + 1][after];
                into = std::min(into, m_leastIn[j][mode] + cost);
                if (mode == 0)
                    into = std::min(into, before + prefixDigits + cost);
            }
            if (const auto symbol = m_symbols.constFind(m_shown[j]); symbol != m_symbols.cend())
                m_leastOut[j + 1] = std::min(m_leastOut[j + 1], before + CodeDigitCount(*symbol));
            for (const qsizetype k : m_storedAt[j]) {
                int &into = m_leastOut[j + m_stored[k].units.size()];
                into = std::min(into, before + CodeDigitCount(m_stored[k].code));
            }
        }
    }

    int boundWhole(qsizetype i) const
    {
        return std::min({m_leastOut[i], m_leastIn[i][0], m_leastIn[i][1]});
    }

    int boundRun(qsizetype i, int mode) const
    {
        const int started = mode == 0 ? boundWhole(i) + CodeDigitCount(m_freePrefix) : Unbounded;
        return std::min(m_leastIn[i][mode], started);
    }

    // Keeps `candidate` when it is the cheapest of its beginning and the text
    // before it can still fit under the limit (`before` digits at least).
    void offer(Suffixes &into, Suffix &&candidate, int before)
    {
        const int total = candidate.cost.digits + before;
        if (total > m_limit) {
            m_prunedLeast = std::min(m_prunedLeast, total);
            return;
        }
        QString key = candidate.code.left(m_lookahead);
        const auto known = into.find(key);
        if (known == into.end())
            into.emplace(std::move(key), std::move(candidate));
        else if (candidate < known->second)
            known->second = std::move(candidate);
    }

    static Suffix joined(const QString &code, const QString &shown, const QString &rank,
                         bool stored, const Suffix &rest)
    {
        Suffix s;
        s.cost = {rest.cost.digits + CodeDigitCount(code), rest.cost.length + code.size(),
                  rest.cost.stored + (stored ? 1 : 0)};
        s.code = code + rest.code;
        s.shown = shown + rest.shown;
        s.rank = rank + rest.rank;
        return s;
    }

    // Runs from unit `i` in mode `mode`: its key, then either more of the run or
    // the end of the run before a piece that does not begin with a digit.
    void extendRuns(qsizetype i, int mode, QList<std::array<Suffixes, 2>> &runs,
                    const QList<Suffixes> &whole)
    {
        int after = mode;
        const std::optional<QString> piece = runPiece(i, mode, after);
        if (!piece)
            return;
        const int before = boundRun(i, mode);
        Suffixes &into = runs[i][mode];
        for (const auto &[key, rest] : runs[i + 1][after])
            offer(into, joined(*piece, m_shown[i], QString(), false, rest), before);
        for (const auto &[key, rest] : whole[i + 1]) {
            if (rest.code.isEmpty() || !isDigit(rest.code[0]))
                offer(into, joined(*piece, m_shown[i], QString(), false, rest), before);
        }
    }

    // Pieces that begin at unit `i`: a symbol, a stored message, a run of keys
    // (a block after its prefix, or plain digits), each where the pager reads it
    // there one way only.
    void startPieces(qsizetype i, const Suffixes &runsHere, QList<Suffixes> &whole)
    {
        const int before = boundWhole(i);
        Suffixes &into = whole[i];
        const QString spelled = QStringLiteral("2");
        if (const auto symbol = m_symbols.constFind(m_shown[i]); symbol != m_symbols.cend()) {
            for (const auto &[key, rest] : whole[i + 1]) {
                if (readsAs(*symbol, rest, Kind::Text, m_shown[i]))
                    offer(into, joined(*symbol, m_shown[i], spelled, false, rest), before);
            }
        }
        for (const qsizetype k : m_storedAt[i]) {
            const StoredWording &stored = m_stored[k];
            for (const auto &[key, rest] : whole[i + stored.units.size()]) {
                if (readsAs(stored.code, rest, Kind::Stored, stored.wording))
                    offer(into, joined(stored.code, stored.wording, stored.rank, true, rest),
                          before);
            }
        }
        const Kind runKind = m_reading.Free ? Kind::Text : Kind::Digits;
        for (const auto &[key, rest] : runsHere) {
            const QList<CodeToken> &ways = waysAt((m_freePrefix + key).left(m_lookahead));
            // The run's end and its text follow from how it was built; here
            // only that it is the one way to read the code's beginning.
            if (ways.size() == 1 && ways.first().Parts.first().PartKind == runKind)
                offer(into, joined(m_freePrefix, QString(), spelled, false, rest), before);
        }
    }

    // Every way the pager reads the beginning of a code, `window`; the same
    // windows come back at many positions of a text.
    const QList<CodeToken> &waysAt(const QString &window)
    {
        auto known = m_ways.constFind(window);
        if (known == m_ways.cend())
            known = m_ways.insert(window, CodeTokensAt(window, 0, m_reading));
        return *known;
    }

    // Whether the pager reads `piece`, followed by `rest`, as that piece only,
    // showing `shown`.
    bool readsAs(const QString &piece, const Suffix &rest, Kind kind, const QString &shown)
    {
        const QList<CodeToken> &ways =
            waysAt((piece + rest.code.left(m_lookahead)).left(m_lookahead));
        if (ways.size() != 1 || ways.first().Length != piece.size())
            return false;
        const QList<DecodedPart> &parts = ways.first().Parts;
        return parts.size() == 1 && parts.first().PartKind == kind && parts.first().Text == shown;
    }

    // The decoder reads the whole code as the text and nothing else.
    bool readsBack(const Suffix &best) const
    {
        QString text;
        for (const DecodedPart &part : DecodeMessageCode(best.code, m_reading)) {
            if (part.PartKind == Kind::Unread)
                return false;
            text += part.Text;
        }
        return text == best.shown;
    }

    // Every character has a cell, yet no code reads one way only from some
    // point on: the first character of the last such stretch is refused.
    EncodedText stuck(const QList<Suffixes> &whole) const
    {
        qsizetype at = 0;
        for (qsizetype i = m_units.size() - 1; i >= 0; --i) {
            if (whole[i].empty() && (!m_shown[i].isEmpty() || !m_storedAt[i].isEmpty())) {
                at = i;
                break;
            }
        }
        EncodedText result;
        result.Refused.append({m_units[at].Typed, m_units[at].Position});
        return result;
    }

    const QList<TypedUnit> &m_units;
    const MessageReading &m_reading;
    const int m_limit;
    const QString &m_freePrefix;
    const QString &m_switchCode;
    const QHash<QString, FreeKey> &m_freeKeys;
    const QHash<QString, QString> &m_symbols;
    const QList<StoredWording> &m_stored;
    const qsizetype m_lookahead;
    const int m_modes;
    QStringList m_shown;
    // The stored wordings that match the text from each position.
    QList<QList<qsizetype>> m_storedAt;
    std::vector<int> m_leastOut;
    std::vector<std::array<int, 2>> m_leastIn;
    int m_prunedLeast = Unbounded;
    QHash<QString, QList<CodeToken>> m_ways;
};

} // namespace

MessageTextEncoder::MessageTextEncoder(const MessageReading &reading)
    : m_tables(std::make_unique<const Tables>(reading))
{
}

MessageTextEncoder::~MessageTextEncoder() = default;

const MessageReading &MessageTextEncoder::Reading() const
{
    return m_tables->reading;
}

EncodedText MessageTextEncoder::Encode(const QString &text, int limit) const
{
    // Every code point makes at least one unit: a text this long is over the
    // cap, told without reading it.
    if (text.size() > qsizetype{2} * MostEncodedCharacters + 1) {
        EncodedText result;
        result.TooLong = true;
        return result;
    }
    const QList<TypedUnit> units = TypedUnits(text);
    return Encoder(units, *m_tables, limit).Run();
}

std::vector<int> MessageTextEncoder::LeastDigits(const QList<TypedUnit> &units) const
{
    return Encoder(units, *m_tables, Unbounded).Bounds();
}

QList<bool> MessageTextEncoder::ShowableUnits(const QList<TypedUnit> &units, qsizetype enough) const
{
    // Wordings by their first unit, so that each position tries only those
    // that can begin there.
    QHash<QString, QList<qsizetype>> byFirst;
    for (qsizetype k = 0; k < m_tables->stored.size(); ++k)
        byFirst[m_tables->stored[k].units.first()].append(k);
    QList<bool> showable(units.size(), false);
    qsizetype found = 0;
    qsizetype scanned = 0;
    for (qsizetype i = 0; i < units.size() && found < enough; scanned = ++i) {
        if (!showable[i] && !shownFor(*m_tables, units[i].Text).isEmpty()) {
            showable[i] = true;
            ++found;
        }
        for (const qsizetype k : byFirst.value(units[i].Text)) {
            const StoredWording &stored = m_tables->stored[k];
            if (!matchesAt(stored, units, i))
                continue;
            for (qsizetype j = i; j < i + stored.units.size(); ++j) {
                found += showable[j] ? 0 : 1;
                showable[j] = true;
            }
        }
    }
    showable.resize(std::min(units.size(), scanned));
    return showable;
}

EncodedText EncodeMessageText(const QString &text, const MessageReading &reading, int limit)
{
    return MessageTextEncoder(reading).Encode(text, limit);
}

} // namespace calllink

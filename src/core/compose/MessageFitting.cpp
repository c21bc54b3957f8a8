#include "core/compose/MessageFitting.h"

#include <QSet>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <limits>

namespace calllink {

namespace {

// A limit no code reaches: the encoder then finds the fewest digits.
constexpr int RoomyLimit = std::numeric_limits<int>::max() / 8;

// Where each character as the user sees it begins, and the text's end.
QList<qsizetype> characterStarts(const QString &text)
{
    QList<qsizetype> starts{0};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    while (starts.last() < text.size()) {
        const qsizetype to = graphemes.toNextBoundary();
        starts << (to <= starts.last() ? text.size() : to);
    }
    return starts;
}

// Code units of a text that fitting looks at.
constexpr qsizetype MostExamined = qsizetype{4} * MostEncodedCharacters;
// Characters left out that the log names one by one.
constexpr qsizetype MostNamed = 8;

// The start of `text` up to `most` code units, ending between two characters.
QString startOf(const QString &text, qsizetype most)
{
    if (text.size() <= most)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.left(most + 16));
    graphemes.setPosition(most);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    return text.left(std::max<qsizetype>(graphemes.position(), 0));
}

// An over-limit answer carries a lower bound; the caller is told the fewest.
void fewestDigits(const MessageTextEncoder &encoder, const QString &text, int limit,
                  EncodedText &encoded)
{
    if (encoded.Excess <= 0 || encoded.TooLong || !encoded.Refused.isEmpty())
        return;
    const EncodedText roomy = encoder.Encode(text, RoomyLimit);
    if (roomy.Ok() && roomy.Digits > limit) {
        encoded.Digits = roomy.Digits;
        encoded.Excess = roomy.Digits - limit;
    }
}

// `text` without the code points the pager cannot show, and cut where the
// look stopped; what was left out in `leftOut`.
QString showablePart(const MessageTextEncoder &encoder, const QString &text, qsizetype enough,
                     QList<RefusedCharacter> &leftOut, bool &cut)
{
    const QList<TypedUnit> units = TypedUnits(text);
    const QList<bool> showable = encoder.ShowableUnits(units, enough);
    QSet<int> removed;
    QList<TypedUnit> refused;
    for (qsizetype i = 0; i < showable.size(); ++i) {
        if (!showable[i]) {
            removed.insert(units[i].Source);
            refused.append(units[i]);
        }
    }
    leftOut = RefusedUnits(refused);
    cut = showable.size() < units.size();
    const int end = cut ? units[showable.size()].Source : std::numeric_limits<int>::max();
    QString kept;
    int source = 0;
    for (qsizetype i = 0; i < text.size() && source < end; ++source) {
        const qsizetype length =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        if (!removed.contains(source))
            kept += QStringView(text).mid(i, length);
        i += length;
    }
    return kept;
}

} // namespace

FittedText FitMessageText(const MessageTextEncoder &encoder, const QString &text, int limit,
                          TextFitting fitting, const QString &givenTail)
{
    FittedText result;
    if (fitting == TextFitting::Refuse) {
        result.Text = text + givenTail;
        result.Encoded = encoder.Encode(result.Text, limit);
        fewestDigits(encoder, result.Text, limit, result.Encoded);
        return result;
    }

    // One showable unit beyond what any code may hold tells that the text
    // must be cut; nothing after it is looked at.
    const qsizetype enough = MostEncodedCharacters + 1;
    bool cut = false;
    // The tail is the caller's own: kept only where the pager shows all of it.
    QList<RefusedCharacter> ofTail;
    QString tail = showablePart(encoder, givenTail, enough, ofTail, cut);
    if (!ofTail.isEmpty() || tail.trimmed().isEmpty())
        tail.clear();
    const QList<TypedUnit> tailUnits = TypedUnits(tail);
    // Only a text's start can be sent: past a few times what any code holds,
    // nothing is looked at, so that no text costs more than a bounded time.
    const QString head = startOf(text, MostExamined);
    const QString kept = showablePart(encoder, head, enough, result.LeftOut, cut);
    cut = cut || head.size() < text.size();
    if (kept.trimmed().isEmpty()) {
        result.Encoded.Refused = result.LeftOut;
        return result;
    }
    if (!cut) {
        result.Text = kept + tail;
        result.Encoded = encoder.Encode(result.Text, limit);
        if (result.Encoded.Ok())
            return result;
    }

    // The longest start that fits: each start's lower bound rules out the
    // longer ones at once, and a binary search over the rest encodes a few.
    const QList<qsizetype> starts = characterStarts(kept);
    const QList<TypedUnit> units = TypedUnits(kept);
    const qsizetype room = MostEncodedCharacters - tailUnits.size();
    const std::vector<int> least = encoder.LeastDigits(units.mid(0, std::max<qsizetype>(room, 0)));
    qsizetype high = 0;
    qsizetype unitEnd = 0;
    for (qsizetype g = 1; g < starts.size(); ++g) {
        while (unitEnd < units.size() && units[unitEnd].Position <= g)
            ++unitEnd;
        if (unitEnd > room)
            break;
        if (least[unitEnd] <= limit)
            high = g;
    }
    // A start that ends inside a stored wording loses the part of it that
    // has no cell of its own.
    QList<RefusedCharacter> unused;
    bool unusedCut = false;
    const auto start = [&](qsizetype g) {
        return showablePart(encoder, kept.left(starts[g]), enough, unused, unusedCut);
    };
    qsizetype low = 0;
    EncodedText best;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        EncodedText tried = encoder.Encode(start(middle) + tail, limit);
        if (tried.Ok()) {
            low = middle;
            best = std::move(tried);
        } else {
            high = middle - 1;
        }
    }
    result.Shortened = true;
    if (low == 0 || start(low).trimmed().isEmpty()) {
        // Without the tail the text itself may still fit.
        if (!tail.isEmpty())
            return FitMessageText(encoder, text, limit, fitting);
        result.Text = start(1);
        result.Encoded = encoder.Encode(result.Text, limit);
        if (result.Encoded.Ok()) // only a blank fits: nothing worth a page
            result.Encoded.Excess = 1;
        result.Encoded.Code.clear();
        return result;
    }
    result.Text = start(low);
    result.Kept = int(characterStarts(result.Text).size() - 1);
    result.Text += tail;
    result.Encoded = std::move(best);
    return result;
}

QString NamedCharacters(const QList<RefusedCharacter> &characters)
{
    QStringList named;
    for (const RefusedCharacter &r : characters)
        named << QStringLiteral("\"%1\" (character %2)").arg(r.Character).arg(r.Position);
    return named.join(QStringLiteral(", "));
}

QString FittingText(const FittedText &fitted)
{
    QStringList said;
    if (!fitted.LeftOut.isEmpty()) {
        QString named =
            QStringLiteral("left out ") + NamedCharacters(fitted.LeftOut.mid(0, MostNamed));
        if (fitted.LeftOut.size() > MostNamed)
            named += QStringLiteral(" and %1 more").arg(fitted.LeftOut.size() - MostNamed);
        said << named;
    }
    if (fitted.Shortened) {
        said << QStringLiteral("shortened to the first %1 characters").arg(fitted.Kept);
    }
    return said.join(QStringLiteral("; "));
}

} // namespace calllink

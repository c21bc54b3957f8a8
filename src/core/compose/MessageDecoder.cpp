#include "core/compose/MessageDecoder.h"

#include "core/compose/ComposerVariants.h"
#include "core/compose/UserMessageTexts.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/Catalogue.h"

#include <algorithm>

namespace calllink {

namespace {

using Kind = DecodedPart::Kind;

// The value of ConstMessageForm and UserMessageForm that opens a picker.
constexpr int PickerForm = 1;
// Message numbers are written with two digits, or more from 100 on.
constexpr int NumberDigits = 2;
constexpr int MostNumberDigits = 5;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isOpener(QChar c)
{
    return c == u'*' || c == u'#';
}

const ComposerKey *keyWithCode(const ComposerVariant *variant, QStringView code)
{
    if (!variant)
        return nullptr;
    for (const ComposerKey &key : variant->Keys) {
        if (key.Code == code)
            return &key;
    }
    return nullptr;
}

class Decoder
{
public:
    Decoder(const QString &code, const MessageReading &reading) : m_code(code), m_reading(reading)
    {
    }

    // Every path of tokens from the start to the end. Where all paths pass, the
    // code is cut; between two such cuts the paths show one text, or the stretch
    // is unread.
    QList<DecodedPart> Run() const
    {
        const qsizetype n = m_code.size();
        QList<QList<CodeToken>> ways(n + 1);
        QList<bool> reached(n + 1, false);
        QList<int> crossing(n + 2, 0);
        reached[0] = true;
        for (qsizetype p = 0; p < n; ++p) {
            if (!reached[p])
                continue;
            ways[p] = tokensAt(p);
            if (ways[p].isEmpty())
                ways[p] = {unread(p)};
            for (const CodeToken &way : std::as_const(ways[p])) {
                reached[p + way.Length] = true;
                ++crossing[p + 1];
                --crossing[p + way.Length];
            }
        }

        QList<DecodedPart> parts;
        qsizetype from = 0;
        int inside = 0;
        for (qsizetype p = 1; p <= n; ++p) {
            inside += crossing[p];
            if (reached[p] && inside == 0) {
                appendStretch(parts, ways, from, p);
                from = p;
            }
        }
        return parts;
    }

    QList<CodeToken> tokensAt(qsizetype i) const
    {
        // Stored messages and prefixed blocks with digits come first.
        qsizetype unknownNumber = 0;
        QList<CodeToken> found = storedAt(i, unknownNumber);
        const QString freePrefix = m_reading.Free ? m_reading.Free->BlockPrefix : QString();
        const bool prefixHere =
            !freePrefix.isEmpty() && QStringView(m_code).mid(i).startsWith(freePrefix);
        const qsizetype afterPrefix = i + freePrefix.size();
        const bool digitAfter = afterPrefix < m_code.size() && isDigit(m_code[afterPrefix]);
        if (prefixHere && digitAfter)
            found.append(block(i, freePrefix.size()));
        if (!found.isEmpty())
            return found;
        if (unknownNumber > 0)
            return {unreadPart(i, unknownNumber)};

        if (m_code[i] == u'*' && i + 1 < m_code.size()) {
            if (const ComposerKey *key = keyWithCode(m_reading.Symbols, m_code.mid(i, 2)))
                found.append(CodeToken{2, {{Kind::Text, key->Text, m_code.mid(i, 2)}}});
        }
        if (isDigit(m_code[i]) && m_reading.Free && freePrefix.isEmpty())
            found.append(block(i, 0));
        if (prefixHere)
            found.append(CodeToken{freePrefix.size(), {{Kind::Text, QString(), freePrefix}}});
        if (found.isEmpty() && isDigit(m_code[i])) {
            const QString digits = m_code.mid(i, leadingDigits(i));
            found.append(CodeToken{digits.size(), {{Kind::Digits, digits, digits}}});
        }
        return found;
    }

private:
    // The parts of the stretch from `from` to `to`, which every path crosses at
    // both ends: the one text all its paths show, or the stretch unread.
    void appendStretch(QList<DecodedPart> &parts, const QList<QList<CodeToken>> &ways,
                       qsizetype from, qsizetype to) const
    {
        // Up to two paths with different texts into each position.
        struct Path
        {
            QString text;
            QList<DecodedPart> parts;
        };
        QList<QList<Path>> into(to - from + 1);
        into[0] = {Path()};
        bool twoTexts = false;
        for (qsizetype p = from; p < to && !twoTexts; ++p) {
            for (const Path &path : std::as_const(into[p - from])) {
                for (const CodeToken &way : ways[p]) {
                    QList<Path> &target = into[p + way.Length - from];
                    const QString text = path.text + PreviewText(way.Parts);
                    if (std::any_of(target.begin(), target.end(),
                                    [&text](const Path &q) { return q.text == text; }))
                        continue;
                    target.append(Path{text, path.parts + way.Parts});
                    twoTexts = twoTexts || target.size() > 1;
                }
            }
        }
        const QList<DecodedPart> &chosen =
            into[to - from].isEmpty() || twoTexts
                ? QList<DecodedPart>{unreadPart(from, to - from).Parts.first()}
                : into[to - from].first().parts;
        for (const DecodedPart &part : chosen) {
            // Unread code next to unread code is one stretch.
            if (part.PartKind == Kind::Unread && !parts.isEmpty() &&
                parts.last().PartKind == Kind::Unread) {
                parts.last().Text += part.Text;
                parts.last().Code += part.Code;
            } else {
                parts.append(part);
            }
        }
    }

    // Every stored message whose prefix and number start at `i`. A prefix with
    // digits after it that name no message sets `unknown` to the length of the
    // prefix and its first two digits.
    QList<CodeToken> storedAt(qsizetype i, qsizetype &unknown) const
    {
        QList<CodeToken> found;
        for (const std::optional<NumberedMessages> &list : {m_reading.Fixed, m_reading.User}) {
            if (!list || list->Prefix.isEmpty() ||
                !QStringView(m_code).mid(i).startsWith(list->Prefix))
                continue;
            const qsizetype after = i + list->Prefix.size();
            if (after < m_code.size() && isDigit(m_code[after]))
                unknown =
                    std::max(unknown, list->Prefix.size() +
                                          std::min<qsizetype>(NumberDigits, leadingDigits(after)));
            for (int width = NumberDigits; width <= MostNumberDigits; ++width) {
                const QString digits = m_code.mid(after, width);
                if (digits.size() < width || !std::all_of(digits.begin(), digits.end(), isDigit))
                    break;
                const int number = digits.toInt();
                // Only the way the pickers write a number: no extra leading zero.
                if (PagerCatalogue::MessageNumberCode(QString(), number) != digits)
                    continue;
                const int index = number - list->Start;
                if (index < 0 || index >= list->Texts.size())
                    continue;
                const QString &text = list->Texts[index];
                found.append(CodeToken{list->Prefix.size() + width,
                                       {{Kind::Stored, text.isEmpty() ? digits : text,
                                         m_code.mid(i, list->Prefix.size() + width)}}});
            }
        }
        return found;
    }

    qsizetype leadingDigits(qsizetype from) const
    {
        qsizetype end = from;
        while (end < m_code.size() && isDigit(m_code[end]))
            ++end;
        return end - from;
    }

    // A free-message block from `start`: the prefix, then digit pairs up to the
    // first character that is not a digit; a lone digit at its end is unread.
    CodeToken block(qsizetype start, qsizetype prefixLength) const
    {
        qsizetype pos = start + prefixLength;
        bool katakana = false;
        QString text;
        while (pos + 1 < m_code.size() && isDigit(m_code[pos]) && isDigit(m_code[pos + 1])) {
            const ComposerKey *key = keyWithCode(m_reading.Free, m_code.mid(pos, 2));
            pos += 2;
            if (!key)
                continue;
            if (key->KanaSwitch) {
                katakana = !katakana;
                continue;
            }
            for (const QChar c : key->Text)
                text += katakana ? Katakana(c) : c;
        }
        CodeToken r{pos - start, {{Kind::Text, text, m_code.mid(start, pos - start)}}};
        if (pos < m_code.size() && isDigit(m_code[pos])) {
            r.Parts.append({Kind::Unread, m_code.mid(pos, 1), m_code.mid(pos, 1)});
            ++r.Length;
        }
        return r;
    }

    // Code nothing reads: from `i` up to the next "*" or "#" that starts a
    // readable part. Without a free-message composer every digit is read, and
    // a "*" or "#" is unread together with the character after it.
    CodeToken unread(qsizetype i) const
    {
        const bool digitsRead = !m_reading.Free;
        qsizetype end = i;
        do {
            end += digitsRead && isOpener(m_code[end]) ? 2 : 1;
        } while (end < m_code.size() && !resumesAt(end, digitsRead));
        return unreadPart(i, std::min(end, m_code.size()) - i);
    }

    bool resumesAt(qsizetype i, bool digitsRead) const
    {
        if (isOpener(m_code[i]))
            return !tokensAt(i).isEmpty();
        return digitsRead && isDigit(m_code[i]);
    }

    CodeToken unreadPart(qsizetype i, qsizetype length) const
    {
        const QString code = m_code.mid(i, length);
        return CodeToken{length, {{Kind::Unread, code, code}}};
    }

    const QString &m_code;
    const MessageReading &m_reading;
};

} // namespace

QList<DecodedPart> DecodeMessageCode(const QString &code, const MessageReading &reading)
{
    return Decoder(code, reading).Run();
}

QList<CodeToken> CodeTokensAt(const QString &code, qsizetype at, const MessageReading &reading)
{
    if (at < 0 || at >= code.size())
        return {};
    return Decoder(code, reading).tokensAt(at);
}

QString PreviewText(const QList<DecodedPart> &parts)
{
    QString line;
    for (const DecodedPart &part : parts) {
        switch (part.PartKind) {
        case Kind::Text:
        case Kind::Digits:
            line += part.Text;
            break;
        case Kind::Stored:
            line += QStringLiteral("〔") + part.Text + QStringLiteral("〕");
            break;
        case Kind::Unread:
            line += QStringLiteral("《") + part.Text + QStringLiteral("》");
            break;
        }
    }
    return line;
}

QString PagerPreviewText(const QString &code, const MessageReading &reading)
{
    return PreviewText(DecodeMessageCode(code, reading));
}

MessageReading ReadMessageReading(const ProfileStore &store, const QString &file, int pagerType,
                                  int destination)
{
    const PagerCatalogue catalogue(store);
    const ComposerSettings offered = catalogue.Composers(pagerType);
    MessageReading reading;
    if (offered.FreeMessage != 0)
        reading.Free = FreeMessageVariant(offered.FreeMessageForm);
    if (offered.KKMessage != 0)
        reading.Symbols = SymbolVariant(offered.KKMessageForm);
    if (offered.ConstMessage != 0 && offered.ConstMessageForm == PickerForm) {
        const FixedMessageList list =
            catalogue.FixedMessages(catalogue.ConstMessageType(pagerType));
        reading.Fixed = NumberedMessages{list.StartCode, list.StartNo, list.Messages};
    }
    if (offered.UserMessage != 0 && offered.UserMessageForm == PickerForm) {
        const UserMessageSlots slots = catalogue.UserMessages(pagerType);
        const int count = std::max<int>(slots.Count, 0);
        reading.User = NumberedMessages{slots.Code, slots.Start,
                                        destination >= 1
                                            ? ReadUserMessageTexts(store, file, destination, count)
                                            : QStringList(count, QString())};
    }
    return reading;
}

} // namespace calllink

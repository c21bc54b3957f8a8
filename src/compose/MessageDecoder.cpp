#include "compose/MessageDecoder.h"

#include "compose/ComposerVariants.h"
#include "compose/UserMessageTexts.h"
#include "platform/ProfileStore.h"
#include "shell/Catalogue.h"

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

// One way to read the code from a position: how many characters it takes and
// what they show.
struct Reading
{
    qsizetype length = 0;
    QList<DecodedPart> parts;
};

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

    QList<DecodedPart> Run() const
    {
        QList<DecodedPart> parts;
        qsizetype i = 0;
        while (i < m_code.size()) {
            const Reading r = readAt(i).value_or(unread(i));
            parts += r.parts;
            i += r.length;
        }
        return parts;
    }

private:
    std::optional<Reading> readAt(qsizetype i) const
    {
        // Stored messages and prefixed blocks: only when exactly one applies.
        qsizetype unknownNumber = 0;
        QList<Reading> long_ = storedAt(i, unknownNumber);
        const QString freePrefix = m_reading.Free ? m_reading.Free->BlockPrefix : QString();
        const bool prefixHere = !freePrefix.isEmpty() && m_code.mid(i).startsWith(freePrefix);
        const qsizetype afterPrefix = i + freePrefix.size();
        const bool digitAfter = afterPrefix < m_code.size() && isDigit(m_code[afterPrefix]);
        if (prefixHere && digitAfter)
            long_.append(block(i, freePrefix.size()));
        if (long_.size() == 1)
            return long_.first();
        if (long_.size() > 1) {
            const auto longest = std::max_element(
                long_.begin(), long_.end(),
                [](const Reading &a, const Reading &b) { return a.length < b.length; });
            return unreadPart(i, longest->length);
        }
        if (unknownNumber > 0)
            return unreadPart(i, unknownNumber);

        if (m_code[i] == u'*' && i + 1 < m_code.size()) {
            if (const ComposerKey *key = keyWithCode(m_reading.Symbols, m_code.mid(i, 2)))
                return Reading{2, {{Kind::Text, key->Text, m_code.mid(i, 2)}}};
        }
        if (isDigit(m_code[i]) && m_reading.Free && freePrefix.isEmpty())
            return block(i, 0);
        if (prefixHere)
            return Reading{freePrefix.size(), {{Kind::Text, QString(), freePrefix}}};
        if (isDigit(m_code[i])) {
            const QString digits = m_code.mid(i, leadingDigits(i));
            return Reading{digits.size(), {{Kind::Digits, digits, digits}}};
        }
        return std::nullopt;
    }

    // Every stored message whose prefix and number start at `i`. A prefix with
    // digits after it that name no message sets `unknown` to the length of the
    // prefix and its first two digits.
    QList<Reading> storedAt(qsizetype i, qsizetype &unknown) const
    {
        QList<Reading> found;
        for (const std::optional<NumberedMessages> &list : {m_reading.Fixed, m_reading.User}) {
            if (!list || list->Prefix.isEmpty() || !m_code.mid(i).startsWith(list->Prefix))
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
                found.append({list->Prefix.size() + width,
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
    Reading block(qsizetype start, qsizetype prefixLength) const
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
        Reading r{pos - start, {{Kind::Text, text, m_code.mid(start, pos - start)}}};
        if (pos < m_code.size() && isDigit(m_code[pos])) {
            r.parts.append({Kind::Unread, m_code.mid(pos, 1), m_code.mid(pos, 1)});
            ++r.length;
        }
        return r;
    }

    // Code nothing reads: from `i` up to the next "*" or "#" that starts a
    // readable part.
    Reading unread(qsizetype i) const
    {
        qsizetype end = i + 1;
        while (end < m_code.size() && !(isOpener(m_code[end]) && readAt(end)))
            ++end;
        return unreadPart(i, end - i);
    }

    Reading unreadPart(qsizetype i, qsizetype length) const
    {
        const QString code = m_code.mid(i, length);
        return Reading{length, {{Kind::Unread, code, code}}};
    }

    const QString &m_code;
    const MessageReading &m_reading;
};

} // namespace

QList<DecodedPart> DecodeMessageCode(const QString &code, const MessageReading &reading)
{
    return Decoder(code, reading).Run();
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

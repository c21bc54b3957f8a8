// Fuzzes the text encoder: any text, for any pager type of the shipped
// catalogue, is refused with its reason (a character named, over the cap, over
// the limit) or encoded to a code that the decoder reads back as exactly the text
// the encoder says the pager shows, within the digit limit. The first byte picks
// the pager type, the rest is the text in UTF-8.
#include "FuzzSupport.h"
#include "core/compose/MessageDecoder.h"
#include "core/compose/MessageEncoder.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/Catalogue.h"

#include <QList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace calllink;

namespace {

using fuzzing::check;

struct PagerType
{
    MessageReading reading;
    int limit = 0;
};

QList<PagerType> shippedTypes()
{
    static const QTemporaryDir dir;
    const ProfileStore store(dir.path(), QStringLiteral(CALLLINK_SOURCE_DATA "/LinkCons.DAT"));
    const PagerCatalogue catalogue(store);
    QList<PagerType> types;
    for (int t = 0; t < catalogue.TypeNames().size(); ++t) {
        PagerType type{ReadMessageReading(store, QString(), t, 0), catalogue.MessageLength(t)};
        if (type.reading.User && type.reading.User->Texts.size() >= 2) {
            type.reading.User->Texts[0] = QStringLiteral("サーバ停止");
            type.reading.User->Texts[1] = QStringLiteral("－－");
        }
        types.append(type);
    }
    return types;
}

void checkAnswer(const EncodedText &e, const MessageReading &reading, int limit)
{
    if (!e.Ok()) {
        check(e.Code.isEmpty());
        check(e.TooLong || !e.Refused.isEmpty() || (e.Excess > 0 && e.Digits == limit + e.Excess));
        for (const RefusedCharacter &r : e.Refused)
            check(!r.Character.isEmpty() && r.Position >= 1);
        return;
    }
    check(e.Digits <= limit);
    check(e.Digits == int(std::count_if(e.Code.begin(), e.Code.end(),
                                        [](QChar c) { return c >= u'0' && c <= u'9'; })));
    QString read;
    for (const DecodedPart &part : DecodeMessageCode(e.Code, reading)) {
        check(part.PartKind != DecodedPart::Kind::Unread);
        read += part.Text;
    }
    check(read == e.Shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QList<PagerType> types = shippedTypes();
    if (size == 0 || types.isEmpty())
        return 0;
    const PagerType &type = types[data[0] % types.size()];
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    checkAnswer(EncodeMessageText(text, type.reading, type.limit), type.reading, type.limit);
    constexpr int Roomy = 10000;
    checkAnswer(EncodeMessageText(text, type.reading, Roomy), type.reading, Roomy);
    return 0;
}

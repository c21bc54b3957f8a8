// Fuzzes the catalogue reader: any catalogue content reads without harm, and
// every value it hands out keeps to its limit and the code alphabet where it must.
#include "FuzzSupport.h"
#include "core/platform/FileEncoding.h"
#include "core/platform/ProfileStore.h"
#include "core/platform/ShiftJis.h"
#include "core/shell/Catalogue.h"
#include "core/shell/ProfileKeys.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

using namespace calllink;

namespace {

using fuzzing::check;

// A Shift-JIS value counts its bytes; in a Unicode file every character read took
// at least one unit of the file (a byte of no sequence becomes one U+FFFD).
bool within(const QString &text, int limit, FileEncoding encoding)
{
    return (HeldAsUtf8(encoding) ? text.size() : sjis::byteLength(text)) <= limit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.path() + QStringLiteral("/LinkCons.DAT");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    // The fuzzed file is the installed catalogue; run from a directory without one.
    ProfileStore store(dir.path(), path);
    const PagerCatalogue catalogue(store);
    const FileEncoding encoding = store.Encoding(path);
    const auto within = [encoding](const QString &text, int limit) {
        return ::within(text, limit, encoding);
    };
    const QStringList names = catalogue.TypeNames();
    for (const QString &name : names)
        check(within(name, TextLimit));
    const int types = std::min<int>(static_cast<int>(names.size()), 120);
    for (int t = -1; t <= types; ++t) {
        const int type = t < 0 ? keys::catalogue::CharMailTypeIndex : t;
        check(within(catalogue.EndCode(type), NumberLimit));
        catalogue.Composers(type);
        catalogue.MessageLength(type);
        const UserMessageSlots user = catalogue.UserMessages(type);
        check(within(user.Code, NumberLimit));
        const FixedMessageList fixed = catalogue.FixedMessages(catalogue.ConstMessageType(type));
        check(within(fixed.StartCode, NumberLimit));
        for (const QString &message : fixed.Messages)
            check(within(message, TextLimit));
    }
    return 0;
}

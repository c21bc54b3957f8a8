#include "core/shell/DestinationKey.h"

#include "core/platform/ProfileStore.h"
#include "core/shell/ProfileKeys.h"

#include <cstdlib>

namespace calllink {

namespace d = keys::document;

namespace {

bool holds(const ProfileStore &store, const QString &file, int n, const DestinationKey &key)
{
    return store.ReadProfileText(file, d::Directory, d::member(n), QStringLiteral("????"),
                                 TextLimit) == key.Name &&
           store.ReadProfileText(file, d::member(n), d::Dial, QString(), TextLimit) == key.Dial;
}

} // namespace

DestinationKey ReadDestinationKey(const ProfileStore &store, const QString &file, int n)
{
    return {
        n,
        store.ReadProfileText(file, d::Directory, d::member(n), QStringLiteral("????"), TextLimit),
        store.ReadProfileText(file, d::member(n), d::Dial, QString(), TextLimit)};
}

int FindDestination(const ProfileStore &store, const QString &file, DestinationKey &key)
{
    if (key.Number < 1)
        return 0;
    const ProfileReadScope scope(store);
    const int count =
        store.ReadProfileNumber(file, d::Directory, d::Count, QStringLiteral("0"), NumberLimit);
    if (key.Number >= 1 && key.Number <= count && holds(store, file, key.Number, key))
        return key.Number;
    int found = 0;
    for (int n = 1; n <= count; ++n) {
        if ((found == 0 || std::abs(n - key.Number) < std::abs(found - key.Number)) &&
            holds(store, file, n, key))
            found = n;
    }
    if (found != 0)
        key.Number = found;
    return found;
}

} // namespace calllink

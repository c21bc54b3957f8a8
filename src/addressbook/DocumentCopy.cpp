#include "addressbook/DocumentCopy.h"

#include "addressbook/Document.h"
#include "addressbook/OperationSteps.h"
#include "platform/ProfileStore.h"
#include "shell/ProfileKeys.h"

namespace calllink {

namespace d = keys::document;

namespace {

// Destination `from` of `source` becomes destination `to` of `target`.
void copyDestination(ProfileStore &store, const QString &source, int from, const QString &target,
                     int to, int userSlots)
{
    store.CopyProfileValue(source, d::Directory, d::member(from), target, d::Directory,
                           d::member(to), QStringLiteral("????"));
    const QString fromSection = d::member(from);
    const QString toSection = d::member(to);
    for (const RecordKey &k : RecordKeys())
        store.CopyProfileValue(source, fromSection, k.key, target, toSection, k.key, k.absent);
    const int messages = store.ReadProfileNumber(source, fromSection, d::MessageCount,
                                                 QStringLiteral("0"), NumberLimit);
    for (int m = 1; m <= messages; ++m) {
        store.CopyProfileValue(source, fromSection, d::message(m), target, toSection, d::message(m),
                               QStringLiteral("????"));
        store.CopyProfileValue(source, fromSection, d::messageCode(m), target, toSection,
                               d::messageCode(m), QString());
    }
    CopyUserMessages(store, source, from, target, to, userSlots);
}

} // namespace

int CopyDocument(ProfileStore &store, const QString &source, const QString &target)
{
    ProfileTransaction transaction(store, target);
    store.CopyProfileValue(source, d::Directory, d::Count, target, d::Directory, d::Count,
                           QStringLiteral("0"));
    const int count = ReadDestinationCount(store, source);
    const int userSlots = UserMessageSlotLimit(store);
    for (int n = 1; n <= count; ++n)
        copyDestination(store, source, n, target, n, userSlots);
    return transaction.commit();
}

int AddFromFile(ProfileStore &store, const QString &file, const QString &chosen, int &added)
{
    ProfileTransaction transaction(store, file);
    const int base = AppendBase(ReadDestinationCount(store, file));
    const int count = ReadDestinationCount(store, chosen);
    if (count <= 0) {
        added = 0;
        return 0;
    }
    if (count > CountLimit - base) {
        ReportCountFull(store, false);
        return -1;
    }
    const int userSlots = UserMessageSlotLimit(store);
    for (int e = 1; e <= count; ++e)
        copyDestination(store, chosen, e, file, base + e, userSlots);
    store.WriteProfileValue(file, d::Directory, d::Count, base + count);
    if (transaction.commit() != 0)
        return -1;
    added = count;
    return 0;
}

} // namespace calllink

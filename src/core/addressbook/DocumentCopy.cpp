#include "core/addressbook/DocumentCopy.h"

#include "core/addressbook/Document.h"
#include "core/addressbook/OperationSteps.h"
#include "core/compose/MessageCodeCheck.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/ProfileKeys.h"

#include <QFileInfo>
#include <functional>
#include <optional>

namespace calllink {

namespace d = keys::document;

namespace {

// Destination `from` of `source` (named `sourceName`) becomes destination `to` of
// `target`. A value the target cannot take is refused naming the source's
// destination and key, which the user can find, not the key it would have become.
void copyDestination(ProfileStore &store, const QString &source, const QString &sourceName,
                     int from, const QString &target, int to, int userSlots)
{
    const QString fromSection = d::member(from);
    const QString toSection = d::member(to);
    // Formed only for a refusal.
    const std::function<QString()> origin = [&] {
        return QStringLiteral("%1 の宛先「%2」の ")
            .arg(sourceName, store.ReadProfileText(source, d::Directory, fromSection,
                                                   QStringLiteral("????"), TextLimit));
    };
    store.CopyProfileValue(source, d::Directory, fromSection, target, d::Directory, toSection,
                           QStringLiteral("????"), TextLimit, origin);
    for (const RecordKey &k : RecordKeys())
        store.CopyProfileValue(source, fromSection, k.key, target, toSection, k.key, k.absent,
                               TextLimit, origin);
    const int messages = store.ReadProfileNumber(source, fromSection, d::MessageCount,
                                                 QStringLiteral("0"), NumberLimit);
    const QString untitled = QStringLiteral("????");
    for (int m = 1; m <= messages; ++m) {
        const QString title = d::message(m);
        const QString code = d::messageCode(m);
        store.CopyProfileValue(source, fromSection, title, target, toSection, title, untitled,
                               TextLimit, origin);
        store.CopyProfileValue(source, fromSection, code, target, toSection, code, QString(),
                               MessageCodeLimit, origin);
    }
    CopyUserMessages(store, source, from, target, to, userSlots);
}

// Whether two file names denote different files, so that one may be read while
// the other is written.
bool differentFiles(const ProfileStore &store, const QString &a, const QString &b)
{
    const QFileInfo first(store.ResolvePath(a));
    const QFileInfo second(store.ResolvePath(b));
    if (first.absoluteFilePath() == second.absoluteFilePath())
        return false;
    const QString canonical = first.canonicalFilePath();
    return canonical.isEmpty() || canonical != second.canonicalFilePath();
}

} // namespace

int CopyDocument(ProfileStore &store, const QString &source, const QString &target)
{
    // The source is parsed once for the whole copy instead of checked on disk at
    // every key; it is only read, so no lock is taken on its folder.
    std::optional<ProfileTransaction> sourceReads;
    if (differentFiles(store, source, target))
        sourceReads.emplace(store, source, ProfileTransaction::Access::Read);
    ProfileTransaction transaction(store, target);
    // A source that could not be read is never copied as an empty book.
    if ((sourceReads && !sourceReads->began()) || !transaction.began())
        return -1;
    store.CopyProfileValue(source, d::Directory, d::Count, target, d::Directory, d::Count,
                           QStringLiteral("0"));
    const int count = ReadDestinationCount(store, source);
    const int userSlots = UserMessageSlotLimit(store);
    const QString sourceName = QFileInfo(source).fileName();
    for (int n = 1; n <= count; ++n)
        copyDestination(store, source, sourceName, n, target, n, userSlots);
    return transaction.commit();
}

int AddFromFile(ProfileStore &store, const QString &file, const QString &chosen, int &added)
{
    std::optional<ProfileTransaction> chosenReads;
    if (differentFiles(store, chosen, file))
        chosenReads.emplace(store, chosen, ProfileTransaction::Access::Read);
    ProfileTransaction transaction(store, file);
    if ((chosenReads && !chosenReads->began()) || !transaction.began())
        return -1;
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
    const QString chosenName = QFileInfo(chosen).fileName();
    for (int e = 1; e <= count; ++e)
        copyDestination(store, chosen, chosenName, e, file, base + e, userSlots);
    store.WriteProfileValue(file, d::Directory, d::Count, base + count);
    if (transaction.commit() != 0)
        return -1;
    added = count;
    return 0;
}

} // namespace calllink

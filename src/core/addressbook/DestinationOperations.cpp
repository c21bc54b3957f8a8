#include "core/addressbook/DestinationOperations.h"

#include "core/addressbook/OperationSteps.h"
#include "core/compose/MessageCodeCheck.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/Catalogue.h"
#include "core/shell/ProfileKeys.h"

namespace calllink {

namespace d = keys::document;

namespace {

const QString CopySuffix = QStringLiteral("～コピー");

// The settings of a destination in the order the program writes them;
// MessageCount only for a new one.
void writeRecord(ProfileStore &store, const QString &file, int n, const DestinationRecord &r,
                 bool withMessageCount)
{
    const QString section = d::member(n);
    store.WriteProfileValue(file, section, d::Dial, r.Dial);
    store.WriteProfileValue(file, section, d::DefoultTimer, r.DefoultTimer);
    store.WriteProfileValue(file, section, d::UserStartTimer, r.UserStartTimer);
    store.WriteProfileValue(file, section, d::UserEndTimer, r.UserEndTimer);
    store.WriteProfileValue(file, section, d::PBType, r.PBType);
    store.WriteProfileValue(file, section, d::MesLength, r.MesLength);
    store.WriteProfileValue(file, section, d::NTTCharMail, r.NTTCharMail);
    store.WriteProfileValue(file, section, d::NTTAccNo, r.NTTAccNo);
    if (withMessageCount)
        store.WriteProfileValue(file, section, d::MessageCount, r.MessageCount);
}

// Destination i becomes destination i - 1. Its texts stay under i until the next
// destination's replace them; the last number is cleared at the end.
void moveDown(ProfileStore &store, const QString &file, int i, int userSlots)
{
    CopyUserMessages(store, file, i, file, i - 1, userSlots);
    // Each key moves with what it reads as: a missing name or title as "????",
    // a missing setting as its default, a missing code as empty.
    store.RenameProfileKey(d::Directory, d::member(i), d::member(i - 1), file);
    const QString from = d::member(i);
    const QString to = d::member(i - 1);
    for (const RecordKey &k : RecordKeys())
        store.MoveProfileKey(from, to, k.key, file, k.absent);
    const int messages =
        store.ReadProfileNumber(file, to, d::MessageCount, QStringLiteral("0"), NumberLimit);
    const QString untitled = QStringLiteral("????");
    for (int m = 1; m <= messages; ++m) {
        store.MoveProfileKey(from, to, d::message(m), file, untitled);
        store.MoveProfileKey(from, to, d::messageCode(m), file, MessageCodeLimit);
    }
}

} // namespace

int AddDestination(ProfileStore &store, const QString &file, const QString &name,
                   const DestinationRecord &record, int &added)
{
    ProfileTransaction transaction(store, file);
    const int count = AppendBase(ReadDestinationCount(store, file));
    if (count >= CountLimit) {
        ReportCountFull(store, false);
        return -1;
    }
    const int n = count + 1;
    store.WriteProfileValue(file, d::Directory, d::Count, n);
    store.WriteProfileValue(file, d::Directory, d::member(n), name);
    DestinationRecord fresh = record;
    fresh.MessageCount = 0;
    writeRecord(store, file, n, fresh, true);
    // Texts left under this number by an earlier destination are not this one's.
    ClearUserMessages(store, file, n, UserMessageSlotLimit(store));
    if (transaction.commit() != 0)
        return -1;
    added = n;
    return 0;
}

int EditDestination(ProfileStore &store, const QString &file, DestinationKey &destination,
                    const QString &name, const DestinationRecord &record)
{
    ProfileTransaction transaction(store, file);
    const int n = FindDestination(store, file, destination);
    if (n == 0) {
        store.ReportError(QStringLiteral("修正する宛先がファイルにありません。"));
        return -1;
    }
    store.WriteProfileValue(file, d::Directory, d::member(n), name);
    writeRecord(store, file, n, record, false);
    if (transaction.commit() != 0)
        return -1;
    destination = ReadDestinationKey(store, file, n);
    return 0;
}

int DeleteDestination(ProfileStore &store, const QString &file, int k)
{
    ProfileTransaction transaction(store, file);
    const int count = ReadDestinationCount(store, file);
    if (k < 1 || k > count) {
        store.ReportError(QStringLiteral("削除する宛先がファイルにありません。"));
        return -1;
    }
    store.WriteProfileValue(file, d::Directory, d::Count, count - 1);
    const int userSlots = UserMessageSlotLimit(store);
    for (int i = k + 1; i <= count; ++i)
        moveDown(store, file, i, userSlots);
    // The freed number keeps no texts for a destination added there later.
    ClearUserMessages(store, file, count, userSlots);
    return transaction.commit();
}

int CopyDestination(ProfileStore &store, const QString &file, int s, int &copy, QString &name)
{
    ProfileTransaction transaction(store, file);
    const int count = AppendBase(ReadDestinationCount(store, file));
    if (count >= CountLimit) {
        ReportCountFull(store, false);
        return -1;
    }
    const int c = count + 1;
    const QString copyName = ReadDestinationName(store, file, s) + CopySuffix;
    store.WriteProfileValue(file, d::Directory, d::Count, c);
    store.WriteProfileValue(file, d::Directory, d::member(c), copyName);

    DestinationRecord record = ReadDestination(store, file, s);
    const int types = static_cast<int>(PagerCatalogue(store).TypeNames().size());
    if (record.NTTCharMail != 0)
        record.PBType = keys::catalogue::CharMailTypeIndex;
    else if (record.PBType < 0 || record.PBType >= types)
        record.PBType = 0;
    const QString section = d::member(c);
    store.WriteProfileValue(file, section, d::Dial, record.Dial);
    store.WriteProfileValue(file, section, d::MesLength, record.MesLength);
    store.WriteProfileValue(file, section, d::DefoultTimer, record.DefoultTimer);
    store.WriteProfileValue(file, section, d::UserStartTimer, record.UserStartTimer);
    store.WriteProfileValue(file, section, d::UserEndTimer, record.UserEndTimer);
    store.WriteProfileValue(file, section, d::PBType, record.PBType);
    store.WriteProfileValue(file, section, d::NTTCharMail, record.NTTCharMail);
    store.WriteProfileValue(file, section, d::NTTAccNo, record.NTTAccNo);
    store.WriteProfileValue(file, section, d::MessageCount, record.MessageCount);
    const QString source = d::member(s);
    for (int m = 1; m <= record.MessageCount; ++m) {
        store.CopyProfileValue(file, source, d::message(m), file, section, d::message(m),
                               QStringLiteral("????"));
        store.CopyProfileValue(file, source, d::messageCode(m), file, section, d::messageCode(m),
                               QString(), MessageCodeLimit);
    }
    CopyUserMessages(store, file, s, file, c, UserMessageSlotLimit(store));
    if (transaction.commit() != 0)
        return -1;
    copy = c;
    name = copyName;
    return 0;
}

} // namespace calllink

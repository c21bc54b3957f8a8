#include "core/addressbook/MessageOperations.h"

#include "core/addressbook/Document.h"
#include "core/addressbook/OperationSteps.h"
#include "core/compose/MessageCodeCheck.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/ProfileKeys.h"

namespace calllink {

namespace d = keys::document;

namespace {

qint16 messageCount(const ProfileStore &store, const QString &file, const QString &section)
{
    return store.ReadProfileNumber(file, section, d::MessageCount, QStringLiteral("0"),
                                   NumberLimit);
}

void writeMessage(ProfileStore &store, const QString &file, const QString &section, int m,
                  const MessageEntry &entry)
{
    store.WriteProfileValue(file, section, d::message(m), entry.Title);
    store.WriteProfileValue(file, section, d::messageCode(m), entry.Code);
}

// Another writer may have removed or changed the destination since the window
// read the file, or moved it to another number: its number now, or 0 said.
int foundDestination(ProfileStore &store, const QString &file, DestinationKey &destination)
{
    const int n = FindDestination(store, file, destination);
    if (n == 0)
        store.ReportError(QStringLiteral("メッセージを保存する宛先がファイルにありません。"));
    return n;
}

// The next message number, or -1 after reporting that none fits.
int nextMessage(ProfileStore &store, const QString &file, const QString &section)
{
    const int count = AppendBase(messageCount(store, file, section));
    if (count >= CountLimit) {
        ReportCountFull(store, true);
        return -1;
    }
    store.WriteProfileValue(file, section, d::MessageCount, count + 1);
    return count + 1;
}

} // namespace

int AddMessage(ProfileStore &store, const QString &file, DestinationKey &destination,
               const MessageEntry &entry, int &added)
{
    ProfileTransaction transaction(store, file);
    const int n = foundDestination(store, file, destination);
    if (n == 0)
        return -1;
    const QString section = d::member(n);
    const int m = nextMessage(store, file, section);
    if (m < 0)
        return -1;
    writeMessage(store, file, section, m, entry);
    if (transaction.commit() != 0)
        return -1;
    added = m;
    return 0;
}

int EditMessage(ProfileStore &store, const QString &file, DestinationKey &destination,
                MessageKey &message, const MessageEntry &entry)
{
    ProfileTransaction transaction(store, file);
    const int n = foundDestination(store, file, destination);
    if (n == 0)
        return -1;
    const int m = FindMessage(store, file, n, message);
    if (m == 0) {
        store.ReportError(QStringLiteral("修正するメッセージがファイルにありません。"));
        return -1;
    }
    writeMessage(store, file, d::member(n), m, entry);
    if (transaction.commit() != 0)
        return -1;
    message = {m, entry.Title, entry.Code};
    return 0;
}

int DeleteMessage(ProfileStore &store, const QString &file, int n, int k)
{
    const QString section = d::member(n);
    ProfileTransaction transaction(store, file);
    const int count = messageCount(store, file, section);
    if (k < 1 || k > count) {
        store.ReportError(QStringLiteral("削除するメッセージがファイルにありません。"));
        return -1;
    }
    store.WriteProfileValue(file, section, d::MessageCount, count - 1);
    // A missing title still reads "????" under its new number, a missing code empty.
    for (int i = k + 1; i <= count; ++i) {
        store.CopyProfileValue(file, section, d::message(i), file, section, d::message(i - 1),
                               QStringLiteral("????"));
        store.WriteProfileValue(file, section, d::message(i), QString());
        store.CopyProfileValue(file, section, d::messageCode(i), file, section,
                               d::messageCode(i - 1), QString(), MessageCodeLimit);
        store.WriteProfileValue(file, section, d::messageCode(i), QString());
    }
    return transaction.commit();
}

int CopyMessage(ProfileStore &store, const QString &file, int n, int s, int &copy,
                MessageEntry &entry)
{
    const QString section = d::member(n);
    ProfileTransaction transaction(store, file);
    const int c = nextMessage(store, file, section);
    if (c < 0)
        return -1;
    const MessageEntry source = ReadMessage(store, file, n, s);
    const MessageEntry copied{source.Title + QStringLiteral("～コピー"), source.Code};
    store.WriteProfileValue(file, section, d::message(c), copied.Title);
    store.CopyProfileValue(file, section, d::messageCode(s), file, section, d::messageCode(c),
                           QString(), MessageCodeLimit);
    if (transaction.commit() != 0)
        return -1;
    copy = c;
    entry = copied;
    return 0;
}

} // namespace calllink

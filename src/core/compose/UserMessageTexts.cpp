#include "core/compose/UserMessageTexts.h"

#include "core/platform/ProfileStore.h"
#include "core/shell/DestinationKey.h"
#include "core/shell/ProfileKeys.h"

namespace calllink {

namespace d = keys::document;

QStringList ReadUserMessageTexts(const ProfileStore &store, const QString &file, int destination,
                                 int count)
{
    const QString section = d::userMessageSection(destination);
    QStringList texts;
    for (int n = 1; n <= count; ++n)
        texts.append(store.ReadProfileText(file, section, d::message(n), QString(), TextLimit));
    return texts;
}

int StoreUserMessageText(ProfileStore &store, const QString &file, DestinationKey &destination,
                         int slot, const QString &text)
{
    ProfileTransaction transaction(store, file);
    const int n = FindDestination(store, file, destination);
    if (n == 0) {
        store.ReportError(QStringLiteral("自作メッセージを保存する宛先がファイルにありません。"));
        return -1;
    }
    store.WriteProfileValue(file, d::userMessageSection(n), d::message(slot), text);
    return transaction.commit();
}

} // namespace calllink

#include "core/addressbook/OperationSteps.h"

#include "core/addressbook/Document.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/Catalogue.h"
#include "core/shell/ProfileKeys.h"

#include <algorithm>

namespace calllink {

namespace d = keys::document;

const std::array<RecordKey, 9> &RecordKeys()
{
    static const std::array<RecordKey, 9> keys{{
        {d::Dial, QString()},
        {d::DefoultTimer, QStringLiteral("1")},
        {d::UserStartTimer, QStringLiteral("18")},
        {d::UserEndTimer, QStringLiteral("10")},
        {d::PBType, QStringLiteral("0")},
        {d::MesLength, QStringLiteral("24")},
        {d::NTTCharMail, QStringLiteral("0")},
        {d::NTTAccNo, DefaultCharMailAccessNumber},
        {d::MessageCount, QStringLiteral("0")},
    }};
    return keys;
}

int UserMessageSlotLimit(const ProfileStore &store)
{
    const PagerCatalogue catalogue(store);
    int slots = catalogue.UserMessages(keys::catalogue::CharMailTypeIndex).Count;
    const int types = static_cast<int>(catalogue.TypeNames().size());
    for (int t = 0; t < types; ++t)
        slots = std::max(slots, int(catalogue.UserMessages(t).Count));
    return slots;
}

void CopyUserMessages(ProfileStore &store, const QString &sourceFile, int from,
                      const QString &targetFile, int to, int slots)
{
    const QString source = d::userMessageSection(from);
    const QString target = d::userMessageSection(to);
    if (!store.HasProfileSection(sourceFile, source) &&
        !store.HasProfileSection(targetFile, target))
        return;
    for (int j = 1; j <= slots; ++j) {
        const QString key = d::message(j);
        if (store.HasProfileKey(sourceFile, source, key) ||
            store.HasProfileKey(targetFile, target, key))
            store.CopyProfileValue(sourceFile, source, key, targetFile, target, key, QString());
    }
}

void ClearUserMessages(ProfileStore &store, const QString &file, int n, int slots)
{
    const QString section = d::userMessageSection(n);
    if (!store.HasProfileSection(file, section))
        return;
    for (int j = 1; j <= slots; ++j) {
        const QString key = d::message(j);
        if (store.HasProfileKey(file, section, key))
            store.WriteProfileValue(file, section, key, QString());
    }
}

int AppendBase(int storedCount)
{
    return std::max(storedCount, 0);
}

void ReportCountFull(ProfileStore &store, bool messages)
{
    store.ReportError(messages ? QStringLiteral("メッセージの数が上限の %1 件に達しているため、"
                                                "これ以上追加できません。")
                                     .arg(CountLimit)
                               : QStringLiteral("宛先の数が上限の %1 件に達しているため、"
                                                "これ以上追加できません。")
                                     .arg(CountLimit));
}

} // namespace calllink

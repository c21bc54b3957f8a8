#include "core/compose/UserMessageTexts.h"

#include "core/platform/ProfileStore.h"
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

int StoreUserMessageText(ProfileStore &store, const QString &file, int destination, int slot,
                         const QString &text)
{
    return store.WriteProfileValue(file, d::userMessageSection(destination), d::message(slot),
                                   text);
}

} // namespace calllink

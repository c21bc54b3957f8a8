/*
 * Loads, saves and corrects the main window's corner, kept in twips in the basic settings file; a
 * missing entry reads as 0.
 */
#include "shell/WindowPosition.h"

#include "platform/ProfileStore.h"
#include "shell/ProfileKeys.h"

namespace calllink {

namespace k = keys::settings;

QPoint ReadSavedCorner(const ProfileStore &store)
{
    const auto read = [&](const QString &key) {
        return store.ReadProfileNumber(keys::BasicSettingsFile, k::Section, key,
                                       QStringLiteral("0"), TextLimit);
    };
    return {read(k::Left), read(k::Top)};
}

int SaveWindowCorner(ProfileStore &store, QPoint twips)
{
    // Groups both writes, and commit() supplies the result.
    ProfileTransaction transaction(store, keys::BasicSettingsFile);
    store.WriteProfileValue(keys::BasicSettingsFile, k::Section, k::Left, twips.x());
    store.WriteProfileValue(keys::BasicSettingsFile, k::Section, k::Top, twips.y());
    return transaction.commit();
}

QPoint PlaceOnScreen(QPoint twips, QSize screenTwips)
{
    // Each axis is handled alone: on a width of 15360, 16000 becomes 0, while 15360 and negative
    // values stay.
    return {twips.x() > screenTwips.width() ? 0 : twips.x(),
            twips.y() > screenTwips.height() ? 0 : twips.y()};
}

} // namespace calllink

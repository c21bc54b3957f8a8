#include "core/shell/Caption.h"

#include "core/platform/ProfileStore.h"
#include "core/shell/ProfileKeys.h"

#include <QFileInfo>

namespace calllink {

QString DocumentCaption(const QString &currentFile)
{
    return QStringLiteral("コール･リンク  ") + currentFile;
}

bool IsBasicSettingsFile(const ProfileStore &store, const QString &file)
{
    const QFileInfo given(store.ResolvePath(file));
    const QFileInfo settings(store.ResolvePath(keys::BasicSettingsFile));
    const QString canonical = given.canonicalFilePath();
    // A file not there yet has no canonical path: its absolute path decides.
    if (canonical.isEmpty() || settings.canonicalFilePath().isEmpty())
        return given.absoluteFilePath() == settings.absoluteFilePath();
    return canonical == settings.canonicalFilePath();
}

QString OpeningCaption(const ProfileStore &store, const QString &currentFile,
                       const QString &givenName)
{
    if (IsBasicSettingsFile(store, currentFile))
        return DesignCaption;
    return DocumentCaption(givenName);
}

} // namespace calllink

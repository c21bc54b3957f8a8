#include "core/app/StartupSteps.h"

#include "core/platform/ProfileStore.h"
#include "core/shell/ProfileKeys.h"

#include <QDir>

namespace calllink {

QString CommandLineText(const QStringList &arguments)
{
    return arguments.mid(1).join(QLatin1Char(' '));
}

bool IsAutoSendFile(const ProfileStore &store, const QString &file)
{
    // The store trims trailing blanks, so a value of blanks reads as empty.
    return !store
                .ReadProfileText(file, keys::autosend::Section, keys::autosend::Dial, QString(),
                                 TextLimit)
                .isEmpty();
}

QString CommandLineFile(const QString &commandLine)
{
    if (commandLine.isEmpty() || QDir::isAbsolutePath(commandLine))
        return commandLine;
    return QDir::current().absoluteFilePath(commandLine);
}

StartChoice ChooseStart(const ProfileStore &store, const QString &commandLine)
{
    if (commandLine.isEmpty())
        return {false, keys::BasicSettingsFile, keys::BasicSettingsFile};
    const QString file = CommandLineFile(commandLine);
    if (IsAutoSendFile(store, file))
        return {true, keys::BasicSettingsFile, keys::BasicSettingsFile};
    return {false, file, commandLine};
}

} // namespace calllink

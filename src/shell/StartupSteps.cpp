/*
 * Decides from the command line whether the program starts in auto-send mode or on a document; a
 * non-empty dial entry marks an auto-send file.
 */
#include "shell/StartupSteps.h"

#include "platform/ProfileStore.h"
#include "shell/ProfileKeys.h"

namespace calllink {

QString CommandLineText(const QStringList &arguments)
{
    // Drops the program name and rejoins the rest, so "my" and "file.ini" become "my file.ini".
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

StartChoice ChooseStart(const ProfileStore &store, const QString &commandLine)
{
    if (commandLine.isEmpty())
        return {false, keys::BasicSettingsFile};
    if (IsAutoSendFile(store, commandLine))
        return {true, keys::BasicSettingsFile};
    return {false, commandLine};
}

} // namespace calllink

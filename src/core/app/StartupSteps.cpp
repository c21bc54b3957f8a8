#include "core/app/StartupSteps.h"

#include "core/platform/ProfileStore.h"
#include "core/shell/ProfileKeys.h"
#include "core/shell/ProgramVersion.h"

#include <QDir>
#include <QFileInfo>

namespace calllink {

QString CommandLineText(const QStringList &arguments)
{
    return arguments.mid(1).join(QLatin1Char(' '));
}

QString InformationRequest(const QStringList &arguments)
{
    if (arguments.size() != 2)
        return QString();
    if (arguments[1] == QLatin1String("--version"))
        return QStringLiteral("calllink %1\n").arg(ProgramVersionNumber());
    if (arguments[1] == QLatin1String("--help"))
        return QStringLiteral(
            "Usage: calllink [FILE]\n"
            "Opens the address book FILE (.clk), or sends the auto-send file FILE (.cla)\n"
            "unattended and ends; without FILE, the basic settings CallLink.INI.\n"
            "Several arguments are joined with single blanks into one file name.\n"
            "\n"
            "  --help     show this text and end\n"
            "  --version  show the version and end\n"
            "\n"
            "Pages from scripts without a window: calllink-send(1).\n");
    return QString();
}

QString NoDisplayText(const QStringList &arguments)
{
    for (const QString &argument : arguments.mid(1))
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform") ||
            argument.startsWith(QLatin1String("-platform=")) ||
            argument.startsWith(QLatin1String("--platform=")))
            return QString();
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    bool usable = platforms.isEmpty() && (x11 || wayland);
    // A list such as "wayland;xcb" is tried in order; options follow a colon.
    for (const QString &entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0);
        if (name == QLatin1String("xcb"))
            usable = usable || x11;
        else if (name.startsWith(QLatin1String("wayland")))
            // Named outright, Wayland falls back on its default socket.
            usable = usable || wayland ||
                     QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") +
                                       QStringLiteral("/wayland-0"));
        else
            usable = true; // offscreen, vnc, eglfs...: needs no display variable
    }
    if (usable)
        return QString();
    return QStringLiteral("calllink: no display to open a window on (DISPLAY and "
                          "WAYLAND_DISPLAY are not set); calllink-send(1) pages without one\n");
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

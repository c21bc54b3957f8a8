#include "core/platform/Paths.h"

#include <QCoreApplication>
#include <QDir>

namespace calllink {

namespace {

QString xdgDirectory(const char *variable, const char *fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // Relative values are invalid by the base-directory rules and are ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}

} // namespace

QString SettingsDirectory()
{
    return xdgDirectory("XDG_CONFIG_HOME", ".config") + QStringLiteral("/calllink");
}

QString DataHome()
{
    return xdgDirectory("XDG_DATA_HOME", ".local/share");
}

QStringList SystemDataDirectories()
{
    QStringList dirs;
    // Relative entries are invalid by the base-directory rules and are ignored.
    for (const QString &dir :
         qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            dirs.append(QDir::cleanPath(dir));
    if (dirs.isEmpty())
        dirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    return dirs;
}

QString InstalledDataDirectory()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/calllink"));
}

} // namespace calllink

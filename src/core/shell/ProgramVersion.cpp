#include "core/shell/ProgramVersion.h"

namespace calllink {

QString VersionText(int major, int minor, int revision)
{
    return QStringLiteral("Version %1.%2.%3").arg(major).arg(minor).arg(revision);
}

QString ProgramVersionText()
{
    return VersionText(CALLLINK_VERSION_MAJOR, CALLLINK_VERSION_MINOR, CALLLINK_VERSION_PATCH);
}

QString ProgramVersionNumber()
{
    return QStringLiteral("%1.%2.%3")
        .arg(CALLLINK_VERSION_MAJOR)
        .arg(CALLLINK_VERSION_MINOR)
        .arg(CALLLINK_VERSION_PATCH);
}

} // namespace calllink

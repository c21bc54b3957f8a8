#include "gui/platform/Icons.h"

#include "core/platform/Paths.h"

#include <QApplication>
#include <QFileInfo>

namespace calllink {

QIcon LoadIcon(const QString &name, QStyle::StandardPixmap fallback)
{
    const QString path =
        InstalledDataDirectory() + QStringLiteral("/icons/") + name + QStringLiteral(".svg");
    if (QFileInfo::exists(path))
        return QIcon(path);
    return QApplication::style()->standardIcon(fallback);
}

QIcon ProgramIcon()
{
    return LoadIcon(QStringLiteral("calllink"), QStyle::SP_ComputerIcon);
}

} // namespace calllink

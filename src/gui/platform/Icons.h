#pragma once

#include <QIcon>
#include <QString>
#include <QStyle>

namespace calllink {

// The installed image icons/<name>.svg, or the style's standard icon when the
// image is missing.
QIcon LoadIcon(const QString &name, QStyle::StandardPixmap fallback);

// The program's own icon (window icon, splash and about box picture).
QIcon ProgramIcon();

} // namespace calllink

#pragma once

#include <QString>

namespace calllink {

// The product name shown by the splash window and the about box.
inline const QString ProductName = QStringLiteral("コールリンク for Windows95");

// "Version " and the three parts in plain decimal.
QString VersionText(int major, int minor, int revision);
// The version text of this build.
QString ProgramVersionText();
// This build's version number alone ("1.40.0"), as --version prints it.
QString ProgramVersionNumber();

} // namespace calllink

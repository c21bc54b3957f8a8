#pragma once

#include <QString>
#include <QStringList>

namespace calllink {

// Home of the basic-settings file and of every bare file name:
// $XDG_CONFIG_HOME/calllink, by default ~/.config/calllink.
QString SettingsDirectory();

// $XDG_DATA_HOME, by default ~/.local/share (file associations live there).
QString DataHome();

// $XDG_DATA_DIRS, most important first, by default /usr/local/share and
// /usr/share (the system's desktop entries and MIME packages live there).
QStringList SystemDataDirectories();

// The installed data (catalogue, help, icons): <program dir>/../share/calllink.
QString InstalledDataDirectory();

} // namespace calllink

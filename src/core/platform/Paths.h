#pragma once

#include <QString>

namespace calllink {

// Home of the basic-settings file and of every bare file name:
// $XDG_CONFIG_HOME/calllink, by default ~/.config/calllink.
QString SettingsDirectory();

// $XDG_DATA_HOME, by default ~/.local/share (file associations live there).
QString DataHome();

// The installed data (catalogue, help, icons): <program dir>/../share/calllink.
QString InstalledDataDirectory();

} // namespace calllink

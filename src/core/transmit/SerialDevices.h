#pragma once

#include <QString>
#include <QStringList>
#include <climits>

namespace calllink {

class ProfileStore;

// The serial devices present under `deviceRoot`: ttyS*, ttyUSB*, ttyACM* and the
// stable names in serial/by-id, each group in natural order. They are only
// listed, never opened.
QStringList ListSerialDevices(const QString &deviceRoot = QStringLiteral("/dev"));

// The longest device path read back from section Devices: any path the system
// takes (PATH_MAX less its NUL), so a long serial/by-id name is never cut.
inline constexpr int DevicePathLimit = PATH_MAX - 1;

// The device that COM<port> stands for, from section Devices of the basic-settings
// file (default /dev/ttyS0 to /dev/ttyS3), read whole up to DevicePathLimit.
QString ReadPortDevice(const ProfileStore &store, int port);

} // namespace calllink

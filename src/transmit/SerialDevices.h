#pragma once

#include <QString>
#include <QStringList>

namespace calllink {

class ProfileStore;

// The serial devices present under `deviceRoot`: ttyS*, ttyUSB*, ttyACM* and the
// stable names in serial/by-id, each group in natural order. They are only
// listed, never opened.
QStringList ListSerialDevices(const QString &deviceRoot = QStringLiteral("/dev"));

// The device that COM<port> stands for, from section Devices of the basic-settings
// file (default /dev/ttyS0 to /dev/ttyS3).
QString ReadPortDevice(const ProfileStore &store, int port);

} // namespace calllink

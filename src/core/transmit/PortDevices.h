#pragma once

#include "core/platform/SerialPort.h"

namespace calllink {

class ProfileStore;

// The device resolver of every transmission host's serial port: COM<n> is the
// device named by key COM<n> of section Devices in the basic-settings file
// (default /dev/ttyS0 to /dev/ttyS3), read anew at each opening, unless
// CALLLINK_COM<n> names another one for this run.
SerialPort::DeviceResolver PortDeviceResolver(const ProfileStore &store);

} // namespace calllink

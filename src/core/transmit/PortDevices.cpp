#include "core/transmit/PortDevices.h"

#include "core/transmit/SerialDevices.h"

namespace calllink {

SerialPort::DeviceResolver PortDeviceResolver(const ProfileStore &store)
{
    return SerialPort::WithEnvironmentOverride(
        [&store](int port) { return ReadPortDevice(store, port); });
}

} // namespace calllink

#pragma once

namespace calllink::SerialError {

// The numbers the serial port reports; the program shows them after "エラー:".
// Only AlreadyOpen has a fixed meaning for callers: it counts as success.
enum : int {
    None = 0,

    // The port number is outside 1..4 (COM1 to COM4).
    PortNumberInvalid = 8002,

    // SetPortOpen(true) on a port this object already holds open. Not a failure:
    // the port stays open and usable.
    AlreadyOpen = 8005,

    // No device for the port: the device path of COMn is empty, does not exist,
    // or names something that is not a character device.
    DeviceNotAvailable = 8010,

    // The device exists but may not be used: no read/write permission on the
    // device node (for example not in group dialout).
    AccessDenied = 8011,

    // Another program (or another sender of this one) holds the device's lock
    // file; SerialPort::LastHolder() says who.
    PortInUse = 8012,

    // The line settings cannot be used: the settings text was not understood, or
    // the device refused the speed, parity, data bits or stop bits.
    UnsupportedSettings = 8015,

    // Another program holds the device open exclusively (the kernel says EBUSY).
    DeviceBusy = 8019,

    // Any other failure of the device: opening failed for another reason, or the
    // device stopped answering while open (modem unplugged, other end closed).
    IoError = 8020,
};

} // namespace calllink::SerialError

#pragma once

#include "core/platform/SerialLock.h"

#include <QString>

namespace calllink {

// The holds serial programs take on a device without a lock file: an
// exclusive flock on the device, and the terminal's exclusive mode (TIOCEXCL),
// which keeps others from opening it (root still can, so it is asked for).
//
// A DeviceHold takes the flock through a descriptor of its own, opened without
// blocking and without making the device the controlling terminal, and keeps
// it until Release(); nothing is ever written through it.
class DeviceHold
{
public:
    DeviceHold() = default;
    ~DeviceHold();
    DeviceHold(const DeviceHold &) = delete;
    DeviceHold &operator=(const DeviceHold &) = delete;

    enum class Outcome {
        Taken,      // the device is ours now
        Held,       // another process holds it: `holder` says what is known of it
        OpenFailed, // the device could not be opened (errno in `error`)
    };
    Outcome Take(const QString &device, SerialLockHolder &holder, int &error);
    void Release();
    bool Taken() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Who holds an flock on the device, as /proc/locks says; held is false when
// nobody does.
SerialLockHolder DeviceFlockHolder(const QString &device);

// A lock file of our own in the form other serial programs write and parse:
// the pid in ten columns and a line feed, then the program's name and the
// host on lines of their own (every reader takes the first line's number).
// Created whole under another name and linked into place, so it never exists
// half written; fails (-1) when the name is taken.
int CreateSerialLockFile(const QString &path);

// Rewrites the lock file QSerialPort has just written for this process with
// its pid in ten columns, keeping the lines QLockFile reads after it. Nothing
// is done to a file that is not a regular one naming this process.
void PadOwnSerialLock(const QString &path);

// Removes a lock file that names this process.
void RemoveOwnSerialLock(const QString &path);

} // namespace calllink

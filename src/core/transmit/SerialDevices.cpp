#include "core/transmit/SerialDevices.h"

#include "core/platform/ProfileStore.h"
#include "core/platform/SerialPort.h"
#include "core/shell/ProfileKeys.h"

#include <QDir>

#include <algorithm>
#include <utility>

namespace calllink {

namespace {

// ttyS2 before ttyS10: names compare by what precedes their trailing number,
// then by that number.
bool naturalLess(const QString &a, const QString &b)
{
    const auto split = [](const QString &name) {
        qsizetype digits = name.size();
        while (digits > 0 && name.at(digits - 1).isDigit())
            --digits;
        return std::pair{name.left(digits), name.mid(digits)};
    };
    const auto [stemA, numberA] = split(a);
    const auto [stemB, numberB] = split(b);
    if (stemA != stemB)
        return stemA < stemB;
    if (numberA.size() != numberB.size())
        return numberA.size() < numberB.size();
    return numberA < numberB;
}

QStringList listed(const QString &directory, const QStringList &patterns)
{
    const QDir dir(directory);
    QStringList names =
        dir.entryList(patterns, QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end(), naturalLess);
    QStringList paths;
    for (const QString &name : names)
        paths.append(dir.filePath(name));
    return paths;
}

} // namespace

QStringList ListSerialDevices(const QString &deviceRoot)
{
    QStringList devices;
    for (const char *pattern : {"ttyS*", "ttyUSB*", "ttyACM*"})
        devices += listed(deviceRoot, {QLatin1String(pattern)});
    devices += listed(deviceRoot + QStringLiteral("/serial/by-id"), {QStringLiteral("*")});
    return devices;
}

QString ReadPortDevice(const ProfileStore &store, int port)
{
    return store.ReadProfileText(keys::BasicSettingsFile, keys::devices::Section,
                                 keys::devices::port(port), SerialPort::DefaultDevicePath(port),
                                 DevicePathLimit);
}

} // namespace calllink

#pragma once

#include <QString>
#include <QtGlobal>

namespace calllink {

class ProfileStore;

// The communication settings, kept in section Settings of the basic-settings file
// and held in memory for the whole run.
struct ModemSettings
{
    qint16 Port = 0;
    QString BaudRate;
    QString StartInit;
    QString EndInit;
    QString PBXFlag; // "0": outside line; any other text: extension line
    QString PBXNumber;
    QString PBXCommand;
    QString DialCommand;
    QString PushCommand;
    QString KillCommand;
    qint16 StartTimer = 0;
    qint16 EndTimer = 0;

    // The serial line settings follow the speed: no parity, 8 data bits, 1 stop bit.
    QString LineSettings() const { return BaudRate + QStringLiteral(",n,8,1"); }
    bool ExtensionLine() const { return PBXFlag != QStringLiteral("0"); }
};

// Reads section Settings of the basic-settings file, or of `file` (the
// gateway's configuration holds the same keys).
void LoadSettings(const ProfileStore &store, ModemSettings &settings);
void LoadSettings(const ProfileStore &store, ModemSettings &settings, const QString &file);
// Writes the twelve keys as one atomic change; 0, or -1 when the file could not be
// written (reported by the store).
int SaveSettings(ProfileStore &store, const ModemSettings &settings);

} // namespace calllink

#include "core/shell/ModemSettings.h"

#include "core/platform/ProfileStore.h"
#include "core/shell/ProfileKeys.h"

namespace calllink {

namespace k = keys::settings;

void LoadSettings(const ProfileStore &store, ModemSettings &settings)
{
    LoadSettings(store, settings, keys::BasicSettingsFile);
}

void LoadSettings(const ProfileStore &store, ModemSettings &s, const QString &file)
{
    const auto text = [&](const QString &key, const char *def, int limit) {
        return store.ReadProfileText(file, k::Section, key, QLatin1String(def), limit);
    };
    s.Port = store.ReadProfileNumber(file, k::Section, k::Port, QStringLiteral("1"), TextLimit);
    s.BaudRate = text(k::BaudRate, "1200", TextLimit);
    s.StartInit = text(k::StartInit, "ATE1V1Q0", TextLimit);
    s.EndInit = text(k::EndInit, "ATE1V1Q0", TextLimit);
    s.PBXFlag = text(k::PBXFlag, "0", NumberLimit);
    s.PBXNumber = text(k::PBXNumber, "0", NumberLimit);
    s.PBXCommand = text(k::PBXCommand, ",", TextLimit);
    s.DialCommand = text(k::DialCommand, "ATDT", TextLimit);
    s.PushCommand = text(k::PushCommand, "ATDT", TextLimit);
    s.KillCommand = text(k::KillCommand, "ATH0", TextLimit);
    s.StartTimer =
        store.ReadProfileNumber(file, k::Section, k::StartTimer, QStringLiteral("18"), NumberLimit);
    s.EndTimer =
        store.ReadProfileNumber(file, k::Section, k::EndTimer, QStringLiteral("10"), NumberLimit);
}

int SaveSettings(ProfileStore &store, const ModemSettings &s)
{
    const QString &file = keys::BasicSettingsFile;
    ProfileTransaction transaction(store, file);
    const auto write = [&](const QString &key, const QString &value) {
        store.WriteProfileValue(file, k::Section, key, value);
    };
    store.WriteProfileValue(file, k::Section, k::Port, s.Port);
    write(k::BaudRate, s.BaudRate);
    write(k::StartInit, s.StartInit);
    write(k::EndInit, s.EndInit);
    write(k::PBXFlag, s.PBXFlag);
    write(k::PBXNumber, s.PBXNumber);
    write(k::PBXCommand, s.PBXCommand);
    write(k::DialCommand, s.DialCommand);
    write(k::PushCommand, s.PushCommand);
    write(k::KillCommand, s.KillCommand);
    store.WriteProfileValue(file, k::Section, k::StartTimer, s.StartTimer);
    store.WriteProfileValue(file, k::Section, k::EndTimer, s.EndTimer);
    return transaction.commit();
}

} // namespace calllink

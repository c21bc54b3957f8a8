#include "core/addressbook/Document.h"

#include "core/compose/MessageCodeCheck.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/ProfileKeys.h"

#include <cstdlib>

namespace calllink {

namespace d = keys::document;

qint16 ReadDestinationCount(const ProfileStore &store, const QString &file)
{
    return store.ReadProfileNumber(file, d::Directory, d::Count, QStringLiteral("0"), NumberLimit);
}

QString ReadDestinationName(const ProfileStore &store, const QString &file, int n)
{
    return store.ReadProfileText(file, d::Directory, d::member(n), QStringLiteral("????"),
                                 TextLimit);
}

QList<int> DestinationsNamed(const ProfileStore &store, const QString &file, const QString &name)
{
    QList<int> named;
    const int count = ReadDestinationCount(store, file);
    for (int n = 1; n <= count; ++n) {
        if (ReadDestinationName(store, file, n) == name)
            named << n;
    }
    return named;
}

DestinationRecord ReadDestination(const ProfileStore &store, const QString &file, int n)
{
    const QString section = d::member(n);
    const auto number = [&](const QString &key, const char *def) {
        return store.ReadProfileNumber(file, section, key, QLatin1String(def), NumberLimit);
    };
    DestinationRecord r;
    r.Dial = store.ReadProfileText(file, section, d::Dial, QString(), TextLimit);
    r.DefoultTimer = number(d::DefoultTimer, "1");
    r.UserStartTimer = number(d::UserStartTimer, "18");
    r.UserEndTimer = number(d::UserEndTimer, "10");
    r.PBType = number(d::PBType, "0");
    r.MesLength = number(d::MesLength, "24");
    r.NTTCharMail = number(d::NTTCharMail, "0");
    r.NTTAccNo =
        store.ReadProfileText(file, section, d::NTTAccNo, DefaultCharMailAccessNumber, TextLimit);
    r.MessageCount = number(d::MessageCount, "0");
    r.DialFit = store.ProfileTextFit(file, section, d::Dial, TextLimit);
    r.NTTAccNoFit = store.ProfileTextFit(file, section, d::NTTAccNo, TextLimit);
    return r;
}

MessageEntry ReadMessage(const ProfileStore &store, const QString &file, int n, int m)
{
    const QString section = d::member(n);
    const QString code = d::messageCode(m);
    return {store.ReadProfileText(file, section, d::message(m), QStringLiteral("????"), TextLimit),
            store.ReadProfileText(file, section, code, QString(), MessageCodeLimit),
            store.ProfileTextFit(file, section, code, MessageCodeLimit)};
}

QString ReadUserMessage(const ProfileStore &store, const QString &file, int n, int j)
{
    return store.ReadProfileText(file, d::userMessageSection(n), d::message(j), QString(),
                                 TextLimit);
}

int FindMessage(const ProfileStore &store, const QString &file, int n, MessageKey &key)
{
    const ProfileReadScope scope(store);
    const int count = ReadDestination(store, file, n).MessageCount;
    const auto holds = [&](int m) {
        const MessageEntry entry = ReadMessage(store, file, n, m);
        return entry.Title == key.Title && entry.Code == key.Code;
    };
    if (key.Number >= 1 && key.Number <= count && holds(key.Number))
        return key.Number;
    int found = 0;
    for (int m = 1; m <= count; ++m) {
        if ((found == 0 || std::abs(m - key.Number) < std::abs(found - key.Number)) && holds(m))
            found = m;
    }
    if (found != 0)
        key.Number = found;
    return found;
}

} // namespace calllink

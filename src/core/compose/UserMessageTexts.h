#pragma once

#include <QString>
#include <QStringList>

namespace calllink {

class ProfileStore;
struct DestinationKey;

// The wording of the user-defined message slots of destination `destination`
// (1-based, its Member<d> number) in `file`: slots 1 to `count` of section
// UserMessage<d>, empty where none is stored.
QStringList ReadUserMessageTexts(const ProfileStore &store, const QString &file, int destination,
                                 int count);

// Stores the wording of slot `slot` (1-based) of the destination, found again by
// what the window read of it whatever another copy of the program changed
// meanwhile (`destination` follows it to its number now); an empty text is stored
// as an empty value. 0, or -1 when the destination is gone or the write failed
// (reported by the store).
int StoreUserMessageText(ProfileStore &store, const QString &file, DestinationKey &destination,
                         int slot, const QString &text);

} // namespace calllink

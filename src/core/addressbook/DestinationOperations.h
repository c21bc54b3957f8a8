#pragma once

#include "core/addressbook/Document.h"
#include "core/shell/DestinationKey.h"

#include <QString>

namespace calllink {

class ProfileStore;

// The changes to a document's destinations. Each is one transaction on `file`:
// it happens whole or not at all. Each returns 0, or -1 after reporting why
// (a refused count, a vanished destination, a failed write) with nothing written.

// Adds a destination as number Count + 1 (a negative Count counts as 0) with no
// messages and no user-message texts; `added` receives its number.
int AddDestination(ProfileStore &store, const QString &file, const QString &name,
                   const DestinationRecord &record, int &added);

// Rewrites the name and settings of the destination, found again by what the
// window read of it whatever another copy of the program changed meanwhile; its
// messages stay. One that is gone, or whose name or number another copy changed,
// is refused. `destination` follows it to its number now.
int EditDestination(ProfileStore &store, const QString &file, DestinationKey &destination,
                    const QString &name, const DestinationRecord &record);

// Deletes destination k: every later destination, with its name, settings,
// messages and user-message texts, moves down one number, and the freed highest
// number keeps no user-message texts.
int DeleteDestination(ProfileStore &store, const QString &file, int k);

// Appends a copy of destination s named with "～コピー" after its name, with its
// settings, messages and user-message texts; `copy` receives its number and
// `name` its name.
int CopyDestination(ProfileStore &store, const QString &file, int s, int &copy, QString &name);

} // namespace calllink

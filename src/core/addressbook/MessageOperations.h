#pragma once

#include "core/addressbook/Document.h"
#include "core/shell/DestinationKey.h"

#include <QString>

namespace calllink {

class ProfileStore;

// The changes to the messages of destination n of a document. Each is one
// transaction on `file` and returns 0, or -1 after reporting why with nothing
// written.

// The editor's two writes find their destination, and the edit its message, again
// by what the window read of them (DestinationKey, MessageKey), whatever another
// copy of the program changed meanwhile; one that is gone or changed is refused.
// The keys follow the records to their numbers now.

// Appends a message as number MessageCount + 1 (a negative count counts as 0);
// `added` receives its number.
int AddMessage(ProfileStore &store, const QString &file, DestinationKey &destination,
               const MessageEntry &entry, int &added);

// Rewrites the title and code of the message.
int EditMessage(ProfileStore &store, const QString &file, DestinationKey &destination,
                MessageKey &message, const MessageEntry &entry);

// Deletes message k: every later message moves down one number.
int DeleteMessage(ProfileStore &store, const QString &file, int n, int k);

// Appends a copy of message s titled with "～コピー" after its title; `copy`
// receives its number and `entry` its title and code.
int CopyMessage(ProfileStore &store, const QString &file, int n, int s, int &copy,
                MessageEntry &entry);

} // namespace calllink

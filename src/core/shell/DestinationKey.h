#pragma once

#include <QString>

namespace calllink {

class ProfileStore;

// A destination as a window read it: its number then, with its stored name and
// call number. Names need not be unique, and numbers move when another copy of
// the program deletes or adds a destination; the three together find it again.
struct DestinationKey
{
    int Number = 0;
    QString Name;
    QString Dial;
};

// The key of destination n of `file` as stored now.
DestinationKey ReadDestinationKey(const ProfileStore &store, const QString &file, int n);

// The number destination `key` has in `file` now: the one with its name and call
// number nearest its old number, 0 when none is left (or the key names none,
// Number 0). `key.Number` follows it.
int FindDestination(const ProfileStore &store, const QString &file, DestinationKey &key);

} // namespace calllink

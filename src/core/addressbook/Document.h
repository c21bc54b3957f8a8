#pragma once

#include "core/platform/ProfileStore.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace calllink {

class ProfileStore;

// Default access number of the character-mail centre: the value of a missing
// NTTAccNo and the destination editor's starting text.
inline const QString DefaultCharMailAccessNumber = QStringLiteral("0570-00-0570");

// The keys of one destination section Member<n>, read with their defaults.
struct DestinationRecord
{
    QString Dial;
    qint16 DefoultTimer = 1;
    qint16 UserStartTimer = 18;
    qint16 UserEndTimer = 10;
    qint16 PBType = 0;
    qint16 MesLength = 24;
    qint16 NTTCharMail = 0;
    QString NTTAccNo;
    qint16 MessageCount = 0;
    // Whether Dial and NTTAccNo were read whole (never written).
    TextFit DialFit = TextFit::Whole;
    TextFit NTTAccNoFit = TextFit::Whole;
};

// One message of a destination: title Message<m> and code MessageCode<m>; the
// code is read whole (MessageCodeLimit), the title with the 79-byte limit.
struct MessageEntry
{
    QString Title;
    QString Code;
    TextFit CodeFit = TextFit::Whole; // whether the code was read whole
};

// A message as a window read it: its number then, with its stored title and code.
struct MessageKey
{
    int Number = 0;
    QString Title;
    QString Code;
};

// Typed reads of an address-book document; every read goes to the file now.
qint16 ReadDestinationCount(const ProfileStore &store, const QString &file);
QString ReadDestinationName(const ProfileStore &store, const QString &file, int n);
DestinationRecord ReadDestination(const ProfileStore &store, const QString &file, int n);
// The positions of the destinations named `name`, in order: names need not be
// unique, and a sender pages only a name that is one destination's.
QList<int> DestinationsNamed(const ProfileStore &store, const QString &file, const QString &name);
MessageEntry ReadMessage(const ProfileStore &store, const QString &file, int n, int m);
QString ReadUserMessage(const ProfileStore &store, const QString &file, int n, int j);

// The number message `key` of destination n has now: the one with its title and
// code nearest its old number, 0 when none is left. `key.Number` follows it.
int FindMessage(const ProfileStore &store, const QString &file, int n, MessageKey &key);

} // namespace calllink

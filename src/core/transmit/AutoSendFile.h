#pragma once

#include "core/transmit/SendRequest.h"

#include <QString>

namespace calllink {

class ProfileStore;

// One prepared transmission, section AutoSend of an auto-send file (".cla"). The
// number is stored without the extension-line prefix and the code without its
// end code; both are added at send time.
struct AutoSendRecord
{
    QString Title;
    QString Comment;
    QString Dial;
    QString Message;
    QString EndCode;
    // Whether Dial, Message and EndCode were read whole (not written).
    ReadFits Fits;
};

// Reads the five keys as trimmed texts, empty when missing: the message code whole
// (up to MessageCodeLimit), the others cut to 79 bytes; Fits says which of the
// three texts a send takes were cut or ended at a NUL byte.
AutoSendRecord ReadAutoSendFile(const ProfileStore &store, const QString &file);

// Whether `file` holds destinations: an address book, which an auto-send section
// would turn into a file that sends when opened.
bool HoldsDestinations(const ProfileStore &store, const QString &file);
// What the user is told when `file` holds destinations.
QString AddressBookRefusal(const QString &file);

// Writes Title, Comment, Dial, Message and EndCode, in this order, as one change
// that leaves the file's other sections and keys as they were. 0, or -1 when the
// file could not be written or holds destinations (reported by the store).
int WriteAutoSendFile(ProfileStore &store, const QString &file, const AutoSendRecord &record);

} // namespace calllink

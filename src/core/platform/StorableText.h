#pragma once

#include "core/platform/FileEncoding.h"

#include <QString>

class QObject;

namespace calllink {

class MessageBoxes;

// Refuses text that the file it goes to cannot hold, before anything is written:
// when `text` has a character that a file of `encoding` cannot hold (in a
// Shift-JIS file, one without a Shift-JIS form), an OK box with the critical icon
// and `title` names the box (`field`) and the character, and the result is -1. 0
// when every character can be stored.
int CheckStorableText(MessageBoxes &boxes, QObject *owner, const QString &title,
                      const QString &field, const QString &text, FileEncoding encoding);

// Refuses text that would read back cut: when `text` (its trailing blanks count
// for nothing, a read trims them) is longer than `limit` in the units of a file of
// `encoding` (bytes; the 16-bit units of UTF-16), an OK box with the critical
// icon and `title` says how long `field` may be and how long it is, and the
// result is -1. 0 when it fits.
int CheckStoredLength(MessageBoxes &boxes, QObject *owner, const QString &title,
                      const QString &field, const QString &text, FileEncoding encoding, int limit);

// The sentence that names a character `field` holds that a file cannot hold, with
// its code point (the character may not show in the box's font).
QString UnstorableCharacterText(const QString &field, const QString &character);

} // namespace calllink

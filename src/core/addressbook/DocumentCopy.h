#pragma once

#include <QString>

namespace calllink {

class ProfileStore;

// Copies the address book of `source` into `target` (Save As, Save as basic
// settings): Count, and for each destination its name, settings, messages and
// user-message texts. A key the source lacks arrives as the value it reads as
// there, so every destination reads the same in the target; the target is not
// emptied first, so what the copy does not write stays. One transaction on
// `target`; 0, or -1 after reporting why (the source or the target could not be
// read, or the write failed), with the target untouched.
int CopyDocument(ProfileStore &store, const QString &source, const QString &target);

// Appends every destination of `chosen`, with its settings, messages and
// user-message texts, behind those of `file`, in the chosen file's order. Count is
// raised once, at the end. A chosen file without destinations writes nothing;
// `added` receives the number of destinations appended. One transaction on
// `file`; 0, or -1 after reporting why (either file could not be read, the book
// would pass the highest count, or the write failed), with `file` untouched.
int AddFromFile(ProfileStore &store, const QString &file, const QString &chosen, int &added);

} // namespace calllink

#pragma once

#include <QString>

namespace calllink {

// The reason the system gives for a failure (an errno value), in the user's
// language: the C library's own message under the user's locale where that locale
// and the library's translation are installed; otherwise the program's Japanese
// wording for every cause a file or a serial device can meet (permission,
// read-only file system, no space, name too long, link loops, device gone...);
// otherwise the C library's untranslated message.
QString SystemErrorText(int error);

} // namespace calllink

#pragma once

#include <QString>
#include <QStringView>

namespace gateway {

// text with every control character written out, so that what a client sent
// (a destination, a reason) can never start a line of its own nor hide part of
// one: LF, CR and TAB as \n \r \t, other C0 bytes, DEL and the C1 range as
// \xHH, the Unicode line and paragraph separators as \u2028 \u2029, and the
// backslash itself as \\ so that an escape cannot be forged either.
QString EscapeControls(QStringView text);

} // namespace gateway

#pragma once

#include <QtGlobal>

class QLabel;
class QLineEdit;

namespace calllink {

class AppContext;

// The check every message-code box runs on each change of its text: a code holds
// only the digits "0" to "9", "*" and "#" (single-byte characters), and its length
// is its number of digits, measured against the current destination's
// MessageLengthLimit.
//
// At the first character that is not allowed: beep, the character-error box, and
// 0 is returned with the panel left as it was. Otherwise the panel shows the
// remaining digits, the too-long box comes up (without a beep) when the digits
// exceed the limit, and the number of digits is returned. The text is never
// changed.
qint16 CheckMessageText(QLineEdit *box, QLabel *panel, AppContext &context);

} // namespace calllink

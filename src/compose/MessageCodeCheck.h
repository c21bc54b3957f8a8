#pragma once

#include <QString>
#include <QtGlobal>

class QLabel;
class QLineEdit;
class QWidget;

namespace calllink {

class AppContext;

// The longest message code an editor can produce: a code box is a line edit, which
// holds at most 32767 characters, and a valid code is one byte a character. Codes
// are read back from documents and auto-send files up to this many bytes, so a
// stored code is never cut (every other text keeps the 79-byte limit).
inline constexpr int MessageCodeLimit = 32767;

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

// True when every character of `code` is one of "0" to "9", "*" and "#" (single
// bytes of the code page); the empty code passes.
bool CheckMessageCharacters(const QString &code);

// The report of a code with a character that is not allowed: the beep and the
// "メッセージ文字エラー" box.
void ReportMessageCharacterError(AppContext &context, QWidget *owner);

// The length panel's caption for `remaining` digits, e.g. "残り12桁" or "残り-2桁".
QString RemainingDigitsText(int remaining);

} // namespace calllink

#pragma once

#include <QString>
#include <QtGlobal>

class QObject;

namespace calllink {

class AppContext;

// The longest message code an editor can produce: a code box is a line edit, which
// holds at most 32767 characters, and a valid code is one byte a character. Codes
// are read back from documents and auto-send files up to this many bytes, so a
// stored code is never cut (every other text keeps the 79-byte limit).
inline constexpr int MessageCodeLimit = 32767;

// True when every character of `code` is one of "0" to "9", "*" and "#" (single
// bytes of the code page); the empty code passes.
bool CheckMessageCharacters(const QString &code);

// The digits of a code, as a destination's length limit counts them.
int CodeDigitCount(QStringView code);

// The report of a code with a character that is not allowed: the beep and the
// "メッセージ文字エラー" box.
void ReportMessageCharacterError(AppContext &context, QObject *owner);

// The length panel's caption for `remaining` digits, e.g. "残り12桁" or "残り-2桁".
QString RemainingDigitsText(int remaining);

} // namespace calllink

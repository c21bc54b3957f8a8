#pragma once

#include <QString>

class QObject;

namespace calllink {

class AppContext;

// True when a call number may be dialled: it is not empty and each of its
// characters is a single byte of the code page among "0" to "9", "-", "(" and ")".
// Blanks, letters and double-byte characters (full-width digits, kana) are not.
bool CheckDialNumber(const QString &text);

// The report of a call number with a character that is not allowed: the beep and
// the "ダイアル文字エラー" box.
void ReportDialNumberError(AppContext &context, QObject *owner);

} // namespace calllink

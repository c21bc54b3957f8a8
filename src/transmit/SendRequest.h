#pragma once

#include <QString>

class QWidget;

namespace calllink {

class AppContext;
struct CurrentValues;
struct ModemSettings;

// What the two starters of a transmission (the main window's dial button and the
// auto-send run) do before the send sequence.

// The number as dialled: PBXNumber + PBXCommand + number on an extension line
// (PBXFlag anything but "0"), else the number alone.
QString DialledNumber(const ModemSettings &settings, const QString &number);

// The code as pushed: the message code followed by the pager type's end code.
QString PushedCode(const CurrentValues &current, const QString &messageCode);

// Call numbers, access numbers and message codes come from documents and
// auto-send files, that is from outside, and end up inside modem command lines.
// Before anything is written: the call number, and for a character-mail
// destination the access number, may hold only "0" to "9", "-", "(" and ")"; the
// pushed code only "0" to "9", "*" and "#". So no ";", carriage return, letter or
// dial modifier can end a dial string early and run the rest as modem commands.
// The extension-line prefix and the command texts are the user's own settings
// and are not judged. On a refusal: the box of the matching check and -1.
int CheckSendRequest(AppContext &context, QWidget *owner, const QString &number,
                     const QString &pushedCode);

// Checks the number and code, adds the prefix and the end code, and runs the
// send sequence on the ActiveForm. -1 when the check refused to send.
int SendMessage(AppContext &context, const QString &number, const QString &messageCode);

} // namespace calllink

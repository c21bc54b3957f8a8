#pragma once

#include "core/platform/ProfileStore.h"
#include "core/shell/ModemSettings.h"

#include <QString>

namespace calllink {

class AppContext;

// Whether the stored texts behind a request were read whole (ProfileTextFit).
// What the user typed is whole.
struct ReadFits
{
    TextFit Number = TextFit::Whole;
    TextFit AccessNumber = TextFit::Whole;
    TextFit Code = TextFit::Whole;
    TextFit EndCode = TextFit::Whole;
};

// Everything a send writes to the modem and how long it waits, taken once when
// the send starts. Whatever the user does in a window meanwhile (another
// destination, other settings) changes nothing of a send under way.
struct SendRequest
{
    QString Number;      // the destination's call number, without the prefix
    QString MessageCode; // without the end code
    QString EndCode;
    bool CharMail = false;
    QString AccessNumber; // the character-mail centre's, dialled instead of Number
    int StartWaitSeconds = 18;
    int EndWaitSeconds = 5;
    ModemSettings Settings;
    ReadFits Fits;

    // The number as dialled: PBXNumber + PBXCommand + number on an extension line
    // (PBXFlag anything but "0"), else the number alone.
    QString Dialled() const;
    // The code as pushed: the message code followed by the end code.
    QString Pushed() const;
    // The two dial strings, with their carriage return. Character mail dials the
    // access number and pushes the dialled number followed by the code.
    QString DialLine() const;
    QString PushLine() const;
};

// The waits a send takes where the one in force is not a positive number.
inline constexpr int StartFallbackSeconds = 18;
inline constexpr int EndFallbackSeconds = 5;

// The waits of a send, in seconds. The destination's own times count when it
// does not use the common ones (CurrentDefoultTimer 0); a start time of 0 or less
// becomes 18, an end time below 1 becomes 5.
int StartWaitSeconds(const AppContext &context);
int EndWaitSeconds(const AppContext &context);

// A request for `number` and `messageCode` with the selected destination's end
// code, character mail and waits and the current settings, as they are now;
// `fits` says how whole the stored texts among them were read.
SendRequest MakeSendRequest(const AppContext &context, const QString &number,
                            const QString &messageCode, const ReadFits &fits = {});

// Why a request may not be sent.
enum class RequestFault {
    None,
    NumberUnreadable,       // the stored call number was not read whole (Fits)
    AccessNumberUnreadable, // likewise the character-mail access number
    CodeUnreadable,         // likewise the message code
    EndCodeUnreadable,      // likewise the end code
    NumberMissing,          // empty call number
    AccessNumberMissing,    // character mail without an access number
    NumberCharacters,       // call or access number with more than 0-9 - ( )
    CodeCharacters,         // pushed code with more than 0-9 * #
    LineTooLong,            // a dial line longer than a modem's command buffer
};

// The longest command line, without its carriage return, that a send writes.
// The settings name no modem and so no buffer: a modem takes at least 40
// characters after "AT" (V.250) and the Hayes-compatible modems in use take
// far longer lines, commonly up to 255 bytes; a longer line would be cut or
// refused by the modem, sending part of a code or a stray command.
inline constexpr int MostCommandLineBytes = 255;

// The length of the request's longer command line, without the carriage return.
int LongestCommandLine(const SendRequest &request);

// A stored number or code that a read got only in part (a NUL byte ended it, or
// it was longer than the read takes) would page another number or another
// message: such a request is refused first.
//
// Call numbers, access numbers and codes come from documents and auto-send files,
// that is from outside, and end up inside modem command lines. The call number,
// and for character mail the access number, must not be empty and may hold only
// "0" to "9", "-", "(" and ")"; the pushed code only "0" to "9", "*" and "#". So
// no ";", carriage return, letter or dial modifier can end a dial string early
// and run the rest as modem commands, and no bare "ATDT;" goes out. The
// extension-line prefix and the command texts are the user's own settings and
// are not judged, but every symbol of the lines they make counts toward
// MostCommandLineBytes.
RequestFault CheckSendRequest(const SendRequest &request);

// How an unreadable text of the fault was read, and the most a read takes of it.
TextFit UnreadableFit(const SendRequest &request, RequestFault fault);
int UnreadableLimit(RequestFault fault);

} // namespace calllink

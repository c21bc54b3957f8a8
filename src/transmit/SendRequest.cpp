/*
 * Gathers what one transmission needs into a request, judges it and builds the two modem command
 * lines from it. MakeSendRequest copies the current values and modem settings, so later changes in
 * the context do not reach a request already made. CheckSendRequest belongs before DialLine and
 * PushLine are used, as these join the texts without looking at them.
 */
#include "transmit/SendRequest.h"

#include "compose/MessageCodeCheck.h"
#include "shell/AppContext.h"
#include "transmit/DialNumberCheck.h"
#include "transmit/ModemLink.h"

namespace calllink {

namespace {

constexpr int StartFallbackSeconds = 18;
constexpr int EndFallbackSeconds = 5;

} // namespace

QString SendRequest::Dialled() const
{
    if (Settings.ExtensionLine())
        return Settings.PBXNumber + Settings.PBXCommand + Number;
    return Number;
}

QString SendRequest::Pushed() const
{
    return MessageCode + EndCode;
}

QString SendRequest::DialLine() const
{
    return Settings.DialCommand + (CharMail ? AccessNumber : Dialled()) + QStringLiteral(";") +
           CommandEnd;
}

QString SendRequest::PushLine() const
{
    // For character mail the call number is pushed ahead of the code: prefix "0" and ",", number
    // "555", code "12" and end code "#" give PushCommand, "0,55512#", ";" and the line end.
    return Settings.PushCommand + (CharMail ? Dialled() + Pushed() : Pushed()) +
           QStringLiteral(";") + CommandEnd;
}

int StartWaitSeconds(const AppContext &context)
{
    // A nonzero CurrentDefoultTimer selects the modem settings' time, zero the user's own. A
    // result of 0 or less becomes 18 seconds.
    const int total = context.Current.CurrentDefoultTimer != 0
                          ? context.Modem.StartTimer
                          : context.Current.CurrentUserStartTimer;
    return total <= 0 ? StartFallbackSeconds : total;
}

int EndWaitSeconds(const AppContext &context)
{
    const int total = context.Current.CurrentDefoultTimer != 0
                          ? context.Modem.EndTimer
                          : context.Current.CurrentUserEndTimer;
    return total < 1 ? EndFallbackSeconds : total;
}

SendRequest MakeSendRequest(const AppContext &context, const QString &number,
                            const QString &messageCode)
{
    SendRequest request;
    request.Number = number;
    request.MessageCode = messageCode;
    request.EndCode = context.Current.CurrentEndCode;
    request.CharMail = context.Current.CurrentNTTCharMail != 0;
    request.AccessNumber = context.Current.CurrentNTTAccNo;
    request.StartWaitSeconds = StartWaitSeconds(context);
    request.EndWaitSeconds = EndWaitSeconds(context);
    request.Settings = context.Modem;
    return request;
}

RequestFault CheckSendRequest(const SendRequest &request)
{
    // Empty texts are looked for first, so they get their own fault and not the one for wrong
    // characters.
    if (request.Number.isEmpty())
        return RequestFault::NumberMissing;
    if (request.CharMail && request.AccessNumber.isEmpty())
        return RequestFault::AccessNumberMissing;
    if (!CheckDialNumber(request.Number) ||
        (request.CharMail && !CheckDialNumber(request.AccessNumber)))
        return RequestFault::NumberCharacters;
    // Pushed() includes the end code, so a bad end code is refused as well.
    if (!CheckMessageCharacters(request.Pushed()))
        return RequestFault::CodeCharacters;
    return RequestFault::None;
}

} // namespace calllink

#include "core/transmit/SendRequest.h"

#include "core/compose/MessageCodeCheck.h"
#include "core/platform/ShiftJis.h"
#include "core/shell/AppContext.h"
#include "core/transmit/DialNumberCheck.h"
#include "core/transmit/ModemLink.h"

#include <algorithm>

namespace calllink {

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
    return Settings.PushCommand + (CharMail ? Dialled() + Pushed() : Pushed()) +
           QStringLiteral(";") + CommandEnd;
}

int StartWaitSeconds(const AppContext &context)
{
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
                            const QString &messageCode, const ReadFits &fits)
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
    request.Fits = fits;
    return request;
}

RequestFault CheckSendRequest(const SendRequest &request)
{
    const ReadFits &fits = request.Fits;
    if (fits.Number != TextFit::Whole)
        return RequestFault::NumberUnreadable;
    if (request.CharMail && fits.AccessNumber != TextFit::Whole)
        return RequestFault::AccessNumberUnreadable;
    if (fits.Code != TextFit::Whole)
        return RequestFault::CodeUnreadable;
    if (fits.EndCode != TextFit::Whole)
        return RequestFault::EndCodeUnreadable;
    if (request.Number.isEmpty())
        return RequestFault::NumberMissing;
    if (request.CharMail && request.AccessNumber.isEmpty())
        return RequestFault::AccessNumberMissing;
    if (!CheckDialNumber(request.Number) ||
        (request.CharMail && !CheckDialNumber(request.AccessNumber)))
        return RequestFault::NumberCharacters;
    if (!CheckMessageCharacters(request.Pushed()))
        return RequestFault::CodeCharacters;
    if (LongestCommandLine(request) > MostCommandLineBytes)
        return RequestFault::LineTooLong;
    return RequestFault::None;
}

int LongestCommandLine(const SendRequest &request)
{
    // Each line ends with its carriage return, which is not the modem's to hold.
    const qsizetype longest = std::max(sjis::fromUnicode(request.DialLine()).size(),
                                       sjis::fromUnicode(request.PushLine()).size()) -
                              CommandEnd.size();
    return int(longest);
}

TextFit UnreadableFit(const SendRequest &request, RequestFault fault)
{
    switch (fault) {
    case RequestFault::NumberUnreadable:
        return request.Fits.Number;
    case RequestFault::AccessNumberUnreadable:
        return request.Fits.AccessNumber;
    case RequestFault::CodeUnreadable:
        return request.Fits.Code;
    case RequestFault::EndCodeUnreadable:
        return request.Fits.EndCode;
    default:
        return TextFit::Whole;
    }
}

int UnreadableLimit(RequestFault fault)
{
    return fault == RequestFault::CodeUnreadable ? MessageCodeLimit : TextLimit;
}

} // namespace calllink

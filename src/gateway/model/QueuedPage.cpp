/*
 * Copies the send fields between a queued page and a send request, one function for each
 * direction. Both lists must stay in step, or a field is lost between accepting a page and sending
 * it.
 */
#include "gateway/model/QueuedPage.h"

namespace gateway {

void TakeSendRequest(QueuedPage &page, const calllink::SendRequest &request)
{
    page.number = request.Number;
    page.code = request.MessageCode;
    page.endCode = request.EndCode;
    page.charMail = request.CharMail;
    page.accessNumber = request.AccessNumber;
    page.startWait = request.StartWaitSeconds;
    page.endWait = request.EndWaitSeconds;
}

calllink::SendRequest PageSendRequest(const QueuedPage &page,
                                      const calllink::ModemSettings &settings)
{
    calllink::SendRequest request;
    request.Number = page.number;
    request.MessageCode = page.code;
    request.EndCode = page.endCode;
    request.CharMail = page.charMail;
    request.AccessNumber = page.accessNumber;
    request.StartWaitSeconds = page.startWait;
    request.EndWaitSeconds = page.endWait;
    // The page stores no modem settings, so the caller supplies them for each send.
    request.Settings = settings;
    return request;
}

} // namespace gateway

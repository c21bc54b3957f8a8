#include "gateway/model/QueuedPage.h"

namespace gateway {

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
    request.Settings = settings;
    return request;
}

} // namespace gateway

#pragma once

#include "core/transmit/SendRequest.h"
#include "gateway/model/PageStates.h"

#include <QString>

namespace gateway {

// One page as the queue holds it: what is sent (taken from the book when the
// page was accepted, so a later change of the book changes no queued page) and
// where it stands.
struct QueuedPage
{
    qint64 id = 0;
    StoredState state = StoredState::Queued;
    QString destination; // the destination's name, for the log
    int position = 0;    // its position in the book when accepted
    QString text;        // the text asked for, if any
    QString shown;       // what the pager shows
    QString fitted;      // how the text was fitted to the pager; empty when it was not
    QString number;
    QString code;
    QString endCode;
    bool charMail = false;
    QString accessNumber;
    int startWait = 18;
    int endWait = 5;
    QString client;
    QString peer;
    qint64 created = 0; // milliseconds since the epoch
    qint64 updated = 0;
    qint64 notBefore = 0;
    int attempts = 0;
    int refusals = 0; // dials a modem refused (ERROR), handed on uncounted
    QString reason;
    QString modem;
    QString node;     // the gateway that last claimed it
    qint64 token = 0; // grows with every claim; later writes compare it

    // Pages to one call number keep their order.
    QString destinationKey() const { return charMail ? accessNumber + u'/' + number : number; }
};

// What a page sends, taken from the request it was accepted as; the settings
// stay the gateway's, for the modem that sends it.
void TakeSendRequest(QueuedPage &page, const calllink::SendRequest &request);

// The request a queued page is sent as, with `settings` for the modem.
calllink::SendRequest PageSendRequest(const QueuedPage &page,
                                      const calllink::ModemSettings &settings);

} // namespace gateway

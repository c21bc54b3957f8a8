#pragma once

#include "gateway/api/AlertmanagerOptions.h"
#include "gateway/api/AlertmanagerPayload.h"
#include "gateway/httpd/HttpHandler.h"

namespace gateway {

class PageIntake;

// Turns Alertmanager's notifications into pages: one per destination its
// alerts are routed to (by the configured label, else the receiver's name),
// with the text of the template, shortened to what the pager shows. A repeat
// (the same group, status, destination and set of alerts, each by fingerprint
// and start, as a notification paged within the repeat window) is not paged
// again; the queue keeps what was paged, so a restart pages no repeat either.
class AlertmanagerIntake
{
public:
    AlertmanagerIntake(PageIntake &intake, const AlertmanagerOptions &options);

    void setOptions(const AlertmanagerOptions &options);
    HttpResponse deliver(const AlertNotification &notification, const HttpCaller &caller);

private:
    PageIntake &m_intake;
    AlertmanagerOptions m_options;
};

// The key under which one destination's page of a notification is taken once.
QString alertRepeatKey(const AlertNotification &notification, const QString &destination,
                       const QList<Alert> &alerts);

// The page text of a template over a notification and the alerts of one
// destination: {mark} (! or OK), {status}, {count}, {receiver}, {label.NAME},
// {annotation.NAME}; unknown names give nothing; runs of spaces become one.
QString alertText(const QString &textTemplate, const AlertNotification &notification,
                  const QList<Alert> &alerts);

} // namespace gateway

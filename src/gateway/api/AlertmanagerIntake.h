#pragma once

#include "gateway/api/AlertmanagerOptions.h"
#include "gateway/api/AlertmanagerPayload.h"
#include "gateway/httpd/HttpHandler.h"

#include <QDateTime>
#include <QHash>

namespace gateway {

class PageIntake;

// Turns Alertmanager's notifications into pages: one per destination its
// alerts are routed to (by the configured label, else the receiver's name),
// with the text of the template, shortened to what the pager shows. A repeat
// of the same group, status and destination within the repeat window is not
// paged again.
class AlertmanagerIntake
{
public:
    AlertmanagerIntake(PageIntake &intake, const AlertmanagerOptions &options);

    void setOptions(const AlertmanagerOptions &options);
    HttpResponse deliver(const AlertNotification &notification, const HttpCaller &caller);
    // The clock the repeat window is measured on (tests set it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    bool isRepeat(const QString &key, const QDateTime &now);

    PageIntake &m_intake;
    AlertmanagerOptions m_options;
    QHash<QString, QDateTime> m_paged; // group, status, destination -> when paged
    std::function<QDateTime()> m_clock;
};

// The page text of a template over a notification and the alerts of one
// destination: {mark} (! or OK), {status}, {count}, {receiver}, {label.NAME},
// {annotation.NAME}; unknown names give nothing; runs of spaces become one.
QString alertText(const QString &textTemplate, const AlertNotification &notification,
                  const QList<Alert> &alerts);

} // namespace gateway

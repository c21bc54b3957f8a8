#pragma once

#include "gateway/api/AlertmanagerIntake.h"
#include "gateway/httpd/HttpHandler.h"
#include "gateway/httpd/RejectedRequests.h"

namespace gateway {

class PageIntake;
class PageQueueView;

// The gateway's HTTP API: pages (POST, GET, list, DELETE), Alertmanager's
// webhook, /healthz and /metrics. A POST of a page with an Idempotency-Key is
// taken once per client and key for a day: a retry is answered with the page.
class PageApi : public HttpHandler
{
public:
    PageApi(PageIntake &intake, PageQueueView &queue, const RejectedRequests &rejected,
            const AlertmanagerOptions &alertmanager);

    RequestTerms terms(const HttpRequest &request) const override;
    void handle(const HttpRequest &request, const HttpCaller &caller,
                Respond respond) override; // NOLINT(performance-unnecessary-value-param)
    AlertmanagerIntake &alertmanager() { return m_alertmanager; }

private:
    // Answers through respond once the queue has the page (or refused it).
    void postPage(const HttpRequest &request, const HttpCaller &caller, const Respond &respond);
    HttpResponse route(const HttpRequest &request, const HttpCaller &caller);
    HttpResponse earlierPage(qint64 id);
    HttpResponse postAlerts(const HttpRequest &request, const HttpCaller &caller);
    // Another client's pages only with the right to read them.
    HttpResponse getPage(qint64 id, const HttpCaller &caller);
    HttpResponse listPages(const HttpRequest &request, const HttpCaller &caller);
    static HttpResponse forbidden(const HttpCaller &caller);
    HttpResponse cancelPage(qint64 id, const HttpCaller &caller);
    HttpResponse health();
    HttpResponse metrics();

    PageIntake &m_intake;
    PageQueueView &m_queue;
    const RejectedRequests &m_rejected;
    AlertmanagerIntake m_alertmanager;
};

} // namespace gateway

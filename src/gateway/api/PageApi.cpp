/*
 * Answers the gateway's HTTP resources: pages, Alertmanager's webhook, health and metrics. terms
 * says how a request is to be treated, and handle answers it. Posting a page goes through the
 * intake's callback, so its answer may come later; everything else goes through route, which
 * returns a finished response. Helpers that can refuse a request return the response to send, or
 * nothing to go on. The intake, the queue view and the rejection counts are held by reference and
 * must outlive this object.
 */
#include "gateway/api/PageApi.h"

#include "gateway/api/MetricsText.h"
#include "gateway/api/PageRequestJson.h"
#include "gateway/model/PageQueueView.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QUrlQuery>

#include <algorithm>

namespace gateway {

namespace {

const QByteArray PagesPath = "/v1/pages";
// Ends in a slash so that whatever follows is the id; it also builds the Location headers.
const QByteArray PagePrefix = "/v1/pages/";
const QByteArray AlertmanagerPath = "/v1/alertmanager";
const QByteArray HealthPath = "/healthz";
// Alertmanager sends every alert of a group in one body.
constexpr qint64 AlertmanagerBodyBytes = qint64{1024} * 1024;
// How long an Idempotency-Key takes one page.
constexpr int IdempotencySeconds = 24 * 3600;
constexpr qsizetype MostKeyBytes = 200;

HttpResponse bodyError(const BodyError &error)
{
    return HttpResponse::error(error.status, error.word, error.reason, error.field);
}

// HTTP requires a 405 to name the permitted methods in an Allow header, so the same list goes into
// the header and the reason.
HttpResponse methodNotAllowed(const QByteArray &allowed)
{
    HttpResponse response = HttpResponse::error(
        405, "method-not-allowed", QStringLiteral("use %1 here").arg(QString::fromLatin1(allowed)));
    response.headers.append(qMakePair(QByteArray("Allow"), allowed));
    return response;
}

std::optional<HttpResponse> requireJson(const HttpRequest &request)
{
    if (isJsonContentType(request.header("content-type")))
        return std::nullopt;
    return HttpResponse::error(415, "content-type",
                               QStringLiteral("the body must be sent as application/json"));
}

// A page id in a path: digits only, no sign, no leading zero.
std::optional<qint64> pageId(const QByteArray &text)
{
    // Eighteen digits fit a qint64, whose largest value has nineteen, so the conversion below
    // cannot overflow. Refusing a leading zero rules out 0 and gives each page a single spelling:
    // 7, but not 007.
    if (text.isEmpty() || text.size() > 18 || text.startsWith('0'))
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return text.toLongLong();
}

// The queue's key of a client's Idempotency-Key, or empty without one; a key
// that is not 1 to 200 visible ASCII characters is refused.
std::optional<HttpResponse> idempotencyKey(const HttpRequest &request, const QString &client,
                                           QString &key)
{
    // Asked apart from the value, so that a header sent empty is refused below instead of passing
    // as absent. The comparison is exact, so the names in the request must be in lower case.
    const bool present =
        std::any_of(request.headers.cbegin(), request.headers.cend(),
                    [](const auto &field) { return field.first == "idempotency-key"; });
    if (!present)
        return std::nullopt;
    const QByteArray given = request.header("idempotency-key").trimmed();
    bool visible = !given.isEmpty() && given.size() <= MostKeyBytes;
    // Shuts out the space (0x20), DEL (0x7f) and control characters. Bytes above 0x7f fail as
    // well: as a signed char they are negative, as an unsigned one too large.
    for (const char c : given)
        visible = visible && c > 0x20 && c < 0x7f;
    if (!visible) {
        return HttpResponse::error(
            400, "bad-field",
            QStringLiteral("must be 1 to %1 visible ASCII characters").arg(MostKeyBytes),
            QStringLiteral("Idempotency-Key"));
    }
    // The client's name is part of the hash, so two clients may use the same key without meeting
    // each other's page. The checked key holds no line break, so the last one marks where the name
    // ends. The "http:" prefix keeps these keys apart from the "alert:" keys of notifications.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(client.toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(given);
    key = QStringLiteral("http:") + QString::fromLatin1(hash.result().toHex());
    return std::nullopt;
}

} // namespace

PageApi::PageApi(PageIntake &intake, PageQueueView &queue, const RejectedRequests &rejected,
                 const AlertmanagerOptions &alertmanager)
    : m_intake(intake), m_queue(queue), m_rejected(rejected), m_alertmanager(intake, alertmanager)
{
}

// Compares method and path on its own, apart from handle and route, so a new resource that makes
// pages has to be added here as well.
RequestTerms PageApi::terms(const HttpRequest &request) const
{
    RequestTerms terms;
    if (request.method == "POST" && request.path == PagesPath) {
        terms.makesPages = true;
    } else if (request.method == "POST" && request.path == AlertmanagerPath) {
        // Alertmanager takes a 4xx as final: a bound passed is worth a retry,
        // and a large group of alerts is read whole.
        terms.makesPages = true;
        terms.busyStatus = 503;
        terms.maxBodyBytes = AlertmanagerBodyBytes;
    } else if (request.path == HealthPath) {
        terms.open = true;
    }
    return terms;
}

void PageApi::handle(const HttpRequest &request, const HttpCaller &caller, Respond respond)
{
    // Taken out before route because its answer comes through the callback, while route must
    // return one at once. The right is checked before the body is read as JSON.
    if (request.path == PagesPath && request.method == "POST") {
        if (!caller.rights.has(Right::Page)) {
            respond(forbidden(caller));
            return;
        }
        postPage(request, caller, respond);
        return;
    }
    respond(route(request, caller));
}

// A known path with the wrong method gives 405, an unknown path 404. There is no branch for HEAD,
// though the lists name it: it is answered here only when it arrives as GET.
HttpResponse PageApi::route(const HttpRequest &request, const HttpCaller &caller)
{
    const QByteArray &path = request.path;
    const QByteArray &method = request.method;
    if (path == PagesPath) {
        if (method == "GET")
            return listPages(request, caller);
        return methodNotAllowed("GET, HEAD, POST");
    }
    if (path.startsWith(PagePrefix)) {
        // An id that is malformed or empty gets the same 404 as a page that does not exist,
        // whatever the method.
        const std::optional<qint64> id = pageId(path.mid(PagePrefix.size()));
        if (!id) {
            return HttpResponse::error(404, "not-found", QStringLiteral("no page has this id"));
        }
        if (method == "GET")
            return getPage(*id, caller);
        if (method == "DELETE")
            return cancelPage(*id, caller);
        return methodNotAllowed("GET, HEAD, DELETE");
    }
    if (path == AlertmanagerPath) {
        if (method == "POST")
            return caller.rights.has(Right::Alerts) ? postAlerts(request, caller)
                                                    : forbidden(caller);
        return methodNotAllowed("POST");
    }
    if (path == HealthPath) {
        if (method == "GET")
            return health();
        return methodNotAllowed("GET, HEAD");
    }
    if (path == "/metrics") {
        if (method == "GET")
            return caller.rights.has(Right::Metrics) ? metrics() : forbidden(caller);
        return methodNotAllowed("GET, HEAD");
    }
    return HttpResponse::error(404, "not-found", QStringLiteral("no such resource"));
}

// Checks the content type, then the body, then the key, and hands nothing to the intake until the
// three have passed. Each early refusal responds and returns, so no request is answered twice
// here.
void PageApi::postPage(const HttpRequest &request, const HttpCaller &caller, const Respond &respond)
{
    if (std::optional<HttpResponse> refused = requireJson(request)) {
        respond(*refused);
        return;
    }
    PageRequestReading reading = readPageRequest(request.body);
    if (reading.error) {
        respond(bodyError(*reading.error));
        return;
    }
    // Set from the caller after the body has been read, so these two do not depend on what the
    // body says.
    reading.request.client = caller.client;
    reading.request.peer = caller.peer;
    if (std::optional<HttpResponse> refused =
            idempotencyKey(request, caller.client, reading.request.onceKey)) {
        respond(*refused);
        return;
    }
    // Without the header the key is empty and no period is set, so the same body posted twice is
    // not matched by key.
    if (!reading.request.onceKey.isEmpty())
        reading.request.onceSeconds = IdempotencySeconds;
    // The callback may run after this method has returned, so it holds its own copies of the
    // reading and of respond. The reading is needed there to word a refusal.
    const PageRequestReading named = reading;
    // The API lives as long as the intake that answers.
    m_intake.submitLater(reading.request, [this, named, respond](const IntakeReply &reply) {
        if (!reply.accepted()) {
            respond(bodyError(refusalError(reply, named)));
            return;
        }
        // A repeat is accepted too, but made no new page: it is answered with 200 and the earlier
        // page as it now stands, not with 202 and "queued".
        if (reply.repeat) {
            respond(earlierPage(reply.pageId));
            return;
        }
        QJsonObject answer{{QStringLiteral("id"), reply.pageId},
                           {QStringLiteral("state"), QStringLiteral("queued")},
                           {QStringLiteral("entry"), reply.destination},
                           {QStringLiteral("text"), reply.shownText},
                           {QStringLiteral("code"), reply.code},
                           {QStringLiteral("shortened"), reply.shortened}};
        if (!reply.fitted.isEmpty())
            answer.insert(QStringLiteral("fitted"), reply.fitted);
        HttpResponse response = HttpResponse::json(202, answer);
        // Tells the client where to follow the page: id 42 gives /v1/pages/42.
        response.headers.append(
            qMakePair(QByteArray("Location"), PagePrefix + QByteArray::number(reply.pageId)));
        respond(response);
    });
}

HttpResponse PageApi::earlierPage(qint64 id)
{
    // The page an earlier request with the same key made, as it stands now.
    const std::optional<PageRecord> record = m_queue.page(id);
    // If the queue no longer gives a record for the page, the id alone is still answered, so a
    // repeat does not turn into an error.
    HttpResponse response = HttpResponse::json(
        200, record ? pageRecordJson(*record) : QJsonObject{{QStringLiteral("id"), id}});
    response.headers.append(qMakePair(QByteArray("Location"), PagePrefix + QByteArray::number(id)));
    return response;
}

// The right to post alerts has been checked in route. The delivery returns its complete answer, so
// no callback is needed, unlike in postPage.
HttpResponse PageApi::postAlerts(const HttpRequest &request, const HttpCaller &caller)
{
    if (std::optional<HttpResponse> refused = requireJson(request))
        return *refused;
    const AlertmanagerReading reading = readAlertNotification(request.body);
    if (reading.error)
        return bodyError(*reading.error);
    return m_alertmanager.deliver(reading.notification, caller);
}

HttpResponse PageApi::getPage(qint64 id, const HttpCaller &caller)
{
    const std::optional<PageRecord> record = m_queue.page(id);
    // Another client's page is not told apart from one that does not exist.
    if (!record || !caller.rights.mayRead(caller.client, record->client))
        return HttpResponse::error(404, "not-found", QStringLiteral("no page has this id"));
    return HttpResponse::json(200, pageRecordJson(*record));
}

HttpResponse PageApi::listPages(const HttpRequest &request, const HttpCaller &caller)
{
    // Either right opens the list; which pages it shows is settled for each record by mayRead
    // below, so a caller may well get an empty list.
    if (!caller.rights.has(Right::Read) && !caller.rights.has(Right::ReadAll))
        return forbidden(caller);
    const QUrlQuery query(QString::fromLatin1(request.query));
    std::optional<PageState> state;
    QDateTime since;
    // When a parameter is given twice the later one wins: state=sent&state=failed lists the failed
    // pages. One bad value refuses the whole request.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == u"state") {
            state = pageStateFromWord(value);
            if (!state) {
                return HttpResponse::error(400, "bad-field",
                                           QStringLiteral("must be one of queued, sending, sent, "
                                                          "failed, cancelled, uncertain"),
                                           key);
            }
        } else if (key == u"since") {
            // Both forms are tried and a plain number wins: 86400 means 1970-01-02 00:00 UTC. An
            // ISO time without an offset is taken as local time.
            since = QDateTime::fromString(value, Qt::ISODateWithMs);
            bool number = false;
            const qint64 seconds = value.toLongLong(&number);
            if (number)
                since = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
            if (!since.isValid()) {
                return HttpResponse::error(
                    400, "bad-field",
                    QStringLiteral("must be an ISO 8601 time or seconds since 1970"), key);
            }
        } else {
            // Refused rather than ignored, or a misspelt filter would return the unfiltered list
            // as if it had worked.
            return HttpResponse::error(400, "bad-field", QStringLiteral("unknown parameter"), key);
        }
    }
    QJsonArray pages;
    // Without the parameters the state is empty and the time invalid. Records the caller may not
    // read are left out without a word.
    for (const PageRecord &record : m_queue.pages(state, since))
        if (caller.rights.mayRead(caller.client, record.client))
            pages.append(pageRecordJson(record));
    return HttpResponse::json(200, {{QStringLiteral("pages"), pages}});
}

HttpResponse PageApi::cancelPage(qint64 id, const HttpCaller &caller)
{
    // Read first because the rights depend on whose page it is. If there is none, the checks are
    // passed over and the cancel below reports it as not found.
    const std::optional<PageRecord> before = m_queue.page(id);
    if (before && !caller.rights.mayCancel(caller.client, before->client)) {
        // A caller who may not read the page gets the same 404 as for a missing one, so the answer
        // does not reveal it; one who may read it already knows it exists and gets 403.
        if (!caller.rights.mayRead(caller.client, before->client))
            return HttpResponse::error(404, "not-found", QStringLiteral("no page has this id"));
        return forbidden(caller);
    }
    // The result of the cancel decides, not the record read above: the page may have changed in
    // between, and then the answer is 409.
    switch (m_queue.cancel(id, caller.client)) {
    case CancelResult::Cancelled:
        break;
    case CancelResult::NotFound:
        return HttpResponse::error(404, "not-found", QStringLiteral("no page has this id"));
    case CancelResult::NotQueued:
        return HttpResponse::error(409, "not-queued",
                                   QStringLiteral("the page is no longer queued"));
    }
    // Read again so that the answer shows the page after the cancel; the record from before would
    // still show the old state.
    const std::optional<PageRecord> record = m_queue.page(id);
    if (!record)
        return HttpResponse::json(200, {{QStringLiteral("id"), id}});
    return HttpResponse::json(200, pageRecordJson(*record));
}

HttpResponse PageApi::forbidden(const HttpCaller &caller)
{
    return HttpResponse::error(
        403, "forbidden",
        QStringLiteral("the token %1 has no right to this ([Rights])").arg(caller.client));
}

// Gives the overall state as the status code, for probes that look no further, and the details in
// the body.
HttpResponse PageApi::health()
{
    const QueueFigures figures = m_queue.figures();
    int up = 0;
    QStringList down;
    QStringList stuck;
    // A stuck modem is listed as stuck only, even when it is also not up, so it is not reported
    // twice. The count of modems up does not look at stuck.
    for (const ModemStatus &modem : figures.modems) {
        up += modem.up ? 1 : 0;
        if (modem.stuck)
            stuck << modem.device;
        else if (!modem.up)
            down << modem.device;
    }
    QStringList problems;
    if (!figures.queueOpen)
        problems << QStringLiteral("the queue is not open");
    if (up == 0)
        problems << QStringLiteral("no modem is up");
    // A worker that hangs holds its page in "sending" for ever: said even
    // while other modems go on.
    for (const QString &device : std::as_const(stuck))
        problems << QStringLiteral("the worker of %1 is stuck").arg(device);
    // Pages go out while one modem is up; a modem down is said, not failed on.
    for (const QString &device : std::as_const(down))
        problems << QStringLiteral("modem %1 is down").arg(device);
    // With one modem up and one down this is still 200, and the problem is listed; if either is
    // stuck it is 503. Without modems the count is 0, which also gives 503.
    const bool ok = figures.queueOpen && up > 0 && stuck.isEmpty();
    const QJsonObject answer{{QStringLiteral("status"), ok ? u"ok"_qs : u"down"_qs},
                             {QStringLiteral("queueOpen"), figures.queueOpen},
                             {QStringLiteral("modemsUp"), up},
                             {QStringLiteral("modemsDown"), QJsonArray::fromStringList(down)},
                             {QStringLiteral("modemsStuck"), QJsonArray::fromStringList(stuck)},
                             {QStringLiteral("problems"), QJsonArray::fromStringList(problems)}};
    return HttpResponse::json(ok ? 200 : 503, answer);
}

HttpResponse PageApi::metrics()
{
    HttpResponse response;
    response.contentType = MetricsContentType;
    // The queue's figures are fetched for each request, and the rejection counts are read through
    // the reference, so both are current when the text is made.
    response.body = metricsText(m_queue.figures(), m_rejected);
    return response;
}

} // namespace gateway

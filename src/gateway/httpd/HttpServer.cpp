/*
 * Accepts HTTP connections, decides which of them get a place, and takes each request through
 * bounds and token check to the handler. A socket goes from acceptConnections to serve, where
 * m_slots admits or refuses it; answer then applies the read rate, looks the token up in
 * m_verified or asks m_checker, and handOn applies the page rate and calls the handler. The reply
 * may come after answer has returned, so the callbacks carry copies of what they need. Errors are
 * counted where they arise and logged in the one reply wrapper that answer builds. m_options is
 * replaced by listen and mostly by setOptions, and is read afresh for each request.
 */
#include "gateway/httpd/HttpServer.h"

#include "gateway/httpd/HttpConnection.h"
#include "gateway/log/GatewayLog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace gateway {

HttpServer::HttpServer(HttpHandler &handler, SecretChecker &checker, RejectedRequests &rejected,
                       QObject *parent)
    : QObject(parent), m_handler(handler), m_checker(checker), m_rejected(rejected)
{
    // The connection slots' idle times are read from it.
    m_clock.start();
}

HttpServer::~HttpServer()
{
    close();
}

int HttpServer::listen(const HttpOptions &options)
{
    // Listening again starts from nothing: the old server and every connection it had are gone
    // before the new options apply.
    close();
    m_options = options;
    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(options.maxClients);
    if (!m_server->listen(options.address, options.port)) {
        Log(LogLevel::Error, QStringLiteral("cannot listen for HTTP on %1 port %2: %3")
                                 .arg(options.address.toString())
                                 .arg(options.port)
                                 .arg(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return -1;
    }
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::acceptConnections);
    return 0;
}

// Copies field by field because the address and port stay those the open socket was bound with; a
// new address needs listen. A bound added to HttpOptions takes effect on reload only once it is
// copied here as well.
void HttpServer::setOptions(const HttpOptions &options)
{
    m_options.tokens = options.tokens;
    m_options.tokensConfigured = options.tokensConfigured;
    m_options.rights = options.rights;
    m_options.maxClients = options.maxClients;
    m_options.maxClientsPerAddress = options.maxClientsPerAddress;
    m_options.sessionTimeout = options.sessionTimeout;
    m_options.maxBodyBytes = options.maxBodyBytes;
    m_options.requestsPerMinute = options.requestsPerMinute;
    m_options.readsPerMinute = options.readsPerMinute;
    m_options.requestTimeout = options.requestTimeout;
    m_options.idleTimeout = options.idleTimeout;
    // A remembered secret skips the checker, so one whose token was removed or changed would go on
    // being accepted if this were kept. The cost is one slow check per secret after each reload.
    m_verified.clear();
}

quint16 HttpServer::serverPort() const
{
    return m_server != nullptr ? m_server->serverPort() : 0;
}

void HttpServer::close()
{
    if (m_server != nullptr) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // The set is emptied before the connections are deleted, so a connectionClosed arriving
    // meanwhile finds nothing in it: it neither changes the set being walked nor schedules a
    // second deletion.
    const QSet<HttpConnection *> connections = std::exchange(m_connections, {});
    for (HttpConnection *connection : connections)
        m_slots.remove(connection);
    qDeleteAll(connections);
}

void HttpServer::acceptConnections()
{
    // One newConnection signal may stand for several waiting sockets, so they are taken until none
    // is left.
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        serve(socket);
}

void HttpServer::serve(QTcpSocket *socket)
{
    // Set for each newcomer, so limits changed by setOptions hold from the next connection on
    // without touching the slots there.
    m_slots.setLimits(m_options.maxClients, m_options.maxClientsPerAddress);
    auto *connection = new HttpConnection(*this, socket, m_options);
    // Entered before admission is decided, so a refused connection is also owned here while its
    // 503 goes out. It gets no slot, but connectionCount includes it until connectionClosed.
    m_connections.insert(connection);
    const QString &peer = connection->peer();
    const ClientSlots::Admission admission =
        m_slots.admit(peer, m_clock.elapsed(), [](const void *taken) {
            // The slots keep untyped pointers. The cast is right only because add below is given
            // an HttpConnection pointer and no pointer to a base of it.
            return static_cast<const HttpConnection *>(taken)->isAnswering();
        });
    if (!admission.take) {
        connection->refuse(
            503, "too-many-connections",
            m_slots.countOf(peer) >= m_slots.perAddress()
                ? QStringLiteral("the gateway serves %1 connections at once from one address")
                      .arg(m_slots.perAddress())
                : QStringLiteral("the gateway serves %1 connections at once")
                      .arg(m_options.maxClients));
        return;
    }
    // Its place goes to the newcomer; the slots have forgotten it already.
    for (HttpConnection *other : std::as_const(m_connections)) {
        if (other == admission.cut) {
            other->cut();
            // Cutting a connection may lead to connectionClosed, which removes it from the set
            // being walked, so the loop must not take another step.
            break;
        }
    }
    m_slots.add(connection, peer, m_clock.elapsed());
}

void HttpServer::requestRead(const HttpConnection *connection)
{
    m_slots.active(connection, m_clock.elapsed());
}

void HttpServer::connectionClosed(HttpConnection *connection)
{
    m_slots.remove(connection);
    // Only the call that really removes the connection schedules its deletion, so a repeated call
    // does no harm. The deletion is deferred because the connection may still be running the code
    // that called this.
    if (m_connections.remove(connection))
        connection->deleteLater();
}

// Does both the counting and the logging, as such an error doesn't pass through the reply wrapper
// that logs for answer.
void HttpServer::countRejection(const HttpResponse &response, const QString &peer)
{
    if (response.errorWord.isEmpty())
        return;
    m_rejected.count(response.errorWord);
    Log(LogLevel::Notice, QStringLiteral("HTTP from %1 refused: %2 %3")
                              .arg(peer)
                              .arg(response.status)
                              .arg(QString::fromLatin1(response.errorWord)));
}

qint64 HttpServer::bodyLimit(const HttpRequest &head) const
{
    // The handler can raise the bound but not lower it: with 1000 here, terms of 5000 give 5000
    // and terms of 200 still give 1000.
    return std::max(m_options.maxBodyBytes, m_handler.terms(head).maxBodyBytes);
}

HttpResponse HttpServer::rateLimited(int status, const QString &reason)
{
    HttpResponse response = HttpResponse::error(status, "rate-limited", reason);
    response.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("60")));
    return response;
}

void HttpServer::answer(const HttpRequest &asked, const QString &peer,
                        const HttpHandler::Respond &respond)
{
    // HEAD is GET without the body: the handler sees a GET.
    const bool head = asked.method == "HEAD";
    HttpRequest request = asked;
    if (head)
        request.method = "GET";
    // Every error answered, by the listener or the handler, is logged.
    const QString what =
        QStringLiteral("HTTP %1 %2 from %3")
            .arg(QString::fromLatin1(asked.method), QString::fromLatin1(asked.path), peer);
    // Everything is captured by value, since a token check or the handler may call this after
    // answer and its arguments are gone. It logs but doesn't count; refuseWith and handOn count,
    // so an error is counted once.
    const HttpHandler::Respond reply = [respond, head, what](const HttpResponse &response) {
        if (!response.errorWord.isEmpty()) {
            Log(response.status >= 500 ? LogLevel::Warning : LogLevel::Notice,
                QStringLiteral("%1 refused: %2 %3")
                    .arg(what)
                    .arg(response.status)
                    .arg(QString::fromLatin1(response.errorWord)));
        }
        if (!head) {
            respond(response);
            return;
        }
        HttpResponse headOnly = response;
        headOnly.headOnly = true;
        respond(headOnly);
    };
    // Reads are bounded per address at once; a request that makes pages is
    // bounded per client, once its token names the client (handOn).
    const RequestTerms terms = m_handler.terms(request);
    if (!terms.makesPages && !withinRate(m_readRates, peer, m_options.readsPerMinute)) {
        refuseWith(rateLimited(terms.busyStatus, QStringLiteral("more than %1 requests in a minute")
                                                     .arg(m_options.readsPerMinute)),
                   reply);
        return;
    }
    if (terms.open || !m_options.requireToken()) {
        handOn(request, HttpCaller(QStringLiteral("anonymous"), peer), reply);
        return;
    }
    const QByteArray authorization = request.header("authorization");
    if (authorization.isEmpty()) {
        refuseWith(unauthorized("token-missing",
                                QStringLiteral("an Authorization: Bearer token is required")),
                   reply);
        return;
    }
    // "Bearer " is 7 characters long, so a field of 7 or fewer has no token after it.
    if (!authorization.startsWith("Bearer ") || authorization.size() <= 7) {
        refuseWith(
            unauthorized("token-malformed",
                         QStringLiteral("the Authorization field must be Bearer and a token")),
            reply);
        return;
    }
    const QByteArray presented = authorization.mid(7).trimmed();
    // The digest covers the token as presented, so the same secret sent as "ops.abc" and as "abc"
    // takes two entries, each after its own check.
    const QByteArray digest = QCryptographicHash::hash(presented, QCryptographicHash::Sha256);
    const auto known = m_verified.constFind(digest);
    if (known != m_verified.constEnd()) {
        handOn(request, HttpCaller{*known, peer, m_options.rights.value(*known)}, reply);
        return;
    }
    // "NAME.SECRET" names its token: one slow check. A bare secret (tokens
    // handed out before names were given with them) is tried against each.
    QStringList names;
    QByteArray secret = presented;
    const qsizetype dot = presented.indexOf('.');
    // With a token named ops, "ops.abc" checks only "abc" against ops. If ops is unknown, or the
    // dot comes first as in ".abc", the whole string is tried as a bare secret against every
    // token.
    if (dot > 0) {
        const QString name = QString::fromUtf8(presented.left(dot));
        if (m_options.tokens.contains(name)) {
            names.append(name);
            secret = presented.mid(dot + 1);
        }
    }
    if (names.isEmpty())
        names = m_options.tokens.keys();
    QStringList stored;
    // Filled in the order of names, because the index the checker reports is used for both lists.
    for (const QString &name : std::as_const(names))
        stored.append(m_options.tokens.value(name));
    m_checker.check(
        peer, secret, stored, this,
        [this, request, peer, reply, digest, names, stored](SecretOutcome outcome, int matched) {
            switch (outcome) {
            case SecretOutcome::Accepted: {
                const QString &name = names.at(matched);
                // A reload while it was checked may have taken the token away.
                if (m_options.tokens.value(name) == stored.at(matched)) {
                    m_verified.insert(digest, name);
                    handOn(request, HttpCaller{name, peer, m_options.rights.value(name)}, reply);
                    return;
                }
                break;
            }
            case SecretOutcome::BackedOff: {
                HttpResponse response = HttpResponse::error(
                    429, "too-many-failures",
                    QStringLiteral("too many wrong tokens from this address; try again later"));
                response.headers.append(
                    qMakePair(QByteArray("Retry-After"),
                              QByteArray::number(FailedAttempts::ForgetAfterMs / 1000)));
                refuseWith(response, reply);
                return;
            }
            case SecretOutcome::Busy: {
                HttpResponse response = HttpResponse::error(
                    503, "busy", QStringLiteral("too many tokens are being checked at once"));
                response.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
                refuseWith(response, reply);
                return;
            }
            case SecretOutcome::Wrong:
                break;
            }
            refuseWith(unauthorized("token-wrong",
                                    QStringLiteral("the token is not one of the gateway's")),
                       reply);
        });
}

HttpResponse HttpServer::unauthorized(const QByteArray &word, const QString &reason)
{
    HttpResponse response = HttpResponse::error(401, word, reason);
    response.headers.append(
        qMakePair(QByteArray("WWW-Authenticate"), "Bearer realm=\"calllink-gateway\""));
    return response;
}

void HttpServer::refuseWith(const HttpResponse &response, const HttpHandler::Respond &respond)
{
    if (!response.errorWord.isEmpty())
        m_rejected.count(response.errorWord);
    respond(response);
}

// Page requests are counted by client name, and callers let in without a token share the name
// "anonymous" and so one window. Other requests were already counted by address in answer.
void HttpServer::handOn(const HttpRequest &request, const HttpCaller &caller,
                        const HttpHandler::Respond &respond)
{
    const RequestTerms terms = m_handler.terms(request);
    if (terms.makesPages && !withinRate(m_pageRates, caller.client, m_options.requestsPerMinute)) {
        refuseWith(rateLimited(terms.busyStatus,
                               QStringLiteral("more than %1 requests that page in a minute")
                                   .arg(m_options.requestsPerMinute)),
                   respond);
        return;
    }
    // The rejected-request counts live as long as the handler's answers can
    // come (both belong to the daemon), not only as long as this listener.
    RejectedRequests &rejected = m_rejected;
    m_handler.handle(request, caller, [&rejected, respond](const HttpResponse &response) {
        if (!response.errorWord.isEmpty())
            rejected.count(response.errorWord);
        respond(response);
    });
}

// Windows are whole clock minutes, not the last 60 seconds. With a limit of 3, the first three
// requests in a minute pass and the fourth fails; refused requests go on counting, and the next
// minute starts again from 0.
bool HttpServer::withinRate(QHash<QString, RateWindow> &rates, const QString &key, int limit)
{
    const qint64 minute = QDateTime::currentSecsSinceEpoch() / 60;
    // Windows of past minutes are dropped only once the table is large. Those of the current
    // minute stay, so the table may exceed 4096 while that many keys are active.
    if (rates.size() > 4096) {
        for (auto it = rates.begin(); it != rates.end();)
            it = it->minute < minute ? rates.erase(it) : std::next(it);
    }
    RateWindow &window = rates[key];
    if (window.minute != minute)
        window = RateWindow{minute, 0};
    return ++window.count <= limit;
}

} // namespace gateway

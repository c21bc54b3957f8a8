#include "gateway/httpd/HttpServer.h"

#include "gateway/httpd/HttpConnection.h"
#include "gateway/log/GatewayLog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>

namespace gateway {

HttpServer::HttpServer(HttpHandler &handler, SecretCheck secretCheck, RejectedRequests &rejected,
                       QObject *parent)
    : QObject(parent), m_handler(handler), m_secretCheck(std::move(secretCheck)),
      m_rejected(rejected)
{
}

HttpServer::~HttpServer()
{
    close();
}

int HttpServer::listen(const HttpOptions &options)
{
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

void HttpServer::setOptions(const HttpOptions &options)
{
    m_options.tokens = options.tokens;
    m_options.tokensConfigured = options.tokensConfigured;
    m_options.maxClients = options.maxClients;
    m_options.maxBodyBytes = options.maxBodyBytes;
    m_options.requestsPerMinute = options.requestsPerMinute;
    m_options.requestTimeout = options.requestTimeout;
    m_options.idleTimeout = options.idleTimeout;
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
    const QSet<HttpConnection *> connections = std::exchange(m_connections, {});
    qDeleteAll(connections);
}

void HttpServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *connection = new HttpConnection(*this, socket, m_options.maxBodyBytes,
                                              m_options.requestTimeout, m_options.idleTimeout);
        m_connections.insert(connection);
        if (m_connections.size() > m_options.maxClients) {
            connection->refuse(503, "too-many-connections",
                               QStringLiteral("the gateway serves %1 connections at once")
                                   .arg(m_options.maxClients));
        }
    }
}

void HttpServer::connectionClosed(HttpConnection *connection)
{
    if (m_connections.remove(connection))
        connection->deleteLater();
}

void HttpServer::countRejection(const HttpResponse &response)
{
    if (!response.errorWord.isEmpty())
        m_rejected.count(response.errorWord);
}

void HttpServer::answer(const HttpRequest &request, const QString &peer,
                        const HttpHandler::Respond &respond)
{
    QString client;
    if (!withinRate(peer)) {
        HttpResponse response = HttpResponse::error(
            429, "rate-limited",
            QStringLiteral("more than %1 requests in a minute").arg(m_options.requestsPerMinute));
        response.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("60")));
        countRejection(response);
        respond(response);
        return;
    }
    if (std::optional<HttpResponse> refused = authorize(request, client)) {
        countRejection(*refused);
        respond(*refused);
        return;
    }
    // The rejected-request counts live as long as the handler's answers can
    // come (both belong to the daemon), not only as long as this listener.
    RejectedRequests &rejected = m_rejected;
    m_handler.handle(request, HttpCaller{client, peer},
                     [&rejected, respond](const HttpResponse &response) {
                         if (!response.errorWord.isEmpty())
                             rejected.count(response.errorWord);
                         respond(response);
                     });
}

std::optional<HttpResponse> HttpServer::authorize(const HttpRequest &request, QString &client)
{
    if (!m_options.requireToken()) {
        client = QStringLiteral("anonymous");
        return std::nullopt;
    }
    auto unauthorized = [](const QByteArray &word, const QString &reason) {
        HttpResponse response = HttpResponse::error(401, word, reason);
        response.headers.append(
            qMakePair(QByteArray("WWW-Authenticate"), "Bearer realm=\"calllink-gateway\""));
        return response;
    };
    const QByteArray authorization = request.header("authorization");
    if (authorization.isEmpty())
        return unauthorized("token-missing",
                            QStringLiteral("an Authorization: Bearer token is required"));
    if (!authorization.startsWith("Bearer ") || authorization.size() <= 7)
        return unauthorized("token-malformed",
                            QStringLiteral("the Authorization field must be Bearer and a token"));
    const QByteArray secret = authorization.mid(7).trimmed();
    const QByteArray digest = QCryptographicHash::hash(secret, QCryptographicHash::Sha256);
    const auto known = m_verified.constFind(digest);
    if (known != m_verified.constEnd()) {
        client = *known;
        return std::nullopt;
    }
    for (auto it = m_options.tokens.cbegin(); it != m_options.tokens.cend(); ++it) {
        if (m_secretCheck && m_secretCheck(secret, it.value())) {
            client = it.key();
            m_verified.insert(digest, client);
            return std::nullopt;
        }
    }
    return unauthorized("token-wrong", QStringLiteral("the token is not one of the gateway's"));
}

bool HttpServer::withinRate(const QString &peer)
{
    const qint64 minute = QDateTime::currentSecsSinceEpoch() / 60;
    if (m_rates.size() > 4096) {
        for (auto it = m_rates.begin(); it != m_rates.end();)
            it = it->minute < minute ? m_rates.erase(it) : std::next(it);
    }
    RateWindow &window = m_rates[peer];
    if (window.minute != minute)
        window = RateWindow{minute, 0};
    return ++window.count <= m_options.requestsPerMinute;
}

} // namespace gateway

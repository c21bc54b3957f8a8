#pragma once

#include "gateway/auth/ClientSlots.h"
#include "gateway/auth/SecretChecker.h"
#include "gateway/httpd/HttpHandler.h"
#include "gateway/httpd/HttpOptions.h"
#include "gateway/httpd/RejectedRequests.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>

class QTcpServer;
class QTcpSocket;

namespace gateway {

class HttpConnection;

// The gateway's HTTP listener. It bounds what a client can cost (connections at
// once and per address, a connection's life, head and body size, requests that
// make pages per minute per client, other requests per minute per address, time
// to send a request, time idle), checks the bearer token, and hands each
// request to the handler. HEAD is answered as GET without the body. Every error
// it answers itself is JSON like the handler's; every error answered is logged.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    // checker is shared with the SNPP listener: failed secrets from an address
    // count across both.
    HttpServer(HttpHandler &handler, SecretChecker &checker, RejectedRequests &rejected,
               QObject *parent = nullptr);
    ~HttpServer() override;

    // Listens on options' address; returns 0, or -1 after logging why not.
    int listen(const HttpOptions &options);
    // New tokens and bounds (SIGHUP); connections are kept.
    void setOptions(const HttpOptions &options);
    quint16 serverPort() const;
    // Takes a client's connected socket (one the listener accepted, or one
    // handed in) and serves it under the same bounds.
    void serve(QTcpSocket *socket);
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    void close();

private:
    friend class HttpConnection;

    void acceptConnections();
    // Answers one complete request (bounds, token, then the handler) through
    // respond, at once or once the token is checked and the handler has its
    // answer.
    void answer(const HttpRequest &request, const QString &peer,
                const HttpHandler::Respond &respond);
    void handOn(const HttpRequest &request, const HttpCaller &caller,
                const HttpHandler::Respond &respond);
    void refuseWith(const HttpResponse &response, const HttpHandler::Respond &respond);
    static HttpResponse unauthorized(const QByteArray &word, const QString &reason);
    static HttpResponse rateLimited(int status, const QString &reason);
    void connectionClosed(HttpConnection *connection);
    // A whole request came in on connection: it is not idle.
    void requestRead(const HttpConnection *connection);
    // The body bound of a request from its head: the listener's, or the
    // handler's larger one for it.
    qint64 bodyLimit(const HttpRequest &head) const;
    // Counts and logs an error the listener answers before a request is read.
    void countRejection(const HttpResponse &response, const QString &peer);

    struct RateWindow
    {
        qint64 minute = 0;
        int count = 0;
    };
    // Counts one request of `key` in this minute: false once past `limit`.
    static bool withinRate(QHash<QString, RateWindow> &rates, const QString &key, int limit);

    HttpHandler &m_handler;
    SecretChecker &m_checker;
    RejectedRequests &m_rejected;
    HttpOptions m_options;
    QTcpServer *m_server = nullptr;
    QSet<HttpConnection *> m_connections;
    ClientSlots m_slots;
    QElapsedTimer m_clock;
    QHash<QString, RateWindow> m_pageRates; // by client
    QHash<QString, RateWindow> m_readRates; // by address
    // SHA-256 of secrets already verified, to the token's name: a slow hash is
    // paid once per secret, not once per request.
    QHash<QByteArray, QString> m_verified;
};

} // namespace gateway

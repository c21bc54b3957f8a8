#include "gateway/httpd/HttpConnection.h"

#include "gateway/httpd/HttpServer.h"

#include <QPointer>
#include <QTcpSocket>

namespace gateway {

namespace {

// A client that does not read its answers is cut off past this much unsent.
const qint64 MaxUnsentBytes = qint64{4} * 1024 * 1024;

QByteArray readerErrorWord(int status)
{
    switch (status) {
    case 413:
        return "body-too-large";
    case 431:
        return "head-too-large";
    case 501:
        return "transfer-coding";
    case 505:
        return "http-version";
    default:
        return "bad-request";
    }
}

} // namespace

HttpConnection::HttpConnection(HttpServer &server, QTcpSocket *socket, const HttpOptions &options)
    : m_server(server), m_socket(socket), m_reader(options.maxBodyBytes),
      m_peer(socket->peerAddress().toString()), m_requestTimeout(options.requestTimeout),
      m_idleTimeout(options.idleTimeout), m_sessionTimeout(options.sessionTimeout)
{
    m_age.start();
    m_reader.setBodyLimit([this](const HttpRequest &head) { return m_server.bodyLimit(head); });
    m_socket->setParent(this);
    m_socket->setReadBufferSize(qint64{64} * 1024);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::timedOut);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { m_server.connectionClosed(this); });
    armTimer();
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::refuse(int status, const QByteArray &word, const QString &reason)
{
    const HttpResponse response = HttpResponse::error(status, word, reason);
    m_server.countRejection(response, m_peer);
    m_closing = true;
    m_timer.stop();
    m_socket->write(response.serialize(false));
    m_socket->disconnectFromHost();
}

void HttpConnection::cut()
{
    if (m_closing)
        return;
    if (m_reader.inProgress()) {
        refuse(503, "too-many-connections",
               QStringLiteral("the request was too slow while other clients waited"));
        return;
    }
    m_closing = true;
    m_timer.stop();
    m_socket->disconnectFromHost();
}

void HttpConnection::readAvailable()
{
    if (m_closing) {
        m_socket->readAll();
        return;
    }
    // While a request waits for its answer, what follows it stays in the
    // socket (whose buffer is bounded) until its turn.
    if (!m_answering)
        serveNext();
}

void HttpConnection::serveNext()
{
    if (m_closing)
        return;
    const HttpRequestReader::Result result = m_reader.feed(m_socket->readAll());
    if (result == HttpRequestReader::Result::Error) {
        refuse(m_reader.errorStatus(), readerErrorWord(m_reader.errorStatus()),
               m_reader.errorReason());
        return;
    }
    if (result == HttpRequestReader::Result::NeedMore) {
        armTimer();
        return;
    }
    const HttpRequest request = m_reader.takeRequest();
    m_answering = true;
    m_timer.stop();
    m_server.requestRead(this);
    // Past its session time the connection ends with this answer.
    const bool keepAlive = request.keepAlive && m_age.elapsed() < qint64{m_sessionTimeout} * 1000;
    QPointer<HttpConnection> self(this);
    m_server.answer(request, m_peer, [self, keepAlive](const HttpResponse &response) {
        // The client may have gone while its page was being queued.
        if (self)
            self->respond(response, keepAlive);
    });
}

void HttpConnection::respond(const HttpResponse &response, bool keepAlive)
{
    m_answering = false;
    if (m_closing)
        return;
    m_socket->write(response.serialize(keepAlive));
    if (!keepAlive || m_socket->bytesToWrite() > MaxUnsentBytes) {
        m_closing = true;
        m_timer.stop();
        m_socket->disconnectFromHost();
        return;
    }
    // Answered from the handler's call itself or later: either way the next
    // request is taken from the event loop, so a long pipeline never recurses.
    QMetaObject::invokeMethod(this, &HttpConnection::serveNext, Qt::QueuedConnection);
}

// A partial request has requestTimeout seconds to be completed; a connection
// with nothing pending may stay idleTimeout seconds.
void HttpConnection::armTimer()
{
    if (m_reader.inProgress()) {
        if (!m_timer.isActive() || m_timer.interval() != m_requestTimeout * 1000)
            m_timer.start(m_requestTimeout * 1000);
    } else {
        m_timer.start(m_idleTimeout * 1000);
    }
}

void HttpConnection::timedOut()
{
    if (m_reader.inProgress()) {
        refuse(408, "request-timeout",
               QStringLiteral("the request was not sent within %1 seconds").arg(m_requestTimeout));
        return;
    }
    m_closing = true;
    m_socket->disconnectFromHost();
}

} // namespace gateway

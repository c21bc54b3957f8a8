#pragma once

#include "gateway/httpd/HttpOptions.h"
#include "gateway/httpd/HttpRequestReader.h"
#include "gateway/httpd/HttpResponse.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace gateway {

class HttpServer;

// One client connection: reads requests with the bounded reader, answers them
// in order through the server, and cuts off a client that is too slow to send
// a request or stays idle too long; past its session time it is closed after
// the answer under way, however busy it keeps.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(HttpServer &server, QTcpSocket *socket, const HttpOptions &options);
    ~HttpConnection() override;

    // Answers with status and closes (connection limit, slow client).
    void refuse(int status, const QByteArray &word, const QString &reason);
    // Closes to make room for another client: an idle connection simply, one
    // with a request under way with a 503.
    void cut();
    const QString &peer() const { return m_peer; }
    // A request waits for its answer.
    bool isAnswering() const { return m_answering; }

private:
    void readAvailable();
    // Answers the requests read, one at a time, in order.
    void serveNext();
    void respond(const HttpResponse &response, bool keepAlive);
    void timedOut();
    void armTimer();

    HttpServer &m_server;
    QTcpSocket *m_socket;
    HttpRequestReader m_reader;
    QTimer m_timer;
    QString m_peer;
    int m_requestTimeout;
    int m_idleTimeout;
    int m_sessionTimeout;
    QElapsedTimer m_age;
    bool m_closing = false;
    bool m_answering = false; // a request waits for its answer
};

} // namespace gateway

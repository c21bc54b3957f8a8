#pragma once

#include "gateway/httpd/HttpRequestReader.h"
#include "gateway/httpd/HttpResponse.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace gateway {

class HttpServer;

// One client connection: reads requests with the bounded reader, answers them
// in order through the server, and cuts off a client that is too slow to send
// a request or stays idle too long.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(HttpServer &server, QTcpSocket *socket, qint64 maxBodyBytes, int requestTimeout,
                   int idleTimeout);
    ~HttpConnection() override;

    // Answers with status and closes (connection limit, slow client).
    void refuse(int status, const QByteArray &word, const QString &reason);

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
    bool m_closing = false;
    bool m_answering = false; // a request waits for its answer
};

} // namespace gateway

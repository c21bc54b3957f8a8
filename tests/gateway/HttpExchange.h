#pragma once

// Talks HTTP to a listener in the same thread over a real loopback socket:
// writes raw bytes and reads one answer, running the event loop meanwhile.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

namespace calllink::test {

struct HttpAnswer
{
    int status = 0; // 0: no answer (closed or timed out)
    QByteArray head;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

class HttpExchange
{
public:
    explicit HttpExchange(quint16 port) : m_port(port) {}

    bool connect()
    {
        m_socket.connectToHost(QHostAddress::LocalHost, m_port);
        return QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }

    void send(const QByteArray &bytes) { m_socket.write(bytes); }

    // The next answer on this connection.
    HttpAnswer read(int timeoutMs = 5000)
    {
        HttpAnswer answer;
        // On a timeout the answer stays empty (status 0), which the test reports.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                m_buffer += m_socket.readAll();
                const qsizetype end = m_buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return m_socket.state() == QAbstractSocket::UnconnectedState;
                answer.head = m_buffer.left(end);
                const qsizetype length = answer.header("Content-Length").toLongLong();
                if (m_buffer.size() < end + 4 + length)
                    return m_socket.state() == QAbstractSocket::UnconnectedState;
                answer.body = m_buffer.mid(end + 4, length);
                m_buffer.remove(0, end + 4 + length);
                answer.status = answer.head.mid(9, 3).toInt();
                return true;
            },
            timeoutMs));
        return answer;
    }

    bool waitClosed(int timeoutMs = 5000)
    {
        return QTest::qWaitFor(
            [this] {
                m_socket.readAll();
                return m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }

    // Waits until the peer closes, keeping what it sent (received()).
    bool waitClosedReading(int timeoutMs = 5000)
    {
        return QTest::qWaitFor(
            [this] {
                m_buffer += m_socket.readAll();
                return m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }
    QByteArray received() const { return m_buffer; }

    QTcpSocket &socket() { return m_socket; }

    // One request on a fresh connection.
    static HttpAnswer request(quint16 port, const QByteArray &method, const QByteArray &path,
                              const QByteArray &body = {},
                              const QByteArray &contentType = "application/json",
                              const QByteArray &extraHeaders = {})
    {
        HttpExchange exchange(port);
        if (!exchange.connect())
            return {};
        QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\nHost: localhost\r\n";
        if (!body.isEmpty() || method == "POST") {
            bytes += "Content-Type: " + contentType +
                     "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        }
        bytes += extraHeaders + "\r\n" + body;
        exchange.send(bytes);
        return exchange.read();
    }

private:
    quint16 m_port;
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

} // namespace calllink::test

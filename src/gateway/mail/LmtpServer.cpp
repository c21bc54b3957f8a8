/*
 * Accepts LMTP clients on a Unix socket or a loopback port and ties each accepted socket to an
 * LmtpSession and an idle timer. Bytes go from the socket through read into the session; its reply
 * signal writes back, its closed signal starts the disconnect, and the socket's disconnected
 * signal takes the connection off the server's list. The server hands its own options and rate
 * counter to the connections, so clients share one allowance.
 */
#include "gateway/mail/LmtpServer.h"

#include "gateway/log/GatewayLog.h"
#include "gateway/mail/LmtpSession.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace gateway {

namespace {

// Connections at once: an MTA opens a few; more is no MTA of ours.
constexpr int MaxConnections = 64;
// Bytes read at once, and held unread while a message's pages are queued.
constexpr qint64 ReadChunk = qint64(64) * 1024;
// How long a closing connection may take to flush its last reply.
constexpr int CloseGrace = 5000;

// Disconnecting sends what is still buffered first; a peer that does not read would hold that up,
// so abort follows after 5 seconds. The timer call is tied to the socket and lapses if that is
// deleted earlier.
void closeSoon(QIODevice *socket)
{
    if (auto *tcp = qobject_cast<QTcpSocket *>(socket)) {
        tcp->disconnectFromHost();
        if (tcp->state() != QAbstractSocket::UnconnectedState)
            QTimer::singleShot(CloseGrace, tcp, &QTcpSocket::abort);
    } else if (auto *local = qobject_cast<QLocalSocket *>(socket)) {
        local->disconnectFromServer();
        if (local->state() != QLocalSocket::UnconnectedState)
            QTimer::singleShot(CloseGrace, local, &QLocalSocket::abort);
    }
}

} // namespace

// One client: its socket, its session and its idle timer.
class LmtpConnection : public QObject
{
public:
    LmtpConnection(QIODevice *socket, PageIntake &intake, const MailOptions &options,
                   MessageRate &rate, const QString &peer, QObject *parent)
        : QObject(parent), m_socket(socket), m_session(intake, options, peer, &rate)
    {
        // A pending socket starts as the listener's child; taking it over keeps it alive when
        // closeListeners deletes the listener.
        m_socket->setParent(this);
        m_idle.setSingleShot(true);
        m_idle.setInterval(std::chrono::seconds(options.idleTimeout));
        connect(&m_idle, &QTimer::timeout, this,
                [this] { m_session.cutOff(QStringLiteral("Idle timeout")); });
        connect(&m_session, &LmtpSession::reply, this, [this](const QByteArray &lines) {
            m_socket->write(lines);
            // Bytes left in the socket while the session waited raise no new readyRead, so a read
            // is asked for here. It is queued because this signal can come from inside the
            // session's own line loop.
            if (!m_session.isClosed() && !m_session.isWaiting()) {
                m_idle.start();
                QMetaObject::invokeMethod(this, &LmtpConnection::read, Qt::QueuedConnection);
            }
        });
        // Whole lines, not bytes, restart the timer, so a client trickling one endless line is
        // still cut off.
        connect(&m_session, &LmtpSession::lineRead, this, [this] { m_idle.start(); });
        connect(&m_session, &LmtpSession::closed, this, [this] {
            // The last reply went out before the session counted as closed, and so may have
            // restarted the timer.
            m_idle.stop();
            closeSoon(m_socket);
        });
        connect(m_socket, &QIODevice::readyRead, this, &LmtpConnection::read);
        m_socket->write(m_session.greeting());
        m_idle.start();
    }

    LmtpSession &session() { return m_session; }
    QIODevice *socket() const { return m_socket; }

private:
    void read()
    {
        while (!m_session.isClosed() && !m_session.isWaiting() && m_socket->bytesAvailable() > 0)
            m_session.receive(m_socket->read(ReadChunk));
        // The client is now waiting for the gateway, so its silence does not count; the reply
        // starts the timer again.
        if (m_session.isWaiting())
            m_idle.stop();
    }

    QIODevice *m_socket;
    LmtpSession m_session;
    QTimer m_idle;
};

LmtpServer::LmtpServer(PageIntake &intake, const MailOptions &options, QObject *parent)
    : QObject(parent), m_intake(intake), m_options(options)
{
}

LmtpServer::~LmtpServer()
{
    closeListeners();
}

// The socket path wins over the port; with neither set nothing is opened and 0 is returned.
int LmtpServer::listen()
{
    m_stopped = false;
    if (!m_options.socketPath.isEmpty()) {
        m_local = new QLocalServer(this);
        m_local->setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption);
        // A socket left by a gateway that did not end cleanly.
        QLocalServer::removeServer(m_options.socketPath);
        if (!m_local->listen(m_options.socketPath)) {
            Log(LogLevel::Error, QStringLiteral("cannot listen for LMTP on %1: %2")
                                     .arg(m_options.socketPath, m_local->errorString()));
            closeListeners();
            return -1;
        }
        connect(m_local, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = m_local->nextPendingConnection())
                take(socket, QStringLiteral("local"));
        });
    } else if (m_options.port != 0) {
        if (!m_options.address.isLoopback()) {
            Log(LogLevel::Error, QStringLiteral("LMTP listens only on loopback, not %1")
                                     .arg(m_options.address.toString()));
            return -1;
        }
        m_tcp = new QTcpServer(this);
        if (!m_tcp->listen(m_options.address, m_options.port)) {
            Log(LogLevel::Error, QStringLiteral("cannot listen for LMTP on %1 port %2: %3")
                                     .arg(m_options.address.toString())
                                     .arg(m_options.port)
                                     .arg(m_tcp->errorString()));
            closeListeners();
            return -1;
        }
        connect(m_tcp, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_tcp->nextPendingConnection())
                take(socket, socket->peerAddress().toString());
        });
    }
    return 0;
}

int LmtpServer::setOptions(const MailOptions &options)
{
    const bool moved = options.socketPath != m_options.socketPath ||
                       options.address != m_options.address || options.port != m_options.port;
    // Assigned in place: the sessions read these options from their next command.
    m_options = options;
    // After stopAccepting a reload must not listen again, and listen would clear m_stopped. When
    // the place has moved, the old listener is closed first, so a failure leaves none open.
    if (!moved || m_stopped)
        return 0;
    closeListeners();
    return listen();
}

void LmtpServer::stopAccepting()
{
    m_stopped = true;
    closeListeners();
    // cutOff can disconnect a socket at once, and its handler then takes the connection out of
    // m_connections; the copy keeps the loop valid, and deleteLater the pointers.
    const QList<LmtpConnection *> connections = m_connections;
    for (LmtpConnection *connection : connections)
        connection->session().cutOff(QStringLiteral("Gateway shutting down"));
}

quint16 LmtpServer::serverPort() const
{
    return m_tcp != nullptr ? m_tcp->serverPort() : 0;
}

void LmtpServer::take(QIODevice *socket, const QString &peer)
{
    // With 64 connections open the 65th gets the 421 and no session; its socket passes to the
    // server and is deleted after 5100 ms, just after the abort in closeSoon.
    if (m_stopped || m_connections.size() >= MaxConnections) {
        socket->setParent(this);
        socket->write(m_stopped ? "421 4.3.2 Gateway shutting down\r\n"
                                : "421 4.3.2 Too many connections\r\n");
        closeSoon(socket);
        QTimer::singleShot(CloseGrace + 100, socket, &QObject::deleteLater);
        return;
    }
    auto *connection = new LmtpConnection(socket, m_intake, m_options, m_rate, peer, this);
    m_connections.append(connection);
    // Deleted later, not here, since disconnected may be raised from inside the connection's own
    // code; removeOne makes sure this is asked for once.
    const auto gone = [this, connection] {
        if (m_connections.removeOne(connection))
            connection->deleteLater();
    };
    if (auto *tcp = qobject_cast<QTcpSocket *>(socket))
        connect(tcp, &QTcpSocket::disconnected, this, gone);
    else if (auto *local = qobject_cast<QLocalSocket *>(socket))
        connect(local, &QLocalSocket::disconnected, this, gone);
}

// May be called with nothing open; connections already taken live on.
void LmtpServer::closeListeners()
{
    if (m_tcp != nullptr) {
        m_tcp->close();
        delete m_tcp;
        m_tcp = nullptr;
    }
    if (m_local != nullptr) {
        m_local->close();
        delete m_local;
        m_local = nullptr;
    }
}

} // namespace gateway

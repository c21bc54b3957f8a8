#include "gateway/snpp/SnppServer.h"

#include "gateway/log/GatewayLog.h"
#include "gateway/model/PageIntake.h"
#include "gateway/snpp/SnppSession.h"

#include <QTcpSocket>
#include <functional>

namespace gateway {

namespace {

// Bytes read from a client at once, and held unread while a SEND waits: past
// this the kernel's window makes the client wait.
constexpr qint64 ReadChunk = qint64(64) * 1024;
// Replies a client leaves unread before it is taken for gone.
constexpr qint64 MaxUnread = qint64(256) * 1024;
// How long a closing connection may take to flush its last reply.
constexpr int CloseGrace = 5000;
// How soon listening resumes after the system refused a connection (out of
// file descriptors): Qt pauses accepting then, and would never resume.
constexpr int ResumeAfter = 250;
// Connections the system holds until they are taken: with the usual 50, a
// burst of clients past it is dropped by the kernel after the client already
// believes itself connected (SYN cookies), and it waits for a greeting that
// never comes. The system's own cap (somaxconn) still applies.
constexpr int Backlog = 1024;

QString peerOf(const QTcpSocket &socket)
{
    return socket.peerAddress().toString();
}

// Closes a socket once its last bytes are out, or after a grace time.
void closeSoon(QTcpSocket *socket)
{
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(CloseGrace, socket, &QTcpSocket::abort);
}

} // namespace

// One client: its socket, its session and its idle timer.
class SnppConnection : public QObject
{
public:
    SnppConnection(QTcpSocket *socket, PageIntake &intake, const SnppOptions &options,
                   PageRate &rate, SecretChecker &checker, std::chrono::milliseconds idle,
                   QObject *parent)
        : QObject(parent), m_socket(socket), m_peer(peerOf(*socket)),
          m_session(intake, options, rate, checker, m_peer)
    {
        m_socket->setParent(this);
        m_socket->setReadBufferSize(ReadChunk);
        m_idle.setSingleShot(true);
        m_idle.setInterval(idle);
        connect(&m_idle, &QTimer::timeout, this,
                [this] { m_session.cutOff(QStringLiteral("Idle Timeout, Goodbye")); });
        // Each line restarts the idle time, but not this one: a client that
        // trickles lines cannot keep its place for ever.
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this,
                [this] { m_session.cutOff(QStringLiteral("Session Time Limit, Goodbye")); });
        m_deadline.start(std::chrono::seconds(options.sessionTimeout));
        connect(&m_session, &SnppSession::reply, this, &SnppConnection::write);
        connect(&m_session, &SnppSession::lineRead, this, [this] {
            m_idle.start();
            if (onActive)
                onActive(this);
        });
        connect(&m_session, &SnppSession::boundBroken, this,
                [this](const QString &reply) { onCutOff(m_peer, reply); });
        connect(&m_session, &SnppSession::closed, this, [this] {
            m_idle.stop();
            closeSoon(m_socket);
        });
        connect(m_socket, &QTcpSocket::readyRead, this, &SnppConnection::read);
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { onGone(this); });
        m_socket->write(m_session.greeting());
        m_idle.start();
    }

    SnppSession &session() { return m_session; }
    const SnppSession &session() const { return m_session; }
    // Writes out what can be written now (the process is about to end).
    void flush() { m_socket->flush(); }
    void setIdle(std::chrono::milliseconds idle) { m_idle.setInterval(idle); }

    std::function<void(const QString &, const QString &)> onCutOff;
    std::function<void(SnppConnection *)> onGone;
    std::function<void(SnppConnection *)> onActive;

private:
    void read()
    {
        while (!m_session.isClosed() && !m_session.isWaiting() && m_socket->bytesAvailable() > 0)
            m_session.receive(m_socket->read(ReadChunk));
        if (m_session.isWaiting())
            m_idle.stop();
    }

    void write(const QByteArray &lines)
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (m_socket->bytesToWrite() > MaxUnread) {
            // Gone or not reading: nothing more it sent is acted on.
            m_socket->abort();
            m_session.cutOff(QStringLiteral("Replies Left Unread, Goodbye"));
            return;
        }
        m_socket->write(lines);
        // A SEND that waited has its answer: read what came in behind it.
        if (!m_session.isClosed() && !m_session.isWaiting() && !m_idle.isActive()) {
            m_idle.start();
            QMetaObject::invokeMethod(this, &SnppConnection::read, Qt::QueuedConnection);
        }
    }

    QTcpSocket *m_socket;
    QString m_peer;
    SnppSession m_session;
    QTimer m_idle;
    QTimer m_deadline;
};

SnppServer::SnppServer(PageIntake &intake, SecretChecker &checker, const SnppOptions &options,
                       QObject *parent)
    : QTcpServer(parent), m_intake(intake), m_checker(checker), m_options(options),
      m_rate(options.pagesPerMinute), m_idle(std::chrono::seconds(options.idleTimeout))
{
    setListenBacklogSize(Backlog);
    m_clock.start();
    m_resumeTimer.setSingleShot(true);
    m_resumeTimer.setInterval(ResumeAfter);
    connect(&m_resumeTimer, &QTimer::timeout, this, [this] {
        if (!m_stopped && isListening())
            resumeAccepting();
    });
    connect(this, &QTcpServer::acceptError, this, &SnppServer::acceptFailed);
}

SnppServer::~SnppServer() = default;

int SnppServer::listen()
{
    m_stopped = false;
    if (!QTcpServer::listen(m_options.address, m_options.port)) {
        Log(LogLevel::Error, QStringLiteral("cannot listen for SNPP on %1 port %2: %3")
                                 .arg(m_options.address.toString())
                                 .arg(m_options.port)
                                 .arg(errorString()));
        return -1;
    }
    return 0;
}

int SnppServer::setOptions(const SnppOptions &options)
{
    const bool moved = options.address != m_options.address || options.port != m_options.port;
    const SnppOptions old = m_options;
    const quint16 oldPort = serverPort(); // the port taken, where the options said 0
    // Assigned in place: the sessions read these options from their next command.
    m_options = options;
    m_rate.setLimit(options.pagesPerMinute);
    setIdleInterval(std::chrono::seconds(options.idleTimeout));
    if (!moved || m_stopped || !isListening())
        return 0;
    close();
    if (listen() == 0)
        return 0;
    // Keep serving where it did rather than nowhere.
    m_options.address = old.address;
    m_options.port = old.port;
    if (!QTcpServer::listen(old.address, oldPort))
        Log(LogLevel::Error, QStringLiteral("SNPP cannot listen on %1 port %2 again either: %3")
                                 .arg(old.address.toString())
                                 .arg(oldPort)
                                 .arg(errorString()));
    return -1;
}

void SnppServer::stopAccepting()
{
    m_stopped = true;
    close();
    const QList<SnppConnection *> connections = m_connections;
    for (SnppConnection *connection : connections) {
        if (!connection->session().isWaiting())
            connection->session().cutOff(QStringLiteral("Gateway Shutting Down, Goodbye"));
    }
}

void SnppServer::endSessions()
{
    const QList<SnppConnection *> connections = m_connections;
    for (SnppConnection *connection : connections) {
        connection->session().cutOff(QStringLiteral("Gateway Shutting Down, Goodbye"));
        connection->flush();
    }
}

void SnppServer::setIdleInterval(std::chrono::milliseconds interval)
{
    m_idle = interval;
    for (SnppConnection *connection : std::as_const(m_connections))
        connection->setIdle(interval);
}

int SnppServer::connectionCount() const
{
    return static_cast<int>(m_connections.size());
}

void SnppServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    const QString peer = peerOf(*socket);
    if (m_stopped) {
        refuse(socket, QStringLiteral("421 Gateway Shutting Down, Goodbye"));
        return;
    }
    m_slots.setLimits(m_options.maxClients, m_options.maxClientsPerAddress);
    const ClientSlots::Admission admission =
        m_slots.admit(peer, m_clock.elapsed(), [](const void *connection) {
            return static_cast<const SnppConnection *>(connection)->session().isWaiting();
        });
    if (!admission.take) {
        refuse(socket, m_slots.countOf(peer) >= m_slots.perAddress()
                           ? QStringLiteral("421 Too Many Connections From Your Address, Goodbye")
                           : QStringLiteral("421 Too Many Connections, Goodbye"));
        return;
    }
    if (admission.cut != nullptr) {
        // Its place goes to the newcomer; it is forgotten by the slots already.
        for (SnppConnection *connection : std::as_const(m_connections)) {
            if (connection == admission.cut) {
                connection->session().cutOff(QStringLiteral("Idle While Others Wait, Goodbye"));
                break;
            }
        }
    }
    auto *connection =
        new SnppConnection(socket, m_intake, m_options, m_rate, m_checker, m_idle, this);
    connection->onCutOff = [this](const QString &peer, const QString &reply) {
        Log(LogLevel::Info, QStringLiteral("SNPP client %1 cut off: %2").arg(peer, reply));
        Q_EMIT clientCutOff(peer, reply);
    };
    connection->onGone = [this](SnppConnection *gone) { connectionClosed(gone); };
    connection->onActive = [this](SnppConnection *active) {
        m_slots.active(active, m_clock.elapsed());
    };
    m_slots.add(connection, peer, m_clock.elapsed());
    m_connections.append(connection);
}

void SnppServer::refuse(QTcpSocket *socket, const QString &reply)
{
    const QString peer = peerOf(*socket);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(reply.toLatin1() + "\r\n");
    closeSoon(socket);
    Q_EMIT clientCutOff(peer, reply);
}

void SnppServer::connectionClosed(SnppConnection *connection)
{
    m_slots.remove(connection);
    m_connections.removeOne(connection);
    connection->deleteLater();
    // A place is free again: take connections the system refused for want of one.
    if (!m_stopped && isListening())
        resumeAccepting();
}

void SnppServer::acceptFailed()
{
    Log(LogLevel::Warning, QStringLiteral("SNPP cannot take a connection: ") + errorString());
    m_resumeTimer.start();
}

} // namespace gateway

#pragma once

#include "gateway/auth/ClientSlots.h"
#include "gateway/snpp/PageRate.h"
#include "gateway/snpp/SnppOptions.h"

#include <QElapsedTimer>
#include <QList>
#include <QTcpServer>
#include <QTimer>
#include <chrono>

// The SNPP listener: one SnppSession per connection, with the bounds every
// client is held to (connections at once and per address, idle time, session
// time; line and message length,
// binary bytes and pages per minute are the session's). A client breaking one
// gets its 421 reply and is cut off; the others keep being served.

class QTcpSocket;

namespace gateway {

class PageIntake;
class SecretChecker;
class SnppConnection;

class SnppServer : public QTcpServer
{
    Q_OBJECT
public:
    // checker is shared with the HTTP listener: failed secrets from an address
    // count across both.
    SnppServer(PageIntake &intake, SecretChecker &checker, const SnppOptions &options,
               QObject *parent = nullptr);
    ~SnppServer() override;

    // Listens on the options' address and port: 0, or -1 with the failure reported.
    [[nodiscard]] int listen();
    // New options (SIGHUP): open connections are kept and follow them from
    // their next command; a changed address or port is listened on anew (-1,
    // reported, and the old one kept when that fails).
    [[nodiscard]] int setOptions(const SnppOptions &options);
    // Stops taking connections and pages (SIGTERM): each client gets 421 and
    // is closed; nothing half entered is queued. A client that waits for its
    // pages to be sent keeps waiting until endSessions(), once the sends under
    // way have ended, so that it hears each page's true state.
    void stopAccepting();
    // Cuts off every client still connected, its reply written out.
    void endSessions();

    // The idle time, finer than the options' seconds (tests drive it).
    void setIdleInterval(std::chrono::milliseconds interval);
    // How long a client must have sent no line to lose its place to a
    // newcomer when every place is taken (tests shorten it).
    void setQuietBeforeCut(std::chrono::milliseconds quiet) { m_slots.setMinQuiet(quiet.count()); }
    int connectionCount() const;

Q_SIGNALS:
    // A client was cut off for breaking a bound (the reply it was given).
    void clientCutOff(const QString &peer, const QString &reply);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void refuse(QTcpSocket *socket, const QString &reply);
    void connectionClosed(SnppConnection *connection);
    void acceptFailed();

    PageIntake &m_intake;
    SecretChecker &m_checker;
    SnppOptions m_options;
    PageRate m_rate;
    std::chrono::milliseconds m_idle;
    QList<SnppConnection *> m_connections;
    ClientSlots m_slots;
    QElapsedTimer m_clock;
    QTimer m_resumeTimer;
    bool m_stopped = false;
};

} // namespace gateway

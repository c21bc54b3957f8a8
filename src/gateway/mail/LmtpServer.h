#pragma once

#include "gateway/mail/MailOptions.h"
#include "gateway/mail/MessageRate.h"

#include <QList>
#include <QObject>

// The LMTP listener: a Unix socket (0770: owner and group) or a loopback TCP
// port, one LmtpSession per connection, each cut off with a 421 after the idle
// time; the messages per minute are counted for all connections together.

class QIODevice;
class QLocalServer;
class QTcpServer;

namespace gateway {

class LmtpConnection;
class PageIntake;

class LmtpServer : public QObject
{
    Q_OBJECT
public:
    LmtpServer(PageIntake &intake, const MailOptions &options, QObject *parent = nullptr);
    ~LmtpServer() override;

    // Listens where the options say (nothing when mail is off): 0, or -1 with
    // the failure reported.
    [[nodiscard]] int listen();
    // New options (SIGHUP): sessions follow them from their next command; a
    // changed place is listened on anew (-1, reported, when that fails).
    [[nodiscard]] int setOptions(const MailOptions &options);
    // Stops taking mail (SIGTERM): every client gets 421; nothing half received is queued.
    void stopAccepting();
    quint16 serverPort() const;
    int connectionCount() const { return int(m_connections.size()); }

private:
    void take(QIODevice *socket, const QString &peer);
    void closeListeners();

    PageIntake &m_intake;
    MailOptions m_options;
    MessageRate m_rate; // all connections together
    QTcpServer *m_tcp = nullptr;
    QLocalServer *m_local = nullptr;
    QList<LmtpConnection *> m_connections;
    bool m_stopped = false;
};

} // namespace gateway

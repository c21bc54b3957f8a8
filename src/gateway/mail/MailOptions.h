#pragma once

#include "gateway/mail/MailText.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace gateway {

// What the LMTP listener needs from the gateway's configuration ([Mail]).
struct MailOptions
{
    // LmtpListen=: a Unix socket path (starting with /), or a loopback
    // host:port; neither (the default) leaves mail off.
    QString socketPath;
    QHostAddress address;
    quint16 port = 0;
    MailBody body = MailBody::FirstLine; // Body=none|first-line|all
    // Senders=: envelope senders allowed (addresses, or @domain for a whole
    // domain); empty: any.
    QStringList senders;
    qint64 maxMessageBytes = qint64(10) * 1024 * 1024; // MaxMessageSize=
    int maxRecipients = 50;                            // MaxRecipients=: per message
    // MessagesPerMinute=: mail transactions of the whole listener, all its
    // connections together; one more is refused at MAIL with a 4xx.
    int messagesPerMinute = 600;
    int idleTimeout = 300;                          // IdleTimeout=: seconds without a line
    QString hostName = QStringLiteral("localhost"); // named in the greeting

    bool enabled() const { return !socketPath.isEmpty() || port != 0; }
};

} // namespace gateway

#pragma once

#include "gateway/auth/ClientRights.h"
#include "gateway/model/PageIntake.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QString>

namespace gateway {

// What the SNPP listener needs from the gateway's configuration. The gateway's
// configuration reader fills it ([Gateway] and [Users]); SIGHUP hands a new
// one to the running server, which keeps its connections.
struct SnppOptions
{
    QHostAddress address = QHostAddress::LocalHost; // [Gateway] SnppListen=host:port
    quint16 port = 444;
    bool requireLogin = false;           // [Gateway] RequireLogin= (default: yes off loopback)
    QHash<QString, QString> users;       // [Users] NAME=value printed by --hash-secret
    QHash<QString, ClientRights> rights; // [Rights] NAME=words; a user without one may do all
    QSet<QString> waitUntilSent;   // [Gateway] WaitUntilSent=NAME,NAME: SEND answers once sent
    int maxClients = 64;           // [Gateway] MaxClients=: connections at once
    int maxClientsPerAddress = 16; // [Gateway] MaxClientsPerAddress=: from one address
    int sessionTimeout = 600;      // [Gateway] SessionTimeout=: seconds one session may last
    int maxLineLength = 1024;      // [Gateway] MaxLineLength=: bytes of one command line
    int maxMessageLength = 1000;   // [Gateway] MaxMessageLength=: characters of one message
    int pagesPerMinute = 60;       // [Gateway] PagesPerMinute=: per client
    int idleTimeout = 120;         // [Gateway] IdleTimeout=: seconds without a complete line
    PageFit longTexts = PageFit::Refuse; // a text longer than the pager takes: refuse or shorten
};

} // namespace gateway

#pragma once

#include "gateway/auth/ClientRights.h"

#include <QHash>
#include <QHostAddress>
#include <QString>

namespace gateway {

// What the HTTP listener needs from the gateway's configuration. The gateway's
// configuration reader fills it ([Gateway], [Tokens]).
struct HttpOptions
{
    QHostAddress address = QHostAddress::LocalHost; // [Gateway] HttpListen=host:port
    quint16 port = 8444;
    QHash<QString, QString> tokens;      // [Tokens] NAME=value printed by --hash-secret
    bool tokensConfigured = false;       // a [Tokens] section exists (even an empty one)
    QHash<QString, ClientRights> rights; // [Rights] NAME=words; a token without one may do all
    int maxClients = 64;                 // connections at once
    int maxClientsPerAddress = 16;       // of them from one address
    int sessionTimeout = 600;            // seconds a connection may be kept
    qint64 maxBodyBytes = qint64{64} * 1024;
    int requestsPerMinute = 600; // requests that make pages, per authenticated client
    int readsPerMinute = 600;    // every other request (and failed token checks), per address
    int requestTimeout = 10;     // seconds to send one whole request
    int idleTimeout = 60;        // seconds a kept-alive connection may wait

    // No token is asked for only where none is configured and the listener is
    // reachable from this host alone.
    bool requireToken() const { return tokensConfigured || !address.isLoopback(); }
};

} // namespace gateway

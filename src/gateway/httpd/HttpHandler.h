#pragma once

#include "gateway/auth/ClientRights.h"
#include "gateway/httpd/HttpRequestReader.h"
#include "gateway/httpd/HttpResponse.h"

#include <functional>
#include <utility>

namespace gateway {

// Who sent a request, once the listener has let it through.
struct HttpCaller
{
    HttpCaller(QString client = {}, QString peer = {}, ClientRights rights = {})
        : client(std::move(client)), peer(std::move(peer)), rights(rights)
    {
    }

    QString client;      // the token's name, or "anonymous"
    QString peer;        // the client's address
    ClientRights rights; // what its token may do ([Rights])
};

// How the listener bounds a request before its handler answers it.
struct RequestTerms
{
    bool makesPages = false; // bounded per client by pages; otherwise a read, per address
    bool open = false;       // answered without a token (health checks)
    int busyStatus = 429;    // over a bound: 503 for a sender that retries only on 5xx
    qint64 maxBodyBytes = 0; // a larger body than the listener's bound (0: that bound)
};

// Answers requests the listener let through (bounded, authenticated).
class HttpHandler
{
public:
    // Takes the answer; it may be called after handle() returned (a page is
    // answered once the queue has it), exactly once, on the listener's thread.
    using Respond = std::function<void(const HttpResponse &)>;

    virtual ~HttpHandler() = default;
    virtual RequestTerms terms(const HttpRequest &request) const = 0;
    // By value, so that a handler can keep it for later.
    virtual void handle(const HttpRequest &request, const HttpCaller &caller,
                        Respond respond) = 0; // NOLINT(performance-unnecessary-value-param)
};

} // namespace gateway

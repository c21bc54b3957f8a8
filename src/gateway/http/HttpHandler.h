#pragma once

#include "gateway/http/HttpRequestReader.h"
#include "gateway/http/HttpResponse.h"

namespace gateway {

// Who sent a request, once the listener has let it through.
struct HttpCaller
{
    QString client; // the token's name, or "anonymous"
    QString peer;   // the client's address
};

// Answers requests the listener let through (bounded, authenticated).
class HttpHandler
{
public:
    virtual ~HttpHandler() = default;
    virtual HttpResponse handle(const HttpRequest &request, const HttpCaller &caller) = 0;
};

} // namespace gateway

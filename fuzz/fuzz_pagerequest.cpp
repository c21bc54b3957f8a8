// Fuzzes what the gateway reads of an HTTP client: the request reader (bytes
// split at any point) and the body of POST /v1/pages. Whatever arrives, the
// answer is an error with its status and reason, or one request naming one
// destination and one message; never a crash, never more than the bounds hold.
#include "FuzzSupport.h"
#include "gateway/api/PageRequestJson.h"
#include "gateway/httpd/HttpRequestReader.h"

#include <cstdint>
#include <cstdlib>

namespace {

using fuzzing::check;

void readBody(const QByteArray &body)
{
    const gateway::PageRequestReading reading = gateway::readPageRequest(body);
    if (reading.error) {
        check(reading.error->status == 400);
        check(!reading.error->word.isEmpty() && !reading.error->reason.isEmpty());
        return;
    }
    const gateway::PageRequest &request = reading.request;
    check(!request.destination.trimmed().isEmpty());
    const int messages = int(!request.text.isNull()) + int(!request.code.isNull()) +
                         int(!request.messageTitle.isNull());
    check(messages == 1);
    check(!reading.destinationField.isEmpty() && !reading.messageField.isEmpty());
}

void readRequests(const QByteArray &bytes, qsizetype split)
{
    constexpr qint64 MaxBody = 4096;
    gateway::HttpRequestReader reader(MaxBody, 2048);
    gateway::HttpRequestReader::Result result = reader.feed(bytes.left(split));
    for (int pass = 0; pass < 2; ++pass) {
        while (result == gateway::HttpRequestReader::Result::Complete) {
            const gateway::HttpRequest request = reader.takeRequest();
            check(request.path.startsWith('/'));
            check(request.body.size() <= MaxBody);
            result = reader.resume();
        }
        if (result == gateway::HttpRequestReader::Result::Error) {
            check(reader.errorStatus() >= 400 && reader.errorStatus() < 600);
            check(!reader.errorReason().isEmpty());
            return;
        }
        if (pass == 0)
            result = reader.feed(bytes.mid(split));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    readBody(bytes);
    readRequests(bytes, size == 0 ? 0 : qsizetype(data[0]) % qsizetype(size));
    return 0;
}

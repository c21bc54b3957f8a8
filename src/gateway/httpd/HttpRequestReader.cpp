#include "gateway/httpd/HttpRequestReader.h"

#include <algorithm>

namespace gateway {

namespace {

const int MaxHeaderCount = 100;

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Field values: visible ASCII, spaces, tabs and bytes above 0x7f; no controls.
bool isFieldValue(QByteArrayView text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

} // namespace

QByteArray HttpRequest::header(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return {};
}

HttpRequestReader::HttpRequestReader(qint64 maxBodyBytes, int maxHeaderBytes)
    : m_maxBodyBytes(maxBodyBytes), m_maxHeaderBytes(maxHeaderBytes)
{
}

HttpRequestReader::Result HttpRequestReader::feed(const QByteArray &bytes)
{
    if (m_stage == Stage::Done && m_errorStatus != 0)
        return Result::Error;
    m_buffer.append(bytes);
    return resume();
}

HttpRequestReader::Result HttpRequestReader::resume()
{
    if (m_errorStatus != 0)
        return Result::Error;
    if (m_stage == Stage::Done)
        return Result::Complete;
    if (m_stage == Stage::Head) {
        // Blank lines before a request line are allowed (and ignored).
        while (m_buffer.startsWith("\r\n"))
            m_buffer.remove(0, 2);
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_buffer.size() > m_maxHeaderBytes)
                return fail(431, QStringLiteral("the request head is too large"));
            return Result::NeedMore;
        }
        if (headEnd + 4 > m_maxHeaderBytes)
            return fail(431, QStringLiteral("the request head is too large"));
        const Result head = parseHead(headEnd);
        if (head != Result::NeedMore)
            return head;
        m_buffer.remove(0, headEnd + 4);
        m_stage = Stage::Body;
    }
    if (m_buffer.size() < m_bodyLength)
        return Result::NeedMore;
    m_request.body = m_buffer.left(m_bodyLength);
    m_buffer.remove(0, m_bodyLength);
    m_stage = Stage::Done;
    return Result::Complete;
}

HttpRequest HttpRequestReader::takeRequest()
{
    HttpRequest request = std::move(m_request);
    m_request = HttpRequest();
    m_stage = Stage::Head;
    m_bodyLength = 0;
    return request;
}

// Reads the request line and the header fields; NeedMore means "go on with the
// body".
HttpRequestReader::Result HttpRequestReader::parseHead(qsizetype headEnd)
{
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    if (lines.size() - 1 > MaxHeaderCount)
        return fail(431, QStringLiteral("too many header fields"));
    QList<QByteArray> cleaned;
    cleaned.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        // Every line but the last ends in CR LF; a bare LF is refused.
        if (i + 1 < lines.size()) {
            if (!line.endsWith('\r'))
                return fail(400, QStringLiteral("a line does not end in CR LF"));
            line.chop(1);
        }
        if (line.contains('\r'))
            return fail(400, QStringLiteral("a line holds a bare CR"));
        cleaned << line;
    }

    const QList<QByteArray> parts = cleaned.first().split(' ');
    if (parts.size() != 3 || !isToken(parts.at(0)) || parts.at(1).isEmpty())
        return fail(400, QStringLiteral("the request line is malformed"));
    const QByteArray &version = parts.at(2);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        if (version.startsWith("HTTP/"))
            return fail(505, QStringLiteral("only HTTP/1.1 and HTTP/1.0 are served"));
        return fail(400, QStringLiteral("the request line is malformed"));
    }
    m_request.method = parts.at(0);
    const QByteArray &target = parts.at(1);
    if (!target.startsWith('/'))
        return fail(400, QStringLiteral("the request target must be a path"));
    for (const char c : target) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f)
            return fail(400, QStringLiteral("the request target holds a byte it may not"));
    }
    const qsizetype question = target.indexOf('?');
    m_request.path = question < 0 ? target : target.left(question);
    m_request.query = question < 0 ? QByteArray() : target.mid(question + 1);

    bool sawLength = false;
    for (qsizetype i = 1; i < cleaned.size(); ++i) {
        const QByteArray &line = cleaned.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return fail(400, QStringLiteral("a header field is malformed"));
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!isFieldValue(value))
            return fail(400, QStringLiteral("a header field holds a control character"));
        if (name == "transfer-encoding")
            return fail(501,
                        QStringLiteral("transfer codings are not served; send Content-Length"));
        if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            const bool digitsOnly =
                !value.isEmpty() && std::all_of(value.begin(), value.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
            if (!ok || !digitsOnly || (sawLength && length != m_bodyLength))
                return fail(400, QStringLiteral("Content-Length is malformed"));
            sawLength = true;
            m_bodyLength = length;
        }
        m_request.headers.append({name, value});
    }
    if (version == "HTTP/1.1" && m_request.header("host").isEmpty())
        return fail(400, QStringLiteral("an HTTP/1.1 request needs a Host field"));
    const qint64 most = m_bodyLimit ? m_bodyLimit(m_request) : m_maxBodyBytes;
    if (m_bodyLength > most)
        return fail(413, QStringLiteral("the body is larger than %1 bytes").arg(most));
    const QByteArray connection = m_request.header("connection").toLower();
    if (version == "HTTP/1.0")
        m_request.keepAlive = connection.contains("keep-alive");
    else
        m_request.keepAlive = !connection.contains("close");
    return Result::NeedMore;
}

HttpRequestReader::Result HttpRequestReader::fail(int status, const QString &reason)
{
    m_errorStatus = status;
    m_errorReason = reason;
    m_stage = Stage::Done;
    m_buffer.clear();
    return Result::Error;
}

} // namespace gateway

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// A strict, bounded reader of HTTP/1.1 requests: request line, headers and a
// body of the length Content-Length gives. It never holds more than the
// header limit plus the body limit, and says what is wrong with the first
// byte that breaks the rules, so the connection can answer and close.

namespace gateway {

struct HttpRequest
{
    QByteArray method;
    QByteArray path;  // the target without its query, percent-encoding kept
    QByteArray query; // after '?', without it
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    bool keepAlive = true;

    QByteArray header(const QByteArray &lowerName) const;
};

class HttpRequestReader
{
public:
    enum class Result { NeedMore, Complete, Error };

    explicit HttpRequestReader(qint64 maxBodyBytes, int maxHeaderBytes = 16 * 1024);
    // The body bound of a request, from its head (without it: the one given).
    using BodyLimit = std::function<qint64(const HttpRequest &head)>;
    void setBodyLimit(BodyLimit limit) { m_bodyLimit = std::move(limit); }

    // Takes what arrived; returns Complete once a whole request is read (take it
    // with takeRequest; bytes after it stay for the next one).
    Result feed(const QByteArray &bytes);
    // Reads the next request from bytes already held (after a Complete).
    Result resume();
    HttpRequest takeRequest();

    // After an Error: the status to answer with and why.
    int errorStatus() const { return m_errorStatus; }
    QString errorReason() const { return m_errorReason; }
    // Part of a request has been read (a slow client is cut off then).
    bool inProgress() const { return !m_buffer.isEmpty() || m_stage == Stage::Body; }

private:
    enum class Stage { Head, Body, Done };

    Result parseHead(qsizetype headEnd);
    Result fail(int status, const QString &reason);

    qint64 m_maxBodyBytes;
    BodyLimit m_bodyLimit;
    int m_maxHeaderBytes;
    QByteArray m_buffer;
    Stage m_stage = Stage::Head;
    qint64 m_bodyLength = 0;
    HttpRequest m_request;
    int m_errorStatus = 0;
    QString m_errorReason;
};

} // namespace gateway

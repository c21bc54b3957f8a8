// Fuzzes the gateway's HTTP connection layer: one client connection (a
// connected socket pair, no network) to a listener with two tokens, rights for
// one of them, small body and rate bounds, and timeouts of zero when the input
// asks (a request left unfinished is then answered at once). The first bytes
// set the bounds; the rest is either the client's bytes as they are, or a list
// of requests built from them whose answers are known beforehand.
// Whatever the bytes: the answers are well-formed HTTP/1.1 (status line and
// reason, one Content-Length that matches the body, one Connection field),
// every request the handler got is answered once and in order, nothing follows
// an answer that closes the connection, a request without a valid token never
// reaches the handler (with raw bytes: not unless a secret is among them), the
// handler sees its caller's own rights and no body over the bound. For built
// requests each answer is the one expected: a head or body over its bound is
// refused with 431 or 413, a missing, malformed or wrong token with 401, a
// request past a rate with 429 or 503, an unfinished one with 408.
#include "FuzzSupport.h"
#include "gateway/auth/SecretChecker.h"
#include "gateway/httpd/HttpHandler.h"
#include "gateway/httpd/HttpServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using namespace gateway;

namespace {

using fuzzing::check;

struct Token
{
    const char *name;
    const char *secret;
};
const Token Tokens[] = {{"alpha", "alpha-secret-1"}, {"beta", "beta-secret-2"}};
// The bound of /upload, above the listener's.
const qint64 UploadLimit = 4096;
const int HeadLimit = 16 * 1024; // the reader's own

// Paths the handler knows; how the listener bounds each.
RequestTerms termsOf(const QByteArray &path)
{
    RequestTerms terms;
    if (path == "/healthz")
        terms.open = true;
    if (path == "/page") {
        terms.makesPages = true;
        terms.busyStatus = 503;
    }
    if (path == "/upload")
        terms.maxBodyBytes = UploadLimit;
    return terms;
}

struct Setup
{
    HttpOptions options;
    bool raw = false;
    bool zeroTimeouts = false;
};

class Handler : public HttpHandler
{
public:
    explicit Handler(const Setup &setup, const QByteArray &input) : m_setup(setup), m_input(input)
    {
    }

    RequestTerms terms(const HttpRequest &request) const override { return termsOf(request.path); }

    void handle(const HttpRequest &request, const HttpCaller &caller, Respond respond) override
    {
        const HttpOptions &options = m_setup.options;
        const RequestTerms terms = termsOf(request.path);
        check(request.method != "HEAD");
        check(request.body.size() <= std::max(options.maxBodyBytes, terms.maxBodyBytes));
        if (terms.open || !options.requireToken()) {
            check(caller.client == QLatin1String("anonymous"));
        } else {
            // The token named, and the one presented, are the caller's.
            check(options.tokens.contains(caller.client));
            check(caller.rights == options.rights.value(caller.client));
            const QByteArray presented = request.header("authorization").mid(7).trimmed();
            bool matched = false;
            for (const Token &token : Tokens) {
                if (caller.client != QLatin1String(token.name))
                    continue;
                const QByteArray secret(token.secret);
                matched = presented == secret || presented == QByteArray(token.name) + '.' + secret;
                check(m_input.contains(secret));
            }
            check(matched);
        }
        // Each call's number goes back with its answer (also to HEAD).
        HttpResponse response =
            request.path == "/missing"
                ? HttpResponse::error(404, "not-found", QStringLiteral("no such thing"))
                : HttpResponse::json(200, QJsonObject{{QStringLiteral("ok"), true}});
        response.headers.append({"X-Call", QByteArray::number(m_calls++)});
        // Answered later now and then, as a page is once the queue has it.
        if (request.query == "later") {
            QTimer::singleShot(0, [respond, response] { respond(response); });
            return;
        }
        respond(response);
    }

    int calls() const { return m_calls; }

private:
    const Setup &m_setup;
    const QByteArray &m_input;
    int m_calls = 0;
};

// One answer as read back from the wire.
struct Answer
{
    int status = 0;
    bool close = false;
    QByteArray body;
    int call = -1; // the handler's call it answers
    bool hasRetryAfter = false;
    bool hasAuthenticate = false;
};

// Reads the answers from out; headOnly[i] says whether the i-th answer has no
// body (answers to HEAD). With raw input it is not known: a body is then taken
// unless the next answer starts where it would.
QList<Answer> readAnswers(const QByteArray &out, const std::optional<QList<bool>> &headOnly)
{
    QList<Answer> answers;
    qsizetype at = 0;
    while (at < out.size()) {
        check(out.mid(at, 9) == "HTTP/1.1 ");
        const qsizetype headEnd = out.indexOf("\r\n\r\n", at);
        check(headEnd > at);
        const QList<QByteArray> lines = out.mid(at, headEnd - at).split('\n');
        Answer answer;
        const QByteArray statusLine = lines.first().chopped(1);
        bool ok = false;
        answer.status = statusLine.mid(9, 3).toInt(&ok);
        check(ok && statusLine.size() > 13 && statusLine.at(12) == ' ');
        check(statusLine.mid(13) == reasonPhrase(answer.status));
        qint64 length = -1;
        int connections = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines.at(i);
            check(i + 1 == lines.size() || line.endsWith('\r'));
            if (line.endsWith('\r'))
                line.chop(1);
            const qsizetype colon = line.indexOf(": ");
            check(colon > 0);
            const QByteArray name = line.left(colon);
            const QByteArray value = line.mid(colon + 2);
            if (name == "Content-Length") {
                check(length < 0);
                length = value.toLongLong(&ok);
                check(ok && length >= 0);
            } else if (name == "Connection") {
                ++connections;
                check(value == "close" || value == "keep-alive");
                answer.close = value == "close";
            } else if (name == "X-Call") {
                check(answer.call < 0);
                answer.call = value.toInt(&ok);
                check(ok && answer.call >= 0);
            } else if (name == "Retry-After") {
                answer.hasRetryAfter = true;
            } else if (name == "WWW-Authenticate") {
                answer.hasAuthenticate = true;
            }
        }
        check(length >= 0 && connections == 1);
        at = headEnd + 4;
        bool bodyless = false;
        if (headOnly)
            bodyless = answers.size() < headOnly->size() && headOnly->at(answers.size());
        else
            bodyless = length > 0 && (at == out.size() || out.mid(at, 9) == "HTTP/1.1 ");
        if (!bodyless) {
            check(out.size() - at >= length);
            answer.body = out.mid(at, length);
            at += length;
            // Every answer here is JSON; an error says which.
            const QJsonObject object = QJsonDocument::fromJson(answer.body).object();
            check(!object.isEmpty());
            check(answer.status < 400 ||
                  !object.value(QStringLiteral("error")).toString().isEmpty());
        }
        answers << answer;
        // Nothing follows an answer that closes.
        check(!answer.close || at == out.size());
    }
    return answers;
}

// What a built request is sent as, and what it must get.
struct Built
{
    QByteArray bytes;
    bool head = false;
    int status = 0;       // expected
    bool closes = false;  // the connection ends with this answer
    bool handled = false; // reaches the handler
};

const char *const Methods[] = {"GET", "POST", "HEAD", "DELETE"};
const char *const Paths[] = {"/healthz", "/page", "/read", "/upload", "/missing"};

// Builds requests from 4 bytes each and says what each must get, with the
// listener's rules written out independently of it.
QList<Built> buildRequests(const Setup &setup, const std::uint8_t *data, std::size_t size,
                           QByteArray &unfinished)
{
    const HttpOptions &options = setup.options;
    QList<Built> built;
    int reads = 0;
    // Tokens checked: failures since the last success, and those known good.
    int failures = 0;
    QSet<QByteArray> verified;
    QHash<QString, int> pages;
    std::size_t i = 0;
    for (; i + 4 <= size && built.size() < 24; i += 4) {
        const std::uint8_t how = data[i];
        const std::uint8_t auth = data[i + 1];
        const std::uint8_t body = data[i + 2];
        const std::uint8_t flags = data[i + 3];
        Built request;
        const QByteArray method = Methods[how % 4];
        const QByteArray path = Paths[(how >> 2) % 5];
        const RequestTerms terms = termsOf(path);
        request.head = method == "HEAD";
        const bool later = (how & 0x80) != 0;
        const bool http10 = (flags & 0x01) != 0;
        const bool close = (flags & 0x02) != 0;
        const bool bigHead = (flags & 0x0c) == 0x0c;
        const qint64 limit = std::max(options.maxBodyBytes, terms.maxBodyBytes);
        // The body's length: none, within the bound, at it, just past it, far past.
        qint64 length = 0;
        switch (body % 5) {
        case 1:
            length = (body >> 3) % (limit + 1);
            break;
        case 2:
            length = limit;
            break;
        case 3:
            length = limit + 1;
            break;
        case 4:
            length = qint64{1} << 40;
            break;
        default:
            break;
        }
        const bool refusedByReader = bigHead || length > limit;
        const bool readLimited =
            !refusedByReader && !terms.makesPages && ++reads > options.readsPerMinute;
        const bool anonymous = terms.open || !options.requireToken();
        const bool checked = !refusedByReader && !readLimited && !anonymous;

        // Authorization: none, another scheme, no token, a wrong one, a right one
        // named or bare, the scheme in lower case.
        enum class Auth { None, Malformed, Wrong, Right } kind = Auth::None;
        const Token &token = Tokens[(auth >> 3) % 2];
        QByteArray presented;
        switch (auth % 6) {
        case 1:
            presented = "Basic YWxwaGE=";
            kind = Auth::Malformed;
            break;
        case 2:
            presented = "Bearer ";
            kind = Auth::Malformed;
            break;
        case 3:
            presented = QByteArray("Bearer ") + token.name + ".nope";
            kind = Auth::Wrong;
            break;
        case 4:
            presented = QByteArray("Bearer ") + token.name + '.' + token.secret;
            kind = Auth::Right;
            break;
        case 5:
            presented = QByteArray("bearer ") + token.secret;
            kind = Auth::Malformed;
            break;
        default:
            if ((auth & 0x40) != 0) {
                presented = QByteArray("Bearer ") + token.secret;
                kind = Auth::Right;
            }
            break;
        }
        // A few failures are free; past them the checker waits on the clock, so
        // a token it would have to check then is left out.
        if (checked && (kind == Auth::Wrong || kind == Auth::Right) &&
            !verified.contains(presented)) {
            if (failures >= FailedAttempts::FreeFailures) {
                kind = Auth::None;
                presented.clear();
            } else if (kind == Auth::Wrong) {
                ++failures;
            } else {
                failures = 0;
                verified.insert(presented);
            }
        }

        QByteArray head = method + ' ' + path + (later ? "?later" : "") +
                          (http10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n") + "Host: gateway\r\n";
        if (!presented.isEmpty())
            head += "Authorization: " + presented + "\r\n";
        if (length > 0 || (body & 0x80) != 0)
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        if (close)
            head += "Connection: close\r\n";
        else if (http10)
            head += "Connection: keep-alive\r\n";
        if (bigHead)
            head += "X-Padding: " + QByteArray(HeadLimit, 'p') + "\r\n";
        head += "\r\n";
        request.bytes = head;

        if (refusedByReader) {
            request.status = bigHead ? 431 : 413;
            request.closes = true;
        } else {
            request.bytes += QByteArray(length, 'b');
            request.closes = close;
            if (readLimited) {
                request.status = terms.busyStatus;
            } else if (!anonymous && kind != Auth::Right) {
                request.status = 401;
            } else {
                const QString client =
                    anonymous ? QStringLiteral("anonymous") : QLatin1String(token.name);
                if (terms.makesPages && ++pages[client] > options.requestsPerMinute) {
                    request.status = terms.busyStatus;
                } else {
                    request.handled = true;
                    request.status = path == "/missing" ? 404 : 200;
                }
            }
        }
        built << request;
        if (request.closes)
            break;
    }
    // What is left starts a request that is never finished.
    if (i < size && (built.isEmpty() || !built.constLast().closes))
        unfinished =
            "POST /page HTTP/1.1\r\nHost: gateway\r\nContent-Length: 9\r\n\r\n" +
            QByteArray(reinterpret_cast<const char *>(data + i), qsizetype(size - i)).left(8);
    return built;
}

Setup setupFrom(const std::uint8_t *data)
{
    Setup setup;
    setup.raw = (data[0] & 0x01) != 0;
    setup.options.tokensConfigured = (data[0] & 0x02) != 0;
    setup.zeroTimeouts = (data[0] & 0x04) != 0;
    for (const Token &token : Tokens)
        setup.options.tokens.insert(QLatin1String(token.name), QLatin1String(token.secret));
    QString bad;
    setup.options.rights.insert(QStringLiteral("beta"),
                                *ClientRights::parse(QStringLiteral("read,page"), bad));
    setup.options.maxBodyBytes = 16 + qint64{data[1]} * 4;
    setup.options.readsPerMinute = 1 + data[2] % 16;
    setup.options.requestsPerMinute = 1 + (data[2] >> 4);
    if (setup.zeroTimeouts) {
        setup.options.requestTimeout = 0;
        setup.options.idleTimeout = 0;
    }
    return setup;
}

// Runs the listener until it has nothing more to do, reading what it writes.
void pump(QEventLoop &loop, const SecretChecker &checker, int fd, QByteArray &out)
{
    for (;;) {
        const bool busy = loop.processEvents(QEventLoop::AllEvents);
        char buffer[65536];
        qsizetype got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            out.append(buffer, got);
        if (busy || got > 0)
            continue;
        if (checker.pending() > 0) {
            loop.processEvents(QEventLoop::WaitForMoreEvents);
            continue;
        }
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_httpconnection";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (size < 3 || size > std::size_t{48} * 1024)
        return 0;
    const Setup setup = setupFrom(data);
    const std::uint8_t *rest = data + 3;
    const std::size_t restSize = size - 3;

    QByteArray input;
    QByteArray unfinished;
    QList<Built> built;
    if (setup.raw) {
        input = QByteArray(reinterpret_cast<const char *>(rest), qsizetype(restSize));
        // A few wrong tokens are free; past them the checker waits on the clock.
        if (input.count("Bearer ") > FailedAttempts::FreeFailures)
            return 0;
    } else {
        built = buildRequests(setup, rest, restSize, unfinished);
        for (const Built &request : std::as_const(built))
            input += request.bytes;
        input += unfinished;
    }
    if (input.size() > qsizetype{60} * 1024)
        return 0;

    int fds[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) == 0);
    const qint64 minute = QDateTime::currentSecsSinceEpoch() / 60;
    QByteArray out;
    int handled = 0;
    bool closed = false;
    {
        QEventLoop loop;
        SecretChecker checker([](const QByteArray &secret, const QString &stored) {
            return secret == stored.toUtf8();
        });
        RejectedRequests rejected;
        Handler handler(setup, input);
        HttpServer server(handler, checker, rejected);
        server.setOptions(setup.options);
        auto *socket = new QTcpSocket;
        check(socket->setSocketDescriptor(fds[0]));
        server.serve(socket);
        check(::write(fds[1], input.constData(), std::size_t(input.size())) == input.size());
        pump(loop, checker, fds[1], out);
        char byte = 0;
        closed = ::read(fds[1], &byte, 1) == 0;
        handled = handler.calls();
        check(server.connectionCount() <= 1);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::close(fds[1]);

    if (setup.raw) {
        const QList<Answer> answers = readAnswers(out, std::nullopt);
        // Every call of the handler answered, once and in order.
        int next = 0;
        for (const Answer &answer : answers) {
            if (answer.call >= 0)
                check(answer.call == next++);
        }
        check(next == handled);
        check(answers.isEmpty() || !answers.constLast().close || closed);
        return 0;
    }

    QList<bool> headOnly;
    for (const Built &request : std::as_const(built))
        headOnly << (request.head && request.status != 413 && request.status != 431);
    const QList<Answer> answers = readAnswers(out, headOnly);
    // Across a minute's turn the rates start again: their answers are not known.
    const bool sameMinute = QDateTime::currentSecsSinceEpoch() / 60 == minute;
    const bool closes = !built.isEmpty() && built.constLast().closes;
    const bool timedOut = setup.zeroTimeouts && !unfinished.isEmpty() && !closes;
    if (!sameMinute)
        return 0;
    check(answers.size() == built.size() + (timedOut ? 1 : 0));
    int calls = 0;
    for (qsizetype i = 0; i < built.size(); ++i) {
        const Built &request = built.at(i);
        const Answer &answer = answers.at(i);
        check(answer.status == request.status && answer.close == request.closes);
        check(answer.call == (request.handled ? calls++ : -1));
        if (answer.status == 401)
            check(answer.hasAuthenticate);
        if (answer.status == 429 || answer.status == 503)
            check(answer.hasRetryAfter);
    }
    check(handled == calls);
    if (timedOut)
        check(answers.constLast().status == 408 && answers.constLast().close);
    // The connection ends with an answer that closes, or once idle past its time.
    check(closed == (closes || setup.zeroTimeouts));
    return 0;
}

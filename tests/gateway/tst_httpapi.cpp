// The gateway's HTTP API over real loopback connections: every answer of the
// page API as a table, tokens, hostile clients and the metrics as Prometheus'
// own parser reads them.

#include "HttpExchange.h"
#include "RecordingGateway.h"

#include "gateway/api/PageApi.h"
#include "gateway/httpd/HttpServer.h"

#include <QJsonArray>
#include <QProcess>

#include <atomic>
#include <memory>

using calllink::test::HttpAnswer;
using calllink::test::HttpExchange;
using calllink::test::RecordingGateway;

namespace {

// Slow checks spent (on the checker's threads).
std::atomic<int> secretChecks{0};

// Stored values in tests: "stored:" and the secret.
bool testSecretCheck(const QByteArray &secret, const QString &stored)
{
    ++secretChecks;
    return stored == QStringLiteral("stored:") + QString::fromUtf8(secret);
}

} // namespace

class HttpApiTest : public QObject
{
    Q_OBJECT

private:
    void start(const gateway::HttpOptions &options = testOptions());
    static gateway::HttpOptions testOptions();
    bool stillServes();

    std::unique_ptr<RecordingGateway> m_gateway;
    std::unique_ptr<gateway::RejectedRequests> m_rejected;
    std::unique_ptr<gateway::PageApi> m_api;
    std::unique_ptr<gateway::SecretChecker> m_checker;
    std::unique_ptr<gateway::HttpServer> m_server;
    quint16 m_port = 0;

private Q_SLOTS:
    void init();
    void cleanup();
    void answers_data();
    void answers();
    void acceptedPageLifecycle();
    void queueUnavailable();
    void tokens_data();
    void tokens();
    void tokenRequiredOffLoopback();
    void rights_data();
    void rights();
    void hostileHeads_data();
    void hostileHeads();
    void hugeBodyRefusedBeforeRead();
    void slowClientCutOff();
    void pipelinedRequestsInOrder();
    void answersWaitForTheQueue();
    void rateLimited();
    void boundsApart();
    void idempotencyKey_data();
    void idempotencyKey();
    void manyConnectionsAtOnce();
    void connectionsPerAddress();
    void sessionTimeEndsKeptConnection();
    void metricsParsedByPrometheus();
    void health();
};

gateway::HttpOptions HttpApiTest::testOptions()
{
    gateway::HttpOptions options;
    options.port = 0;
    return options;
}

void HttpApiTest::start(const gateway::HttpOptions &options)
{
    m_server.reset();
    m_checker = std::make_unique<gateway::SecretChecker>(testSecretCheck);
    m_server = std::make_unique<gateway::HttpServer>(*m_api, *m_checker, *m_rejected);
    QCOMPARE(m_server->listen(options), 0);
    m_port = m_server->serverPort();
}

void HttpApiTest::init()
{
    m_gateway = std::make_unique<RecordingGateway>();
    m_rejected = std::make_unique<gateway::RejectedRequests>();
    m_api = std::make_unique<gateway::PageApi>(*m_gateway, *m_gateway, *m_rejected,
                                               gateway::AlertmanagerOptions());
    start();
}

void HttpApiTest::cleanup()
{
    m_server.reset();
    m_api.reset();
}

bool HttpApiTest::stillServes()
{
    return HttpExchange::request(m_port, "GET", "/v1/pages").status == 200;
}

void HttpApiTest::answers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // the error word; empty when accepted
    QTest::addColumn<QString>("field");

    const QByteArray json = "application/json";
    auto post = [&](const char *name, const QByteArray &body, int status, const char *error,
                    const char *field) {
        QTest::newRow(name) << QByteArray("POST") << QByteArray("/v1/pages") << body << json
                            << status << QString::fromUtf8(error) << QString::fromUtf8(field);
    };
    post("text to a name", R"({"to":"当番","text":"CALL 0312"})", 202, "", "");
    post("text to an entry", R"({"entry":2,"text":"OK"})", 202, "", "");
    post("code to an alias", R"({"alias":"oncall","code":"0123*#"})", 202, "", "");
    post("one of the pager's messages", R"({"to":"田中","message":"至急連絡"})", 202, "", "");
    post("long text shortened", R"({"to":"当番","text":"A VERY LONG MESSAGE","fit":"shorten"})",
         202, "", "");
    post("charset parameter", R"({"to":"当番","text":"HI"})", 202, "", "");
    post("unknown name", R"({"to":"誰か","text":"HI"})", 422, "unknown-destination", "to");
    post("unknown alias", R"({"alias":"nobody","text":"HI"})", 422, "unknown-destination", "alias");
    post("unknown entry", R"({"entry":7,"text":"HI"})", 422, "unknown-destination", "entry");
    post("ambiguous name", R"({"to":"佐藤","text":"HI"})", 422, "ambiguous-destination", "to");
    post("character the pager cannot show", R"({"to":"当番","text":"€5"})", 422, "cannot-show",
         "text");
    post("too long", R"({"to":"当番","text":"A VERY LONG MESSAGE"})", 422, "too-long", "text");
    post("too long, refuse said", R"({"to":"当番","text":"A VERY LONG MESSAGE","fit":"refuse"})",
         422, "too-long", "text");
    post("code with letters", R"({"to":"当番","code":"12AB"})", 422, "bad-code", "code");
    post("empty code", R"({"to":"当番","code":""})", 422, "empty-message", "code");
    post("unknown message", R"({"to":"当番","message":"なし"})", 422, "unknown-message", "message");
    post("broken JSON", R"({"to":"当番","text":)", 400, "bad-json", "");
    post("not an object", R"(["to","当番"])", 400, "bad-json", "");
    post("empty body", "", 400, "bad-json", "");
    post("invalid UTF-8", "{\"to\":\"\xff\xfe\",\"text\":\"HI\"}", 400, "bad-encoding", "");
    post("NUL in a name", "{\"to\":\"\\u0000\",\"text\":\"HI\"}", 422, "unknown-destination", "to");
    post("no destination", R"({"text":"HI"})", 400, "bad-field", "to");
    post("two destinations", R"({"to":"当番","alias":"oncall","text":"HI"})", 400, "bad-field",
         "alias");
    post("no message", R"({"to":"当番"})", 400, "bad-field", "text");
    post("text and code", R"({"to":"当番","text":"HI","code":"12"})", 400, "bad-field", "code");
    post("entry zero", R"({"entry":0,"text":"HI"})", 400, "bad-field", "entry");
    post("entry a fraction", R"({"entry":1.5,"text":"HI"})", 400, "bad-field", "entry");
    post("entry a string", R"({"entry":"1","text":"HI"})", 400, "bad-field", "entry");
    post("empty name", R"({"to":" ","text":"HI"})", 400, "bad-field", "to");
    post("text a number", R"({"to":"当番","text":12})", 400, "bad-field", "text");
    post("fit unknown", R"({"to":"当番","text":"HI","fit":"squeeze"})", 400, "bad-field", "fit");
    post("unknown field", R"({"to":"当番","txt":"HI"})", 400, "bad-field", "txt");

    QTest::newRow("text/plain body") << QByteArray("POST") << QByteArray("/v1/pages")
                                     << QByteArray(R"({"to":"当番","text":"HI"})")
                                     << QByteArray("text/plain") << 415 << "content-type"
                                     << "";
    QTest::newRow("form body") << QByteArray("POST") << QByteArray("/v1/pages")
                               << QByteArray("to=x&text=HI")
                               << QByteArray("application/x-www-form-urlencoded") << 415
                               << "content-type"
                               << "";
    auto other = [&](const char *name, const char *method, const char *path, int status,
                     const char *error, const char *field) {
        QTest::newRow(name) << QByteArray(method) << QByteArray(path) << QByteArray() << json
                            << status << QString::fromUtf8(error) << QString::fromUtf8(field);
    };
    other("list", "GET", "/v1/pages", 200, "", "");
    other("list by state", "GET", "/v1/pages?state=sent", 200, "", "");
    other("list since a time", "GET", "/v1/pages?since=2026-01-01T00:00:00Z", 200, "", "");
    other("list since seconds", "GET", "/v1/pages?since=1700000000", 200, "", "");
    other("unknown state", "GET", "/v1/pages?state=lost", 400, "bad-field", "state");
    other("unreadable since", "GET", "/v1/pages?since=yesterday", 400, "bad-field", "since");
    other("unknown parameter", "GET", "/v1/pages?page=2", 400, "bad-field", "page");
    other("unknown page", "GET", "/v1/pages/999", 404, "not-found", "");
    other("id not a number", "GET", "/v1/pages/abc", 404, "not-found", "");
    other("id with a sign", "GET", "/v1/pages/-1", 404, "not-found", "");
    other("cancel unknown page", "DELETE", "/v1/pages/999", 404, "not-found", "");
    other("put on pages", "PUT", "/v1/pages", 405, "method-not-allowed", "");
    other("post on a page", "POST", "/v1/pages/1", 405, "method-not-allowed", "");
    other("get the webhook", "GET", "/v1/alertmanager", 405, "method-not-allowed", "");
    other("unknown path", "GET", "/v2/pages", 404, "not-found", "");
    other("post on health", "POST", "/healthz", 405, "method-not-allowed", "");
}

void HttpApiTest::answers()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QString, field);

    const HttpAnswer answer = HttpExchange::request(m_port, method, path, body, contentType);
    QVERIFY2(answer.status == status, answer.head + "\n" + answer.body);
    QCOMPARE(answer.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject json = answer.json();
    if (error.isEmpty()) {
        QVERIFY(!json.contains(u"error"));
        if (status == 202) {
            QCOMPARE(m_gateway->submitted.size(), 1);
            QVERIFY(json.value(u"id").toInteger() > 0);
        }
        return;
    }
    // Refused: a JSON error naming the field and the reason, and nothing queued.
    QCOMPARE(json.value(u"error").toString(), error);
    QCOMPARE(json.value(u"field").toString(), field);
    QVERIFY(field.isEmpty() ? json.value(u"field").isNull() : true);
    QVERIFY(!json.value(u"reason").toString().isEmpty());
    QVERIFY(m_gateway->submitted.isEmpty());
    QCOMPARE(m_rejected->counts().value(error.toLatin1()), 1);
}

void HttpApiTest::acceptedPageLifecycle()
{
    const HttpAnswer posted =
        HttpExchange::request(m_port, "POST", "/v1/pages",
                              R"({"to":"当番","text":"A VERY LONG MESSAGE","fit":"shorten"})",
                              "application/json; charset=utf-8");
    QCOMPARE(posted.status, 202);
    QCOMPARE(posted.json().value(u"text").toString(), u"A VERY LONG "_qs);
    QCOMPARE(posted.json().value(u"shortened").toBool(), true);
    const QByteArray location = posted.header("Location");
    QCOMPARE(location, QByteArray("/v1/pages/1"));
    const gateway::PageRequest &request = m_gateway->submitted.first();
    QCOMPARE(request.client, u"anonymous"_qs);
    QCOMPARE(request.peer, u"127.0.0.1"_qs);
    QCOMPARE(request.fit, gateway::PageFit::Shorten);

    const HttpAnswer read = HttpExchange::request(m_port, "GET", location);
    QCOMPARE(read.status, 200);
    QJsonObject page = read.json();
    QCOMPARE(page.value(u"state").toString(), u"queued"_qs);
    QCOMPARE(page.value(u"entry").toInt(), 1);
    QCOMPARE(page.value(u"text").toString(), u"A VERY LONG "_qs);
    QVERIFY(!page.value(u"created").toString().isEmpty());

    QCOMPARE(HttpExchange::request(m_port, "GET", "/v1/pages?state=queued")
                 .json()
                 .value(u"pages")
                 .toArray()
                 .size(),
             1);
    QCOMPARE(HttpExchange::request(m_port, "GET", "/v1/pages?state=sent")
                 .json()
                 .value(u"pages")
                 .toArray()
                 .size(),
             0);

    const HttpAnswer cancelled = HttpExchange::request(m_port, "DELETE", location);
    QCOMPARE(cancelled.status, 200);
    QCOMPARE(cancelled.json().value(u"state").toString(), u"cancelled"_qs);
    const HttpAnswer again = HttpExchange::request(m_port, "DELETE", location);
    QCOMPARE(again.status, 409);
    QCOMPARE(again.json().value(u"error").toString(), u"not-queued"_qs);

    // A page being sent cannot be cancelled any more.
    QCOMPARE(
        HttpExchange::request(m_port, "POST", "/v1/pages", R"({"entry":2,"code":"12"})").status,
        202);
    m_gateway->records[1].state = gateway::PageState::Sending;
    QCOMPARE(HttpExchange::request(m_port, "DELETE", "/v1/pages/2").status, 409);
    QCOMPARE(HttpExchange::request(m_port, "GET", "/v1/pages/2").json().value(u"state"),
             u"sending"_qs);
}

void HttpApiTest::queueUnavailable()
{
    m_gateway->queueAvailable = false;
    const HttpAnswer answer =
        HttpExchange::request(m_port, "POST", "/v1/pages", R"({"to":"当番","text":"HI"})");
    QCOMPARE(answer.status, 503);
    QCOMPARE(answer.json().value(u"error").toString(), u"queue-unavailable"_qs);
    QVERIFY(m_gateway->submitted.isEmpty());
}

void HttpApiTest::tokens_data()
{
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("checks"); // slow checks the first time; none the second
    QTest::newRow("no token") << QByteArray() << 401 << "token-missing" << 0;
    QTest::newRow("basic") << QByteArray("Authorization: Basic dXNlcjpwdw==\r\n") << 401
                           << "token-malformed" << 0;
    QTest::newRow("bearer without token")
        << QByteArray("Authorization: Bearer \r\n") << 401 << "token-malformed" << 0;
    // A bare secret is tried against each token; one named costs one check.
    QTest::newRow("wrong token") << QByteArray("Authorization: Bearer guess\r\n") << 401
                                 << "token-wrong" << 2;
    QTest::newRow("wrong token, named")
        << QByteArray("Authorization: Bearer monitoring.guess\r\n") << 401 << "token-wrong" << 1;
    QTest::newRow("unknown name") << QByteArray("Authorization: Bearer nobody.s3cret\r\n") << 401
                                  << "token-wrong" << 2;
    QTest::newRow("a stored value as token")
        << QByteArray("Authorization: Bearer stored:s3cret\r\n") << 401 << "token-wrong" << 2;
    QTest::newRow("right token") << QByteArray("Authorization: Bearer s3cret\r\n") << 202 << ""
                                 << -1;
    QTest::newRow("right token, named")
        << QByteArray("Authorization: Bearer monitoring.s3cret\r\n") << 202 << "" << 1;
}

void HttpApiTest::tokens()
{
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(int, checks);
    gateway::HttpOptions options = testOptions();
    options.tokens.insert(QStringLiteral("monitoring"), QStringLiteral("stored:s3cret"));
    options.tokens.insert(QStringLiteral("other"), QStringLiteral("stored:elsewhere"));
    options.tokensConfigured = true;
    start(options);

    // Twice: the second time the verified token comes from the cache.
    for (int round = 0; round < 2; ++round) {
        secretChecks = 0;
        const HttpAnswer answer =
            HttpExchange::request(m_port, "POST", "/v1/pages", R"({"to":"当番","text":"HI"})",
                                  "application/json", authorization);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.json().value(u"error").toString(), error);
        if (status == 401) {
            QVERIFY(answer.header("WWW-Authenticate").startsWith("Bearer"));
            QVERIFY(m_gateway->submitted.isEmpty());
            QCOMPARE(secretChecks.load(), checks);
        } else {
            QCOMPARE(m_gateway->submitted.last().client, u"monitoring"_qs);
            // A bare right token takes one or two checks, by the tokens' order.
            if (round == 0 && checks >= 0)
                QCOMPARE(secretChecks.load(), checks);
            if (round == 1)
                QCOMPARE(secretChecks.load(), 0);
        }
    }
}

void HttpApiTest::rights_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    // Page 1 is ops's, page 2 team's. ops has no [Rights] line: it may do all.
    QTest::newRow("all: another's page")
        << QByteArray("ops") << QByteArray("GET") << QByteArray("/v1/pages/2") << 200;
    QTest::newRow("all: cancel another's")
        << QByteArray("ops") << QByteArray("DELETE") << QByteArray("/v1/pages/2") << 200;
    QTest::newRow("own page") << QByteArray("team") << QByteArray("GET")
                              << QByteArray("/v1/pages/2") << 200;
    QTest::newRow("another's page, as if none")
        << QByteArray("team") << QByteArray("GET") << QByteArray("/v1/pages/1") << 404;
    QTest::newRow("cancel another's, as if none")
        << QByteArray("team") << QByteArray("DELETE") << QByteArray("/v1/pages/1") << 404;
    QTest::newRow("cancel own") << QByteArray("team") << QByteArray("DELETE")
                                << QByteArray("/v1/pages/2") << 200;
    QTest::newRow("read all, cancel none")
        << QByteArray("viewer") << QByteArray("DELETE") << QByteArray("/v1/pages/2") << 403;
    QTest::newRow("read all") << QByteArray("viewer") << QByteArray("GET")
                              << QByteArray("/v1/pages/1") << 200;
    QTest::newRow("no metrics") << QByteArray("team") << QByteArray("GET") << QByteArray("/metrics")
                                << 403;
    QTest::newRow("alerts only: no page")
        << QByteArray("am") << QByteArray("POST") << QByteArray("/v1/pages") << 403;
    QTest::newRow("alerts only: no list")
        << QByteArray("am") << QByteArray("GET") << QByteArray("/v1/pages") << 403;
}

void HttpApiTest::rights()
{
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    gateway::HttpOptions options = testOptions();
    options.tokensConfigured = true;
    QString bad;
    for (const auto &[name, words] : {std::pair<QString, QString>{u"ops"_qs, QString()},
                                      {u"team"_qs, u"page,read,cancel"_qs},
                                      {u"viewer"_qs, u"read-all"_qs},
                                      {u"am"_qs, u"alerts"_qs}}) {
        options.tokens.insert(name, u"stored:"_qs + name + u"-s3cret"_qs);
        if (!words.isEmpty())
            options.rights.insert(name, *gateway::ClientRights::parse(words, bad));
    }
    start(options);
    const auto ask = [&](const QByteArray &who, const QByteArray &verb, const QByteArray &where,
                         const QByteArray &body = {}) {
        return HttpExchange::request(m_port, verb, where, body, "application/json",
                                     "Authorization: Bearer " + who + '.' + who + "-s3cret\r\n");
    };
    QCOMPARE(ask("ops", "POST", "/v1/pages", R"({"to":"当番","text":"A"})").status, 202);
    QCOMPARE(ask("team", "POST", "/v1/pages", R"({"to":"当番","text":"B"})").status, 202);
    const HttpAnswer answer = ask(token, method, path);
    QCOMPARE(answer.status, status);
    if (status == 403)
        QCOMPARE(answer.json().value(u"error").toString(), u"forbidden"_qs);
    // A list holds only the pages the token may read.
    const auto listed = [&](const QByteArray &who) {
        return ask(who, "GET", "/v1/pages").json().value(u"pages").toArray().size();
    };
    QCOMPARE(listed("team"), 1);
    QCOMPARE(listed("viewer"), 2);
}

void HttpApiTest::tokenRequiredOffLoopback()
{
    gateway::HttpOptions options;
    QVERIFY(!options.requireToken());
    options.address = QHostAddress::Any;
    QVERIFY(options.requireToken()); // and with no token configured, nobody gets in
    options.address = QHostAddress::LocalHostIPv6;
    QVERIFY(!options.requireToken());
    options.tokensConfigured = true;
    QVERIFY(options.requireToken());
}

void HttpApiTest::hostileHeads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\r\n\r\n", 11) << 400;
    QTest::newRow("no version") << QByteArray("GET /v1/pages\r\n\r\n") << 400;
    QTest::newRow("HTTP/2") << QByteArray("GET /v1/pages HTTP/2.0\r\nHost: x\r\n\r\n") << 505;
    QTest::newRow("absolute target")
        << QByteArray("GET http://x/v1/pages HTTP/1.1\r\nHost: x\r\n\r\n") << 400;
    QTest::newRow("no host") << QByteArray("GET /v1/pages HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("bare LF") << QByteArray("GET /v1/pages HTTP/1.1\nHost: x\n\n\r\n\r\n") << 400;
    QTest::newRow("space before colon")
        << QByteArray("GET /v1/pages HTTP/1.1\r\nHost : x\r\n\r\n") << 400;
    QTest::newRow("control byte in a field")
        << QByteArray("GET /v1/pages HTTP/1.1\r\nHost: x\x01y\r\n\r\n") << 400;
    QTest::newRow("chunked")
        << QByteArray("POST /v1/pages HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "0\r\n\r\n")
        << 501;
    QTest::newRow("negative length")
        << QByteArray("POST /v1/pages HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n") << 400;
    QTest::newRow("two lengths")
        << QByteArray("POST /v1/pages HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n"
                      "Content-Length: 3\r\n\r\n{}")
        << 400;
    QTest::newRow("huge head") << "GET /v1/pages HTTP/1.1\r\nHost: x\r\nX-Pad: " +
                                      QByteArray(20000, 'a') + "\r\n\r\n"
                               << 431;
    QByteArray manyFields = "GET /v1/pages HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 150; ++i)
        manyFields += "X-" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("many fields") << manyFields + "\r\n" << 431;
}

void HttpApiTest::hostileHeads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    HttpExchange exchange(m_port);
    QVERIFY(exchange.connect());
    exchange.send(bytes);
    const HttpAnswer answer = exchange.read();
    QCOMPARE(answer.status, status);
    QVERIFY(!answer.json().value(u"reason").toString().isEmpty());
    QCOMPARE(answer.header("Connection"), QByteArray("close"));
    QVERIFY(exchange.waitClosed());
    QVERIFY(m_gateway->submitted.isEmpty());
    QVERIFY(stillServes());
}

void HttpApiTest::hugeBodyRefusedBeforeRead()
{
    // The answer comes from the head alone; the body is never waited for.
    HttpExchange exchange(m_port);
    QVERIFY(exchange.connect());
    exchange.send("POST /v1/pages HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  "Content-Length: 1073741824\r\n\r\n{\"to\":");
    const HttpAnswer answer = exchange.read();
    QCOMPARE(answer.status, 413);
    QCOMPARE(answer.json().value(u"error").toString(), u"body-too-large"_qs);
    QVERIFY(exchange.waitClosed());
    QVERIFY(m_gateway->submitted.isEmpty());
    QVERIFY(stillServes());

    // A large group of alerts (an outage) is read whole and paged; the same
    // size to the page API is not, and nothing is that large to the webhook.
    QByteArrayList alerts;
    for (int i = 0; i < 1500; ++i) {
        alerts << R"({"status":"firing","labels":{"alertname":"Down","instance":"host)" +
                      QByteArray::number(i) + R"(","pager":"当番"},"fingerprint":"f)" +
                      QByteArray::number(i) + R"("})";
    }
    const QByteArray group = R"({"version":"4","status":"firing","receiver":"r","groupKey":"g",)"
                             R"("alerts":[)" +
                             alerts.join(',') + "]}";
    QVERIFY(group.size() > 64 * 1024);
    const HttpAnswer paged = HttpExchange::request(m_port, "POST", "/v1/alertmanager", group);
    QVERIFY2(paged.status == 200, paged.body);
    QCOMPARE(m_gateway->submitted.size(), 1);
    QCOMPARE(HttpExchange::request(m_port, "POST", "/v1/pages", group).status, 413);
    exchange.socket().abort();
    QVERIFY(exchange.connect());
    exchange.send("POST /v1/alertmanager HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  "Content-Length: 1073741824\r\n\r\n{");
    QCOMPARE(exchange.read().status, 413);
}

void HttpApiTest::slowClientCutOff()
{
    gateway::HttpOptions options = testOptions();
    options.requestTimeout = 1;
    start(options);
    HttpExchange exchange(m_port);
    QVERIFY(exchange.connect());
    exchange.send("POST /v1/pages HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  "Content-Length: 40\r\n\r\n{\"to\":\"当番\",");
    const HttpAnswer answer = exchange.read(10000);
    QCOMPARE(answer.status, 408);
    QVERIFY(exchange.waitClosed());
    QVERIFY(m_gateway->submitted.isEmpty()); // nothing half-sent is queued
    QVERIFY(stillServes());
}

void HttpApiTest::pipelinedRequestsInOrder()
{
    HttpExchange exchange(m_port);
    QVERIFY(exchange.connect());
    const QByteArray body = R"({"to":"当番","code":"1"})";
    QByteArray bytes;
    for (int i = 0; i < 3; ++i) {
        bytes += "POST /v1/pages HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 "Content-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    bytes += "GET /v1/pages/2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // In pieces that split heads and bodies anywhere.
    for (qsizetype at = 0; at < bytes.size(); at += 7)
        exchange.send(bytes.mid(at, 7));
    for (qint64 id = 1; id <= 3; ++id) {
        const HttpAnswer answer = exchange.read();
        QCOMPARE(answer.status, 202);
        QCOMPARE(answer.json().value(u"id").toInteger(), id);
        QCOMPARE(answer.header("Connection"), QByteArray("keep-alive"));
    }
    const HttpAnswer last = exchange.read();
    QCOMPARE(last.status, 200);
    QCOMPARE(last.json().value(u"id").toInteger(), 2);
    QVERIFY(exchange.waitClosed());
}

void HttpApiTest::answersWaitForTheQueue()
{
    // The queue answers later (pages arriving together share one write): the
    // answers still come in the order of the requests, and a client that
    // left meanwhile costs nothing.
    m_gateway->holdAnswers = true;
    HttpExchange exchange(m_port);
    HttpExchange leaving(m_port);
    QVERIFY(exchange.connect() && leaving.connect());
    const QByteArray body = R"({"to":"当番","code":"1"})";
    const QByteArray post =
        "POST /v1/pages HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body;
    exchange.send(post + post + "GET /v1/pages/1 HTTP/1.1\r\nHost: x\r\n\r\n");
    leaving.send(post);
    QVERIFY(QTest::qWaitFor([&] { return m_gateway->held.size() == 2; }, 5000));
    leaving.socket().abort();
    QVERIFY(QTest::qWaitFor([&] { return m_server->connectionCount() == 1; }, 5000));
    QCOMPARE(exchange.read(100).status, 0); // nothing before the queue has the page
    m_gateway->answerHeld();
    QCOMPARE(exchange.read().status, 202);
    QVERIFY(QTest::qWaitFor([&] { return m_gateway->held.size() == 1; }, 5000));
    m_gateway->answerHeld();
    const HttpAnswer second = exchange.read();
    QCOMPARE(second.status, 202);
    QCOMPARE(second.json().value(u"id").toInteger(), 3);
    const HttpAnswer read = exchange.read();
    QCOMPARE(read.status, 200);
    QCOMPARE(read.json().value(u"id").toInteger(), 1);
    QCOMPARE(m_gateway->submitted.size(), 3);
    QVERIFY(stillServes());
}

void HttpApiTest::rateLimited()
{
    gateway::HttpOptions options = testOptions();
    options.requestsPerMinute = 5;
    start(options);
    int accepted = 0;
    HttpAnswer answer;
    for (int i = 0; i < 6; ++i) {
        answer = HttpExchange::request(m_port, "POST", "/v1/pages", R"({"to":"当番","code":"1"})");
        accepted += answer.status == 202 ? 1 : 0;
    }
    // The minute may turn during the loop: then the count starts again.
    QVERIFY(accepted >= 5);
    if (accepted == 5) {
        QCOMPARE(answer.status, 429);
        QCOMPARE(answer.header("Retry-After"), QByteArray("60"));
        QCOMPARE(answer.json().value(u"error").toString(), u"rate-limited"_qs);
    }
    QCOMPARE(m_gateway->submitted.size(), accepted);
}

void HttpApiTest::boundsApart()
{
    gateway::HttpOptions options = testOptions();
    options.tokensConfigured = true;
    options.tokens.insert(QStringLiteral("ops"), QStringLiteral("stored:ops"));
    options.tokens.insert(QStringLiteral("am"), QStringLiteral("stored:am"));
    options.requestsPerMinute = 2;
    options.readsPerMinute = 4;
    start(options);
    // Counts start again when the minute turns: begin well inside one.
    QVERIFY(QTest::qWaitFor([] { return QDateTime::currentSecsSinceEpoch() % 60 < 45; }, 20000));
    const QByteArray ops = "Authorization: Bearer ops\r\n";
    const QByteArray am = "Authorization: Bearer am\r\n";
    auto status = [&](const QByteArray &method, const QByteArray &path, const QByteArray &body,
                      const QByteArray &token) {
        return HttpExchange::request(m_port, method, path, body, "application/json", token).status;
    };
    const QByteArray page = R"({"to":"当番","code":"1"})";
    const QByteArray alert = R"({"version":"4","status":"firing","receiver":"当番",)"
                             R"("groupKey":"g","alerts":[{"status":"firing","labels":{}}]})";

    // Reads past their bound are refused; pages still go.
    QList<int> reads;
    for (int i = 0; i < 6; ++i)
        reads << status("GET", i % 2 == 0 ? "/metrics" : "/v1/pages", {}, ops);
    QCOMPARE(reads, (QList<int>{200, 200, 200, 200, 429, 429}));
    QCOMPARE(status("POST", "/v1/pages", page, ops), 202);
    QCOMPARE(status("POST", "/v1/pages", page, ops), 202);
    // Pages past their bound: 429 to a client, 503 to Alertmanager (which
    // takes a 4xx as final); another client has a bound of its own.
    QCOMPARE(status("POST", "/v1/pages", page, ops), 429);
    QCOMPARE(status("POST", "/v1/alertmanager", alert, ops), 503);
    QCOMPARE(status("POST", "/v1/alertmanager", alert, am), 200);
    QCOMPARE(status("POST", "/v1/pages", page, am), 202);
    QCOMPARE(status("POST", "/v1/alertmanager", alert, am), 503);
    QCOMPARE(m_gateway->submitted.size(), 4);

    // The health check needs no token, and is a read like the others.
    QCOMPARE(status("GET", "/healthz", {}, {}), 429);
    QVERIFY(m_rejected->counts().value("rate-limited") >= 6);
}

void HttpApiTest::idempotencyKey_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("samePage");
    const QByteArray ops = "Authorization: Bearer ops\r\n";
    const QByteArray am = "Authorization: Bearer am\r\n";
    QTest::newRow("same key") << ops + "Idempotency-Key: k-1\r\n"
                              << ops + "Idempotency-Key: k-1\r\n"
                              << true;
    QTest::newRow("another key") << ops + "Idempotency-Key: k-1\r\n"
                                 << ops + "Idempotency-Key: k-2\r\n"
                                 << false;
    QTest::newRow("another client, same key") << ops + "Idempotency-Key: k-1\r\n"
                                              << am + "Idempotency-Key: k-1\r\n"
                                              << false;
    QTest::newRow("no key") << ops << ops << false;
}

void HttpApiTest::idempotencyKey()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, samePage);
    gateway::HttpOptions options = testOptions();
    options.tokensConfigured = true;
    options.tokens.insert(QStringLiteral("ops"), QStringLiteral("stored:ops"));
    options.tokens.insert(QStringLiteral("am"), QStringLiteral("stored:am"));
    start(options);
    const QByteArray page = R"({"to":"当番","code":"1"})";
    const HttpAnswer one =
        HttpExchange::request(m_port, "POST", "/v1/pages", page, "application/json", first);
    QCOMPARE(one.status, 202);
    const HttpAnswer two =
        HttpExchange::request(m_port, "POST", "/v1/pages", page, "application/json", second);
    QCOMPARE(two.status, samePage ? 200 : 202);
    QCOMPARE(two.json().value(u"id") == one.json().value(u"id"), samePage);
    QCOMPARE(two.header("Location"), "/v1/pages/" + QByteArray::number(samePage ? 1 : 2));
    QCOMPARE(m_gateway->submitted.size(), samePage ? 1 : 2);
    if (samePage) {
        // The page as it stands, and a day later the key takes a new one.
        QCOMPARE(two.json().value(u"state").toString(), u"queued"_qs);
        m_gateway->nowMs += qint64(24) * 3600 * 1000;
        QCOMPARE(
            HttpExchange::request(m_port, "POST", "/v1/pages", page, "application/json", second)
                .status,
            202);
    }
    // A key that cannot be one is refused, with nothing queued.
    const qsizetype queued = m_gateway->submitted.size();
    for (const QByteArray &bad :
         {QByteArray("Idempotency-Key: \r\n"), "Idempotency-Key: " + QByteArray(201, 'k') + "\r\n",
          QByteArray("Idempotency-Key: two words\r\n")}) {
        const HttpAnswer refused =
            HttpExchange::request(m_port, "POST", "/v1/pages", page, "application/json",
                                  "Authorization: Bearer ops\r\n" + bad);
        QCOMPARE(refused.status, 400);
        QVERIFY2(refused.json().value(u"field").toString() == u"Idempotency-Key"_qs, refused.body);
    }
    QCOMPARE(m_gateway->submitted.size(), queued);
}

void HttpApiTest::manyConnectionsAtOnce()
{
    gateway::HttpOptions options = testOptions();
    options.maxClients = 64;
    start(options);
    std::vector<std::unique_ptr<HttpExchange>> clients;
    for (int i = 0; i < 500; ++i) {
        clients.push_back(std::make_unique<HttpExchange>(m_port));
        clients.back()->socket().connectToHost(QHostAddress::LocalHost, m_port);
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::all_of(clients.begin(), clients.end(), [](const auto &client) {
                return client->socket().state() == QAbstractSocket::ConnectedState ||
                       client->socket().state() == QAbstractSocket::UnconnectedState;
            });
        },
        20000));
    for (auto &client : clients)
        client->send("GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    int served = 0;
    int refused = 0;
    for (auto &client : clients) {
        const HttpAnswer answer = client->read(20000);
        // Every client gets an answer: its page, or 503 past the limit.
        if (answer.status == 503 && answer.json().value(u"error") == u"too-many-connections"_qs)
            ++refused;
        else if (answer.status == 503 && answer.json().value(u"status") == u"down"_qs)
            ++served;
    }
    QCOMPARE(served + refused, 500);
    QVERIFY(served >= 64);
    QVERIFY(refused > 0);
    clients.clear();
    QVERIFY(QTest::qWaitFor([&] { return m_server->connectionCount() == 0; }, 10000));
    QVERIFY(stillServes());
}

// One address holding its share of places is refused more; another address
// is served all the same, and a quiet connection gives its place when all are
// taken.
void HttpApiTest::connectionsPerAddress()
{
    gateway::HttpOptions options = testOptions();
    options.maxClients = 6;
    options.maxClientsPerAddress = 4;
    start(options);
    std::vector<std::unique_ptr<HttpExchange>> crowd;
    for (int i = 0; i < 6; ++i) {
        crowd.push_back(std::make_unique<HttpExchange>(m_port));
        crowd.back()->socket().bind(QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY(crowd.back()->connect());
    }
    // The two past the address's share are answered 503 and closed.
    for (int i = 4; i < 6; ++i) {
        const HttpAnswer answer = crowd.at(i)->read();
        QCOMPARE(answer.status, 503);
        QCOMPARE(answer.json().value(u"error").toString(), u"too-many-connections"_qs);
    }
    QTRY_COMPARE(m_server->connectionCount(), 4);
    for (int i = 0; i < 2; ++i) {
        crowd.push_back(std::make_unique<HttpExchange>(m_port));
        crowd.back()->socket().bind(QHostAddress(QStringLiteral("127.0.0.3")));
        QVERIFY(crowd.back()->connect());
    }
    QTRY_COMPARE(m_server->connectionCount(), 6);
    // Full: a newcomer still gets an answer, in a place a quiet one gave up.
    QTRY_VERIFY_WITH_TIMEOUT(stillServes(), 10000);
    const auto closed = [&] {
        int n = 0;
        for (int i = 0; i < 4; ++i) {
            crowd.at(i)->socket().readAll();
            n += crowd.at(i)->socket().state() == QAbstractSocket::UnconnectedState ? 1 : 0;
        }
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(closed() >= 1, 10000);
}

// A client that keeps its connection busy with requests has it closed once
// its session time is over, with the answer under way.
void HttpApiTest::sessionTimeEndsKeptConnection()
{
    gateway::HttpOptions options = testOptions();
    options.sessionTimeout = 1;
    start(options);
    HttpExchange client(m_port);
    QVERIFY(client.connect());
    QByteArray connection;
    QVERIFY(QTest::qWaitFor(
        [&] {
            client.send("GET /v1/pages HTTP/1.1\r\nHost: x\r\n\r\n");
            const HttpAnswer answer = client.read();
            connection = answer.header("Connection");
            return answer.status != 200 || connection == "close";
        },
        10000));
    QCOMPARE(connection, QByteArray("close"));
    QVERIFY(client.waitClosed());
}

void HttpApiTest::metricsParsedByPrometheus()
{
    gateway::QueueFigures &figures = m_gateway->figuresToReport;
    figures.pagesByState = {{gateway::PageState::Queued, 3}, {gateway::PageState::Sent, 10}};
    figures.queueLength = 4;
    figures.oldestQueuedAgeMs = 12300;
    figures.retries = 2;
    for (const qint64 ms : {4000, 12000, 70000})
        figures.sendTimes.add(ms);
    figures.modems = {{QStringLiteral("/dev/ttyUSB0"), true},
                      {QStringLiteral("/dev/odd\"name"), false}};
    figures.queueOpen = true;
    QCOMPARE(HttpExchange::request(m_port, "POST", "/v1/pages", "{").status, 400);

    const HttpAnswer answer = HttpExchange::request(m_port, "GET", "/metrics");
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.header("Content-Type").startsWith("text/plain; version=0.0.4"));

    // Prometheus' own parser (Debian's python3-prometheus-client) reads every
    // family back; print what it read.
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys\n"
                        "from prometheus_client.parser import text_string_to_metric_families\n"
                        "for f in text_string_to_metric_families(sys.stdin.read()):\n"
                        "  for s in f.samples:\n"
                        "    labels=','.join(k+'='+v for k,v in sorted(s.labels.items()))\n"
                        "    print(f.type, s.name+'{'+labels+'}', s.value)\n")});
    QVERIFY(python.waitForStarted());
    python.write(answer.body);
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(30000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError());
    const QStringList lines =
        QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QStringList expected = {
        u"gauge calllink_gateway_pages{state=queued} 3.0"_qs,
        u"gauge calllink_gateway_pages{state=sent} 10.0"_qs,
        u"gauge calllink_gateway_pages{state=uncertain} 0.0"_qs,
        u"gauge calllink_gateway_queue_length{} 4.0"_qs,
        u"gauge calllink_gateway_oldest_queued_age_seconds{} 12.3"_qs,
        u"histogram calllink_gateway_send_duration_seconds_bucket{le=5} 1.0"_qs,
        u"histogram calllink_gateway_send_duration_seconds_bucket{le=60} 2.0"_qs,
        u"histogram calllink_gateway_send_duration_seconds_bucket{le=+Inf} 3.0"_qs,
        u"histogram calllink_gateway_send_duration_seconds_count{} 3.0"_qs,
        u"histogram calllink_gateway_send_duration_seconds_sum{} 86.0"_qs,
        u"gauge calllink_gateway_modem_up{device=/dev/ttyUSB0} 1.0"_qs,
        u"gauge calllink_gateway_modem_up{device=/dev/odd\"name} 0.0"_qs,
        u"counter calllink_gateway_retries_total{} 2.0"_qs,
        u"counter calllink_gateway_rejected_requests_total{reason=bad-json} 1.0"_qs,
        u"gauge calllink_gateway_queue_open{} 1.0"_qs,
    };
    for (const QString &line : expected)
        QVERIFY2(lines.contains(line), qPrintable(line + u"\n---\n"_qs + lines.join(u'\n')));
    // Written as decimals, not as the nearest binary fraction.
    QVERIFY2(answer.body.contains("\ncalllink_gateway_oldest_queued_age_seconds 12.3\n"),
             answer.body.constData());
}

void HttpApiTest::health()
{
    gateway::HttpOptions options = testOptions();
    options.tokensConfigured = true; // the check needs none all the same
    start(options);
    gateway::QueueFigures &figures = m_gateway->figuresToReport;
    figures.queueOpen = true;
    figures.modems = {{QStringLiteral("/dev/ttyUSB0"), false},
                      {QStringLiteral("/dev/ttyS1"), false}};
    HttpAnswer answer = HttpExchange::request(m_port, "GET", "/healthz");
    QCOMPARE(answer.status, 503);
    QCOMPARE(answer.json().value(u"problems").toArray().first().toString(), u"no modem is up"_qs);
    QCOMPARE(answer.json().value(u"modemsDown").toArray(),
             QJsonArray({u"/dev/ttyUSB0"_qs, u"/dev/ttyS1"_qs}));
    figures.modems.first().up = true;
    answer = HttpExchange::request(m_port, "GET", "/healthz");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().value(u"status").toString(), u"ok"_qs);
    QCOMPARE(answer.json().value(u"problems").toArray(),
             QJsonArray({u"modem /dev/ttyS1 is down"_qs}));

    // HEAD: the same status and length, no body.
    HttpExchange head(m_port);
    QVERIFY(head.connect());
    head.send("HEAD /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    QVERIFY(head.waitClosedReading());
    const QByteArray bytes = head.received();
    QVERIFY2(bytes.startsWith("HTTP/1.1 200 "), bytes.constData());
    QVERIFY(bytes.contains("Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n"));
    QVERIFY2(bytes.endsWith("\r\n\r\n"), bytes.constData());

    // One worker hangs while another modem goes on: not healthy all the same.
    figures.modems.append({QStringLiteral("/dev/ttyUSB1"), false, true});
    answer = HttpExchange::request(m_port, "GET", "/healthz");
    QCOMPARE(answer.status, 503);
    QCOMPARE(
        answer.json().value(u"problems").toArray(),
        QJsonArray({u"the worker of /dev/ttyUSB1 is stuck"_qs, u"modem /dev/ttyS1 is down"_qs}));
    QCOMPARE(answer.json().value(u"modemsStuck").toArray(), QJsonArray{u"/dev/ttyUSB1"_qs});
    figures.modems.removeLast();
    figures.queueOpen = false;
    QCOMPARE(HttpExchange::request(m_port, "GET", "/healthz").status, 503);
    // Everything else still asks for the token.
    QCOMPARE(HttpExchange::request(m_port, "GET", "/metrics").status, 401);
}

QTEST_GUILESS_MAIN(HttpApiTest)
#include "tst_httpapi.moc"

// Alertmanager's webhook: the payload reader, routing, the text template,
// repeats and resolved notifications; then a real Alertmanager (Debian's
// prometheus-alertmanager) on loopback, fed with amtool, delivering to the
// gateway's HTTP listener.

#include "AlertPayloads.h"
#include "HttpExchange.h"
#include "RecordingGateway.h"

#include "gateway/api/AlertmanagerIntake.h"
#include "gateway/api/PageApi.h"
#include "gateway/httpd/HttpServer.h"

#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

using calllink::test::alert;
using calllink::test::HttpAnswer;
using calllink::test::HttpExchange;
using calllink::test::payload;
using calllink::test::RecordingGateway;

namespace {

// A free loopback port for a peer (bound, read, and let go).
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Counts what reaches the webhook before handing it on.
class CountingHandler : public gateway::HttpHandler
{
public:
    explicit CountingHandler(gateway::HttpHandler &inner) : m_inner(inner) {}
    int notifications = 0;
    QList<int> statuses;

    gateway::RequestTerms terms(const gateway::HttpRequest &request) const override
    {
        return m_inner.terms(request);
    }

    void handle(const gateway::HttpRequest &request, const gateway::HttpCaller &caller,
                Respond respond) override
    {
        const bool webhook = request.path == "/v1/alertmanager";
        m_inner.handle(request, caller,
                       [this, webhook, respond](const gateway::HttpResponse &response) {
                           if (webhook) {
                               ++notifications;
                               statuses << response.status;
                           }
                           respond(response);
                       });
    }

private:
    gateway::HttpHandler &m_inner;
};

} // namespace

class AlertmanagerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readerRefuses_data();
    void readerRefuses();
    void readsPayload();
    void text_data();
    void text();
    void routesByLabelThenReceiver();
    void repeatsWithinWindowNotPaged();
    void newsPages_data();
    void newsPages();
    void resolvedAsConfigured();
    void queueFailureAsksForRetry();
    void nothingRoutableIsRefused();
    void realAlertmanager();
};

void AlertmanagerTest::readerRefuses_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("field");
    const QByteArray one = "[" + alert("firing", R"({"alertname":"A"})") + "]";
    QTest::newRow("broken JSON") << QByteArray("{\"version\":") << QString();
    QTest::newRow("invalid UTF-8") << QByteArray("{\"version\":\"4\xc3\x28\"}") << QString();
    QTest::newRow("no version") << payload("firing", one).replace(R"("version":"4",)", "")
                                << u"version"_qs;
    QTest::newRow("version 3")
        << payload("firing", one).replace(R"("version":"4")", R"("version":"3")") << u"version"_qs;
    QTest::newRow("unknown status") << payload("pending", one) << u"status"_qs;
    QTest::newRow("no alerts") << payload("firing", "[]") << u"alerts"_qs;
    QTest::newRow("alerts an object") << payload("firing", "{}") << u"alerts"_qs;
    QTest::newRow("alert a string") << payload("firing", R"(["x"])") << u"alerts[0]"_qs;
    QTest::newRow("label a number")
        << payload("firing", "[" + alert("firing", R"({"alertname":5})") + "]")
        << u"alerts[0].labels.alertname"_qs;
    QTest::newRow("alert status unknown")
        << payload("firing", "[" + alert("gone", R"({"alertname":"A"})") + "]")
        << u"alerts[0].status"_qs;
    QTest::newRow("common labels a list")
        << payload("firing", one)
               .replace(R"("commonLabels":{"severity":"page"})", R"("commonLabels":["page"])")
        << u"commonLabels"_qs;
}

void AlertmanagerTest::readerRefuses()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, field);
    const gateway::AlertmanagerReading reading = gateway::readAlertNotification(body);
    QVERIFY(reading.error);
    QCOMPARE(reading.error->status, 400);
    QCOMPARE(reading.error->field, field);
    QVERIFY(!reading.error->reason.isEmpty());
}

void AlertmanagerTest::readsPayload()
{
    const gateway::AlertmanagerReading reading = gateway::readAlertNotification(
        payload("firing", "[" + alert("firing", R"({"alertname":"HighLoad","pager":"当番"})") +
                              "," + alert("resolved", R"({"alertname":"HighLoad"})") + "]"));
    QVERIFY(!reading.error);
    const gateway::AlertNotification &notification = reading.notification;
    QCOMPARE(notification.receiver, u"team"_qs);
    QCOMPARE(notification.status, u"firing"_qs);
    QCOMPARE(notification.groupKey, u"{}:{a=\"1\"}"_qs);
    QCOMPARE(notification.commonAnnotations.value(u"summary"_qs), u"load high"_qs);
    QCOMPARE(notification.alerts.size(), 2);
    QCOMPARE(notification.alerts.first().labels.value(u"pager"_qs), u"当番"_qs);
    QCOMPARE(notification.alerts.last().status, u"resolved"_qs);
}

void AlertmanagerTest::text_data()
{
    QTest::addColumn<QString>("textTemplate");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("expected");
    const QString standard = gateway::AlertmanagerOptions().textTemplate;
    QTest::newRow("default, firing") << standard << QByteArray("firing") << u"! HighLoad db1"_qs;
    QTest::newRow("default, resolved")
        << standard << QByteArray("resolved") << u"OK HighLoad db1"_qs;
    QTest::newRow("annotations and counts")
        << u"{status}: {annotation.summary} x{count} {annotation.runbook}"_qs
        << QByteArray("firing") << u"firing: load high x2 r1"_qs;
    QTest::newRow("common label, receiver")
        << u"{label.severity}@{receiver}"_qs << QByteArray("firing") << u"page@team"_qs;
    QTest::newRow("missing names give nothing")
        << u"{mark} {label.nothing} {unknown} {label.alertname}"_qs << QByteArray("firing")
        << u"! HighLoad"_qs;
    QTest::newRow("line breaks in a label become spaces")
        << u"{label.note}"_qs << QByteArray("firing") << u"two lines"_qs;
    QTest::newRow("unclosed brace kept")
        << u"{mark} {label.alertname"_qs << QByteArray("firing") << u"! {label.alertname"_qs;
}

void AlertmanagerTest::text()
{
    QFETCH(QString, textTemplate);
    QFETCH(QByteArray, status);
    QFETCH(QString, expected);
    const QByteArray labels = R"({"alertname":"HighLoad","instance":"db1","note":"two\nlines"})";
    const gateway::AlertmanagerReading reading = gateway::readAlertNotification(
        payload(status, "[" + alert(status, labels) + "," + alert(status, labels) + "]"));
    QVERIFY(!reading.error);
    QCOMPARE(gateway::alertText(textTemplate, reading.notification, reading.notification.alerts),
             expected);
}

void AlertmanagerTest::routesByLabelThenReceiver()
{
    RecordingGateway gateway;
    gateway.maxChars = 40;
    gateway::AlertmanagerIntake intake(gateway, gateway::AlertmanagerOptions());
    const gateway::AlertmanagerReading reading = gateway::readAlertNotification(
        payload("firing",
                "[" + alert("firing", R"({"alertname":"A","instance":"x","pager":"田中"})") + "," +
                    alert("firing", R"({"alertname":"B","instance":"y"})") + "," +
                    alert("firing", R"({"alertname":"C","instance":"z","pager":"田中"})") + "," +
                    alert("resolved", R"({"alertname":"D","pager":"当番"})") + "]",
                "oncall"));
    QVERIFY(!reading.error);
    const gateway::HttpResponse response =
        intake.deliver(reading.notification, {u"am"_qs, u"127.0.0.1"_qs});
    QCOMPARE(response.status, 200);
    // One page per destination, in the order first named; the resolved alert
    // of a firing notification pages no one.
    QCOMPARE(gateway.submitted.size(), 2);
    QCOMPARE(gateway.submitted.at(0).destination, u"田中"_qs);
    QCOMPARE(gateway.submitted.at(0).text, u"! A x"_qs);
    QCOMPARE(gateway.submitted.at(1).destination, u"oncall"_qs);
    QCOMPARE(gateway.submitted.at(1).text, u"! B y"_qs);
    QCOMPARE(gateway.submitted.at(0).fit, gateway::PageFit::Shorten);
    QCOMPARE(gateway.submitted.at(0).client, u"am"_qs);
    // A page for two alerts says how many its text does not show, whatever is cut.
    QCOMPARE(gateway.submitted.at(0).tail, u" +1"_qs);
    QVERIFY(gateway.submitted.at(1).tail.isEmpty());

    // Another label names the destination when configured so.
    gateway::AlertmanagerOptions options;
    options.label = QStringLiteral("team");
    intake.setOptions(options);
    const gateway::AlertmanagerReading other = gateway::readAlertNotification(
        payload("firing", "[" + alert("firing", R"({"alertname":"E","team":"当番"})") + "]",
                "nobody", "other"));
    QCOMPARE(intake.deliver(other.notification, {}).status, 200);
    QCOMPARE(gateway.submitted.last().destination, u"当番"_qs);
}

void AlertmanagerTest::repeatsWithinWindowNotPaged()
{
    RecordingGateway gateway;
    gateway::AlertmanagerOptions options;
    options.repeatWindow = 600;
    gateway::AlertmanagerIntake intake(gateway, options);
    const QByteArray labels = R"({"alertname":"A","pager":"当番"})";
    const gateway::AlertNotification firing =
        gateway::readAlertNotification(payload("firing", "[" + alert("firing", labels) + "]"))
            .notification;

    QCOMPARE(intake.deliver(firing, {}).status, 200);
    QCOMPARE(gateway.submitted.size(), 1);
    gateway.nowMs += 599 * 1000;
    const gateway::HttpResponse repeat = intake.deliver(firing, {});
    QCOMPARE(repeat.status, 200); // answered as done: Alertmanager must not retry
    QCOMPARE(QJsonDocument::fromJson(repeat.body).object().value(u"repeats").toArray().size(), 1);
    QCOMPARE(gateway.submitted.size(), 1);
    // Another group is not a repeat.
    const gateway::AlertNotification otherGroup =
        gateway::readAlertNotification(
            payload("firing", "[" + alert("firing", labels) + "]", "team", "{}:{b=\"2\"}"))
            .notification;
    QCOMPARE(intake.deliver(otherGroup, {}).status, 200);
    QCOMPARE(gateway.submitted.size(), 2);
    // Past the window it pages again.
    gateway.nowMs += 1000;
    QCOMPARE(intake.deliver(firing, {}).status, 200);
    QCOMPARE(gateway.submitted.size(), 3);
}

void AlertmanagerTest::newsPages_data()
{
    // Notifications in turn, each with the pages queued after it (in all).
    QTest::addColumn<QList<QByteArray>>("notifications");
    QTest::addColumn<QList<int>>("paged");
    const QByteArray a = R"({"alertname":"DiskFull","instance":"web1","pager":"当番"})";
    const QByteArray b = R"({"alertname":"DiskFull","instance":"db9","pager":"当番"})";
    const QByteArray other = R"({"alertname":"DiskFull","instance":"db2","pager":"田中"})";
    const QByteArray t0 = "2026-12-14T00:00:00Z";
    const QByteArray t1 = "2026-12-14T00:05:00Z";
    auto firing = [](const QList<QByteArray> &alerts) {
        return payload("firing", '[' + alerts.join(',') + ']');
    };
    QTest::newRow("the same notification again")
        << QList<QByteArray>{firing({alert("firing", a, "f1", t0)}),
                             firing({alert("firing", a, "f1", t0)})}
        << QList<int>{1, 1};
    QTest::newRow("fire, resolve, fire")
        << QList<QByteArray>{firing({alert("firing", a, "f1", t0)}),
                             payload("resolved", '[' + alert("resolved", a, "f1", t0) + ']'),
                             firing({alert("firing", a, "f1", t1)}),
                             firing({alert("firing", a, "f1", t1)})}
        << QList<int>{1, 2, 3, 3};
    QTest::newRow("an alert joins the firing group")
        << QList<QByteArray>{firing({alert("firing", a, "f1", t0)}),
                             firing({alert("firing", a, "f1", t0), alert("firing", b, "f2", t0)}),
                             firing({alert("firing", b, "f2", t0), alert("firing", a, "f1", t0)})}
        << QList<int>{1, 2, 2};
    QTest::newRow("an alert of the group resolves")
        << QList<QByteArray>{firing({alert("firing", a, "f1", t0), alert("firing", b, "f2", t0)}),
                             firing({alert("firing", a, "f1", t0), alert("resolved", b, "f2", t0)}),
                             firing({alert("firing", a, "f1", t0), alert("resolved", b, "f2", t0)})}
        << QList<int>{1, 2, 2};
    QTest::newRow("news for one destination is no repeat for another")
        << QList<QByteArray>{firing({alert("firing", a, "f1", t0)}),
                             firing(
                                 {alert("firing", a, "f1", t0), alert("firing", other, "f3", t0)})}
        << QList<int>{1, 2};
}

void AlertmanagerTest::newsPages()
{
    QFETCH(QList<QByteArray>, notifications);
    QFETCH(QList<int>, paged);
    RecordingGateway gateway;
    gateway.maxChars = 40;
    gateway::AlertmanagerOptions options;
    options.pageResolved = true;
    gateway::AlertmanagerIntake intake(gateway, options);
    for (qsizetype i = 0; i < notifications.size(); ++i) {
        const gateway::AlertmanagerReading reading =
            gateway::readAlertNotification(notifications.at(i));
        QVERIFY(!reading.error);
        QCOMPARE(intake.deliver(reading.notification, {}).status, 200);
        QCOMPARE(gateway.submitted.size(), paged.at(i));
    }
}

void AlertmanagerTest::resolvedAsConfigured()
{
    RecordingGateway gateway;
    gateway::AlertmanagerOptions options;
    gateway::AlertmanagerIntake intake(gateway, options);
    const QByteArray labels = R"({"alertname":"A","pager":"当番"})";
    const gateway::AlertNotification firing =
        gateway::readAlertNotification(payload("firing", "[" + alert("firing", labels) + "]"))
            .notification;
    const gateway::AlertNotification resolved =
        gateway::readAlertNotification(payload("resolved", "[" + alert("resolved", labels) + "]"))
            .notification;
    QCOMPARE(intake.deliver(firing, {}).status, 200);
    // Resolved=no (the default): answered, not paged.
    QCOMPARE(intake.deliver(resolved, {}).status, 200);
    QCOMPARE(gateway.submitted.size(), 1);
    options.pageResolved = true;
    intake.setOptions(options);
    QCOMPARE(intake.deliver(resolved, {}).status, 200);
    QCOMPARE(gateway.submitted.size(), 2);
    QCOMPARE(gateway.submitted.last().text, u"OK A"_qs);
    // A resolved notification is a status of its own: the firing one before
    // it does not make it a repeat, and it is not paged twice either.
    QCOMPARE(intake.deliver(resolved, {}).status, 200);
    QCOMPARE(gateway.submitted.size(), 2);
}

void AlertmanagerTest::queueFailureAsksForRetry()
{
    RecordingGateway gateway;
    gateway::AlertmanagerIntake intake(gateway, gateway::AlertmanagerOptions());
    const gateway::AlertNotification notification =
        gateway::readAlertNotification(
            payload("firing", "[" + alert("firing", R"({"alertname":"A","pager":"当番"})") + "," +
                                  alert("firing", R"({"alertname":"B","pager":"田中"})") + "]"))
            .notification;
    gateway.queueAvailable = false;
    QCOMPARE(intake.deliver(notification, {}).status, 503);
    QVERIFY(gateway.submitted.isEmpty());
    // Alertmanager's retry is paged once the queue takes pages again.
    gateway.queueAvailable = true;
    QCOMPARE(intake.deliver(notification, {}).status, 200);
    QCOMPARE(gateway.submitted.size(), 2);
}

void AlertmanagerTest::nothingRoutableIsRefused()
{
    RecordingGateway gateway;
    gateway::AlertmanagerIntake intake(gateway, gateway::AlertmanagerOptions());
    const gateway::AlertNotification notification =
        gateway::readAlertNotification(
            payload("firing", "[" + alert("firing", R"({"alertname":"A","pager":"誰か"})") + "]"))
            .notification;
    const gateway::HttpResponse response = intake.deliver(notification, {});
    // 4xx: a retry cannot help, and Alertmanager logs the answer.
    QCOMPARE(response.status, 422);
    const QJsonArray refused =
        QJsonDocument::fromJson(response.body).object().value(u"refused").toArray();
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().toObject().value(u"destination").toString(), u"誰か"_qs);
}

void AlertmanagerTest::realAlertmanager()
{
    const QString alertmanager = QStandardPaths::findExecutable(u"prometheus-alertmanager"_qs);
    const QString amtool = QStandardPaths::findExecutable(u"amtool"_qs);
    QVERIFY2(!alertmanager.isEmpty() && !amtool.isEmpty(),
             "prometheus-alertmanager is not installed (scripts/install-deps installs it)");

    RecordingGateway gateway;
    gateway.maxChars = 12;
    gateway::RejectedRequests rejected;
    gateway::AlertmanagerOptions alertOptions;
    alertOptions.pageResolved = true;
    gateway::PageApi api(gateway, gateway, rejected, alertOptions);
    CountingHandler counting(api);
    gateway::SecretChecker checker([](const QByteArray &secret, const QString &stored) {
        return stored == u"stored:"_qs + QString::fromUtf8(secret);
    });
    gateway::HttpServer server(counting, checker, rejected);
    gateway::HttpOptions options;
    options.port = 0;
    options.tokensConfigured = true;
    options.tokens.insert(u"alertmanager"_qs, u"stored:am-s3cret"_qs);
    // Scrapes have their own bound, well below the pages'.
    options.readsPerMinute = 10;
    QCOMPARE(server.listen(options), 0);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const quint16 amPort = freePort();
    const QString amUrl = u"http://127.0.0.1:%1"_qs.arg(amPort);
    // The receiver configuration the README shows, with short intervals so
    // that Alertmanager repeats its notification within the test.
    QFile config(dir.filePath(u"alertmanager.yml"_qs));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("route:\n"
                                "  receiver: oncall\n"
                                "  group_by: [alertname]\n"
                                "  group_wait: 0s\n"
                                "  group_interval: 1s\n"
                                "  repeat_interval: 1s\n"
                                "receivers:\n"
                                "  - name: oncall\n"
                                "    webhook_configs:\n"
                                "      - url: http://127.0.0.1:%1/v1/alertmanager\n"
                                "        send_resolved: true\n"
                                "        http_config:\n"
                                "          authorization:\n"
                                "            credentials: am-s3cret\n")
                     .arg(server.serverPort())
                     .toUtf8());
    config.close();

    QProcess am;
    am.setProcessChannelMode(QProcess::MergedChannels);
    am.start(alertmanager, {u"--config.file="_qs + config.fileName(),
                            u"--storage.path="_qs + dir.filePath(u"data"_qs),
                            u"--web.listen-address=127.0.0.1:%1"_qs.arg(amPort),
                            u"--cluster.listen-address="_qs, u"--log.level=warn"_qs});
    QVERIFY(am.waitForStarted());
    auto cleanup = qScopeGuard([&] {
        am.terminate();
        if (!am.waitForFinished(10000))
            am.kill();
        am.waitForFinished();
    });
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return HttpExchange::request(amPort, "GET", "/-/ready").status == 200; }, 30000),
        am.readAll());

    auto amtoolRun = [&](const QStringList &arguments) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(amtool, QStringList{u"--alertmanager.url="_qs + amUrl} + arguments);
        const bool ended =
            QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 30000);
        return ended && tool.exitCode() == 0 ? QByteArray() : tool.readAll() + " (failed)";
    };
    const QStringList labels = {u"HighLoad"_qs, u"instance=db1"_qs, u"pager=当番"_qs};
    QCOMPARE(amtoolRun(QStringList{u"alert"_qs, u"add"_qs} + labels), QByteArray());

    // Alertmanager notifies at once and then again every second; the page goes
    // out once, shortened to what the pager shows, never refused for length.
    QVERIFY2(QTest::qWaitFor([&] { return counting.notifications >= 3; }, 30000), am.readAll());
    QCOMPARE(gateway.submitted.size(), 1);
    QCOMPARE(gateway.submitted.first().destination, u"当番"_qs);
    QCOMPARE(gateway.submitted.first().client, u"alertmanager"_qs);
    QCOMPARE(gateway.records.first().text, u"! HighLoad d"_qs);
    QVERIFY(!counting.statuses.contains(401));

    // An alert without the label goes to the receiver's name.
    QCOMPARE(amtoolRun({u"alert"_qs, u"add"_qs, u"DiskFull"_qs, u"instance=db2"_qs}), QByteArray());
    QVERIFY(QTest::qWaitFor([&] { return gateway.submitted.size() == 2; }, 30000));
    QCOMPARE(gateway.submitted.last().destination, u"oncall"_qs);

    // Resolved: paged once, as configured.
    const QString past = QDateTime::currentDateTimeUtc().addSecs(-1).toString(Qt::ISODate);
    QCOMPARE(
        amtoolRun(QStringList{u"alert"_qs, u"add"_qs} + labels + QStringList{u"--end="_qs + past}),
        QByteArray());
    QVERIFY2(QTest::qWaitFor([&] { return gateway.submitted.size() == 3; }, 30000), am.readAll());
    QCOMPARE(gateway.submitted.last().destination, u"当番"_qs);
    QCOMPARE(gateway.records.last().text, u"OK HighLoad "_qs);
    int seen = counting.notifications;
    QVERIFY(QTest::qWaitFor([&] { return counting.notifications >= seen + 2; }, 30000));
    QCOMPARE(gateway.submitted.size(), 3);

    // Fired again after it resolved: news, paged once more.
    QCOMPARE(amtoolRun(QStringList{u"alert"_qs, u"add"_qs} + labels), QByteArray());
    QVERIFY2(QTest::qWaitFor([&] { return gateway.submitted.size() == 4; }, 30000), am.readAll());
    QCOMPARE(gateway.records.last().text, u"! HighLoad d"_qs);

    // Another alert joins the firing group: paged; scrapes past their bound
    // meanwhile are refused, and no notification is.
    QCOMPARE(
        amtoolRun({u"alert"_qs, u"add"_qs, u"HighLoad"_qs, u"instance=db9"_qs, u"pager=当番"_qs}),
        QByteArray());
    int scrapesRefused = 0;
    for (int i = 0; i < 30; ++i) {
        const HttpAnswer scrape =
            HttpExchange::request(server.serverPort(), "GET", i % 2 == 0 ? "/metrics" : "/healthz",
                                  {}, {}, "Authorization: Bearer am-s3cret\r\n");
        scrapesRefused += scrape.status == 429 ? 1 : 0;
    }
    QVERIFY(scrapesRefused > 0);
    QVERIFY2(QTest::qWaitFor([&] { return gateway.submitted.size() == 5; }, 30000), am.readAll());
    QCOMPARE(gateway.submitted.last().destination, u"当番"_qs);
    seen = counting.notifications;
    QVERIFY(QTest::qWaitFor([&] { return counting.notifications >= seen + 3; }, 30000));
    QCOMPARE(gateway.submitted.size(), 5);
    QVERIFY(std::all_of(counting.statuses.begin(), counting.statuses.end(),
                        [](int status) { return status == 200; }));
}

QTEST_GUILESS_MAIN(AlertmanagerTest)
#include "tst_alertmanager.moc"

// The built calllink-gateway with its HTTP listener, end to end: curl pages
// through it to a fake modem with a bearer token (a wrong one queues nothing),
// a real Alertmanager (Debian's prometheus-alertmanager, fed with amtool)
// pages through it once however often it repeats its notification, the
// resolved notification pages as configured, and the metrics read back by
// Prometheus' own text parser; an alert fired again after it resolved pages,
// and a restart inside the repeat window pages no repeat. calllink-send --via
// hands pages to it with the exit statuses of a local send.

#include "fixtures/FakeModem.h"
#include "fixtures/TestContext.h"
#include "gateway/GatewayFixtures.h"
#include "gateway/auth/Secrets.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>

using namespace calllink;
using namespace calllink::test;

namespace {

// 当番 takes letters (spelled as digits); the second destination digits only.
const QString Book = QStringLiteral("[Member]\nCount=2\nMember1=当番\nMember2=数字\n"
                                    "[Member1]\nDial=0310000001\nDefoultTimer=1\nPBType=3\n"
                                    "MesLength=24\nMessageCount=0\n"
                                    "[Member2]\nDial=0310000002\nDefoultTimer=1\nPBType=0\n"
                                    "MesLength=24\nMessageCount=0\n");

struct Curl
{
    int status = 0;
    QJsonObject json;
    QByteArray body;
};

// Runs a program without blocking the event loop the fake modem answers from.
QByteArray run(const QString &program, const QStringList &arguments, int &exitCode)
{
    QProcess process;
    process.start(program, arguments);
    exitCode = -1;
    if (!process.waitForStarted())
        return {};
    if (!WaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class tst_GatewayHttp : public QObject
{
    Q_OBJECT

private:
    Curl curl(const QString &method, const QString &path, const QByteArray &body = {},
              const QString &token = QStringLiteral("ops-s3cret"));

    quint16 m_port = 0;

private Q_SLOTS:
    void pagesFromCurlAndAlertmanager();
};

Curl tst_GatewayHttp::curl(const QString &method, const QString &path, const QByteArray &body,
                           const QString &token)
{
    QStringList arguments = {QStringLiteral("-s"), QStringLiteral("-X"), method,
                             QStringLiteral("-w"), QStringLiteral("\n%{http_code}")};
    if (!token.isEmpty())
        arguments << QStringLiteral("-H") << QStringLiteral("Authorization: Bearer ") + token;
    if (!body.isEmpty()) {
        arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json")
                  << QStringLiteral("--data-binary") << QString::fromUtf8(body);
    }
    arguments << QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    int exitCode = 0;
    const QByteArray out = run(QStringLiteral("curl"), arguments, exitCode);
    Curl answer;
    const qsizetype cut = out.lastIndexOf('\n');
    answer.status = out.mid(cut + 1).toInt();
    answer.body = out.left(cut);
    answer.json = QJsonDocument::fromJson(answer.body).object();
    return answer;
}

void tst_GatewayHttp::pagesFromCurlAndAlertmanager()
{
    const QString alertmanager = QStandardPaths::findExecutable(u"prometheus-alertmanager"_qs);
    const QString amtool = QStandardPaths::findExecutable(u"amtool"_qs);
    QVERIFY2(!alertmanager.isEmpty() && !amtool.isEmpty(),
             "prometheus-alertmanager is not installed (scripts/install-deps installs it)");

    TestContext tc;
    const QString dir = tc.path(QStringLiteral("gw"));
    QVERIFY(QDir().mkpath(dir));
    tc.writeText(dir + QStringLiteral("/book.clk"), Book);
    FakeModem modem;
    QVERIFY(modem.isOpen());
    const QString config = dir + QStringLiteral("/gateway.conf");
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("[Gateway]\nBook=book.clk\nQueue=queue.db\nSnppListen=127.0.0.1:0\n"
                           "HttpListen=127.0.0.1:%4\n"
                           "[Tokens]\nalertmanager=%1\nops=%2\n"
                           "[Alertmanager]\nRepeatWindow=3600\nResolved=yes\n"
                           "[Modems]\nModem1=%3\n"
                           "[Settings]\nStartInit=ATE1V1Q0\nEndInit=ATE1V1Q0\nPBXFlag=0\n"
                           "DialCommand=ATDT\nPushCommand=ATDT\nKillCommand=ATH1\nStartTimer=1\n"
                           "EndTimer=1\n")
                .arg(gateway::hashSecret("am-s3cret"), gateway::hashSecret("ops-s3cret"),
                     modem.devicePath())
                .arg(freePort())
                .toUtf8());
    }
    const QProcessEnvironment env = GatewayProgramEnvironment(tc);
    QProcess gatewayRun;
    gatewayRun.setProcessEnvironment(env);
    auto stopGateway = qScopeGuard([&] {
        if (gatewayRun.state() != QProcess::NotRunning) {
            gatewayRun.kill();
            gatewayRun.waitForFinished();
        }
    });
    QByteArray log;
    // Starts the gateway and waits until it is ready; its HTTP port is m_port.
    auto startGateway = [&] {
        log.clear();
        gatewayRun.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM),
                         {QStringLiteral("--config"), config});
        if (!gatewayRun.waitForStarted())
            return false;
        static const QRegularExpression listening(QStringLiteral("HTTP on 127.0.0.1 port (\\d+)"));
        const bool ready = WaitFor(
            [&] {
                log += gatewayRun.readAllStandardError();
                return log.contains("ready:") || gatewayRun.state() == QProcess::NotRunning;
            },
            20000);
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(log));
        m_port = match.captured(1).toUShort();
        return ready && match.hasMatch();
    };
    QVERIFY2(startGateway(), log.constData());

    // The ready line names the SNPP port the system chose, where a client
    // is greeted.
    {
        static const QRegularExpression snppPort(QStringLiteral("SNPP on 127.0.0.1 port (\\d+)"));
        const quint16 port = snppPort.match(QString::fromUtf8(log)).captured(1).toUShort();
        QVERIFY2(port != 0, log.constData());
        QTcpSocket snpp;
        QByteArray greeting;
        connect(&snpp, &QTcpSocket::readyRead, &snpp, [&] { greeting += snpp.readAll(); });
        snpp.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(WaitFor([&] { return greeting.contains('\n'); }, 10000));
        QVERIFY2(greeting.startsWith("220"), greeting.constData());
    }

    // A wrong token or a bad body: a clear answer and nothing queued.
    Curl answer = curl(u"POST"_qs, u"/v1/pages"_qs, R"({"entry":2,"code":"1234"})", u"guess"_qs);
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.json.value(u"error").toString(), u"token-wrong"_qs);
    answer = curl(u"POST"_qs, u"/v1/pages"_qs, R"({"to":"数字","text":"HELLO"})");
    QCOMPARE(answer.status, 422);
    QCOMPARE(answer.json.value(u"error").toString(), u"cannot-show"_qs);
    QCOMPARE(answer.json.value(u"field").toString(), u"text"_qs);
    answer = curl(u"POST"_qs, u"/v1/pages"_qs, R"({"to":"誰か","code":"1"})");
    QCOMPARE(answer.status, 422);
    QCOMPARE(answer.json.value(u"error").toString(), u"unknown-destination"_qs);
    QCOMPARE(curl(u"GET"_qs, u"/v1/pages"_qs).json.value(u"pages").toArray().size(), 0);

    // A page with the right token reaches the modem and is read back as sent.
    answer = curl(u"POST"_qs, u"/v1/pages"_qs, R"({"to":"数字","code":"1234"})");
    QCOMPARE(answer.status, 202);
    const qint64 first = answer.json.value(u"id").toInteger();
    QVERIFY(WaitFor([&] { return PushedCodes(modem).contains(u"1234"_qs); }, 30000));
    QVERIFY(WaitFor(
        [&] {
            return curl(u"GET"_qs, u"/v1/pages/%1"_qs.arg(first)).json.value(u"state") ==
                   u"sent"_qs;
        },
        30000));
    QCOMPARE(curl(u"DELETE"_qs, u"/v1/pages/%1"_qs.arg(first)).status, 409);
    QCOMPARE(curl(u"GET"_qs, u"/healthz"_qs).status, 200);

    // calllink-send --via: the same options, the exit statuses of a local send.
    const QString tokenFile = dir + QStringLiteral("/token");
    const QString wrongTokenFile = dir + QStringLiteral("/wrong-token");
    tc.writeText(tokenFile, QStringLiteral("ops-s3cret\n"));
    tc.writeText(wrongTokenFile, QStringLiteral("guess\n"));
    const QString via = u"http://127.0.0.1:%1"_qs.arg(m_port);
    auto send = [&](const QStringList &arguments) {
        int exitCode = -1;
        run(QStringLiteral(CALLLINK_SEND_PROGRAM), arguments, exitCode);
        return exitCode;
    };
    QCOMPARE(send({u"--via"_qs, via, u"--token-file"_qs, tokenFile, u"--wait"_qs, u"--to"_qs,
                   u"数字"_qs, u"--code"_qs, u"5678"_qs}),
             0);
    QCOMPARE(PushedCodes(modem).count(u"5678"_qs), 1); // --wait ended once it was sent
    QCOMPARE(send({u"--via"_qs, via, u"--token-file"_qs, tokenFile, u"--entry"_qs, u"2"_qs,
                   u"--text"_qs, u"HELLO"_qs}),
             3);
    // A wrong token has its own status: 1 would mean the gateway gave up on the page.
    QCOMPARE(send({u"--via"_qs, via, u"--token-file"_qs, wrongTokenFile, u"--entry"_qs, u"2"_qs,
                   u"--code"_qs, u"1"_qs}),
             10);
    QCOMPARE(send({u"--via"_qs, u"http://127.0.0.1:%1"_qs.arg(freePort()), u"--entry"_qs, u"2"_qs,
                   u"--code"_qs, u"1"_qs}),
             4);

    // Alertmanager, configured as the README shows but with short intervals so
    // that it repeats its notification within the test.
    const quint16 amPort = freePort();
    const QString amUrl = u"http://127.0.0.1:%1"_qs.arg(amPort);
    QFile amConfig(dir + QStringLiteral("/alertmanager.yml"));
    QVERIFY(amConfig.open(QIODevice::WriteOnly));
    amConfig.write(QStringLiteral("route:\n"
                                  "  receiver: calllink\n"
                                  "  group_by: [alertname]\n"
                                  "  group_wait: 0s\n"
                                  "  group_interval: 1s\n"
                                  "  repeat_interval: 1s\n"
                                  "receivers:\n"
                                  "  - name: calllink\n"
                                  "    webhook_configs:\n"
                                  "      - url: http://127.0.0.1:%1/v1/alertmanager\n"
                                  "        send_resolved: true\n"
                                  "        http_config:\n"
                                  "          authorization:\n"
                                  "            credentials: am-s3cret\n")
                       .arg(m_port)
                       .toUtf8());
    amConfig.close();
    QProcess am;
    am.setProcessChannelMode(QProcess::MergedChannels);
    am.start(alertmanager,
             {u"--config.file="_qs + amConfig.fileName(), u"--storage.path="_qs + dir + u"/am"_qs,
              u"--web.listen-address=127.0.0.1:%1"_qs.arg(amPort), u"--cluster.listen-address="_qs,
              u"--log.level=warn"_qs});
    QVERIFY(am.waitForStarted());
    auto stopAm = qScopeGuard([&] {
        am.terminate();
        if (!am.waitForFinished(10000))
            am.kill();
        am.waitForFinished();
    });
    int exitCode = -1;
    QVERIFY(WaitFor(
        [&] {
            run(u"curl"_qs, {u"-sf"_qs, amUrl + u"/-/ready"_qs}, exitCode);
            return exitCode == 0;
        },
        30000));
    // Alertmanager's own count of webhook notifications it sent.
    auto notificationsSent = [&] {
        int code = 0;
        const QByteArray metrics = run(u"curl"_qs, {u"-s"_qs, amUrl + u"/metrics"_qs}, code);
        static const QRegularExpression sent(
            QStringLiteral("^alertmanager_notifications_total\\{integration=\"webhook\"\\} (\\d+)"),
            QRegularExpression::MultilineOption);
        return sent.match(QString::fromUtf8(metrics)).captured(1).toInt();
    };
    const QStringList labels = {u"HighLoad"_qs, u"instance=db1"_qs, u"pager=当番"_qs};
    run(amtool, QStringList{u"--alertmanager.url="_qs + amUrl, u"alert"_qs, u"add"_qs} + labels,
        exitCode);
    QCOMPARE(exitCode, 0);

    // However often Alertmanager repeats it, the alert is paged once.
    QVERIFY2(WaitFor([&] { return notificationsSent() >= 3; }, 30000), am.readAll());
    QJsonArray pages;
    QVERIFY(WaitFor(
        [&] {
            pages = curl(u"GET"_qs, u"/v1/pages?state=sent"_qs).json.value(u"pages").toArray();
            return pages.size() == 3;
        },
        30000));
    const QJsonObject alertPage = pages.last().toObject();
    QCOMPARE(alertPage.value(u"destination").toString(), u"当番"_qs);
    QVERIFY2(alertPage.value(u"text").toString().startsWith(u"！　ＨＩＧＨＬＯＡＤ"_qs),
             qPrintable(alertPage.value(u"text").toString()));
    QCOMPARE(PushedCodes(modem).count(alertPage.value(u"code").toString()), 1);

    // Resolved: paged once more, as configured.
    const QString past = QDateTime::currentDateTimeUtc().addSecs(-1).toString(Qt::ISODate);
    run(amtool,
        QStringList{u"--alertmanager.url="_qs + amUrl, u"alert"_qs, u"add"_qs} + labels +
            QStringList{u"--end="_qs + past},
        exitCode);
    QCOMPARE(exitCode, 0);
    QVERIFY(WaitFor(
        [&] {
            pages = curl(u"GET"_qs, u"/v1/pages?state=sent"_qs).json.value(u"pages").toArray();
            return pages.size() == 4;
        },
        30000));
    QVERIFY(pages.last().toObject().value(u"text").toString().startsWith(u"ＯＫ"_qs));
    QCOMPARE(curl(u"GET"_qs, u"/v1/pages"_qs).json.value(u"pages").toArray().size(), 4);

    // Prometheus can scrape the gateway: its parser reads the figures back.
    const Curl metrics = curl(u"GET"_qs, u"/metrics"_qs);
    QCOMPARE(metrics.status, 200);
    QProcess python;
    python.start(u"/usr/bin/python3"_qs,
                 {u"-c"_qs, u"import sys\n"
                            "from prometheus_client.parser import text_string_to_metric_families\n"
                            "for f in text_string_to_metric_families(sys.stdin.read()):\n"
                            "  for s in f.samples:\n"
                            "    labels=','.join(k+'='+v for k,v in sorted(s.labels.items()))\n"
                            "    print(s.name+'{'+labels+'}', s.value)\n"_qs});
    QVERIFY(python.waitForStarted());
    python.write(metrics.body);
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(30000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError());
    const QString parsed = QString::fromUtf8(python.readAllStandardOutput());
    for (const QString &line :
         {u"calllink_gateway_pages{state=sent} 4.0"_qs, u"calllink_gateway_queue_length{} 0.0"_qs,
          u"calllink_gateway_modem_up{device=%1} 1.0"_qs.arg(modem.devicePath()),
          u"calllink_gateway_send_duration_seconds_count{} 4.0"_qs,
          u"calllink_gateway_rejected_requests_total{reason=token-wrong} 2.0"_qs,
          u"calllink_gateway_rejected_requests_total{reason=cannot-show} 2.0"_qs}) {
        QVERIFY2(parsed.contains(line), qPrintable(line + u"\n---\n"_qs + parsed));
    }

    // Fired again after it resolved: news, paged.
    run(amtool, QStringList{u"--alertmanager.url="_qs + amUrl, u"alert"_qs, u"add"_qs} + labels,
        exitCode);
    QCOMPARE(exitCode, 0);
    QVERIFY(WaitFor(
        [&] {
            pages = curl(u"GET"_qs, u"/v1/pages?state=sent"_qs).json.value(u"pages").toArray();
            return pages.size() == 5;
        },
        30000));
    QVERIFY(pages.last().toObject().value(u"text").toString().startsWith(u"！"_qs));

    auto stop = [&] {
        ::kill(pid_t(gatewayRun.processId()), SIGTERM);
        QVERIFY(WaitFor([&] { return gatewayRun.state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(gatewayRun.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gatewayRun.exitCode(), 0);
    };
    stop();
    // Restarted inside the repeat window: Alertmanager's repeats of the alert
    // find what was paged in the queue, and page nothing.
    QVERIFY2(startGateway(), log.constData());
    QVERIFY2(WaitFor(
                 [&] {
                     log += gatewayRun.readAllStandardError();
                     return log.count("is a repeat of page") >= 3;
                 },
                 30000),
             log.constData());
    QCOMPARE(curl(u"GET"_qs, u"/v1/pages"_qs).json.value(u"pages").toArray().size(), 5);
    stop();
}

QTEST_GUILESS_MAIN(tst_GatewayHttp)
#include "tst_gatewayhttp.moc"

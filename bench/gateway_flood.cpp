// gateway_flood: what a flood costs other clients of the built calllink-gateway.
//
//  1. Login flood: 50 wrong logins a second from 8 loopback addresses
//     (127.0.0.2-9), SNPP LOGIn and HTTP bearer tokens in turn, each on a
//     fresh connection, for 10 s; meanwhile GET /healthz from 127.0.0.1 every
//     20 ms. Prints /healthz latency (median, p99, max): the target is p99 at
//     most 20 ms.
//  2. Connection flood: 500 SNPP and 500 HTTP connections held open from
//     127.0.0.2; then a client from 127.0.0.1 sends a page over each. Prints
//     whether each page was accepted and how long it took.
// Usage: gateway_flood

#include "BenchFiles.h"
#include "BenchGateway.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QString hashed(const QByteArray &secret)
{
    QProcess hash;
    hash.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM), {QStringLiteral("--hash-secret")});
    hash.write(secret + '\n');
    hash.closeWriteChannel();
    hash.waitForFinished(10000);
    return QString::fromLatin1(hash.readAllStandardOutput().trimmed());
}

// Waits (running the event loop) until done() or timeoutMs.
template <typename Done> bool waitUntil(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return done();
}

quint16 freePort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

double at(std::vector<double> &values, double q)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[size_t(q * double(values.size() - 1))];
}

// One request or conversation on a fresh connection from `from`; the bytes
// received until the peer closes or `enough` says so.
class Exchange : public QObject
{
public:
    Exchange(const QHostAddress &from, quint16 port, QByteArray send)
    {
        m_socket.bind(from);
        m_clock.start();
        connect(&m_socket, &QTcpSocket::connected, this, [this, send] { m_socket.write(send); });
        connect(&m_socket, &QTcpSocket::readyRead, this,
                [this] { received += m_socket.readAll(); });
        connect(&m_socket, &QTcpSocket::disconnected, this, &Exchange::end);
        connect(&m_socket, &QTcpSocket::errorOccurred, this, &Exchange::end);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    QTcpSocket &socket() { return m_socket; }
    QByteArray received;
    bool closed = false;
    double ms = 0; // from connecting to the end

private:
    void end()
    {
        if (closed)
            return;
        closed = true;
        ms = double(m_clock.nsecsElapsed()) / 1e6;
    }

    QTcpSocket m_socket;
    QElapsedTimer m_clock;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    bench::useOwnDirectories(dir);
    const quint16 snppPort = freePort();
    const QString book = dir.filePath(QStringLiteral("book.clk"));
    const QString config = dir.filePath(QStringLiteral("gateway.conf"));
    if (!bench::writeFile(book, QStringLiteral("[Member]\nCount=1\nMember1=当番\n[Member1]\n"
                                               "Dial=0310000001\nPBType=3\nMesLength=24\n")
                                    .toUtf8()) ||
        !bench::writeFile(config,
                          QStringLiteral("[Gateway]\nBook=%1\nQueue=%2\nSnppListen=127.0.0.1:%5\n"
                                         "HttpListen=127.0.0.1:0\nPagesPerMinute=1000000\n"
                                         "[Users]\nann=%3\n[Tokens]\nops=%4\n")
                              .arg(book, dir.filePath(QStringLiteral("queue.db")),
                                   hashed("ann-s3cret"), hashed("ops-s3cret"))
                              .arg(snppPort)
                              .toUtf8())) {
        return 1;
    }
    QProcess gateway;
    QByteArray log;
    static const QRegularExpression httpListening(QStringLiteral("HTTP on 127.0.0.1 port (\\d+)"));
    const quint16 httpPort =
        bench::startGateway(gateway, config, &log) < 0
            ? 0
            : httpListening.match(QString::fromUtf8(log)).captured(1).toUShort();
    if (httpPort == 0) {
        std::fprintf(stderr, "the gateway did not start:\n%s\n", log.constData());
        return 1;
    }
    const QHostAddress local(QStringLiteral("127.0.0.1"));

    // 1. The login flood.
    std::vector<std::unique_ptr<Exchange>> attempts;
    int attempt = 0;
    QTimer flood;
    flood.setInterval(20); // 50 a second
    QObject::connect(&flood, &QTimer::timeout, [&] {
        const QHostAddress from(QStringLiteral("127.0.0.%1").arg(2 + attempt % 8));
        if (attempt % 2 == 0)
            attempts.push_back(
                std::make_unique<Exchange>(from, snppPort, "LOGI ann wrong\r\nQUIT\r\n"));
        else
            attempts.push_back(std::make_unique<Exchange>(
                from, httpPort,
                "GET /v1/pages HTTP/1.1\r\nHost: b\r\nAuthorization: Bearer ops.wrong\r\n"
                "Connection: close\r\n\r\n"));
        ++attempt;
    });
    std::vector<double> health;
    std::unique_ptr<Exchange> probe;
    QTimer probing;
    probing.setInterval(20);
    QObject::connect(&probing, &QTimer::timeout, [&] {
        if (probe && !probe->closed)
            return; // still waiting: its time counts when it ends
        if (probe)
            health.push_back(probe->ms);
        probe = std::make_unique<Exchange>(
            local, httpPort,
            "GET /healthz HTTP/1.1\r\nHost: b\r\nAuthorization: Bearer ops.ops-s3cret\r\n"
            "Connection: close\r\n\r\n");
    });
    flood.start();
    probing.start();
    QElapsedTimer wall;
    wall.start();
    waitUntil([&] { return wall.elapsed() >= 10000; }, 11000);
    flood.stop();
    probing.stop();
    waitUntil(
        [&] {
            return std::all_of(attempts.begin(), attempts.end(),
                               [](const auto &a) { return a->closed; });
        },
        30000);
    int answered = 0;
    for (const auto &a : attempts)
        answered += a->received.isEmpty() ? 0 : 1;
    std::printf("login flood: %d wrong logins from 8 addresses in 10 s, %d answered\n", attempt,
                answered);
    std::printf("/healthz latency ms: median %.2f, p99 %.2f, max %.2f (%zu probes)\n",
                at(health, 0.5), at(health, 0.99), at(health, 1.0), health.size());
    attempts.clear();
    probe.reset();

    // 2. The connection flood.
    const QHostAddress crowdFrom(QStringLiteral("127.0.0.2"));
    std::vector<std::unique_ptr<Exchange>> crowd;
    for (int i = 0; i < 500; ++i) {
        crowd.push_back(std::make_unique<Exchange>(crowdFrom, snppPort, QByteArray()));
        crowd.push_back(std::make_unique<Exchange>(crowdFrom, httpPort, QByteArray()));
    }
    // Those past the address's share are refused and closed by the gateway;
    // the rest stay held.
    const auto closedCount = [&] {
        return std::count_if(crowd.begin(), crowd.end(), [](const auto &c) { return c->closed; });
    };
    for (qsizetype before = -1; before != closedCount();) {
        before = closedCount();
        const qsizetype now = before;
        waitUntil([&] { return closedCount() != now; }, 2000);
    }
    int held = 0;
    for (const auto &c : crowd)
        held += c->closed ? 0 : 1;
    QElapsedTimer good;
    good.start();
    Exchange snppPage(local, snppPort,
                      "LOGI ann ann-s3cret\r\nPAGE 当番\r\nMESS FLOOD OK\r\nSEND\r\nQUIT\r\n");
    waitUntil([&] { return snppPage.closed; }, 30000);
    const double snppMs = double(good.nsecsElapsed()) / 1e6;
    const bool snppOk = snppPage.received.contains("250 Message Sent");
    const QByteArray body = R"({"to":"当番","text":"FLOOD OK"})";
    good.start();
    Exchange httpPage(
        local, httpPort,
        "POST /v1/pages HTTP/1.1\r\nHost: b\r\nAuthorization: Bearer ops.ops-s3cret"
        "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body);
    waitUntil([&] { return httpPage.closed; }, 30000);
    const double httpMs = double(good.nsecsElapsed()) / 1e6;
    const bool httpOk = httpPage.received.startsWith("HTTP/1.1 202");
    std::printf("connection flood: %d of 1000 connections from one address still held\n", held);
    std::printf("good SNPP page: %s in %.1f ms; good HTTP page: %s in %.1f ms\n",
                snppOk ? "accepted" : "NOT accepted", snppMs, httpOk ? "accepted" : "NOT accepted",
                httpMs);
    crowd.clear();
    gateway.terminate();
    gateway.waitForFinished(10000);
    return snppOk && httpOk ? 0 : 1;
}

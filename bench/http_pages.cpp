// http_pages: POST /v1/pages accepted per second, and the time from sending a
// request to its 202 (median, 99th percentile), with 50 clients at once.
//
// Starts the built calllink-gateway on a throwaway book and queue (no modem:
// the pages stay queued, so only the intake is measured, each page durable in
// the queue before its answer), then runs 50 keep-alive connections that each
// send a page as soon as the previous one was answered, 200 pages each.
// Usage: http_pages [clients] [pages per client]

#include "BenchFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QByteArray Body = R"({"to":"当番","text":"HIGHLOAD DB1","fit":"shorten"})";

struct Client
{
    QTcpSocket socket;
    QByteArray buffer;
    QElapsedTimer sent;
    int remaining = 0;
};

QByteArray request()
{
    return "POST /v1/pages HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           QByteArray::number(Body.size()) + "\r\n\r\n" + Body;
}

// Takes whole answers off the client's buffer: their statuses.
QList<int> takeAnswers(Client &client)
{
    QList<int> statuses;
    for (;;) {
        const qsizetype end = client.buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return statuses;
        static const QRegularExpression length(QStringLiteral("Content-Length: (\\d+)"));
        const qsizetype bodyLength =
            length.match(QString::fromLatin1(client.buffer.left(end))).captured(1).toLongLong();
        if (client.buffer.size() < end + 4 + bodyLength)
            return statuses;
        statuses << client.buffer.mid(9, 3).toInt();
        client.buffer.remove(0, end + 4 + bodyLength);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int clients = argc > 1 ? QByteArray(argv[1]).toInt() : 50;
    const int perClient = argc > 2 ? QByteArray(argv[2]).toInt() : 200;
    QTemporaryDir dir;
    if (!dir.isValid() || clients < 1 || perClient < 1)
        return 1;
    bench::useOwnDirectories(dir);
    const QString book = dir.filePath(QStringLiteral("book.clk"));
    const QString config = dir.filePath(QStringLiteral("gateway.conf"));
    if (!bench::writeFile(book, QStringLiteral("[Member]\nCount=1\nMember1=当番\n[Member1]\n"
                                               "Dial=0310000001\nPBType=3\nMesLength=24\n")
                                    .toUtf8()) ||
        !bench::writeFile(config, QStringLiteral("[Gateway]\nBook=%1\nQueue=%2\n"
                                                 "SnppListen=127.0.0.1:0\nHttpListen=127.0.0.1:0\n"
                                                 "PagesPerMinute=1000000\nMaxClients=200\n")
                                      .arg(book, dir.filePath(QStringLiteral("queue.db")))
                                      .toUtf8())) {
        return 1;
    }
    QProcess gateway;
    gateway.setReadChannel(QProcess::StandardError);
    gateway.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM), {QStringLiteral("--config"), config});
    QByteArray log;
    quint16 port = 0;
    static const QRegularExpression listening(QStringLiteral("HTTP on 127.0.0.1 port (\\d+)"));
    while (port == 0 && gateway.waitForReadyRead(10000)) {
        log += gateway.readAllStandardError();
        port = listening.match(QString::fromUtf8(log)).captured(1).toUShort();
    }
    if (port == 0) {
        std::fprintf(stderr, "the gateway did not start:\n%s\n", log.constData());
        return 1;
    }

    std::vector<std::unique_ptr<Client>> all;
    std::vector<double> latencies;
    latencies.reserve(size_t(clients) * size_t(perClient));
    int failed = 0;
    int open = clients;
    QElapsedTimer wall;
    for (int i = 0; i < clients; ++i) {
        auto client = std::make_unique<Client>();
        Client *c = client.get();
        c->remaining = perClient;
        QObject::connect(&c->socket, &QTcpSocket::connected, [c] {
            c->sent.start();
            c->socket.write(request());
        });
        QObject::connect(&c->socket, &QTcpSocket::readyRead, [&, c] {
            c->buffer += c->socket.readAll();
            for (const int status : takeAnswers(*c)) {
                latencies.push_back(double(c->sent.nsecsElapsed()) / 1e6);
                failed += status == 202 ? 0 : 1;
                if (--c->remaining > 0) {
                    c->sent.start();
                    c->socket.write(request());
                } else {
                    c->socket.disconnectFromHost();
                    if (--open == 0)
                        QCoreApplication::quit();
                }
            }
        });
        QObject::connect(&c->socket, &QTcpSocket::errorOccurred, [&, c] {
            if (c->remaining > 0) {
                failed += c->remaining;
                c->remaining = 0;
                if (--open == 0)
                    QCoreApplication::quit();
            }
        });
        all.push_back(std::move(client));
    }
    wall.start();
    for (auto &client : all)
        client->socket.connectToHost(QHostAddress::LocalHost, port);
    QCoreApplication::exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    gateway.terminate();
    gateway.waitForFinished(10000);

    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[size_t(q * double(latencies.size() - 1))];
    };
    const double accepted = double(latencies.size()) - failed;
    std::printf("clients %d, pages %zu, refused or lost %d\n", clients, latencies.size(), failed);
    std::printf("accepted per second: %.0f\n", accepted / seconds);
    std::printf("latency ms: median %.2f, p99 %.2f, max %.2f\n", at(0.5), at(0.99), at(1.0));
    return failed == 0 ? 0 : 1;
}

// http_pages: POST /v1/pages accepted per second, and the time from sending a
// request to its 202 (median, 99th percentile), with 50 clients at once, on a
// SQLite queue and on PostgreSQL.
//
// Starts the built calllink-gateway on a throwaway book and queue (no modem:
// the pages stay queued, so only the intake is measured, each page durable in
// the queue before its answer), then runs 50 keep-alive connections that each
// send a page as soon as the previous one was answered, 200 pages each. The
// PostgreSQL queue is on a throwaway cluster started here, with fsync and
// synchronous_commit on, as a production server has them.
// Usage: http_pages [clients] [pages per client] [sqlite|postgresql]

#include "BenchFiles.h"
#include "BenchGateway.h"
#include "BenchQueue.h"
#include "gateway/QueueServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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

struct Figures
{
    int pages = 0;
    int failed = 0;
    int stored = 0; // pages in the queue afterwards
    double perSecond = 0;
    double median = 0;
    double p99 = 0;
    double max = 0;
};

// Runs the clients against a gateway on `queue`; false when it did not start.
bool measure(const QTemporaryDir &dir, const QString &name, const QString &queue, int clients,
             int perClient, Figures &figures)
{
    const QString book = dir.filePath(QStringLiteral("book.clk"));
    const QString config = dir.filePath(name + QStringLiteral(".conf"));
    if (!bench::writeFile(book, QStringLiteral("[Member]\nCount=1\nMember1=当番\n[Member1]\n"
                                               "Dial=0310000001\nPBType=3\nMesLength=24\n")
                                    .toUtf8()) ||
        !bench::writeFile(config, QStringLiteral("[Gateway]\nBook=%1\nQueue=%2\nNode=%3\n"
                                                 "SnppListen=127.0.0.1:0\nHttpListen=127.0.0.1:0\n"
                                                 "PagesPerMinute=1000000\nMaxClients=200\n")
                                      .arg(book, queue, name)
                                      .toUtf8())) {
        return false;
    }
    QProcess gateway;
    QByteArray log;
    static const QRegularExpression listening(QStringLiteral("HTTP on 127.0.0.1 port (\\d+)"));
    const quint16 port = bench::startGateway(gateway, config, &log) < 0
                             ? 0
                             : listening.match(QString::fromUtf8(log)).captured(1).toUShort();
    if (port == 0) {
        std::fprintf(stderr, "the gateway did not start:\n%s\n", log.constData());
        return false;
    }

    std::vector<std::unique_ptr<Client>> all;
    std::vector<double> latencies;
    latencies.reserve(size_t(clients) * size_t(perClient));
    int failed = 0;
    int open = clients;
    QEventLoop loop;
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
                        loop.quit();
                }
            }
        });
        QObject::connect(&c->socket, &QTcpSocket::errorOccurred, [&, c] {
            if (c->remaining > 0) {
                failed += c->remaining;
                c->remaining = 0;
                if (--open == 0)
                    loop.quit();
            }
        });
        all.push_back(std::move(client));
    }
    wall.start();
    for (auto &client : all)
        client->socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    gateway.terminate();
    gateway.waitForFinished(10000);
    figures.stored = bench::queuedPages(queue);

    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[size_t(q * double(latencies.size() - 1))];
    };
    figures.pages = int(latencies.size());
    figures.failed = failed;
    figures.perSecond = (double(latencies.size()) - failed) / seconds;
    figures.median = at(0.5);
    figures.p99 = at(0.99);
    figures.max = at(1.0);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int clients = argc > 1 ? QByteArray(argv[1]).toInt() : 50;
    const int perClient = argc > 2 ? QByteArray(argv[2]).toInt() : 200;
    const QByteArray only = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    QTemporaryDir dir;
    if (!dir.isValid() || clients < 1 || perClient < 1 ||
        (!only.isEmpty() && only != "sqlite" && only != "postgresql")) {
        std::fprintf(stderr, "usage: http_pages [clients] [pages per client] "
                             "[sqlite|postgresql]\n");
        return 1;
    }
    bench::useOwnDirectories(dir);
    using calllink::test::QueueServer;
    std::printf("clients %d, pages per client %d\n", clients, perClient);
    std::printf("%-11s %8s %7s %7s %14s %11s %11s\n", "queue", "pages", "failed", "stored",
                "accepted/s", "median ms", "p99 ms");
    bool ok = true;
    for (const QueueServer::Backend backend :
         {QueueServer::Backend::Sqlite, QueueServer::Backend::Postgres}) {
        const bool postgres = backend == QueueServer::Backend::Postgres;
        if (!only.isEmpty() && (only == "postgresql") != postgres)
            continue;
        QueueServer server(backend, QueueServer::Flush::On);
        if (!server.ready()) {
            std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(server.error()));
            ok = false;
            continue;
        }
        const QString queue = server.freshQueue(dir.filePath(QStringLiteral("queue.db")));
        Figures f;
        if (queue.isEmpty() ||
            !measure(dir, postgres ? QStringLiteral("pg") : QStringLiteral("sqlite"), queue,
                     clients, perClient, f)) {
            ok = false;
            continue;
        }
        std::printf("%-11s %8d %7d %7d %14.0f %11.2f %11.2f (max %.2f)\n",
                    postgres ? "PostgreSQL" : "SQLite", f.pages, f.failed, f.stored, f.perSecond,
                    f.median, f.p99, f.max);
        std::fflush(stdout);
        ok = ok && f.failed == 0 && f.stored == f.pages;
    }
    return ok ? 0 : 1;
}

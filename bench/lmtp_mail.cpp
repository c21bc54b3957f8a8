// lmtp_mail: mail accepted per second over LMTP, and the time from MAIL to the
// recipient's 250 (median, 99th percentile), with 20 MTA connections at once.
//
// Starts the built calllink-gateway on a throwaway book and queue (no modem:
// the pages stay queued, so only the intake is measured, each page durable in
// the queue before its 250), then runs 20 connections that each, after one
// LHLO, deliver a mail (MAIL, RCPT and DATA pipelined, then the message, its
// subject in ISO-2022-JP) as soon as the previous one was answered, each mail
// with a Message-ID of its own.
// Usage: lmtp_mail [clients] [mails per client]

#include "BenchFiles.h"
#include "BenchGateway.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QByteArray message(int client, int n)
{
    return "From: cron@example.org\r\nTo: touban@pager.example.org\r\n"
           "Subject: =?ISO-2022-JP?B?GyRCJUclIyU5JS8bKEI=?= FULL\r\n"
           "Message-ID: <" +
           QByteArray::number(client) + '.' + QByteArray::number(n) +
           "@bench.example.org>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=us-ascii\r\n\r\n"
           "/var at 99%\r\n\r\n> quoted\r\n-- \r\ncron\r\n.\r\n";
}

// One MTA connection: replies are read line by line; a reply's last line has
// a space after its code.
struct Client
{
    QTcpSocket socket;
    QElapsedTimer sent;
    int index = 0;
    int remaining = 0;
    int step = 0; // 0 greeting, 1 LHLO, 2 MAIL, 3 RCPT, 4 DATA, 5 the status
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int clients = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    const int perClient = argc > 2 ? QByteArray(argv[2]).toInt() : 200;
    QTemporaryDir dir;
    if (!dir.isValid() || clients < 1 || perClient < 1)
        return 1;
    bench::useOwnDirectories(dir);
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    const QString book = dir.filePath(QStringLiteral("book.clk"));
    const QString config = dir.filePath(QStringLiteral("gateway.conf"));
    if (!bench::writeFile(book, QStringLiteral("[Member]\nCount=1\nMember1=当番\n[Member1]\n"
                                               "Dial=0310000001\nPBType=3\nMesLength=24\n")
                                    .toUtf8()) ||
        !bench::writeFile(config, QStringLiteral("[Gateway]\nBook=%1\nQueue=%2\n"
                                                 "SnppListen=127.0.0.1:0\nHttpListen=127.0.0.1:0\n"
                                                 "[Aliases]\ntouban=当番\n"
                                                 "[Mail]\nLmtpListen=127.0.0.1:%3\n"
                                                 "MessagesPerMinute=1000000\n")
                                      .arg(book, dir.filePath(QStringLiteral("queue.db")))
                                      .arg(port)
                                      .toUtf8())) {
        return 1;
    }
    QProcess gateway;
    QByteArray said;
    if (bench::startGateway(gateway, config, &said) < 0) {
        std::fprintf(stderr, "the gateway did not start:\n%s\n", said.constData());
        return 1;
    }

    std::vector<std::unique_ptr<Client>> all;
    std::vector<double> latencies;
    latencies.reserve(size_t(clients) * size_t(perClient));
    int failed = 0;
    int open = clients;
    const auto done = [&open] {
        if (--open == 0)
            QCoreApplication::quit();
    };
    QElapsedTimer wall;
    for (int i = 0; i < clients; ++i) {
        auto client = std::make_unique<Client>();
        Client *c = client.get();
        c->index = i;
        c->remaining = perClient;
        QObject::connect(&c->socket, &QTcpSocket::readyRead, [&, c] {
            while (c->socket.canReadLine()) {
                const QByteArray line = c->socket.readLine();
                if (line.size() < 4 || line.at(3) != ' ')
                    continue; // a reply's first lines
                const bool good = line.startsWith('2') || (c->step == 4 && line.startsWith("354"));
                if (!good)
                    ++failed;
                switch (c->step) {
                case 0:
                    c->socket.write("LHLO bench.example.org\r\n");
                    c->step = 1;
                    break;
                case 1:
                case 5:
                    if (c->step == 5) {
                        latencies.push_back(double(c->sent.nsecsElapsed()) / 1e6);
                        if (--c->remaining == 0) {
                            c->socket.write("QUIT\r\n");
                            c->socket.disconnectFromHost();
                            c->step = 6;
                            done();
                            break;
                        }
                    }
                    c->sent.start();
                    c->socket.write("MAIL FROM:<cron@example.org>\r\n"
                                    "RCPT TO:<touban@pager.example.org>\r\nDATA\r\n");
                    c->step = 2;
                    break;
                case 2:
                case 3:
                    ++c->step;
                    break;
                case 4:
                    c->socket.write(message(c->index, c->remaining));
                    c->step = 5;
                    break;
                default:
                    break;
                }
            }
        });
        QObject::connect(&c->socket, &QTcpSocket::errorOccurred, [&, c] {
            if (c->step < 6 && c->remaining > 0) {
                failed += c->remaining;
                c->remaining = 0;
                c->step = 6;
                done();
            }
        });
        all.push_back(std::move(client));
    }
    wall.start();
    for (auto &client : all)
        client->socket.connectToHost(QHostAddress::LocalHost, port);
    QCoreApplication::exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    bench::stopGateway(gateway);

    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[size_t(q * double(latencies.size() - 1))];
    };
    std::printf("clients %d, mails %zu, refused or lost %d\n", clients, latencies.size(), failed);
    std::printf("accepted per second: %.0f (target at least 200)\n",
                (double(latencies.size()) - failed) / seconds);
    std::printf("MAIL to 250 ms: median %.2f, p99 %.2f (target at most 50), max %.2f\n", at(0.5),
                at(0.99), at(1.0));
    return failed == 0 ? 0 : 1;
}

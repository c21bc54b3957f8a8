// gateway_snpp: the paging gateway's figures.
//
// 1. Start-up: calllink-gateway on a queue that already holds 10,000 queued
//    pages, from its start to the line that says it listens.
// 2. Intake: 50 SNPP clients at once, each sending pages (PAGEr, MESSage,
//    SEND, waiting for each reply as clients do) to a gateway without modems:
//    durable accepted pages per second, and the time from SEND to its reply
//    (median and 99th percentile); on a SQLite queue and on PostgreSQL (a
//    throwaway cluster started here, fsync and synchronous_commit on).
// 3. Idle: the gateway's CPU time over wall time while its one modem
//    (calllink-modemsim) holds a page in the start wait.
// Every file it writes lives in a temporary directory.

#include "BenchFiles.h"
#include "BenchGateway.h"
#include "BenchQueue.h"
#include "gateway/QueueServer.h"
#include "gateway/queue/PageQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

constexpr int Clients = 50;
constexpr int PagesPerClient = 200;
constexpr int QueuedAtStart = 10000;

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray config(quint16 port, const QString &modem, const QString &queue)
{
    QByteArray text = "[Gateway]\nBook=book.clk\nNode=bench\nQueue=" + queue.toUtf8() +
                      "\nSnppListen=127.0.0.1:" + QByteArray::number(port) +
                      "\nMaxClients=200\nPagesPerMinute=1000000\n[Settings]\nStartTimer=20\n"
                      "EndTimer=1\nKillCommand=ATH0\n";
    if (!modem.isEmpty())
        text += "[Modems]\nModem1=" + modem.toUtf8() + "\n";
    return text;
}

// One client: sends its pages one after the other, timing each SEND.
class Client : public QObject
{
public:
    Client(quint16 port, int pages, std::vector<double> &latencies, int &running)
        : m_pages(pages), m_latencies(latencies), m_running(running)
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] { read(); });
        ++m_running;
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    int failures() const { return m_failures; }

private:
    void send(const QByteArray &line) { m_socket.write(line + "\r\n"); }
    void read()
    {
        while (m_socket.canReadLine()) {
            const QByteArray reply = m_socket.readLine();
            if (!reply.startsWith("2") && !reply.startsWith("8"))
                ++m_failures;
            next();
        }
    }
    void next()
    {
        switch (m_step) {
        case 0: // greeting
        case 3: // SEND's reply
            if (m_step == 3) {
                m_latencies.push_back(double(m_sendClock.nsecsElapsed()) / 1e6);
                if (++m_sent == m_pages) {
                    send("QUIT");
                    m_step = 4;
                    return;
                }
            }
            send("PAGE 1");
            m_step = 1;
            return;
        case 1:
            send("MESS 0123456789");
            m_step = 2;
            return;
        case 2:
            m_sendClock.start();
            send("SEND");
            m_step = 3;
            return;
        default:
            m_socket.disconnectFromHost();
            --m_running;
            m_step = 5;
            return;
        }
    }

    QTcpSocket m_socket;
    int m_pages;
    std::vector<double> &m_latencies;
    int &m_running;
    int m_step = 0;
    int m_sent = 0;
    int m_failures = 0;
    QElapsedTimer m_sendClock;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[at];
}

// CPU seconds (user + system) a running process has used so far.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    bench::useOwnDirectories(dir);
    bench::writeFile(dir.filePath(QStringLiteral("book.clk")),
                     "[Member]\r\nCount=1\r\nMember1=bench\r\n[Member1]\r\nDial=0312345678\r\n"
                     "DefoultTimer=1\r\nPBType=0\r\nMesLength=24\r\nMessageCount=0\r\n");
    bool ok = true;

    // 1. Start-up with 10,000 queued pages.
    {
        const QString queuePath = dir.filePath(QStringLiteral("full.db"));
        gateway::PageQueue queue;
        if (queue.open(queuePath, QStringLiteral("fill")) != 0)
            return 1;
        // One transaction for them all.
        QList<gateway::QueuedPage> pages;
        for (int i = 0; i < QueuedAtStart; ++i) {
            gateway::QueuedPage page;
            page.destination = QStringLiteral("bench");
            page.position = 1;
            page.number = QStringLiteral("0312345678");
            page.code = QString::number(1000 + i);
            page.endCode = QStringLiteral("##");
            page.created = 1;
            pages << page;
        }
        if (queue.add(pages) != 0) {
            std::fprintf(stderr, "cannot fill the queue: %s\n", qPrintable(queue.error()));
            return 1;
        }
        queue.close();
        const QString configPath = dir.filePath(QStringLiteral("full.conf"));
        bench::writeFile(configPath, config(freePort(), QString(), queuePath));
        QProcess gateway;
        const double ms = bench::startGateway(gateway, configPath);
        std::printf("start-up with %d queued pages: %.1f ms to listening\n", QueuedAtStart, ms);
        ok = ok && ms >= 0;
        bench::stopGateway(gateway);
    }

    // 2. Intake: 50 clients at once, on each queue.
    using calllink::test::QueueServer;
    for (const QueueServer::Backend backend :
         {QueueServer::Backend::Sqlite, QueueServer::Backend::Postgres}) {
        const bool postgres = backend == QueueServer::Backend::Postgres;
        QueueServer server(backend, QueueServer::Flush::On);
        const QString queue = server.ready()
                                  ? server.freshQueue(dir.filePath(QStringLiteral("intake.db")))
                                  : QString();
        if (queue.isEmpty()) {
            std::fprintf(stderr, "gateway_snpp: no queue: %s\n", qPrintable(server.error()));
            ok = false;
            continue;
        }
        const quint16 port = freePort();
        const QString configPath = dir.filePath(QStringLiteral("intake.conf"));
        bench::writeFile(configPath, config(port, QString(), queue));
        QProcess gateway;
        if (bench::startGateway(gateway, configPath) < 0) {
            std::fprintf(stderr, "gateway_snpp: the gateway did not start\n");
            return 1;
        }
        std::vector<double> latencies;
        int running = 0;
        std::vector<std::unique_ptr<Client>> clients;
        clients.reserve(Clients);
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < Clients; ++i)
            clients.push_back(std::make_unique<Client>(port, PagesPerClient, latencies, running));
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (running == 0 || wall.elapsed() > 120000)
                loop.quit();
        });
        poll.start(10);
        loop.exec();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        int failures = 0;
        for (const auto &c : clients)
            failures += c->failures();
        bench::stopGateway(gateway);
        const int stored = bench::queuedPages(queue);
        std::printf("intake on %s, %d clients: %zu pages in %.2f s = %.0f accepted pages/s; "
                    "SEND to reply median %.2f ms, 99th percentile %.2f ms; %d in the queue%s\n",
                    postgres ? "PostgreSQL" : "SQLite", Clients, latencies.size(), seconds,
                    double(latencies.size()) / seconds, percentile(latencies, 50),
                    percentile(latencies, 99), stored,
                    failures != 0 ? " (some replies were errors!)" : "");
        std::fflush(stdout);
        ok = ok && failures == 0 && latencies.size() == size_t(Clients) * size_t(PagesPerClient) &&
             stored == int(latencies.size());
    }

    // 3. CPU while a page waits on a modem.
    {
        QProcess simulator;
        simulator.start(QStringLiteral(CALLLINK_MODEMSIM), QStringList());
        if (!simulator.waitForReadyRead(10000))
            return 1;
        const QString device = QString::fromLocal8Bit(simulator.readLine().trimmed());
        const quint16 port = freePort();
        const QString configPath = dir.filePath(QStringLiteral("idle.conf"));
        bench::writeFile(configPath, config(port, device, dir.filePath(QStringLiteral("idle.db"))));
        QProcess gateway;
        if (bench::startGateway(gateway, configPath) < 0)
            return 1;
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        client.waitForConnected(5000);
        client.write("PAGE 1\r\nMESS 42\r\nSEND\r\nQUIT\r\n");
        client.waitForBytesWritten(5000);
        // Into the start wait (20 countdown seconds), then measure 10 s of it.
        QEventLoop settle;
        QTimer::singleShot(3000, &settle, &QEventLoop::quit);
        settle.exec();
        const double before = processCpuSeconds(gateway.processId());
        QElapsedTimer wall;
        wall.start();
        QEventLoop wait;
        QTimer::singleShot(10000, Qt::PreciseTimer, &wait, &QEventLoop::quit);
        wait.exec();
        const double cpu = processCpuSeconds(gateway.processId()) - before;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        std::printf("waiting on a modem: CPU %.3f s over %.1f s = %.3f %%\n", cpu, seconds,
                    100.0 * cpu / seconds);
        bench::stopGateway(gateway);
        simulator.terminate();
        simulator.waitForFinished(5000);
    }
    return ok ? 0 : 1;
}

// gateway_nodes: pages between gateways that share one queue.
//
// 1. Hand-over: a page sent by SNPP to a gateway without modems, to its claim
//    by an idle modem of a second gateway on the same PostgreSQL queue
//    (median and 99th percentile over many pages, one at a time). Beside it,
//    the same from a gateway to its own idle modem, on SQLite and on
//    PostgreSQL. Each time runs from the client's SEND (so it holds the
//    acceptance too) to the log line of the claim.
// 2. Failover: a node whose modem stays silent holds a claimed page; from its
//    SIGKILL to that page sent by the other node. The leases are
//    LeaseSeconds=15, the default (a second argument changes it).
// The modems are fake ones on pseudo-terminals, served by this process; the
// PostgreSQL cluster is a throwaway one with fsync and synchronous_commit on.
// Usage: gateway_nodes [pages] [lease seconds]

#include "BenchFiles.h"
#include "fixtures/FakeModem.h"
#include "gateway/GatewayFixtures.h"
#include "gateway/QueueServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

using calllink::test::FakeModem;
using calllink::test::QueueServer;
using calllink::test::WaitFor;

namespace {

// The one clock of every time measured here.
QElapsedTimer clock0;

double nowMs()
{
    return double(clock0.nsecsElapsed()) / 1e6;
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// A gateway's configuration, and the SNPP port it listens on.
struct NodeConfig
{
    QString path;
    quint16 port = 0;
};

QString configText(const QString &queue, const QString &node, const QStringList &modems,
                   int leaseSeconds, quint16 port)
{
    QString text = QStringLiteral("[Gateway]\nBook=book.clk\nQueue=%1\nNode=%2\nLeaseSeconds=%3\n"
                                  "SnppListen=127.0.0.1:%4\nHttpListen=127.0.0.1:0\n"
                                  "PagesPerMinute=1000000\n[Settings]\nStartInit=ATE1V1Q0\n"
                                  "EndInit=ATE1V1Q0\nPBXFlag=0\nDialCommand=ATDT\n"
                                  "PushCommand=ATDT\nKillCommand=ATH1\nStartTimer=1\nEndTimer=1\n")
                       .arg(queue, node)
                       .arg(leaseSeconds)
                       .arg(port);
    if (!modems.isEmpty())
        text += QStringLiteral("[Modems]\n");
    for (qsizetype i = 0; i < modems.size(); ++i)
        text += QStringLiteral("Modem%1=%2\n").arg(i + 1).arg(modems.at(i));
    return text;
}

// A running gateway: when it said each page claimed and sent, by this clock.
class Node
{
public:
    ~Node() { stop(); }
    Node() = default;
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    bool start(const NodeConfig &config)
    {
        m_port = config.port;
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { read(); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Countdown seconds of 1 ms: a modem is free again soon after a page.
        env.insert(QStringLiteral("CALLLINK_TEST_TICK_MS"), QStringLiteral("1"));
        env.remove(QStringLiteral("NOTIFY_SOCKET"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM),
                        {QStringLiteral("--config"), config.path});
        if (!WaitFor([this] { return m_ready || m_process.state() == QProcess::NotRunning; },
                     30000) ||
            !m_ready) {
            std::fprintf(stderr, "the gateway did not start:\n%s\n", m_log.constData());
            return false;
        }
        return true;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        WaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 20000);
    }
    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        WaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 10000);
    }
    quint16 snppPort() const { return m_port; }
    const QHash<qint64, double> &claimed() const { return m_claimed; }
    const QHash<qint64, double> &sent() const { return m_sent; }

private:
    void read()
    {
        static const QRegularExpression state(
            QStringLiteral("page (\\d+) to [^:]*: (sending|sent)"));
        const double at = nowMs();
        m_log += m_process.readAllStandardError();
        qsizetype end = 0;
        while ((end = m_log.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_log.left(end));
            m_log.remove(0, end + 1);
            m_ready = m_ready || line.contains(u"ready:");
            if (const QRegularExpressionMatch m = state.match(line); m.hasMatch()) {
                QHash<qint64, double> &when = m.captured(2) == u"sent" ? m_sent : m_claimed;
                when.insert(m.captured(1).toLongLong(), at);
            }
        }
    }

    QProcess m_process;
    QByteArray m_log;
    quint16 m_port = 0;
    bool m_ready = false;
    QHash<qint64, double> m_claimed;
    QHash<qint64, double> m_sent;
};

// Sends one page over a connection of its own; the time its SEND went, or
// -1 when the gateway did not accept it.
double sendPage(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QByteArray replies;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                     [&] { replies += socket.readAll(); });
    if (!WaitFor([&] { return replies.count('\n') >= 1; }, 10000))
        return -1;
    socket.write("PAGE 1\r\nMESS 0123456789\r\n");
    if (!WaitFor([&] { return replies.count('\n') >= 3; }, 10000))
        return -1;
    const double at = nowMs();
    socket.write("SEND\r\n");
    if (!WaitFor([&] { return replies.count('\n') >= 4; }, 10000))
        return -1;
    socket.write("QUIT\r\n");
    socket.waitForBytesWritten(1000);
    return replies.split('\n').value(3).startsWith("250") ? at : -1;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
}

// `pages` pages, one at a time, into `intake`, each to its claim on `sender`
// (and sent, so that its modem is idle for the next). The times, or empty.
std::vector<double> handOver(Node &intake, Node &sender, int pages)
{
    std::vector<double> times;
    for (int i = 0; i < pages; ++i) {
        const qsizetype before = sender.sent().size();
        const double at = sendPage(intake.snppPort());
        if (at < 0 || !WaitFor([&] { return sender.sent().size() > before; }, 10000)) {
            std::fprintf(stderr, "page %d was not accepted or not sent\n", i + 1);
            return {};
        }
        double claimed = 0;
        for (auto it = sender.claimed().cbegin(); it != sender.claimed().cend(); ++it)
            claimed = std::max(claimed, it.value());
        times.push_back(claimed - at);
    }
    return times;
}

void printTimes(const char *what, const std::vector<double> &times)
{
    std::printf("%-48s %9.1f %9.1f %9.1f ms\n", what, percentile(times, 50), percentile(times, 99),
                times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    clock0.start();
    const int pages = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    const int lease = argc > 2 ? QByteArray(argv[2]).toInt() : 15;
    QTemporaryDir dir;
    if (!dir.isValid() || pages < 1 || lease < 2) {
        std::fprintf(stderr, "usage: gateway_nodes [pages] [lease seconds, 2 or more]\n");
        return 1;
    }
    bench::useOwnDirectories(dir);
    bench::writeFile(dir.filePath(QStringLiteral("book.clk")),
                     calllink::test::GatewayBook(1).toUtf8());
    FakeModem modems[3];
    for (FakeModem &modem : modems) {
        if (!modem.isOpen())
            return 1;
    }
    const QStringList two{modems[0].devicePath(), modems[1].devicePath()};
    int config = 0;
    const auto writeConfig = [&](const QString &queue, const QString &node,
                                 const QStringList &devices) {
        NodeConfig made{dir.filePath(QStringLiteral("gateway%1.conf").arg(++config)), freePort()};
        bench::writeFile(made.path, configText(queue, node, devices, lease, made.port).toUtf8());
        return made;
    };
    bool ok = true;
    std::printf("%d pages, one at a time; leases of %d s\n", pages, lease);
    std::printf("%-48s %9s %9s %9s\n", "SEND to the claim by an idle modem", "median", "p99",
                "max");

    // 1. On one gateway (SQLite, PostgreSQL), then from one node to the other.
    {
        QueueServer sqlite(QueueServer::Backend::Sqlite, QueueServer::Flush::On);
        Node one;
        ok = one.start(
            writeConfig(dir.filePath(QStringLiteral("one.db")), QStringLiteral("one"), two));
        const std::vector<double> times = ok ? handOver(one, one, pages) : std::vector<double>{};
        ok = ok && !times.empty();
        printTimes("SQLite, one gateway", times);
    }
    QueueServer postgres(QueueServer::Backend::Postgres, QueueServer::Flush::On);
    if (!postgres.ready()) {
        std::fprintf(stderr, "no PostgreSQL server: %s\n", qPrintable(postgres.error()));
        return 1;
    }
    {
        const QString queue = postgres.freshQueue(QString());
        Node one;
        ok = ok && !queue.isEmpty() && one.start(writeConfig(queue, QStringLiteral("one"), two));
        const std::vector<double> times = ok ? handOver(one, one, pages) : std::vector<double>{};
        ok = ok && !times.empty();
        printTimes("PostgreSQL, one gateway", times);
    }
    {
        const QString queue = postgres.freshQueue(QString());
        Node intake;
        Node sender;
        ok = ok && !queue.isEmpty() &&
             intake.start(writeConfig(queue, QStringLiteral("intake"), {})) &&
             sender.start(writeConfig(queue, QStringLiteral("sender"), two));
        const std::vector<double> times =
            ok ? handOver(intake, sender, pages) : std::vector<double>{};
        ok = ok && !times.empty();
        printTimes("PostgreSQL, accepted on one node, sent by other", times);
    }

    // 2. Failover: a node killed while its page waits on its silent modem.
    std::printf("%-48s %9s %9s %9s\n", "SIGKILL to the page sent by the other node", "round 1",
                "round 2", "round 3");
    std::printf("%-48s", "PostgreSQL");
    modems[2].setResponder(FakeModem::always({}));
    const QString queue = postgres.freshQueue(QString());
    const NodeConfig victimConfig =
        writeConfig(queue, QStringLiteral("victim"), {modems[2].devicePath()});
    const NodeConfig heirConfig = writeConfig(queue, QStringLiteral("heir"), two);
    double worst = 0;
    for (int round = 0; ok && round < 3; ++round) {
        Node victim;
        Node heir;
        ok = victim.start(victimConfig) && sendPage(victim.snppPort()) >= 0 &&
             WaitFor([&] { return !victim.claimed().isEmpty(); }, 10000) && heir.start(heirConfig);
        if (!ok)
            break;
        const qint64 page = victim.claimed().keys().constFirst();
        const double killed = nowMs();
        victim.kill();
        ok = WaitFor([&] { return heir.sent().contains(page); }, (lease + 30) * 1000);
        const double seconds = ok ? (heir.sent().value(page) - killed) / 1000 : -1;
        worst = std::max(worst, seconds);
        std::printf(" %8.2fs", seconds);
        std::fflush(stdout);
    }
    std::printf("\n");
    if (ok)
        std::printf("failover: worst %.2f s, bound LeaseSeconds + 5 = %d s\n", worst, lease + 5);
    return ok ? 0 : 1;
}

// Two calllink-gateway nodes sharing one PostgreSQL queue, each node and the
// database in a network namespace of its own, each node with its own fake
// modem. A client posts a burst of 1,000 pages over HTTP (each with an
// Idempotency-Key, trying the other node when one refuses or goes silent)
// while one fault strikes: a node killed, a node frozen past its lease, a node
// cut from the database by nftables, the database stopped as by a crash; and
// then a random schedule of those faults. In the end every page was accepted
// and sent exactly once, or is uncertain and was sent at most once, in order
// per destination. Root only (namespaces); skips otherwise.

#include "fixtures/FakeModem.h"
#include "fixtures/TestContext.h"
#include "gateway/GatewayFixtures.h"
#include "gateway/NetworkLab.h"
#include "gateway/QueueServer.h"
#include "gateway/SendCheck.h"
#include "gateway/queue/PageQueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace calllink;
using namespace calllink::test;
using gateway::PageQueue;
using gateway::QueuedPage;
using gateway::StoredState;

namespace {

constexpr int Pages = 1000;
constexpr int Destinations = 7;
constexpr int LeaseSeconds = 3;
constexpr int HttpPort = 8080;
// How long a fault lasts where it has a length: past the lease.
constexpr int FaultMs = (LeaseSeconds + 2) * 1000;

enum class Fault { Kill, Freeze, Cut, RestartDatabase };

const char *faultName(Fault fault)
{
    switch (fault) {
    case Fault::Kill:
        return "kill";
    case Fault::Freeze:
        return "freeze";
    case Fault::Cut:
        return "cut";
    case Fault::RestartDatabase:
        return "restart-database";
    }
    return "?";
}

QString codeOf(int page)
{
    return QStringLiteral("9%1").arg(page, 4, 10, QLatin1Char('0'));
}

// Runs `work` on a thread of its own while this thread's event loop goes on,
// so that the fake modems keep answering.
void offLoop(const std::function<void()> &work)
{
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done = true;
    });
    WaitFor([&] { return done.load(); }, 600000);
    thread.join();
}

// One HTTP request to 127.0.0.1:HttpPort inside namespace `ns`, from the
// calling thread: the status, or 0 when no answer came within 3 s.
int askNode(const QString &ns, const QByteArray &request)
{
    if (EnterNamespace(ns) != 0)
        return 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    const timeval limit{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(HttpPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray answer;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) ==
            ssize_t(request.size())) {
        char buffer[4096];
        while (!answer.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, n);
        }
    }
    ::close(fd);
    if (!answer.startsWith("HTTP/1.1 ") || answer.size() < 12)
        return 0;
    return answer.mid(9, 3).toInt();
}

// The client: posts the burst's pages one after another from a thread of its
// own, each until a node accepts it (202, or 200 for a key seen before),
// turning to the other node after a refusal or silence. The key makes a
// retry of a page whose answer was lost the same page.
class Burst
{
public:
    explicit Burst(QStringList nodes) : m_nodes(std::move(nodes)) {}
    ~Burst()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    Burst(const Burst &) = delete;
    Burst &operator=(const Burst &) = delete;

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    int accepted() const { return m_accepted.load(); }
    bool finished() const { return m_finished.load(); }
    // After finished(): the first page no node would take within a minute.
    int given() const { return m_givenUp; }
    int retries() const { return m_retries; }

private:
    void run()
    {
        qsizetype node = 0;
        for (int page = 0; page < Pages && !m_stop; ++page) {
            const QByteArray body = QStringLiteral(R"({"to":"d%1","code":"%2"})")
                                        .arg(page % Destinations + 1)
                                        .arg(codeOf(page))
                                        .toUtf8();
            const QByteArray request =
                "POST /v1/pages HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                "Content-Type: application/json\r\n"
                "Idempotency-Key: burst-" +
                codeOf(page).toLatin1() +
                "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\n\r\n" + body;
            QElapsedTimer clock;
            clock.start();
            for (;;) {
                const int status = askNode(m_nodes.at(node), request);
                if (status == 202 || status == 200)
                    break;
                ++m_retries;
                node = (node + 1) % m_nodes.size();
                if (clock.elapsed() > 60000 || m_stop) {
                    m_givenUp = page;
                    m_finished = true;
                    return;
                }
                // A client's pause before it asks again.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ++m_accepted;
            node = (node + 1) % m_nodes.size();
        }
        m_finished = true;
    }

    QStringList m_nodes;
    std::thread m_thread;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_stop{false};
    int m_givenUp = -1;
    int m_retries = 0;
};

// One gateway node: its namespace, configuration and running program, its
// log in a file of its own.
struct Node
{
    QString name;
    QString ns;
    QString config;
    QString log;
    std::unique_ptr<QProcess> process;

    ~Node()
    {
        if (process && process->state() != QProcess::NotRunning) {
            ::kill(pid_t(process->processId()), SIGCONT);
            process->kill();
            process->waitForFinished();
        }
    }

    qsizetype readyCount() const
    {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count("ready:") : 0;
    }

    // Started, and ready (its queue joined, its listeners open).
    bool start(const QProcessEnvironment &env)
    {
        const qsizetype before = readyCount();
        process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setStandardOutputFile(log, QIODevice::Append);
        process->setStandardErrorFile(log, QIODevice::Append);
        const QStringList command = NetworkLab::inside(
            ns, {QStringLiteral(CALLLINK_GATEWAY_PROGRAM), QStringLiteral("--config"), config});
        process->start(command.first(), command.mid(1));
        if (!process->waitForStarted())
            return false;
        return WaitFor(
                   [&] {
                       return readyCount() > before || process->state() == QProcess::NotRunning;
                   },
                   30000) &&
               process->state() == QProcess::Running;
    }

    pid_t pid() const { return pid_t(process->processId()); }
    bool running() const { return process && process->state() == QProcess::Running; }

    // SIGTERM, and the exit status 0 that a clean end gives.
    bool stop()
    {
        if (!running())
            return false;
        ::kill(pid(), SIGTERM);
        return WaitFor([&] { return process->state() == QProcess::NotRunning; }, 30000) &&
               process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    }

    QString tail(int lines) const
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QList<QByteArray> all = file.readAll().split('\n');
        QStringList last;
        for (qsizetype i = std::max<qsizetype>(0, all.size() - lines); i < all.size(); ++i)
            last << QString::fromUtf8(all.at(i));
        return last.join(u'\n');
    }
};

} // namespace

class tst_GatewayNetns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void faultDuringBurst_data();
    void faultDuringBurst();
    void randomFaultSchedule();

private:
    void setUpLab();
    // Faults struck together (the first at once, or when its node next
    // pushes a page: if it does within a few seconds, with NextPushIfAny), and
    // after a while ended, the node or database back.
    enum class Moment { Now, NextPush, NextPushIfAny };
    struct Struck
    {
        Fault fault;
        Node *node;
    };
    void inject(const QList<Struck> &faults, Moment moment);
    int strike(Fault fault, Node &node);
    void recover(Fault fault, Node &node);
    void finishAndCheck(const Burst &burst, int faults);
    int unfinished();
    int readPages(QList<QueuedPage> &pages);
    static void pause(int ms);

    // Destroyed in reverse: the nodes first, then the database, the
    // namespaces last.
    std::unique_ptr<TestContext> m_tc;
    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<QueueServer> m_server;
    QString m_dbNs;
    QString m_queue;
    std::unique_ptr<FakeModem> m_modemA;
    std::unique_ptr<FakeModem> m_modemB;
    std::unique_ptr<PushLog> m_pushed;
    std::unique_ptr<Node> m_a;
    std::unique_ptr<Node> m_b;
    QProcessEnvironment m_env;
    QElapsedTimer m_clock;
};

void tst_GatewayNetns::init()
{
    const QString why = NetworkLab::unavailable();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    setUpLab();
}

void tst_GatewayNetns::cleanup()
{
    if (QTest::currentTestFailed()) {
        for (const Node *node : {m_a.get(), m_b.get()}) {
            if (node != nullptr)
                qInfo("node %s, its log's end:\n%s", qPrintable(node->name),
                      qPrintable(node->tail(40)));
        }
    }
    m_a.reset();
    m_b.reset();
    m_pushed.reset();
    m_modemA.reset();
    m_modemB.reset();
    m_server.reset();
    m_lab.reset();
    m_tc.reset();
}

void tst_GatewayNetns::setUpLab()
{
    m_clock.start();
    m_tc = std::make_unique<TestContext>();
    m_lab = std::make_unique<NetworkLab>();
    m_dbNs = m_lab->addHost(QStringLiteral("db"), 1);
    QVERIFY2(!m_dbNs.isEmpty(), qPrintable(m_lab->error()));
    const QString nsA = m_lab->addHost(QStringLiteral("a"), 2);
    QVERIFY2(!nsA.isEmpty(), qPrintable(m_lab->error()));
    const QString nsB = m_lab->addHost(QStringLiteral("b"), 3);
    QVERIFY2(!nsB.isEmpty(), qPrintable(m_lab->error()));
    m_server = std::make_unique<QueueServer>(m_dbNs, NetworkLab::address(1));
    QVERIFY2(m_server->ready(), qPrintable(m_server->error()));
    m_queue = m_server->freshQueue({});
    QVERIFY2(!m_queue.isEmpty(), qPrintable(m_server->error()));

    const QString dir = m_tc->path(QStringLiteral("gw"));
    QVERIFY(QDir().mkpath(dir));
    m_tc->writeText(dir + QStringLiteral("/book.clk"), GatewayBook(Destinations));
    m_modemA = std::make_unique<FakeModem>();
    m_modemB = std::make_unique<FakeModem>();
    QVERIFY(m_modemA->isOpen() && m_modemB->isOpen());
    m_pushed = std::make_unique<PushLog>();
    // Quick modems, but each reply in two parts, so that a page takes a
    // while and the faults find nodes in the middle of their sends.
    for (FakeModem *modem : {m_modemA.get(), m_modemB.get()}) {
        modem->setResponder([](const QByteArray &) -> FakeModem::Reply {
            return {"\r\n", "OK\r\n"};
        });
        modem->setChunkGap(3);
        m_pushed->watch(*modem);
    }
    m_a = std::make_unique<Node>();
    m_b = std::make_unique<Node>();
    for (const auto &[node, name, ns, modem] :
         {std::tuple{m_a.get(), QStringLiteral("a"), nsA, m_modemA.get()},
          std::tuple{m_b.get(), QStringLiteral("b"), nsB, m_modemB.get()}}) {
        node->name = name;
        node->ns = ns;
        node->config = dir + QStringLiteral("/%1.conf").arg(name);
        node->log = dir + QStringLiteral("/%1.log").arg(name);
        m_tc->writeText(
            node->config,
            QStringLiteral(
                "[Gateway]\nBook=book.clk\nQueue=%1\nNode=%2\nLeaseSeconds=%3\n"
                "PagesPerMinute=1000000\nSnppListen=127.0.0.1:0\nHttpListen=127.0.0.1:%4\n"
                "[Modems]\nModem1=%5\n"
                "[Settings]\nStartInit=ATE1V1Q0\nEndInit=ATE1V1Q0\nPBXFlag=0\n"
                "DialCommand=ATDT\nPushCommand=ATDT\nKillCommand=ATH1\n"
                "StartTimer=1\nEndTimer=1\n")
                .arg(m_queue, name)
                .arg(LeaseSeconds)
                .arg(HttpPort)
                .arg(modem->devicePath()));
    }
    m_env = GatewayProgramEnvironment(*m_tc);
    m_env.insert(QStringLiteral("CALLLINK_TEST_REPLY_LIMIT_MS"), QStringLiteral("3000"));
    QVERIFY2(m_a->start(m_env), qPrintable(m_a->tail(20)));
    QVERIFY2(m_b->start(m_env), qPrintable(m_b->tail(20)));
}

void tst_GatewayNetns::pause(int ms)
{
    // Time for a fault to last: nothing to wait for but the clock.
    WaitFor([] { return false; }, ms);
}

int tst_GatewayNetns::strike(Fault fault, Node &node)
{
    qInfo("%.1f s: %s %s", double(m_clock.elapsed()) / 1000, faultName(fault),
          fault == Fault::RestartDatabase ? "" : qPrintable(node.name));
    switch (fault) {
    case Fault::Kill:
        return node.running() ? ::kill(node.pid(), SIGKILL) : -1;
    case Fault::Freeze:
        return node.running() ? ::kill(node.pid(), SIGSTOP) : -1;
    case Fault::Cut:
        return m_lab->cut(node.ns, NetworkLab::address(1));
    case Fault::RestartDatabase:
        return m_server->stop() ? 0 : -1;
    }
    return -1;
}

void tst_GatewayNetns::recover(Fault fault, Node &node)
{
    switch (fault) {
    case Fault::Kill:
        QVERIFY(WaitFor([&] { return !node.running(); }, 10000));
        // Started again at once: it waits for its old lease to run out.
        QVERIFY2(node.start(m_env), qPrintable(node.tail(20)));
        break;
    case Fault::Freeze:
        QVERIFY(node.running());
        ::kill(node.pid(), SIGCONT);
        break;
    case Fault::Cut: {
        int restored = 0;
        offLoop([&] { restored = m_lab->restore(node.ns); });
        QVERIFY2(restored == 0, qPrintable(m_lab->error()));
        break;
    }
    case Fault::RestartDatabase: {
        bool started = false;
        offLoop([&] { started = m_server->start(); });
        QVERIFY2(started, qPrintable(m_server->error()));
        break;
    }
    }
}

void tst_GatewayNetns::inject(const QList<Struck> &faults, Moment moment)
{
    const Struck &first = faults.first();
    int struck = 1;
    if (moment != Moment::Now) {
        // At the moment the node's modem gets a push line, before it
        // answers: the node is in the middle of a send.
        FakeModem &modem = first.node == m_a.get() ? *m_modemA : *m_modemB;
        QObject context;
        connect(&modem, &FakeModem::lineReceived, &context, [&](const QByteArray &line) {
            if (struck == 1 && line.endsWith("##;"))
                struck = strike(first.fault, *first.node);
        });
        const bool atPush =
            WaitFor([&] { return struck != 1; }, moment == Moment::NextPush ? 30000 : 3000);
        QVERIFY2(atPush || moment == Moment::NextPushIfAny, "no push to strike at");
    }
    // Nothing more to push, or asked for at once; any further fault at once.
    if (struck == 1)
        offLoop([&] { struck = strike(first.fault, *first.node); });
    for (qsizetype i = 1; i < faults.size() && struck == 0; ++i)
        offLoop([&] { struck = strike(faults[i].fault, *faults[i].node); });
    QVERIFY2(struck == 0, qPrintable(m_lab->error() + m_server->error()));
    // A freeze or cut lasts past the lease; the database is down a second.
    const bool lasting = std::any_of(faults.cbegin(), faults.cend(), [](const Struck &f) {
        return f.fault == Fault::Freeze || f.fault == Fault::Cut;
    });
    const bool database = std::any_of(faults.cbegin(), faults.cend(), [](const Struck &f) {
        return f.fault == Fault::RestartDatabase;
    });
    if (lasting || database)
        pause(lasting ? FaultMs : 1000);
    // The database back first: a killed node needs it to start again.
    for (const Fault kind : {Fault::RestartDatabase, Fault::Cut, Fault::Freeze, Fault::Kill}) {
        for (const Struck &f : faults) {
            if (f.fault == kind)
                recover(f.fault, *f.node);
            if (QTest::currentTestFailed())
                return;
        }
    }
}

int tst_GatewayNetns::readPages(QList<QueuedPage> &pages)
{
    int result = -1;
    offLoop([&] {
        const int entered = RunInNamespace(m_dbNs, [&] {
            static std::atomic<int> reader{0};
            PageQueue queue;
            if (queue.open(m_queue, QStringLiteral("checker%1").arg(++reader)) == 0)
                result = queue.all(pages);
        });
        if (entered != 0)
            result = -1;
    });
    return result;
}

// Pages still to go (queued, or caught under way), or -1 when the queue
// cannot be read.
int tst_GatewayNetns::unfinished()
{
    QList<QueuedPage> pages;
    if (readPages(pages) != 0)
        return -1;
    return int(std::count_if(pages.cbegin(), pages.cend(), [](const QueuedPage &page) {
        return page.state == StoredState::Queued || page.state == StoredState::Sending ||
               page.state == StoredState::Pushing;
    }));
}

void tst_GatewayNetns::finishAndCheck(const Burst &burst, int faults)
{
    QVERIFY(WaitFor([&] { return burst.finished(); }, 150000));
    QVERIFY2(burst.given() < 0,
             qPrintable(QStringLiteral("no node accepted page %1 within a minute, after %2 "
                                       "accepted")
                            .arg(burst.given())
                            .arg(burst.accepted())));
    QCOMPARE(burst.accepted(), Pages);
    // Everything goes out in the end, on its own.
    QElapsedTimer drained;
    drained.start();
    int left = -1;
    while (drained.elapsed() < 90000) {
        left = unfinished();
        if (left == 0)
            break;
        pause(250);
    }
    QVERIFY2(left == 0, qPrintable(QStringLiteral("%1 pages still to go").arg(left)));
    QVERIFY2(m_a->stop(), qPrintable(m_a->tail(20)));
    QVERIFY2(m_b->stop(), qPrintable(m_b->tail(20)));

    QList<QueuedPage> pages;
    QCOMPARE(readPages(pages), 0);
    QCOMPARE(pages.size(), Pages);
    QSet<QString> codes;
    for (const QueuedPage &page : pages)
        codes.insert(page.code);
    for (int page = 0; page < Pages; ++page)
        QVERIFY2(codes.contains(codeOf(page)), qPrintable(codeOf(page)));
    int uncertain = 0;
    CheckEachSentOnce(pages, m_pushed->codes(), uncertain);
    qInfo("%d faults, %d client retries, %d uncertain pages, %lld pushes on a, %lld on b, "
          "%.1f s",
          faults, burst.retries(), uncertain, static_cast<long long>(PushedCodes(*m_modemA).size()),
          static_cast<long long>(PushedCodes(*m_modemB).size()), double(m_clock.elapsed()) / 1000);
}

void tst_GatewayNetns::faultDuringBurst_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("node killed") << Fault::Kill;
    QTest::newRow("node frozen past its lease") << Fault::Freeze;
    QTest::newRow("node cut from the database") << Fault::Cut;
    QTest::newRow("database stopped as by a crash") << Fault::RestartDatabase;
}

void tst_GatewayNetns::faultDuringBurst()
{
    QFETCH(Fault, fault);
    Burst burst({m_a->ns, m_b->ns});
    burst.start();
    // A quarter of the burst in: pages queued and under way on both nodes.
    QVERIFY(WaitFor([&] { return burst.accepted() >= Pages / 4 || burst.finished(); }, 120000));
    inject({{fault, m_a.get()}}, Moment::NextPush);
    if (QTest::currentTestFailed())
        return;
    finishAndCheck(burst, 1);
}

void tst_GatewayNetns::randomFaultSchedule()
{
    bool given = false;
    const quint32 seed = qEnvironmentVariable("CALLLINK_TEST_SEED").toUInt(&given);
    const quint32 used = given ? seed : QRandomGenerator::global()->generate();
    qInfo("seed %u (CALLLINK_TEST_SEED=%u repeats this schedule)", used, used);
    QRandomGenerator random(used);
    Burst burst({m_a->ns, m_b->ns});
    burst.start();
    // A few faults at random moments, on either node or the database, now
    // and then two at once on different targets, for at most a minute.
    const int count = int(random.bounded(3, 7));
    int faults = 0;
    QElapsedTimer schedule;
    schedule.start();
    while (faults < count && schedule.elapsed() < 60000) {
        pause(int(random.bounded(0, 2000)));
        // A fault on a target: node a, node b (killed, frozen or cut) or
        // the database (2).
        const auto on = [&](int target) -> Struck {
            if (target == 2)
                return {Fault::RestartDatabase, m_a.get()};
            return {Fault(random.bounded(3)), target == 0 ? m_a.get() : m_b.get()};
        };
        const int first = int(random.bounded(3));
        QList<Struck> together{on(first)};
        if (random.bounded(3) == 0)
            together.append(on((first + 1 + int(random.bounded(2))) % 3));
        inject(together, random.bounded(2) == 0 ? Moment::Now : Moment::NextPushIfAny);
        if (QTest::currentTestFailed())
            return;
        faults += int(together.size());
    }
    finishAndCheck(burst, faults);
}

QTEST_GUILESS_MAIN(tst_GatewayNetns)
#include "tst_gatewaynetns.moc"

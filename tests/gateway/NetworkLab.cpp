/*
 * Builds a star network out of kernel namespaces by running ip and nft. The constructor makes the
 * hub with its bridge, addHost() hangs one namespace after another on it, and cut() and restore()
 * switch a path off and on. Commands run through run(), which leaves the reason of a failure in
 * m_error. EnterNamespace() and RunInNamespace() are for code of the test itself that must open
 * sockets inside a host.
 */
#include "gateway/NetworkLab.h"

#include "gateway/CommandRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace calllink::test {

namespace {

// Whether this process holds capability `bit` (capabilities(7)).
bool holds(int bit)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("CapEff:")) {
            bool ok = false;
            // The value is a hexadecimal mask: 0000000000201000 has bit 12 (0x1000) and bit 21
            // (0x200000) set.
            const qulonglong caps = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (caps & (1ULL << bit)) != 0;
        }
    }
    return false;
}

// Ends every process in namespace `ns`, then the namespace.
int remove(const QString &ns)
{
    // The processes go first, because a namespace lives on without its name as long as a process
    // is in it.
    QProcess pids;
    pids.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("pids"), ns});
    pids.waitForFinished();
    for (const QByteArray &pid : pids.readAllStandardOutput().split('\n')) {
        if (!pid.trimmed().isEmpty())
            ::kill(pid_t(pid.trimmed().toInt()), SIGKILL);
    }
    return QProcess::execute(QStringLiteral("ip"),
                             {QStringLiteral("netns"), QStringLiteral("delete"), ns}) == 0
               ? 0
               : -1;
}

// What a run that was killed outright (a watchdog, a timeout) left behind:
// namespaces of a process that is gone.
void sweepStale()
{
    static const QRegularExpression ours(QStringLiteral("^calllink(\\d+)-\\d+-"));
    const QStringList names =
        QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = ours.match(name);
        // calllink4321-1-hub gives 4321; without a /proc/4321 its maker is gone. A process id in
        // use again keeps the leftover for a later sweep.
        if (match.hasMatch() && !QFile::exists(QStringLiteral("/proc/") + match.captured(1)))
            static_cast<void>(remove(name));
    }
}

constexpr int CapNetAdmin = 12;
constexpr int CapSysAdmin = 21;

} // namespace

// Looks at capabilities only; a missing ip or nft is found by the constructor and told by error().
QString NetworkLab::unavailable()
{
    // `ip netns add` needs both: one for the namespace, one to mount its name.
    if (!holds(CapNetAdmin) || !holds(CapSysAdmin))
        return QStringLiteral("network namespaces need root (CAP_NET_ADMIN and CAP_SYS_ADMIN)");
    return {};
}

NetworkLab::NetworkLab()
{
    // Keeps several labs of one process apart: calllink4321-1- and then calllink4321-2-.
    static int labs = 0;
    m_prefix = QStringLiteral("calllink%1-%2-").arg(::getpid()).arg(++labs);
    sweepStale();
    for (const char *tool : {"ip", "nft"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
            !QFile::exists(QStringLiteral("/usr/sbin/") + QString::fromLatin1(tool))) {
            m_error = QStringLiteral("%1 is not installed (scripts/install-deps installs "
                                     "iproute2 and nftables)")
                          .arg(QString::fromLatin1(tool));
            return;
        }
    }
    const QString hub = m_prefix + QStringLiteral("hub");
    if (run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), hub}) != 0)
        return;
    // Noted as soon as it exists, so that the destructor deletes it even when a later step fails.
    m_namespaces << hub;
    if (run({QStringLiteral("ip"), QStringLiteral("-n"), hub, QStringLiteral("link"),
             QStringLiteral("add"), QStringLiteral("br0"), QStringLiteral("type"),
             QStringLiteral("bridge")}) != 0 ||
        run({QStringLiteral("ip"), QStringLiteral("-n"), hub, QStringLiteral("link"),
             QStringLiteral("set"), QStringLiteral("br0"), QStringLiteral("up")}) != 0)
        return;
    // Set last: an empty m_hub marks a lab whose construction failed, and addHost() refuses to
    // work on it.
    m_hub = hub;
}

NetworkLab::~NetworkLab()
{
    // What a failed test left running there (a gateway, the database) goes
    // with the namespace.
    for (const QString &ns : std::as_const(m_namespaces)) {
        // A failure only warns, so the remaining namespaces still get their turn.
        if (remove(ns) != 0)
            qWarning("cannot delete network namespace %s", qPrintable(ns));
    }
}

QString NetworkLab::addHost(const QString &host, int n)
{
    // The constructor's own message, where there is one, is kept as the likelier cause.
    if (m_hub.isEmpty()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("no hub namespace");
        return {};
    }
    const QString ns = m_prefix + host;
    if (run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), ns}) != 0)
        return {};
    m_namespaces << ns;
    const QString ip = QStringLiteral("ip");
    const QString link = QStringLiteral("link");
    const QString set = QStringLiteral("set");
    const QString up = QStringLiteral("up");
    const QString eth = QStringLiteral("eth0");
    // Linux allows 15 characters for an interface name, which leaves 12 for `host`.
    const QString port = QStringLiteral("to-") + host; // the bridge's end
    // The order matters: the veth pair must exist before its ends can be set up. The peer is
    // created straight inside the host's namespace, so each host can call its end eth0 without a
    // clash in the hub. The /24 puts the hosts on one subnet, which spares routes, and lo must be
    // raised because it starts down in a new namespace.
    const QList<QStringList> steps = {
        {ip, QStringLiteral("-n"), m_hub, link, QStringLiteral("add"), QStringLiteral("name"), port,
         QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
         QStringLiteral("name"), eth, QStringLiteral("netns"), ns},
        {ip, QStringLiteral("-n"), m_hub, link, set, QStringLiteral("dev"), port,
         QStringLiteral("master"), QStringLiteral("br0"), up},
        {ip, QStringLiteral("-n"), ns, QStringLiteral("addr"), QStringLiteral("add"),
         address(n) + QStringLiteral("/24"), QStringLiteral("dev"), eth},
        {ip, QStringLiteral("-n"), ns, link, set, eth, up},
        {ip, QStringLiteral("-n"), ns, link, set, QStringLiteral("lo"), up},
    };
    for (const QStringList &step : steps) {
        if (run(step) != 0)
            return {};
    }
    return ns;
}

QStringList NetworkLab::inside(const QString &ns, const QStringList &command)
{
    return QStringList{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), ns} +
           command;
}

// The rules live in `ns` alone and match one address, so its other peers stay reachable. A second
// cut adds its rules to the same table, and one restore() then lifts both.
int NetworkLab::cut(const QString &ns, const QString &address)
{
    // Dropped, not refused: the far end just goes silent, as behind a
    // broken link.
    const QString rules =
        QStringLiteral("add table inet cut; "
                       "add chain inet cut out { type filter hook output priority 0; }; "
                       "add rule inet cut out ip daddr %1 drop; "
                       "add chain inet cut in { type filter hook input priority 0; }; "
                       "add rule inet cut in ip saddr %1 drop")
            .arg(address);
    return run(inside(ns, {QStringLiteral("nft"), rules}));
}

// Deleting the table takes its chains and rules along. Without a cut before it there is no such
// table, and the result is -1.
int NetworkLab::restore(const QString &ns)
{
    return run(inside(ns, {QStringLiteral("nft"), QStringLiteral("delete table inet cut")}));
}

int NetworkLab::run(const QStringList &command)
{
    return RunCommand(command, m_error, 30000);
}

// There is no way back for the calling thread, so one that must keep its own network uses
// RunInNamespace().
int EnterNamespace(const QString &ns)
{
    const int fd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + ns).constData(),
                          O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // CLONE_NEWNET makes the kernel refuse a descriptor of another kind of namespace. The thread
    // stays inside after the descriptor is closed.
    const int entered = ::setns(fd, CLONE_NEWNET);
    ::close(fd);
    return entered == 0 ? 0 : -1;
}

int RunInNamespace(const QString &ns, const std::function<void()> &work)
{
    int result = 0;
    // setns() moves just the thread that calls it, so a thread that ends afterwards leaves the
    // caller where it was. `work` must not throw: an exception leaving a std::thread ends the
    // program.
    std::thread thread([&] {
        if (EnterNamespace(ns) != 0) {
            result = -1;
            return;
        }
        work();
    });
    // The join comes before `result` is read, so a plain int is enough.
    thread.join();
    return result;
}

} // namespace calllink::test

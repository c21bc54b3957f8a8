#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace calllink::test {

// Network namespaces for a test: one per host, each joined by a veth pair to
// a bridge in a hub namespace of its own, so that nothing is added to the
// test's own namespace. Names carry the test's process id, so parallel runs
// do not collide; the destructor deletes every namespace (and with them the
// veths and bridge), also when the test fails half-way.
class NetworkLab
{
public:
    NetworkLab();
    ~NetworkLab();
    NetworkLab(const NetworkLab &) = delete;
    NetworkLab &operator=(const NetworkLab &) = delete;

    // Why namespaces cannot be made here (not root, no CAP_NET_ADMIN, no
    // `ip`), or empty when they can.
    static QString unavailable();

    // A host named `host` (short: it is part of the namespace's name) at
    // 10.0.0.<n>/24; its namespace's name, or empty (error() says why).
    QString addHost(const QString &host, int n);
    static QString address(int n) { return QStringLiteral("10.0.0.%1").arg(n); }

    // `command` run inside namespace `ns`.
    static QStringList inside(const QString &ns, const QStringList &command);
    // Drops all traffic between `ns` and the host at `address`, and lets it
    // through again.
    [[nodiscard]] int cut(const QString &ns, const QString &address);
    [[nodiscard]] int restore(const QString &ns);

    QString error() const { return m_error; }

private:
    [[nodiscard]] int run(const QStringList &command);

    QString m_prefix;
    QString m_hub;
    QStringList m_namespaces;
    QString m_error;
};

// Runs `work` on a thread of its own inside namespace `ns` (sockets it opens
// are that namespace's), and waits for it; -1 when the thread could not
// enter the namespace.
[[nodiscard]] int RunInNamespace(const QString &ns, const std::function<void()> &work);

// A thread's way into namespace `ns`: the thread that calls it moves there.
[[nodiscard]] int EnterNamespace(const QString &ns);

} // namespace calllink::test

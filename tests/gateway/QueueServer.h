#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace calllink::test {

// Where a suite's queues live. With CALLLINK_TEST_QUEUE=postgresql, on a
// throwaway PostgreSQL cluster that this fixture creates (initdb), starts
// (pg_ctl, as an unprivileged user when the test runs as root) on a free
// loopback port and removes when it is destroyed; otherwise SQLite files.
class QueueServer
{
public:
    enum class Backend { Sqlite, Postgres };
    // Tests run the cluster with fsync off; a benchmark of durable intake
    // needs every commit on disk, as a production server has it.
    enum class Flush { Off, On };

    // The backend CALLLINK_TEST_QUEUE names, without flushes.
    QueueServer();
    QueueServer(Backend backend, Flush flush);
    // PostgreSQL inside network namespace `netns` (NetworkLab), listening on
    // `address` port 5432 there, without flushes.
    QueueServer(const QString &netns, const QString &address);
    ~QueueServer();
    QueueServer(const QueueServer &) = delete;
    QueueServer &operator=(const QueueServer &) = delete;

    bool postgres() const { return m_postgres; }
    // Empty when the server could not be had; error() says why.
    bool ready() const { return m_ready; }
    QString error() const { return m_error; }

    // A new empty queue: a database of its own, or `file` (SQLite).
    QString freshQueue(const QString &file);
    // Runs SQL as the cluster's superuser on the database of `queue`.
    bool sql(const QString &queue, const QString &statement);
    // A login role that owns the database of `queue` and must give `password`
    // (scram-sha-256) over the network, as the gateways' role is set up;
    // returns `queue`'s location for that role, empty on failure.
    QString passwordRole(const QString &queue, const QString &role, const QString &password);
    // Stops the server as a crash would, and starts it again.
    bool stop();
    bool start();

private:
    void create();
    bool pgCtl(const QStringList &arguments);
    bool sqlHere(const QString &database, const QString &statement);

    bool m_postgres = false;
    bool m_flush = false;
    bool m_ready = false;
    QString m_error;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_bin;
    QString m_data;
    QString m_netns;
    QString m_address = QStringLiteral("127.0.0.1");
    int m_port = 0;
    int m_databases = 0;
};

} // namespace calllink::test

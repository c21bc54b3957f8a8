/*
 * Provides queues for tests, either plain SQLite files or databases in a throwaway PostgreSQL
 * cluster. For PostgreSQL the constructor runs create(), which finds a server, sets up its cluster
 * and starts it; freshQueue() then makes one database per call, and passwordRole() hands one over
 * to a role with a password. Server commands pass through pgCtl() and statements through sql(),
 * and both work inside the network namespace when one was given. m_error holds the reason of a
 * failure.
 */
#include "gateway/QueueServer.h"

#include "gateway/CommandRun.h"
#include "gateway/NetworkLab.h"

#include <QDir>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>

#include <algorithm>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calllink::test {

namespace {

// The cluster's superuser: initdb creates it, and the statements below log in as it.
const QString User = QStringLiteral("calllink");
// initdb and pg_ctl -w may take a while on a loaded machine.
constexpr int CommandMs = 120000;

// The newest installed server's programs.
QString serverBin()
{
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compares as numbers, so 16 comes before 9. A name that is no integer, such as 9.6, counts as
    // 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    // A version directory without initdb is passed over for the next older one.
    for (const QString &version : versions) {
        QString bin = lib.filePath(version + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The server refuses to run as root: as root, it runs as nobody.
QStringList asServerUser(const QStringList &command)
{
    if (::geteuid() != 0)
        return command;
    // The -- ends runuser's own options, so that a -D further on reaches the server's program.
    return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"),
                       QStringLiteral("--")} +
           command;
}

} // namespace

// Exactly "postgresql" in the variable chooses the server; another value, or none, means SQLite.
QueueServer::QueueServer()
    : QueueServer(qEnvironmentVariable("CALLLINK_TEST_QUEUE") == u"postgresql" ? Backend::Postgres
                                                                               : Backend::Sqlite,
                  Flush::Off)
{
}

QueueServer::QueueServer(Backend backend, Flush flush)
    : m_postgres(backend == Backend::Postgres), m_flush(flush == Flush::On)
{
    // SQLite needs no server, so such an object is ready at once.
    if (!m_postgres) {
        m_ready = true;
        return;
    }
    create();
}

// The port is fixed because a probe for a free one would look in the caller's namespace, not in
// the server's.
QueueServer::QueueServer(const QString &netns, const QString &address)
    : m_postgres(true), m_netns(netns), m_address(address), m_port(5432)
{
    create();
}

// Each failure returns before the last line, the only one here that sets m_ready, with the reason
// in m_error.
void QueueServer::create()
{
    m_bin = serverBin();
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral("no PostgreSQL server installed");
        return;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    m_data = m_dir->filePath(QStringLiteral("data"));
    QDir().mkpath(m_data);
    // The temporary directory is open to its owner alone; 0711 lets nobody pass through without
    // listing it. The data directory must belong to the server's user, or PostgreSQL refuses to
    // use it.
    if (::geteuid() == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        if (nobody == nullptr || ::chmod(QFile::encodeName(m_dir->path()).constData(), 0711) != 0 ||
            ::chown(QFile::encodeName(m_data).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
            m_error = QStringLiteral("cannot hand the cluster's directory to nobody");
            return;
        }
    }
    QStringList initdb{m_bin + QStringLiteral("/initdb"),
                       QStringLiteral("-D"),
                       m_data,
                       QStringLiteral("-U"),
                       User,
                       QStringLiteral("--auth=trust"),
                       QStringLiteral("-E"),
                       QStringLiteral("UTF8"),
                       QStringLiteral("--locale=C")};
    // Leaves out the flush to disk at creation; start() applies the same choice to the running
    // server through fsync.
    if (!m_flush)
        initdb << QStringLiteral("--no-sync");
    if (RunCommand(asServerUser(initdb), m_error, CommandMs) != 0)
        return;
    // initdb's own lines admit only connections from the same machine, while samenet covers the
    // server's subnets. The server reads the file when it starts, so this comes before start().
    if (!m_netns.isEmpty()) {
        // The gateways come from other hosts on the namespaces' network.
        QFile hba(m_data + QStringLiteral("/pg_hba.conf"));
        if (!hba.open(QIODevice::Append) || hba.write("host all all samenet trust\n") < 0) {
            m_error = QStringLiteral("cannot add to pg_hba.conf");
            return;
        }
    }
    m_ready = start();
}

QueueServer::~QueueServer()
{
    // Immediate mode skips the closing checkpoint, which a cluster about to be deleted does not
    // need. The result is ignored, as a test may have stopped the server already.
    if (m_postgres && m_ready)
        pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")});
    QSqlDatabase::removeDatabase(QStringLiteral("queue-server"));
}

// With -w pg_ctl returns only when the server is up or down, so a true result means the change is
// done.
bool QueueServer::pgCtl(const QStringList &arguments)
{
    const QStringList command =
        asServerUser(QStringList{m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_data,
                                 QStringLiteral("-w"), QStringLiteral("-s")} +
                     arguments);
    // Entering the namespace needs root, so `ip netns exec` goes outermost and runuser gives root
    // up inside it.
    return RunCommand(m_netns.isEmpty() ? command : NetworkLab::inside(m_netns, command), m_error,
                      CommandMs) == 0;
}

bool QueueServer::start()
{
    // The port is free when asked; another program may take it before the
    // server does, so a few are tried.
    // In a namespace of its own, the port is the server's alone.
    const int attempts = m_netns.isEmpty() ? 5 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // The first attempt keeps a port already set, so a restart normally comes back where it
        // was and queue names given out before still hold. Only a further attempt moves to another
        // port.
        if (m_port == 0 || attempt > 0)
            m_port = freePort();
        // pg_ctl hands this text to the server as command-line options, which win over
        // postgresql.conf, so initdb's file needs no change.
        const QString options =
            QStringLiteral("-p %1 -c listen_addresses=%2 -c unix_socket_directories='' "
                           "-c fsync=%3 -c max_connections=200")
                .arg(m_port)
                .arg(m_address, m_flush ? QStringLiteral("on") : QStringLiteral("off"));
        if (pgCtl({QStringLiteral("start"), QStringLiteral("-o"), options, QStringLiteral("-l"),
                   m_data + QStringLiteral("/server.log")}))
            return true;
    }
    return false;
}

// Ends the server as a crash would, without a checkpoint; the next start() recovers from the
// write-ahead log.
bool QueueServer::stop()
{
    return pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")});
}

bool QueueServer::sql(const QString &queue, const QString &statement)
{
    // Takes what follows the last slash: a queue name ending in :5432/queue3 gives queue3, and a
    // bare "postgres" stays whole.
    const QString database = queue.section(u'/', -1);
    if (m_netns.isEmpty())
        return sqlHere(database, statement);
    bool ok = false;
    // The whole connection lives within this one call, as Qt wants a connection used on the thread
    // that made it. `ok` stays false when the namespace cannot be entered.
    if (RunInNamespace(m_netns, [&] { ok = sqlHere(database, statement); }) != 0)
        m_error = QStringLiteral("cannot enter network namespace ") + m_netns;
    return ok;
}

bool QueueServer::sqlHere(const QString &database, const QString &statement)
{
    bool ok = false;
    {
        // The block ends `db` and the query before removeDatabase() below, which must not find the
        // connection still in use. The connection's name is fixed, so statements run one at a
        // time.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("queue-server"));
        db.setHostName(m_address);
        db.setPort(m_port);
        db.setUserName(User);
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(statement);
            if (!ok)
                m_error = q.lastError().text();
        } else {
            m_error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("queue-server"));
    return ok;
}

// Both names and the password go into the statements as they stand. The role should be a plain
// lower-case name: SQL folds an unquoted name to lower case, while pg_hba.conf and the returned
// address keep its case.
QString QueueServer::passwordRole(const QString &queue, const QString &role,
                                  const QString &password)
{
    const QString database = queue.section(u'/', -1);
    // Owning the database lets the role create tables there, which newer servers deny a plain
    // login role in the public schema.
    if (!sql(QStringLiteral("postgres"),
             QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(role, password)) ||
        !sql(QStringLiteral("postgres"),
             QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(database, role)))
        return {};
    // The first matching line decides, so the role's line goes before initdb's.
    QFile hba(m_data + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read pg_hba.conf");
        return {};
    }
    // For a role gw the line is "host all gw all scram-sha-256". Only gw must then give a
    // password; the superuser still matches the trust lines below it.
    const QByteArray lines =
        QStringLiteral("host all %1 all scram-sha-256\n").arg(role).toUtf8() + hba.readAll();
    hba.close();
    // Rewriting in place keeps the file's owner, so a server running as nobody can still read it.
    // The flush brings out a write error before the restart.
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) || hba.write(lines) < 0 ||
        !hba.flush()) {
        m_error = QStringLiteral("cannot write pg_hba.conf");
        return {};
    }
    hba.close();
    // A reload is taken in the background; a restart is known to be done.
    if (!stop() || !start())
        return {};
    // Built after the restart, since start() may have changed m_port. The password is not part of
    // it, so whoever connects must supply it.
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(role, m_address)
        .arg(m_port)
        .arg(database);
}

QString QueueServer::freshQueue(const QString &file)
{
    // For SQLite the file name itself is the queue.
    if (!m_postgres)
        return file;
    // Counts up to queue1, queue2 and so on, so each call gets an empty database in the same
    // server. CREATE DATABASE needs a connection to an existing one, hence "postgres".
    const QString name = QStringLiteral("queue%1").arg(++m_databases);
    if (!sql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + name))
        return {};
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(User, m_address).arg(m_port).arg(name);
}

} // namespace calllink::test

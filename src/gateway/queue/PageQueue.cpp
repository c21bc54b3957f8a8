#include "gateway/queue/PageQueue.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <numeric>

namespace gateway {

namespace {

const QString Columns = QStringLiteral(
    "id, state, destination, position, text, shown, number, code, end_code, char_mail, "
    "access_number, start_wait, end_wait, client, peer, created, updated, not_before, attempts, "
    "reason, modem, dest_key, fitted, node, token, refusals");

// Plain SQL: types and statements that SQLite and PostgreSQL both take. The
// first schema, as the first gateways wrote it; later ones are steps from it.
const char *const FirstSchema[] = {
    "CREATE TABLE IF NOT EXISTS pages ("
    " id BIGINT PRIMARY KEY,"
    " state VARCHAR(16) NOT NULL,"
    " destination TEXT NOT NULL,"
    " position INTEGER NOT NULL,"
    " text TEXT NOT NULL,"
    " shown TEXT NOT NULL,"
    " number VARCHAR(200) NOT NULL,"
    " code TEXT NOT NULL,"
    " end_code VARCHAR(200) NOT NULL,"
    " char_mail INTEGER NOT NULL,"
    " access_number VARCHAR(200) NOT NULL,"
    " start_wait INTEGER NOT NULL,"
    " end_wait INTEGER NOT NULL,"
    " client VARCHAR(200) NOT NULL,"
    " peer VARCHAR(200) NOT NULL,"
    " created BIGINT NOT NULL,"
    " updated BIGINT NOT NULL,"
    " not_before BIGINT NOT NULL,"
    " attempts INTEGER NOT NULL,"
    " reason TEXT NOT NULL,"
    " modem VARCHAR(200) NOT NULL,"
    " dest_key VARCHAR(420) NOT NULL,"
    " fitted TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS pages_by_state ON pages (state, id)",
    "CREATE INDEX IF NOT EXISTS pages_by_destination ON pages (dest_key, id)",
};

// Version 2: nodes, claims with tokens and leases, ids handed out by the
// database (several nodes add pages), what made a page uncertain.
const char *const SecondSchema[] = {
    "ALTER TABLE pages ADD COLUMN node VARCHAR(200) NOT NULL DEFAULT ''",
    "ALTER TABLE pages ADD COLUMN token BIGINT NOT NULL DEFAULT 0",
    "ALTER TABLE pages ADD COLUMN lease_until BIGINT NOT NULL DEFAULT 0",
    "ALTER TABLE pages ADD COLUMN cause VARCHAR(16) NOT NULL DEFAULT ''",
    "INSERT INTO queue_meta (name, value) SELECT 'last_id', COALESCE(MAX(id), 0) FROM pages",
};

// Version 3: an end written to the queue whose line the send log may lack yet.
const char *const ThirdSchema[] = {
    "ALTER TABLE pages ADD COLUMN unlogged INTEGER NOT NULL DEFAULT 0",
    "UPDATE queue_meta SET value = 3 WHERE name = 'schema_version'",
};

// Version 4: how often modems refused to dial the page, each time handed on
// uncounted as the modem's fault.
const char *const FourthSchema[] = {
    "ALTER TABLE pages ADD COLUMN refusals INTEGER NOT NULL DEFAULT 0",
    "UPDATE queue_meta SET value = 4 WHERE name = 'schema_version'",
};

QueuedPage fromRow(const QSqlQuery &q)
{
    QueuedPage p;
    p.id = q.value(0).toLongLong();
    if (!StateFromName(q.value(1).toString(), p.state))
        p.state = StoredState::Uncertain;
    p.destination = q.value(2).toString();
    p.position = q.value(3).toInt();
    p.text = q.value(4).toString();
    p.shown = q.value(5).toString();
    p.number = q.value(6).toString();
    p.code = q.value(7).toString();
    p.endCode = q.value(8).toString();
    p.charMail = q.value(9).toInt() != 0;
    p.accessNumber = q.value(10).toString();
    p.startWait = q.value(11).toInt();
    p.endWait = q.value(12).toInt();
    p.client = q.value(13).toString();
    p.peer = q.value(14).toString();
    p.created = q.value(15).toLongLong();
    p.updated = q.value(16).toLongLong();
    p.notBefore = q.value(17).toLongLong();
    p.attempts = q.value(18).toInt();
    p.reason = q.value(19).toString();
    p.modem = q.value(20).toString();
    p.fitted = q.value(22).toString();
    p.node = q.value(23).toString();
    p.token = q.value(24).toLongLong();
    p.refusals = q.value(25).toInt();
    return p;
}

// A null text would be stored as NULL.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

// A new page's row under `id`, in the order of Columns.
QList<QVariant> newRow(const QueuedPage &page, qint64 id)
{
    return {id,
            StateName(StoredState::Queued),
            text(page.destination),
            page.position,
            text(page.text),
            text(page.shown),
            text(page.number),
            text(page.code),
            text(page.endCode),
            page.charMail ? 1 : 0,
            text(page.accessNumber),
            page.startWait,
            page.endWait,
            text(page.client),
            text(page.peer),
            page.created,
            page.created,
            page.notBefore,
            0,
            text(QString()),
            text(QString()),
            text(page.destinationKey()),
            text(page.fitted),
            text(QString()),
            qint64(0),
            0};
}

QString in(std::initializer_list<StoredState> states)
{
    QStringList names;
    for (const StoredState s : states)
        names << u'\'' + StateName(s) + u'\'';
    return u'(' + names.join(u',') + u')';
}

} // namespace

PageQueue::~PageQueue()
{
    close();
}

QString PageQueue::now() const
{
    // Milliseconds since the epoch on the database's clock, the one clock all
    // nodes share.
    return m_postgres
               ? QStringLiteral("CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)")
               : QStringLiteral("CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)");
}

QSqlDatabase PageQueue::database()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (m_broken && db.isValid()) {
        // A server that restarted or a link that was cut: a new connection.
        forgetPrepared();
        db.close();
        if (db.open()) {
            m_broken = false;
            if (m_listener != nullptr)
                subscribe();
        }
    }
    return db;
}

bool PageQueue::exec(QSqlQuery &query)
{
    if (query.exec())
        return true;
    m_error = query.lastError().text();
    if (m_postgres) {
        // Whether the connection itself is gone is asked once it is idle.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        QSqlQuery probe(db);
        m_broken = !probe.exec(QStringLiteral("SELECT 1"));
    }
    return false;
}

namespace {

const QString PagesChannel = QStringLiteral("calllink_pages");

} // namespace

bool PageQueue::listen(QObject *context, std::function<void()> wake)
{
    m_listener = context;
    m_wake = std::move(wake);
    return subscribe();
}

bool PageQueue::subscribe()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    QSqlDriver *driver = db.driver();
    if (!m_postgres || driver == nullptr || !driver->hasFeature(QSqlDriver::EventNotifications) ||
        !driver->subscribeToNotification(PagesChannel))
        return false;
    QObject::connect(driver, &QSqlDriver::notification, m_listener,
                     [wake = m_wake](const QString &channel) {
                         if (channel == PagesChannel)
                             wake();
                     });
    return true;
}

bool PageQueue::announce(QSqlDatabase &db)
{
    // Sent by the server when the transaction commits, to every node.
    if (!m_postgres)
        return true;
    // NOTIFY cannot be prepared: it runs as it is.
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("NOTIFY ") + PagesChannel))
        return true;
    m_error = q.lastError().text();
    return false;
}

bool PageQueue::begin(QSqlDatabase &db)
{
    if (db.transaction())
        return true;
    m_error = db.lastError().text();
    // A connection that cannot even begin is opened again before the next use.
    m_broken = m_postgres;
    return false;
}

QueueWrite PageQueue::written(QSqlQuery &query)
{
    if (!exec(query))
        return QueueWrite::DatabaseError;
    return query.numRowsAffected() == 1 ? QueueWrite::Done : QueueWrite::Lost;
}

int PageQueue::open(const QString &location, const QString &name)
{
    QueueSettings settings;
    settings.location = location;
    settings.node = DefaultNodeName();
    return open(settings, name);
}

int PageQueue::connect()
{
    const QString &location = m_settings.location;
    m_postgres = IsPostgresLocation(location);
    QSqlDatabase db;
    if (m_postgres) {
        PostgresTarget target;
        QString error;
        if (!ParsePostgresLocation(location, target, error)) {
            m_error = location + QStringLiteral(": ") + error;
            return -1;
        }
        if (!m_settings.passwordFile.isEmpty() &&
            ReadPasswordFile(m_settings.passwordFile, m_password, m_error) != 0)
            return -1;
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            m_error = location + QStringLiteral(": Qt's PostgreSQL driver is not installed "
                                                "(Debian's libqt6sql6-psql)");
            return -1;
        }
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        db.setHostName(target.host);
        db.setPort(target.port);
        db.setUserName(target.user);
        db.setDatabaseName(target.database);
        if (!m_password.isEmpty())
            db.setPassword(m_password);
        // A server that is gone is noticed in seconds, not at TCP's own pace.
        db.setConnectOptions(QStringLiteral("connect_timeout=5;keepalives_idle=5;"
                                            "keepalives_interval=2;keepalives_count=3;"
                                            "tcp_user_timeout=10000;"
                                            "application_name=calllink-gateway;"
                                            "options='-c client_min_messages=warning'"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(location);
        // Writers of other threads wait for each other instead of failing.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    }
    if (!db.open()) {
        m_error = location + QStringLiteral(": ") + db.lastError().text();
        return -1;
    }
    if (!m_postgres) {
        QSqlQuery q(db);
        for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
            if (!q.exec(QLatin1String(pragma))) {
                m_error = location + QStringLiteral(": ") + q.lastError().text();
                return -1;
            }
        }
    }
    return 0;
}

int PageQueue::open(const QueueSettings &settings, const QString &name)
{
    close();
    m_settings = settings;
    m_name = name;
    if (connect() != 0 || createSchema() != 0) {
        close();
        return -1;
    }
    return 0;
}

int PageQueue::createSchema()
{
    QSqlDatabase db = database();
    const QString where = m_settings.location + QStringLiteral(": ");
    if (!begin(db)) {
        m_error.prepend(where);
        return -1;
    }
    QSqlQuery q(db);
    const auto run = [&](const QString &statement) {
        if (q.exec(statement))
            return true;
        m_error = where + q.lastError().text();
        q.finish();
        db.rollback();
        return false;
    };
    // Two nodes starting at once create the schema one after the other.
    if (m_postgres && !run(QStringLiteral("SELECT pg_advisory_xact_lock(3744)")))
        return -1;
    if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS queue_meta (name VARCHAR(64) PRIMARY KEY,"
                            " value BIGINT NOT NULL)")) ||
        !run(QStringLiteral("SELECT value FROM queue_meta WHERE name = 'schema_version'")))
        return -1;
    const int version = q.next() ? q.value(0).toInt() : 1;
    q.finish();
    if (version > SchemaVersion) {
        m_error = where + QStringLiteral("the queue has schema version %1, newer than this "
                                         "gateway's %2; run the newer calllink-gateway that "
                                         "wrote it")
                              .arg(version)
                              .arg(SchemaVersion);
        db.rollback();
        return -1;
    }
    if (version < 2) {
        for (const char *statement : FirstSchema) {
            if (!run(QLatin1String(statement)))
                return -1;
        }
        // A queue written before pages recorded how their text was fitted.
        if (!run(QStringLiteral("SELECT * FROM pages WHERE 0 = 1")))
            return -1;
        const bool fitted = q.record().indexOf(QStringLiteral("fitted")) >= 0;
        q.finish();
        if (!fitted &&
            !run(QStringLiteral("ALTER TABLE pages ADD COLUMN fitted TEXT NOT NULL DEFAULT ''")))
            return -1;
        for (const char *statement : SecondSchema) {
            if (!run(QLatin1String(statement)))
                return -1;
        }
        if (!run(QStringLiteral("CREATE TABLE nodes (name VARCHAR(200) PRIMARY KEY, "
                                "incarnation BIGINT NOT NULL, lease_until BIGINT NOT NULL)")) ||
            !run(QStringLiteral("CREATE INDEX IF NOT EXISTS pages_by_lease ON pages "
                                "(state, lease_until)")) ||
            !run(QStringLiteral("INSERT INTO queue_meta (name, value) VALUES "
                                "('schema_version', 2)")))
            return -1;
    }
    if (version < 3) {
        for (const char *statement : ThirdSchema) {
            if (!run(QLatin1String(statement)))
                return -1;
        }
    }
    if (version < 4) {
        for (const char *statement : FourthSchema) {
            if (!run(QLatin1String(statement)))
                return -1;
        }
    }
    if (createKeys(q) != 0) {
        m_error.prepend(where);
        db.rollback();
        return -1;
    }
    if (!db.commit()) {
        m_error = where + db.lastError().text();
        db.rollback();
        return -1;
    }
    return 0;
}

void PageQueue::close()
{
    if (m_name.isEmpty())
        return;
    forgetPrepared();
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
    m_broken = false;
}

QueueWrite PageQueue::joinNode(bool sole)
{
    QSqlDatabase db = database();
    if (!begin(db))
        return QueueWrite::DatabaseError;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO nodes (name, incarnation, lease_until) SELECT ?, 0, 0 "
                             "WHERE NOT EXISTS (SELECT 1 FROM nodes WHERE name = ?)"));
    q.addBindValue(text(m_settings.node));
    q.addBindValue(text(m_settings.node));
    if (!exec(q)) {
        db.rollback();
        return QueueWrite::DatabaseError;
    }
    q.prepare(QStringLiteral("UPDATE nodes SET incarnation = incarnation + 1, lease_until = %1 + ? "
                             "WHERE name = ?%2 RETURNING incarnation")
                  .arg(now(), sole ? QString() : QStringLiteral(" AND lease_until < ") + now()));
    q.addBindValue(m_settings.leaseMs);
    q.addBindValue(text(m_settings.node));
    if (!exec(q)) {
        db.rollback();
        return QueueWrite::DatabaseError;
    }
    const bool joined = q.next();
    m_incarnation = joined ? q.value(0).toLongLong() : 0;
    q.finish();
    if (!joined) {
        db.rollback();
        return QueueWrite::Lost;
    }
    if (!db.commit()) {
        m_error = db.lastError().text();
        db.rollback();
        return QueueWrite::DatabaseError;
    }
    return QueueWrite::Done;
}

int PageQueue::nodeLease(qint64 &until)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT lease_until FROM nodes WHERE name = ?"));
    q.addBindValue(text(m_settings.node));
    if (!exec(q))
        return -1;
    until = q.next() ? q.value(0).toLongLong() : 0;
    return 0;
}

QueueWrite PageQueue::renewNode()
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE nodes SET lease_until = %1 + ? WHERE name = ? AND "
                             "incarnation = ?")
                  .arg(now()));
    q.addBindValue(m_settings.leaseMs);
    q.addBindValue(text(m_settings.node));
    q.addBindValue(m_incarnation);
    return written(q);
}

QueueWrite PageQueue::leaveNode()
{
    QSqlQuery q(database());
    q.prepare(
        QStringLiteral("UPDATE nodes SET lease_until = 0 WHERE name = ? AND incarnation = ?"));
    q.addBindValue(text(m_settings.node));
    q.addBindValue(m_incarnation);
    return written(q);
}

int PageQueue::settle(const QString &where, const QList<QVariant> &binds, bool expired,
                      QList<QueuedPage> &moved)
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM pages WHERE state IN %2 AND %3 ORDER BY id")
                  .arg(Columns, in({StoredState::Sending, StoredState::Pushing}), where));
    for (const QVariant &value : binds)
        q.addBindValue(value);
    if (!exec(q))
        return -1;
    QList<QueuedPage> caught;
    while (q.next())
        caught << fromRow(q);
    q.finish();
    // Each page by its own compare-and-set: a node that renewed or ended its
    // attempt meanwhile keeps what it wrote.
    QSqlQuery u(db);
    u.prepare(QStringLiteral("UPDATE pages SET state = ?, reason = ?, cause = ?, lease_until = 0 "
                             "WHERE id = ? AND token = ? AND state = ?%1")
                  .arg(expired ? QStringLiteral(" AND lease_until < ") + now() : QString()));
    for (QueuedPage &page : caught) {
        const StoredState was = page.state;
        page.state = RecoveredState(was);
        const bool pushing = was == StoredState::Pushing;
        if (expired)
            page.reason =
                pushing ? QStringLiteral("the lease of node %1 ran out while the code was being "
                                         "pushed; not sent again by itself")
                              .arg(page.node)
                        : QStringLiteral("the lease of node %1 ran out before the code was pushed")
                              .arg(page.node);
        else
            page.reason = pushing ? QStringLiteral("the gateway ended while the code was being "
                                                   "pushed; not sent again by itself")
                                  : QStringLiteral("the gateway ended before the code was pushed");
        u.addBindValue(StateName(page.state));
        u.addBindValue(text(page.reason));
        u.addBindValue(pushing ? (expired ? QStringLiteral("lease") : QStringLiteral("ended"))
                               : QStringLiteral(""));
        u.addBindValue(page.id);
        u.addBindValue(page.token);
        u.addBindValue(StateName(was));
        const QueueWrite result = written(u);
        if (result == QueueWrite::DatabaseError)
            return -1;
        if (result == QueueWrite::Done)
            moved << page;
    }
    return 0;
}

int PageQueue::recover(QList<QueuedPage> &moved)
{
    return settle(QStringLiteral("node = ?"), {text(m_settings.node)}, false, moved);
}

int PageQueue::takeOverExpired(QList<QueuedPage> &moved)
{
    return settle(QStringLiteral("lease_until < ") + now(), {}, true, moved);
}

int PageQueue::add(QueuedPage &page)
{
    QList<QueuedPage> one{page};
    if (add(one) != 0)
        return -1;
    page = one.first();
    return 0;
}

QSqlQuery *PageQueue::prepared(const QString &statement)
{
    const auto found = m_prepared.find(statement);
    if (found != m_prepared.end())
        return found->second.get();
    auto query = std::make_unique<QSqlQuery>(database());
    if (!query->prepare(statement)) {
        m_error = query->lastError().text();
        return nullptr;
    }
    return m_prepared.emplace(statement, std::move(query)).first->second.get();
}

void PageQueue::forgetPrepared()
{
    // Statements belong to the connection they were prepared on.
    m_prepared.clear();
}

int PageQueue::reserveIds(qsizetype count, qint64 &first)
{
    // Ids come from the database, so that nodes adding at once never share
    // one: a batch takes its range in one statement.
    QSqlQuery *ids = prepared(QStringLiteral(
        "UPDATE queue_meta SET value = value + ? WHERE name = 'last_id' RETURNING value"));
    if (ids == nullptr)
        return -1;
    ids->bindValue(0, qint64(count));
    if (!exec(*ids))
        return -1;
    const bool counted = ids->next();
    if (counted)
        first = ids->value(0).toLongLong() - count + 1;
    ids->finish();
    if (!counted) {
        m_error = QStringLiteral("the queue has no id counter");
        return -1;
    }
    return 0;
}

int PageQueue::insertRows(QList<QueuedPage> &pages, const QList<qsizetype> &rows)
{
    if (rows.isEmpty())
        return 0;
    qint64 first = 0;
    if (reserveIds(rows.size(), first) != 0)
        return -1;
    // Several rows a statement (one round trip to a server), in chunks of a
    // power of two up to 32: a few statements prepared once serve any batch,
    // and 32 rows stay within SQLite's 999 bound variables.
    constexpr qsizetype MostRows = 32;
    const qsizetype columns = Columns.count(u',') + 1;
    const QString row = u'(' + QStringList(columns, QStringLiteral("?")).join(u',') + u')';
    for (qsizetype done = 0; done < rows.size();) {
        qsizetype chunk = MostRows;
        while (chunk > rows.size() - done)
            chunk /= 2;
        QSqlQuery *q = prepared(QStringLiteral("INSERT INTO pages (%1) VALUES %2")
                                    .arg(Columns, QStringList(chunk, row).join(u',')));
        if (q == nullptr)
            return -1;
        for (qsizetype r = 0; r < chunk; ++r) {
            const QList<QVariant> values = newRow(pages.at(rows.at(done + r)), first + done + r);
            for (qsizetype i = 0; i < values.size(); ++i)
                q->bindValue(int(r * columns + i), values.at(i));
        }
        if (!exec(*q))
            return -1;
        q->finish();
        for (qsizetype r = 0; r < chunk; ++r) {
            QueuedPage &page = pages[rows.at(done + r)];
            page.id = first + done + r;
            page.state = StoredState::Queued;
            page.updated = page.created;
        }
        done += chunk;
    }
    return 0;
}

int PageQueue::add(QList<QueuedPage> &pages)
{
    QSqlDatabase db = database();
    if (!begin(db))
        return -1;
    QList<QueuedPage> stored = pages;
    QList<qsizetype> rows(stored.size());
    std::iota(rows.begin(), rows.end(), 0);
    const bool ok = insertRows(stored, rows) == 0 && announce(db);
    if (ok && db.commit()) {
        pages = stored;
        return 0;
    }
    if (ok) {
        m_error = db.lastError().text();
        m_broken = m_postgres;
    }
    db.rollback();
    return -1;
}

int PageQueue::due(qint64 now, int limit, QList<QueuedPage> &pages)
{
    pages.clear();
    // Asked by every worker at every turn: prepared once.
    QSqlQuery *q =
        prepared(QStringLiteral("SELECT %1 FROM pages p WHERE p.state = 'queued' AND "
                                "p.not_before <= ? AND NOT EXISTS (SELECT 1 FROM pages e WHERE "
                                "e.dest_key = p.dest_key AND e.id < p.id AND (e.state IN %2 OR "
                                "(e.state = 'queued' AND (e.not_before <= ? OR e.attempts > 0)))) "
                                "ORDER BY p.id")
                     .arg(Columns, in({StoredState::Sending, StoredState::Pushing})));
    if (q == nullptr)
        return -1;
    q->bindValue(0, now);
    q->bindValue(1, now);
    if (!exec(*q))
        return -1;
    while (pages.size() < limit && q->next())
        pages << fromRow(*q);
    q->finish();
    return 0;
}

int PageQueue::nextWake(qint64 now, qint64 &wake)
{
    wake = 0;
    QSqlQuery q(database());
    q.prepare(QStringLiteral(
        "SELECT MIN(not_before) FROM pages WHERE state = 'queued' AND not_before > ?"));
    q.addBindValue(now);
    if (!exec(q) || !q.next())
        return -1;
    wake = q.value(0).isNull() ? 0 : q.value(0).toLongLong();
    return 0;
}

QueueWrite PageQueue::claim(qint64 id, const QString &modem, qint64 now, qint64 &token)
{
    QSqlQuery *q =
        prepared(QStringLiteral("UPDATE pages SET state = 'sending', modem = ?, node = ?, "
                                "token = token + 1, lease_until = %1 + ?, updated = ? "
                                "WHERE id = ? AND state = 'queued' RETURNING token")
                     .arg(this->now()));
    if (q == nullptr)
        return QueueWrite::DatabaseError;
    q->bindValue(0, text(modem));
    q->bindValue(1, text(m_settings.node));
    q->bindValue(2, m_settings.leaseMs);
    q->bindValue(3, now);
    q->bindValue(4, id);
    if (!exec(*q))
        return QueueWrite::DatabaseError;
    const bool claimed = q->next();
    if (claimed)
        token = q->value(0).toLongLong();
    q->finish();
    return claimed ? QueueWrite::Done : QueueWrite::Lost;
}

QueueWrite PageQueue::renew(qint64 id, qint64 token)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE pages SET lease_until = %1 + ? WHERE id = ? AND token = ? "
                             "AND state IN %2")
                  .arg(now(), in({StoredState::Sending, StoredState::Pushing})));
    q.addBindValue(m_settings.leaseMs);
    q.addBindValue(id);
    q.addBindValue(token);
    return written(q);
}

QueueWrite PageQueue::markPushing(qint64 id, qint64 token, qint64 now)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE pages SET state = 'pushing', lease_until = %1 + ?, "
                             "updated = ? WHERE id = ? AND token = ? AND state = 'sending'")
                  .arg(this->now()));
    q.addBindValue(m_settings.leaseMs);
    q.addBindValue(now);
    q.addBindValue(id);
    q.addBindValue(token);
    return written(q);
}

QueueWrite PageQueue::finish(qint64 id, qint64 token, StoredState state, const QString &reason,
                             qint64 notBefore, bool counted, qint64 now, bool refused)
{
    const QString from =
        state == StoredState::Sent
            ? in({StoredState::Sending, StoredState::Pushing, StoredState::Uncertain})
            : in({StoredState::Sending, StoredState::Pushing});
    QSqlQuery *q = prepared(
        QStringLiteral("UPDATE pages SET state = ?, reason = ?, not_before = ?, "
                       "attempts = attempts + ?, refusals = refusals + ?, updated = ?, "
                       "lease_until = 0, cause = ?, unlogged = ? WHERE id = ? AND token = ? "
                       "AND state IN %1")
            .arg(from));
    if (q == nullptr)
        return QueueWrite::DatabaseError;
    q->bindValue(0, StateName(state));
    q->bindValue(1, text(reason));
    q->bindValue(2, notBefore);
    q->bindValue(3, counted ? 1 : 0);
    q->bindValue(4, refused ? 1 : 0);
    q->bindValue(5, now);
    q->bindValue(6, state == StoredState::Uncertain ? QStringLiteral("line") : QStringLiteral(""));
    q->bindValue(7, Finished(state) ? 1 : 0);
    q->bindValue(8, id);
    q->bindValue(9, token);
    const QueueWrite result = written(*q);
    q->finish();
    return result;
}

int PageQueue::unlogged(QList<QueuedPage> &out)
{
    out.clear();
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT %1 FROM pages WHERE unlogged = 1 AND node = ? ORDER BY id")
                  .arg(Columns));
    q.addBindValue(text(m_settings.node));
    if (!exec(q))
        return -1;
    while (q.next())
        out << fromRow(q);
    return 0;
}

int PageQueue::markLogged(qint64 id)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE pages SET unlogged = 0 WHERE id = ?"));
    q.addBindValue(id);
    return exec(q) ? 0 : -1;
}

bool PageQueue::cancel(qint64 id, qint64 now)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE pages SET state = 'cancelled', reason = 'cancelled', "
                             "updated = ? WHERE id = ? AND state = 'queued'"));
    q.addBindValue(now);
    q.addBindValue(id);
    return exec(q) && q.numRowsAffected() == 1;
}

bool PageQueue::requeue(qint64 id, const QString &reason, qint64 now)
{
    QSqlQuery q(database());
    q.prepare(
        QStringLiteral("UPDATE pages SET state = 'queued', reason = ?, attempts = 0, "
                       "refusals = 0, not_before = ?, updated = ? WHERE id = ? AND state IN %1")
            .arg(in({StoredState::Failed, StoredState::Uncertain})));
    q.addBindValue(text(reason));
    q.addBindValue(now);
    q.addBindValue(now);
    q.addBindValue(id);
    return exec(q) && q.numRowsAffected() == 1;
}

int PageQueue::prune(qint64 before)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("DELETE FROM pages WHERE state IN %1 AND updated < ?")
                  .arg(in({StoredState::Sent, StoredState::Failed, StoredState::Cancelled,
                           StoredState::Uncertain})));
    q.addBindValue(before);
    if (!exec(q))
        return -1;
    return q.numRowsAffected();
}

int PageQueue::page(qint64 id, QueuedPage &out)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT %1 FROM pages WHERE id = ?").arg(Columns));
    q.addBindValue(id);
    if (!exec(q))
        return -1;
    if (!q.next()) {
        m_error = QStringLiteral("no page %1").arg(id);
        return -1;
    }
    out = fromRow(q);
    return 0;
}

int PageQueue::all(QList<QueuedPage> &out)
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM pages ORDER BY id").arg(Columns));
    if (!exec(q))
        return -1;
    while (q.next())
        out << fromRow(q);
    return 0;
}

int PageQueue::select(const QList<StoredState> &states, qint64 updatedSince, QList<QueuedPage> &out)
{
    QString where = QStringLiteral("updated >= ?");
    if (!states.isEmpty()) {
        QStringList names;
        for (const StoredState s : states)
            names << u'\'' + StateName(s) + u'\'';
        where += QStringLiteral(" AND state IN (%1)").arg(names.join(u','));
    }
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM pages WHERE %2 ORDER BY id").arg(Columns, where));
    q.addBindValue(updatedSince);
    if (!exec(q))
        return -1;
    while (q.next())
        out << fromRow(q);
    return 0;
}

int PageQueue::stateCounts(QHash<StoredState, qint64> &counts, qint64 &oldestQueued)
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT state, COUNT(*), MIN(created) FROM pages GROUP BY state"));
    if (!exec(q))
        return -1;
    oldestQueued = 0;
    while (q.next()) {
        StoredState state = StoredState::Uncertain;
        if (!StateFromName(q.value(0).toString(), state))
            state = StoredState::Uncertain; // as fromRow() reads an unknown state
        counts[state] += q.value(1).toLongLong();
        if (state == StoredState::Queued)
            oldestQueued = q.value(2).toLongLong();
    }
    return 0;
}

int PageQueue::uncertainCauses(QHash<QString, qint64> &counts)
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT cause, COUNT(*) FROM pages WHERE state = 'uncertain' "
                             "GROUP BY cause"));
    if (!exec(q))
        return -1;
    while (q.next()) {
        const QString cause = q.value(0).toString();
        counts[cause.isEmpty() ? QStringLiteral("ended") : cause] += q.value(1).toLongLong();
    }
    return 0;
}

int PageQueue::count(StoredState state)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM pages WHERE state = ?"));
    q.addBindValue(StateName(state));
    if (!exec(q) || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace gateway

#include "gateway/queue/PageQueue.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <iterator>

namespace gateway {

namespace {

const QString Columns = QStringLiteral(
    "id, state, destination, position, text, shown, number, code, end_code, char_mail, "
    "access_number, start_wait, end_wait, client, peer, created, updated, not_before, attempts, "
    "reason, modem, dest_key, fitted");

// Plain SQL: types and statements that SQLite and PostgreSQL both take.
const char *const Schema[] = {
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
    return p;
}

// A null text would be stored as NULL.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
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

QSqlDatabase PageQueue::database() const
{
    return QSqlDatabase::database(m_name, false);
}

bool PageQueue::exec(QSqlQuery &query)
{
    if (query.exec())
        return true;
    m_error = query.lastError().text();
    return false;
}

int PageQueue::open(const QString &path, const QString &name)
{
    close();
    m_name = name;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // Writers of other threads wait for each other instead of failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    if (!db.open()) {
        m_error = path + QStringLiteral(": ") + db.lastError().text();
        return -1;
    }
    QSqlQuery q(db);
    for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        if (!q.exec(QLatin1String(pragma))) {
            m_error = path + QStringLiteral(": ") + q.lastError().text();
            return -1;
        }
    }
    for (const char *statement : Schema) {
        if (!q.exec(QLatin1String(statement))) {
            m_error = path + QStringLiteral(": ") + q.lastError().text();
            return -1;
        }
    }
    // A queue written before pages recorded how their text was fitted.
    if (!q.exec(QStringLiteral("SELECT fitted FROM pages WHERE 0 = 1")) &&
        !q.exec(QStringLiteral("ALTER TABLE pages ADD COLUMN fitted TEXT NOT NULL DEFAULT ''"))) {
        m_error = path + QStringLiteral(": ") + q.lastError().text();
        return -1;
    }
    if (createKeys(q) != 0) {
        m_error.prepend(path + QStringLiteral(": "));
        return -1;
    }
    if (!q.exec(QStringLiteral("SELECT MAX(id) FROM pages"))) {
        m_error = path + QStringLiteral(": ") + q.lastError().text();
        return -1;
    }
    m_lastId = q.next() ? q.value(0).toLongLong() : 0;
    return 0;
}

void PageQueue::close()
{
    if (m_name.isEmpty())
        return;
    {
        QSqlDatabase db = database();
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
}

int PageQueue::recover(QList<QueuedPage> &moved)
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM pages WHERE state IN %2 ORDER BY id")
                  .arg(Columns, in({StoredState::Sending, StoredState::Pushing})));
    if (!exec(q))
        return -1;
    QList<QueuedPage> caught;
    while (q.next())
        caught << fromRow(q);
    q.finish();
    if (caught.isEmpty())
        return 0;
    if (!db.transaction()) {
        m_error = db.lastError().text();
        return -1;
    }
    QSqlQuery u(db);
    u.prepare(QStringLiteral("UPDATE pages SET state = ?, reason = ? WHERE id = ?"));
    for (QueuedPage &page : caught) {
        const StoredState was = page.state;
        page.state = RecoveredState(was);
        page.reason = was == StoredState::Pushing
                          ? QStringLiteral("the gateway ended while the code was being pushed; "
                                           "not sent again by itself")
                          : QStringLiteral("the gateway ended before the code was pushed");
        u.addBindValue(StateName(page.state));
        u.addBindValue(text(page.reason));
        u.addBindValue(page.id);
        if (!exec(u)) {
            db.rollback();
            return -1;
        }
    }
    if (!db.commit()) {
        m_error = db.lastError().text();
        return -1;
    }
    moved = caught;
    return 0;
}

QSqlQuery PageQueue::prepareInsert()
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("INSERT INTO pages (%1) VALUES "
                             "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                  .arg(Columns));
    return q;
}

int PageQueue::insert(QSqlQuery &q, QueuedPage &page)
{
    const qint64 id = m_lastId + 1;
    const QVariant values[] = {id,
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
                               text(page.fitted)};
    for (int i = 0; i < int(std::size(values)); ++i)
        q.bindValue(i, values[i]);
    if (!exec(q))
        return -1;
    m_lastId = id;
    page.id = id;
    page.state = StoredState::Queued;
    page.updated = page.created;
    return 0;
}

int PageQueue::add(QueuedPage &page)
{
    QSqlQuery q = prepareInsert();
    return insert(q, page);
}

int PageQueue::add(QList<QueuedPage> &pages)
{
    QSqlDatabase db = database();
    if (!db.transaction()) {
        m_error = db.lastError().text();
        return -1;
    }
    const qint64 lastId = m_lastId;
    {
        // One statement for the whole batch: compiled once, bound per page.
        QSqlQuery q = prepareInsert();
        for (QueuedPage &page : pages) {
            if (insert(q, page) != 0) {
                q.finish();
                db.rollback();
                m_lastId = lastId;
                return -1;
            }
        }
    }
    if (!db.commit()) {
        m_error = db.lastError().text();
        db.rollback();
        m_lastId = lastId;
        return -1;
    }
    return 0;
}

int PageQueue::due(qint64 now, int limit, QList<QueuedPage> &pages)
{
    pages.clear();
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT %1 FROM pages p WHERE p.state = 'queued' AND "
                             "p.not_before <= ? AND NOT EXISTS (SELECT 1 FROM pages e WHERE "
                             "e.dest_key = p.dest_key AND e.id < p.id AND (e.state IN %2 OR "
                             "(e.state = 'queued' AND (e.not_before <= ? OR e.attempts > 0)))) "
                             "ORDER BY p.id")
                  .arg(Columns, in({StoredState::Sending, StoredState::Pushing})));
    q.addBindValue(now);
    q.addBindValue(now);
    if (!exec(q))
        return -1;
    while (pages.size() < limit && q.next())
        pages << fromRow(q);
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

bool PageQueue::claim(qint64 id, const QString &modem, qint64 now)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE pages SET state = 'sending', modem = ?, updated = ? "
                             "WHERE id = ? AND state = 'queued'"));
    q.addBindValue(text(modem));
    q.addBindValue(now);
    q.addBindValue(id);
    return exec(q) && q.numRowsAffected() == 1;
}

bool PageQueue::markPushing(qint64 id, qint64 now)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral(
        "UPDATE pages SET state = 'pushing', updated = ? WHERE id = ? AND state = 'sending'"));
    q.addBindValue(now);
    q.addBindValue(id);
    return exec(q) && q.numRowsAffected() == 1;
}

int PageQueue::finish(qint64 id, StoredState state, const QString &reason, qint64 notBefore,
                      bool counted, qint64 now)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("UPDATE pages SET state = ?, reason = ?, not_before = ?, "
                             "attempts = attempts + ?, updated = ? WHERE id = ?"));
    q.addBindValue(StateName(state));
    q.addBindValue(text(reason));
    q.addBindValue(notBefore);
    q.addBindValue(counted ? 1 : 0);
    q.addBindValue(now);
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
    q.prepare(QStringLiteral("UPDATE pages SET state = 'queued', reason = ?, attempts = 0, "
                             "not_before = ?, updated = ? WHERE id = ? AND state IN %1")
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
    if (!q.exec(QStringLiteral("SELECT state, COUNT(*), MIN(created) FROM pages GROUP BY state"))) {
        m_error = q.lastError().text();
        return -1;
    }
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

// The keys under which pages are taken once (Alertmanager's repeats, HTTP
// clients' Idempotency-Key): a table of the queue, written in the transaction
// that stores the page, so a restart or a second gateway on the same queue
// sees them.

#include "gateway/queue/PageQueue.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace gateway {

// Run by createSchema() inside its transaction at each open, whatever the schema version, so both
// statements must do nothing on a queue that already has them. On failure the caller rolls back
// and puts the location before m_error.
int PageQueue::createKeys(QSqlQuery &query)
{
    for (const char *statement : {"CREATE TABLE IF NOT EXISTS page_keys ("
                                  " page_key VARCHAR(100) PRIMARY KEY,"
                                  " page_id BIGINT NOT NULL,"
                                  " expires BIGINT NOT NULL)",
                                  "CREATE INDEX IF NOT EXISTS page_keys_by_expiry "
                                  "ON page_keys (expires)"}) {
        if (!query.exec(QLatin1String(statement))) {
            m_error = query.lastError().text();
            return -1;
        }
    }
    return 0;
}

// Stores the pages whose key is new and fills `earlier` with 0 for each page stored now, else with
// the id of the page that took its key first. For keys k, none, k the first two are stored, say as
// 11 and 12, and `earlier` is 0, 0, 11; had the table held k for page 7, it would be 7, 0, 7. A
// page with an empty key, or beyond the end of `keys`, is stored without a check.
int PageQueue::addOnce(QList<QueuedPage> &pages, const QList<PageKey> &keys, QList<qint64> &earlier,
                       qint64 now)
{
    QSqlDatabase db = database();
    if (!begin(db))
        return -1;
    QList<qint64> found(pages.size(), 0);
    // The pages to store, and for a page whose key an earlier page of this
    // batch took, that page.
    QList<qsizetype> fresh;
    QList<qsizetype> sameAs(pages.size(), -1);
    QHash<QString, qsizetype> taken;
    // Expired keys go first, so the lookup below needs no test on `expires`, and such a key can be
    // inserted again without hitting the primary key.
    QSqlQuery *expire = prepared(QStringLiteral("DELETE FROM page_keys WHERE expires <= ?"));
    bool stored = expire != nullptr;
    if (stored) {
        expire->bindValue(0, now);
        stored = exec(*expire);
        expire->finish();
    }
    for (qsizetype i = 0; stored && i < pages.size(); ++i) {
        const QString key = i < keys.size() ? keys.at(i).key : QString();
        if (!key.isEmpty()) {
            if (const auto first = taken.constFind(key); first != taken.cend()) {
                sameAs[i] = first.value();
                continue;
            }
            QSqlQuery *look =
                prepared(QStringLiteral("SELECT page_id FROM page_keys WHERE page_key = ?"));
            stored = look != nullptr;
            if (stored) {
                look->bindValue(0, key);
                stored = exec(*look);
                if (stored && look->next())
                    found[i] = look->value(0).toLongLong();
                look->finish();
            }
            if (found[i] != 0)
                continue;
            taken.insert(key, i);
        }
        fresh << i;
    }
    stored = stored && insertRows(pages, fresh) == 0;
    // Keys follow the pages because page_id needs the ids that insertRows() gave out. The primary
    // key refuses a key another node stored since the lookup, and the whole batch then rolls back.
    for (const qsizetype i : std::as_const(fresh)) {
        const QString key = i < keys.size() ? keys.at(i).key : QString();
        if (!stored || key.isEmpty())
            continue;
        QSqlQuery *keep = prepared(
            QStringLiteral("INSERT INTO page_keys (page_key, page_id, expires) VALUES (?, ?, ?)"));
        stored = keep != nullptr;
        if (stored) {
            keep->bindValue(0, key);
            keep->bindValue(1, pages.at(i).id);
            keep->bindValue(2, keys.at(i).expires);
            stored = exec(*keep);
            keep->finish();
        }
    }
    // A repeat inside the batch can be answered only now that its first page has an id.
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (sameAs.at(i) >= 0)
            found[i] = pages.at(sameAs.at(i)).id;
    }
    if (stored && announce(db) && db.commit()) {
        earlier = found;
        return 0;
    }
    if (stored)
        m_error = db.lastError().text();
    db.rollback();
    return -1;
}

} // namespace gateway

// The keys under which pages are taken once (Alertmanager's repeats, HTTP
// clients' Idempotency-Key): a table of the queue, written in the transaction
// that stores the page, so a restart or a second gateway on the same queue
// sees them.

#include "gateway/queue/PageQueue.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace gateway {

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

int PageQueue::addOnce(QList<QueuedPage> &pages, const QList<PageKey> &keys, QList<qint64> &earlier,
                       qint64 now)
{
    QSqlDatabase db = database();
    if (!begin(db))
        return -1;
    QList<qint64> found(pages.size(), 0);
    bool stored = true;
    {
        QSqlQuery expire(db);
        expire.prepare(QStringLiteral("DELETE FROM page_keys WHERE expires <= ?"));
        expire.addBindValue(now);
        stored = exec(expire);
        QSqlQuery look(db);
        look.prepare(QStringLiteral("SELECT page_id FROM page_keys WHERE page_key = ?"));
        QSqlQuery keep(db);
        keep.prepare(
            QStringLiteral("INSERT INTO page_keys (page_key, page_id, expires) VALUES (?, ?, ?)"));
        QSqlQuery insertPage = prepareInsert();
        for (qsizetype i = 0; stored && i < pages.size(); ++i) {
            const QString key = i < keys.size() ? keys.at(i).key : QString();
            if (!key.isEmpty()) {
                look.addBindValue(key);
                stored = exec(look);
                if (stored && look.next())
                    found[i] = look.value(0).toLongLong();
                look.finish();
                if (found[i] != 0)
                    continue;
            }
            stored = stored && insert(insertPage, pages[i]) == 0;
            if (stored && !key.isEmpty()) {
                keep.addBindValue(key);
                keep.addBindValue(pages[i].id);
                keep.addBindValue(keys.at(i).expires);
                stored = exec(keep);
            }
        }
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

#pragma once

#include "gateway/model/QueuedPage.h"
#include "gateway/queue/QueueRules.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class QSqlQuery;

namespace gateway {

// A page taken once under a key: while the page stored under it has not
// expired (ms since the epoch), the same key takes no other page.
struct PageKey
{
    QString key; // empty: the page has no key
    qint64 expires = 0;
};

// The durable queue: one row per page, through Qt Sql. SQLite by default (WAL,
// synchronous FULL: a change is on disk when the call returns); the SQL is
// plain, so another driver (PostgreSQL) runs the same statements. Each thread
// opens its own instance (a connection belongs to one thread). Every routine
// that can fail returns -1 (or false) and leaves the reason in error(), for the
// caller to report: none of them logs.
class PageQueue
{
public:
    PageQueue() = default;
    ~PageQueue();
    PageQueue(const PageQueue &) = delete;
    PageQueue &operator=(const PageQueue &) = delete;

    // Opens (creating) the queue at `path` under the connection name `name`.
    [[nodiscard]] int open(const QString &path, const QString &name);
    void close();
    QString error() const { return m_error; }

    // After a start: pages caught sending go back to the queue, pages caught
    // pushing become uncertain (RecoveredState). The pages moved, as they are now.
    [[nodiscard]] int recover(QList<QueuedPage> &moved);

    // Stores a new page as queued; its id is set. 0 or -1.
    [[nodiscard]] int add(QueuedPage &page);
    // Stores them all in one transaction (one write to disk), or none. 0 or -1.
    [[nodiscard]] int add(QList<QueuedPage> &pages);
    // Stores the pages whose key (keys[i]) has no live page, with their keys,
    // in one transaction, or nothing. earlier[i] is the live page's id where
    // one was found and the page not stored, else 0. Expired keys go. 0 or -1.
    [[nodiscard]] int addOnce(QList<QueuedPage> &pages, const QList<PageKey> &keys,
                              QList<qint64> &earlier, qint64 now);

    // Up to `limit` queued pages that may go at `now`: due, and no earlier page
    // to the same destination under way, due too, or waiting for its retry. A
    // page held for later by its client holds back no other page. Oldest first.
    [[nodiscard]] int due(qint64 now, int limit, QList<QueuedPage> &out);
    // The earliest time a queued page waits for, or 0 when none waits.
    [[nodiscard]] int nextWake(qint64 now, qint64 &wake);

    // Queued -> sending on `modem`; false when the page is no longer queued.
    [[nodiscard]] bool claim(qint64 id, const QString &modem, qint64 now);
    // Sending -> pushing; false when that could not be written.
    [[nodiscard]] bool markPushing(qint64 id, qint64 now);
    // Ends an attempt: the new state, its reason, when the page may go again
    // and whether the attempt counts.
    [[nodiscard]] int finish(qint64 id, StoredState state, const QString &reason, qint64 notBefore,
                             bool counted, qint64 now);
    // Failed or uncertain -> queued again, at once and with no attempt counted
    // (an administrator has checked it); false when the page is in no such state.
    [[nodiscard]] bool requeue(qint64 id, const QString &reason, qint64 now);
    // Removes the pages that ended (sent, failed, cancelled, uncertain) before
    // `before`; how many, or -1.
    [[nodiscard]] int prune(qint64 before);
    // Queued -> cancelled; false when the page is not queued.
    [[nodiscard]] bool cancel(qint64 id, qint64 now);

    [[nodiscard]] int page(qint64 id, QueuedPage &out);
    // Every page, oldest first.
    [[nodiscard]] int all(QList<QueuedPage> &out);
    // The pages in one of `states` (any state when it is empty) changed at or
    // after `updatedSince` (ms since the epoch), oldest first.
    [[nodiscard]] int select(const QList<StoredState> &states, qint64 updatedSince,
                             QList<QueuedPage> &out);
    // How many pages are in `state`.
    [[nodiscard]] int count(StoredState state);
    // How many pages are in each state, and when the oldest queued page was
    // created (0 with none), counted by the database without reading the pages.
    [[nodiscard]] int stateCounts(QHash<StoredState, qint64> &counts, qint64 &oldestQueued);

private:
    bool exec(QSqlQuery &query);
    QSqlDatabase database() const;
    // The keys' table beside the pages (created with the schema). 0 or -1.
    [[nodiscard]] int createKeys(QSqlQuery &query);
    QSqlQuery prepareInsert();
    int insert(QSqlQuery &query, QueuedPage &page);

    QString m_name;
    QString m_error;
    qint64 m_lastId = 0;
};

} // namespace gateway

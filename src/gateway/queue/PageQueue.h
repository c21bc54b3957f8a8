#pragma once

#include "gateway/model/QueuedPage.h"
#include "gateway/queue/QueueRules.h"
#include "gateway/queue/QueueSettings.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace gateway {

// A page taken once under a key: while the page stored under it has not
// expired (ms since the epoch), the same key takes no other page.
struct PageKey
{
    QString key; // empty: the page has no key
    qint64 expires = 0;
};

// What became of a write that compares a claim's token.
enum class QueueWrite {
    Done,
    Lost,         // the row is no longer as the caller held it (taken over, or never so)
    DatabaseError // the database did not answer; error() says why
};

// The durable queue: one row per page, through Qt Sql. SQLite by default (WAL,
// synchronous FULL: a change is on disk when the call returns), or PostgreSQL
// shared by several gateways (nodes); the same statements run on both. A node
// claims a page with a token that grows with every claim and a lease on the
// database's clock; every later write of the attempt compares that token. Each
// thread opens its own instance (a connection belongs to one thread). Every
// routine that can fail returns -1 (or DatabaseError) and leaves the reason in
// error(), for the caller to report: none of them logs.
class PageQueue
{
public:
    // The schema this build writes; a queue of a newer one is refused.
    static constexpr int SchemaVersion = 4;

    PageQueue() = default;
    ~PageQueue();
    PageQueue(const PageQueue &) = delete;
    PageQueue &operator=(const PageQueue &) = delete;

    // Opens (creating or upgrading) the queue under the connection name `name`.
    [[nodiscard]] int open(const QueueSettings &settings, const QString &name);
    // A queue at a location, as the default node.
    [[nodiscard]] int open(const QString &location, const QString &name);
    void close();
    QString error() const { return m_error; }
    // Calls `wake` (in `context`'s thread) soon after any node adds pages,
    // where the database tells (PostgreSQL's LISTEN); false where it does not,
    // and callers poll. Notices are lost while the connection is down.
    bool listen(QObject *context, std::function<void()> wake);
    const QueueSettings &settings() const { return m_settings; }

    // This node joins the queue: Lost when a gateway of the same node name is
    // live on it (its lease not run out); nothing is changed then. `sole`: the
    // caller knows no other gateway can be on the queue (it holds its lock).
    [[nodiscard]] QueueWrite joinNode(bool sole);
    // Until when this node's name is held (ms on the database's clock).
    [[nodiscard]] int nodeLease(qint64 &until);
    // Renews this node's lease; Lost when another gateway took the node over.
    [[nodiscard]] QueueWrite renewNode();
    // Leaves the queue: the node's name is free at once.
    [[nodiscard]] QueueWrite leaveNode();

    // After a start: this node's pages caught sending go back to the queue,
    // pages caught pushing become uncertain. The pages moved, as they are now.
    [[nodiscard]] int recover(QList<QueuedPage> &moved);
    // Pages of any node whose lease ran out: sending goes back to the queue,
    // pushing becomes uncertain. The pages moved, as they are now.
    [[nodiscard]] int takeOverExpired(QList<QueuedPage> &moved);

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

    // Queued -> sending on `modem` by this node, with a new token and a lease;
    // Lost when the page is no longer queued.
    [[nodiscard]] QueueWrite claim(qint64 id, const QString &modem, qint64 now, qint64 &token);
    // Keeps the claim `token` this node's for another lease.
    [[nodiscard]] QueueWrite renew(qint64 id, qint64 token);
    // Sending -> pushing under the claim `token` (and a fresh lease).
    [[nodiscard]] QueueWrite markPushing(qint64 id, qint64 token, qint64 now);
    // Ends the attempt of claim `token`: the new state, its reason, when the
    // page may go again, whether the attempt counts, and whether the modem
    // refused to dial it (counted apart, in refusals). A page taken over as
    // uncertain takes a late "sent" of the same token, and nothing else. An
    // end (sent, failed, uncertain) is marked unlogged until markLogged().
    [[nodiscard]] QueueWrite finish(qint64 id, qint64 token, StoredState state,
                                    const QString &reason, qint64 notBefore, bool counted,
                                    qint64 now, bool refused = false);
    // Failed or uncertain -> queued again, at once and with no attempt or refusal counted
    // (an administrator has checked it); false when the page is in no such state.
    [[nodiscard]] bool requeue(qint64 id, const QString &reason, qint64 now);
    // Removes the pages that ended (sent, failed, cancelled, uncertain) before
    // `before`; how many, or -1.
    [[nodiscard]] int prune(qint64 before);
    // The pages of this node whose end finish() wrote but whose send-log line
    // may not have been written (the gateway was killed in between), oldest
    // first; markLogged() once the line is out.
    [[nodiscard]] int unlogged(QList<QueuedPage> &out);
    [[nodiscard]] int markLogged(qint64 id);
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
    // Uncertain pages by what made them so ("ended", "lease", "line").
    [[nodiscard]] int uncertainCauses(QHash<QString, qint64> &counts);

private:
    bool exec(QSqlQuery &query);
    bool begin(QSqlDatabase &db);
    QueueWrite written(QSqlQuery &query);
    QSqlDatabase database();
    int connect();
    int createSchema();
    int settle(const QString &where, const QList<QVariant> &binds, bool expired,
               QList<QueuedPage> &moved);
    QString now() const;
    bool subscribe();
    bool announce(QSqlDatabase &db);
    // The keys' table beside the pages (created with the schema). 0 or -1.
    [[nodiscard]] int createKeys(QSqlQuery &query);
    // The statement prepared once on this connection and kept for the next
    // use (a server keeps its plan); nullptr after setting error(). Each use
    // ends with finish(), so that no read stays open.
    QSqlQuery *prepared(const QString &statement);
    void forgetPrepared();
    // Takes `count` new ids from the database's counter: first.. first+count-1.
    int reserveIds(qsizetype count, qint64 &first);
    // Stores pages[rows...] under new ids, in their order; inside a transaction.
    int insertRows(QList<QueuedPage> &pages, const QList<qsizetype> &rows);

    QueueSettings m_settings;
    QString m_name;
    QString m_error;
    QString m_password;
    bool m_postgres = false;
    bool m_broken = false; // the connection failed; opened again before the next use
    qint64 m_incarnation = 0;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_prepared;
    QObject *m_listener = nullptr;
    std::function<void()> m_wake;
};

} // namespace gateway

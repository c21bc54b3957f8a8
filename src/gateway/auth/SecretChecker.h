#pragma once

#include "gateway/auth/FailedAttempts.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

#include <functional>

namespace gateway {

// Compares a presented secret with a stored value printed by --hash-secret.
using SecretCheck = std::function<bool(const QByteArray &secret, const QString &stored)>;

enum class SecretOutcome {
    Accepted,  // matched; the index of the stored value is given
    Wrong,     // matched none (counted against the address)
    BackedOff, // the address failed too often: refused unchecked
    Busy,      // too many checks already wait: refused unchecked, not counted
};

// Checks secrets on a small pool of threads, never on the event loop: the slow
// hash costs a listener nothing while it runs. It bounds the checks at once
// (in all and per address, so that one client's flood leaves room for the
// others), delays an address that keeps failing and then refuses it.
class SecretChecker : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(SecretOutcome outcome, int matched)>;

    explicit SecretChecker(SecretCheck check, QObject *parent = nullptr);
    ~SecretChecker() override;
    SecretChecker(const SecretChecker &) = delete;
    SecretChecker &operator=(const SecretChecker &) = delete;

    // Checks secret against each stored value in turn (an empty list spends
    // one check's time and matches nothing, so an unknown name is not told
    // apart by time). done is called later on this object's thread, and not at
    // all once context is gone; the checker must outlive every context.
    void check(const QString &peer, const QByteArray &secret, const QStringList &stored,
               QObject *context, const Done &done);

    // Checks in the pool, running or waiting for a thread.
    int pending() const { return m_pending; }
    // What the next attempt from peer goes through.
    FailedAttempts::Verdict verdict(const QString &peer) const
    {
        return m_failures.before(peer, m_clock.elapsed());
    }

    static constexpr int Threads = 2;
    static constexpr int MaxPending = 64;
    static constexpr int MaxPendingPerPeer = 4;

private:
    void start(const QString &peer, const QByteArray &secret, const QStringList &stored,
               const QPointer<QObject> &context, const Done &done);
    // Refused unchecked: told from the event loop all the same.
    void later(const QPointer<QObject> &context, const Done &done, SecretOutcome outcome);
    void finished(const QString &peer, int matched, const QPointer<QObject> &context,
                  const Done &done);

    SecretCheck m_check;
    FailedAttempts m_failures;
    QElapsedTimer m_clock;
    QHash<QString, int> m_pendingByPeer;
    int m_pending = 0;
    QThreadPool m_pool;
};

} // namespace gateway

#include "gateway/auth/SecretChecker.h"

#include "gateway/auth/Secrets.h"

#include <QTimer>

#include <utility>

namespace gateway {

SecretChecker::SecretChecker(SecretCheck check, QObject *parent)
    : QObject(parent), m_check(std::move(check))
{
    m_clock.start();
    m_pool.setMaxThreadCount(Threads);
}

SecretChecker::~SecretChecker()
{
    m_pool.clear();
    m_pool.waitForDone();
}

void SecretChecker::check(const QString &peer, const QByteArray &secret, const QStringList &stored,
                          QObject *context, const Done &done)
{
    const FailedAttempts::Verdict verdict = m_failures.before(peer, m_clock.elapsed());
    const QPointer<QObject> guard(context);
    if (verdict.refused) {
        later(guard, done, SecretOutcome::BackedOff);
        return;
    }
    if (verdict.delayMs == 0) {
        start(peer, secret, stored, guard, done);
        return;
    }
    // Timed on context: a client gone meanwhile costs nothing more.
    QTimer::singleShot(verdict.delayMs, context, [this, peer, secret, stored, context, done] {
        start(peer, secret, stored, QPointer<QObject>(context), done);
    });
}

void SecretChecker::start(const QString &peer, const QByteArray &secret, const QStringList &stored,
                          const QPointer<QObject> &context, const Done &done)
{
    int &mine = m_pendingByPeer[peer];
    if (m_pending >= MaxPending || mine >= MaxPendingPerPeer) {
        if (mine == 0)
            m_pendingByPeer.remove(peer);
        later(context, done, SecretOutcome::Busy);
        return;
    }
    ++mine;
    ++m_pending;
    const SecretCheck check = m_check;
    m_pool.start([this, check, peer, secret, stored, context, done] {
        int matched = -1;
        if (stored.isEmpty())
            verifyNothing(secret);
        for (qsizetype i = 0; i < stored.size() && matched < 0; ++i)
            if (check(secret, stored.at(i)))
                matched = static_cast<int>(i);
        QMetaObject::invokeMethod(
            this, [this, peer, matched, context, done] { finished(peer, matched, context, done); },
            Qt::QueuedConnection);
    });
}

void SecretChecker::later(const QPointer<QObject> &context, const Done &done, SecretOutcome outcome)
{
    QMetaObject::invokeMethod(
        this,
        [context, done, outcome] {
            if (context)
                done(outcome, -1);
        },
        Qt::QueuedConnection);
}

void SecretChecker::finished(const QString &peer, int matched, const QPointer<QObject> &context,
                             const Done &done)
{
    --m_pending;
    if (--m_pendingByPeer[peer] <= 0)
        m_pendingByPeer.remove(peer);
    if (matched >= 0)
        m_failures.succeeded(peer);
    else
        m_failures.failed(peer, m_clock.elapsed());
    if (context)
        done(matched >= 0 ? SecretOutcome::Accepted : SecretOutcome::Wrong, matched);
}

} // namespace gateway

#include "gateway/daemon/Gateway.h"

#include "gateway/log/GatewayLog.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <utility>

#include <unistd.h>

namespace gateway {

namespace {

constexpr int FirstBackoffMs = 1000;
constexpr int LongestBackoffMs = 60000;

// Whether the gateway's user could open the device now: it is there (plugged
// in, not hidden by the service's sandbox) and readable and writable.
bool openable(const QString &device)
{
    return ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
}
constexpr int QueueRetryMs = 2000;
constexpr int PruneIntervalMs = 3600 * 1000;

} // namespace

Gateway::Gateway(QString catalogue, calllink::Timing times, QObject *parent)
    : QObject(parent), m_catalogue(std::move(catalogue)), m_times(times)
{
    m_wake.setSingleShot(true);
    connect(&m_wake, &QTimer::timeout, this, &Gateway::dispatch);
    connect(&m_leases, &QTimer::timeout, this, &Gateway::tendLeases);
    connect(&m_prune, &QTimer::timeout, this, &Gateway::prune);
    connect(&m_pulse, &QTimer::timeout, this, &Gateway::ping);
    m_clock.start();
}

Gateway::~Gateway()
{
    for (Slot &slot : m_slots)
        finishSlot(slot);
}

void Gateway::finishSlot(Slot &slot)
{
    if (slot.thread == nullptr)
        return;
    // The worker's serial port and queue connection belong to its thread:
    // the worker ends the thread, whose end deletes the worker there.
    ModemWorker *worker = slot.worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->retire(); }, Qt::QueuedConnection);
    slot.thread->wait();
    slot.thread.reset();
    slot.worker = nullptr;
}

int Gateway::start(const GatewayConfig &config)
{
    m_config = config;
    const QueueSettings settings = QueueSettingsOf(config);
    QString error;
    if (!IsPostgresLocation(settings.location) && m_lock.take(settings.location, error) != 0) {
        Log(LogLevel::Error, error);
        return -1;
    }
    if (m_queue.open(settings, QStringLiteral("gateway")) != 0) {
        Log(LogLevel::Error, QStringLiteral("cannot open the queue: ") + m_queue.error());
        return -1;
    }
    // Nothing is changed before this node is known to be the only one of
    // its name. A SQLite queue's lock says so by itself.
    if (joinQueue(!IsPostgresLocation(settings.location)) != 0)
        return -1;
    QList<QueuedPage> moved;
    if (m_queue.recover(moved) != 0) {
        Log(LogLevel::Error, QStringLiteral("cannot settle the queue: ") + m_queue.error());
        return -1;
    }
    for (const QueuedPage &page : moved)
        RecordState(page, page.state, page.reason);
    writeMissingLines();
    // Pages another node accepts wake this one at once where the database
    // tells; the lease timer looks for them anyway.
    if (m_queue.listen(this, [this] { scheduleDispatch(); }))
        Log(LogLevel::Notice, QStringLiteral("woken by the queue's notices of new pages"));
    m_leases.start(std::clamp(settings.leaseMs / 3, 200, 1000));
    // Each worker is asked on this pulse to show it still moves.
    m_pulse.start(PulseMs);
    prune();
    m_prune.start(PruneIntervalMs);
    m_intake = std::make_unique<BookIntake>(m_catalogue, m_queue, [this] { scheduleDispatch(); });
    m_intake->setConfig(config);
    for (const QString &device : config.modems)
        addModem(device);
    if (config.modems.isEmpty())
        Log(LogLevel::Warning, QStringLiteral("no modems configured: pages wait in the queue"));
    if (config.book.isEmpty())
        Log(LogLevel::Warning, QStringLiteral("no book configured: every page is refused"));
    scheduleDispatch();
    return 0;
}

int Gateway::joinQueue(bool sole)
{
    const QueueSettings &settings = m_queue.settings();
    qint64 seen = -1;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        switch (m_queue.joinNode(sole)) {
        case QueueWrite::Done:
            m_joined = true;
            return 0;
        case QueueWrite::Lost:
            break;
        case QueueWrite::DatabaseError:
            Log(LogLevel::Error, QStringLiteral("cannot join the queue: ") + m_queue.error());
            return -1;
        }
        // Held: by a live gateway, which renews it, or by one that died a
        // moment ago (a crash, then a restart), whose lease runs out unrenewed.
        qint64 until = 0;
        if (m_queue.nodeLease(until) != 0) {
            Log(LogLevel::Error, QStringLiteral("cannot join the queue: ") + m_queue.error());
            return -1;
        }
        if ((seen >= 0 && until != seen) || waited.elapsed() > 2 * qint64(settings.leaseMs)) {
            Log(LogLevel::Error,
                QStringLiteral("node %1 is live on the queue %2: another gateway runs with "
                               "Node=%1; this one does not start")
                    .arg(settings.node, settings.location));
            return -1;
        }
        if (seen < 0)
            Log(LogLevel::Notice, QStringLiteral("node %1 was held on the queue a moment ago; "
                                                 "waiting up to %2 s for its lease to run out")
                                      .arg(settings.node)
                                      .arg(settings.leaseMs / 1000));
        seen = until;
        QThread::msleep(200);
    }
}

void Gateway::addModem(const QString &device)
{
    Slot &slot = m_slots.emplace_back();
    slot.thread = std::make_unique<QThread>();
    slot.thread->setObjectName(device);
    // The worker reports from its own thread; its result is handled here.
    slot.worker = new ModemWorker(device, QueueSettingsOf(m_config), m_catalogue, m_times,
                                  [this](ModemWorker *from, const WorkerResult &done) {
                                      QMetaObject::invokeMethod(
                                          this, [this, from, done] { workerDone(from, done); },
                                          Qt::QueuedConnection);
                                  });
    slot.worker->moveToThread(slot.thread.get());
    connect(slot.thread.get(), &QThread::finished, slot.worker, &QObject::deleteLater);
    slot.retry = std::make_unique<QTimer>();
    slot.retry->setSingleShot(true);
    connect(slot.retry.get(), &QTimer::timeout, this, [this, &slot] {
        if (!openable(slot.worker->device())) {
            modemDown(slot);
            return;
        }
        Log(LogLevel::Notice,
            QStringLiteral("%1: trying the modem again").arg(slot.worker->device()));
        slot.down = false;
        scheduleDispatch();
    });
    slot.thread->start();
    // A device the gateway cannot open is down from the start, so that
    // /healthz says so before any page fails on it.
    if (!openable(device))
        modemDown(slot);
}

void Gateway::reload(const GatewayConfig &config)
{
    const QStringList before = m_config.modems;
    m_config = config;
    m_intake->setConfig(config);
    for (Slot &slot : m_slots) {
        if (!slot.retired && !config.modems.contains(slot.worker->device())) {
            slot.retired = true;
            Log(LogLevel::Notice,
                QStringLiteral("%1: no longer configured; its worker ends once idle")
                    .arg(slot.worker->device()));
        }
    }
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        if (it->retired && !it->busy) {
            finishSlot(*it);
            it = m_slots.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString &device : config.modems) {
        if (!before.contains(device))
            addModem(device);
    }
    scheduleDispatch();
}

void Gateway::stop(int signal)
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_endSignal = signal;
    m_wake.stop();
    for (Slot &slot : m_slots) {
        ModemWorker *worker = slot.worker;
        if (worker != nullptr)
            QMetaObject::invokeMethod(
                worker, [worker, signal] { worker->end(signal); }, Qt::QueuedConnection);
    }
    checkStopped();
}

int Gateway::modemsUp() const
{
    const qint64 now = m_clock.elapsed();
    int up = 0;
    for (const Slot &slot : m_slots)
        up += (!slot.down && !slot.retired && !stuck(slot, now)) ? 1 : 0;
    return up;
}

QList<ModemStatus> Gateway::modemStatus() const
{
    const qint64 now = m_clock.elapsed();
    QList<ModemStatus> modems;
    for (const Slot &slot : m_slots) {
        if (!slot.retired && slot.worker != nullptr) {
            const bool hangs = stuck(slot, now);
            modems.append({slot.worker->device(), !slot.down && !hangs, hangs});
        }
    }
    return modems;
}

bool Gateway::stuck(const Slot &slot, qint64 now) const
{
    return slot.pinged > slot.answered->load() && now - slot.pinged > stuckAfterMs();
}

void Gateway::ping()
{
    const qint64 now = m_clock.elapsed();
    for (Slot &slot : m_slots) {
        if (slot.retired || slot.worker == nullptr)
            continue;
        if (stuck(slot, now)) {
            if (!std::exchange(slot.stuckSaid, true))
                Log(LogLevel::Error,
                    QStringLiteral("%1: the worker has not moved for %2 s; it is stuck")
                        .arg(slot.worker->device())
                        .arg((now - slot.pinged) / 1000));
            continue;
        }
        if (slot.pinged > slot.answered->load())
            continue; // the last ping is still on its way
        if (std::exchange(slot.stuckSaid, false))
            Log(LogLevel::Notice,
                QStringLiteral("%1: the worker moves again").arg(slot.worker->device()));
        slot.pinged = now;
        // Answered by the worker's thread between two steps of its work; the
        // answer is the time it was asked, so a late one still tells.
        QMetaObject::invokeMethod(
            slot.worker, [answered = slot.answered, now] { answered->store(now); },
            Qt::QueuedConnection);
    }
}

void Gateway::scheduleDispatch()
{
    if (m_dispatchQueued)
        return;
    m_dispatchQueued = true;
    QMetaObject::invokeMethod(this, &Gateway::dispatch, Qt::QueuedConnection);
}

void Gateway::dispatch()
{
    m_dispatchQueued = false;
    if (m_stopping)
        return;
    QList<Slot *> free;
    for (Slot &slot : m_slots) {
        if (!slot.busy && !slot.down && !slot.retired && slot.worker != nullptr)
            free << &slot;
    }
    if (free.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<QueuedPage> pages;
    if (m_queue.due(now, int(free.size()), pages) != 0) {
        queueFailed(QStringLiteral("cannot read the queue: ") + m_queue.error());
        return;
    }
    // A page the modems refuse to dial fails once each modem had its chance,
    // and no sooner than after MaxAttempts refusals.
    const int modems = int(std::count_if(m_slots.begin(), m_slots.end(),
                                         [](const Slot &slot) { return !slot.retired; }));
    qsizetype next = 0;
    for (QueuedPage page : pages) {
        Slot &slot = *free[next];
        QElapsedTimer claimed;
        claimed.start();
        const QueueWrite claim = m_queue.claim(page.id, slot.worker->device(), now, page.token);
        if (claim == QueueWrite::DatabaseError) {
            queueFailed(QStringLiteral("cannot claim a page: ") + m_queue.error());
            return;
        }
        if (claim == QueueWrite::Lost)
            continue; // another node took it first
        ++next;
        page.node = m_config.node;
        page.state = StoredState::Sending;
        page.modem = slot.worker->device();
        RecordState(page, StoredState::Sending, QStringLiteral("on ") + page.modem);
        slot.busy = true;
        Q_EMIT attemptStarted(page.id);
        WorkerJob job;
        job.page = page;
        job.claimed = claimed;
        job.settings = m_config.settings;
        job.policy.retryWaitSeconds = m_config.retryWaitSeconds;
        job.policy.maxAttempts = m_config.maxAttempts;
        job.policy.maxRefusals = std::max(m_config.maxAttempts, modems);
        job.portWaitSeconds = m_config.portWaitSeconds;
        ModemWorker *worker = slot.worker;
        QMetaObject::invokeMethod(
            worker, [worker, job] { worker->send(job); }, Qt::QueuedConnection);
    }
    // Pages that wait for their time wake the dispatcher when it comes, as
    // long as a modem is free for them; a worker that ends wakes it anyway.
    m_wake.stop();
    qint64 wake = 0;
    if (next < free.size() && m_queue.nextWake(now, wake) != 0) {
        queueFailed(QStringLiteral("cannot read the queue: ") + m_queue.error());
        return;
    }
    if (m_queueFailing) {
        m_queueFailing = false;
        Log(LogLevel::Notice, QStringLiteral("the queue can be read again"));
    }
    if (wake > 0)
        m_wake.start(int(std::clamp<qint64>(wake - now, 0, qint64(3600) * 1000)));
}

void Gateway::writeMissingLines()
{
    // Ends the queue holds but a kill kept out of the send log: said now.
    QList<QueuedPage> missing;
    if (m_queue.unlogged(missing) != 0) {
        Log(LogLevel::Warning,
            QStringLiteral("cannot find ends the send log may lack: ") + m_queue.error());
        return;
    }
    for (const QueuedPage &page : std::as_const(missing)) {
        RecordState(page, page.state, page.reason);
        if (m_queue.markLogged(page.id) != 0)
            LogPage(LogLevel::Warning, page, page.state,
                    QStringLiteral("cannot mark the send log's line in the queue: ") +
                        m_queue.error());
    }
}

void Gateway::prune()
{
    const qint64 before =
        QDateTime::currentMSecsSinceEpoch() - qint64(m_config.keepDays) * 24 * 3600 * 1000;
    const int removed = m_queue.prune(before);
    if (removed < 0)
        Log(LogLevel::Warning,
            QStringLiteral("cannot remove pages that ended long ago: ") + m_queue.error());
    else if (removed > 0)
        Log(LogLevel::Info, QStringLiteral("removed %1 page(s) that ended over %2 day(s) ago")
                                .arg(removed)
                                .arg(m_config.keepDays));
}

void Gateway::queueFailed(const QString &reason)
{
    // Said once per outage; the dispatcher keeps trying until the queue answers.
    if (!m_queueFailing)
        Log(LogLevel::Error,
            reason + QStringLiteral("; trying again every %1 s").arg(QueueRetryMs / 1000));
    m_queueFailing = true;
    m_wake.start(QueueRetryMs);
}

void Gateway::modemDown(Slot &slot)
{
    slot.down = true;
    slot.backoffMs =
        slot.backoffMs == 0 ? FirstBackoffMs : std::min(slot.backoffMs * 2, LongestBackoffMs);
    Log(LogLevel::Warning, QStringLiteral("%1: the modem cannot be used; trying again in %2 s")
                               .arg(slot.worker->device())
                               .arg(slot.backoffMs / 1000.0));
    slot.retry->start(slot.backoffMs);
}

void Gateway::workerDone(ModemWorker *worker, const WorkerResult &done)
{
    const auto found = std::find_if(m_slots.begin(), m_slots.end(),
                                    [worker](const Slot &s) { return s.worker == worker; });
    if (found != m_slots.end()) {
        Slot &slot = *found;
        slot.busy = false;
        if (done.result.modemDown && !m_stopping)
            modemDown(slot);
        else if (!done.result.modemDown)
            slot.backoffMs = 0;
        if (slot.retired) {
            finishSlot(slot);
            m_slots.erase(found);
        }
    }
    if (done.recorded && Finished(done.result.state))
        m_intake->finished(done.page.id, done.result.state, done.result.reason);
    Q_EMIT attemptEnded(done.page.id, done.result.state);
    if (m_stopping)
        checkStopped();
    else
        scheduleDispatch();
}

void Gateway::checkStopped()
{
    for (const Slot &slot : m_slots) {
        if (slot.busy)
            return;
    }
    m_leases.stop();
    m_pulse.stop();
    // The node's name is free for its next start at once.
    if (m_joined && m_queue.leaveNode() == QueueWrite::DatabaseError)
        Log(LogLevel::Warning, QStringLiteral("cannot leave the queue (its lease runs out "
                                              "by itself): ") +
                                   m_queue.error());
    m_joined = false;
    Q_EMIT stopped();
}

void Gateway::tendLeases()
{
    switch (m_queue.renewNode()) {
    case QueueWrite::Done:
        break;
    case QueueWrite::Lost:
        // Only a gateway started with this node's name after this one's
        // lease ran out (this one was frozen or cut off) takes it: it is the
        // node now, and this one stops.
        Log(LogLevel::Error,
            QStringLiteral("another gateway took over node %1; stopping").arg(m_config.node));
        m_joined = false;
        stop(SIGTERM);
        return;
    case QueueWrite::DatabaseError:
        queueFailed(QStringLiteral("cannot renew this node's lease: ") + m_queue.error());
        return;
    }
    QList<QueuedPage> moved;
    if (m_queue.takeOverExpired(moved) != 0) {
        queueFailed(QStringLiteral("cannot read the queue: ") + m_queue.error());
        return;
    }
    m_leasesTakenOver += moved.size();
    for (const QueuedPage &page : moved)
        RecordState(page, page.state, page.reason);
    // Other nodes add pages too: a free modem looks for them.
    scheduleDispatch();
}

} // namespace gateway

#include "gateway/daemon/GatewayQueueView.h"

#include "gateway/daemon/Gateway.h"
#include "gateway/log/GatewayLog.h"

#include <QDateTime>

#include <algorithm>

namespace gateway {

namespace {

QDateTime timeOf(qint64 ms)
{
    return ms == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

PageRecord recordOf(const QueuedPage &page)
{
    PageRecord record;
    record.id = page.id;
    record.state = PublicState(page.state);
    record.destination = page.position;
    record.destinationName = page.destination;
    record.text = page.shown;
    record.fitted = page.fitted;
    record.code = page.code;
    record.reason = page.reason;
    record.client = page.client;
    record.attempts = page.attempts;
    record.node = page.node;
    record.modem = page.modem;
    record.created = timeOf(page.created);
    record.updated = timeOf(page.updated);
    if (page.state == StoredState::Queued && page.notBefore > QDateTime::currentMSecsSinceEpoch()) {
        record.notBefore = timeOf(page.notBefore);
        record.waiting = page.attempts > 0 ? QStringLiteral("retry") : QStringLiteral("hold");
    }
    return record;
}

} // namespace

GatewayQueueView::GatewayQueueView(Gateway &gateway, QObject *parent)
    : QObject(parent), m_gateway(gateway)
{
    m_clock.start();
    connect(&gateway, &Gateway::attemptStarted, this,
            [this](qint64 id) { m_started.insert(id, m_clock.elapsed()); });
    connect(&gateway, &Gateway::attemptEnded, this, [this](qint64 id, StoredState state) {
        const auto started = m_started.constFind(id);
        if (started != m_started.constEnd()) {
            m_sendTimes.add(m_clock.elapsed() - *started);
            m_started.erase(started);
        }
        // Back in the queue after an attempt: it will be tried again.
        if (state == StoredState::Queued)
            ++m_retries;
    });
}

std::optional<PageRecord> GatewayQueueView::page(qint64 id)
{
    QueuedPage page;
    if (m_gateway.queue().page(id, page) != 0)
        return std::nullopt;
    return recordOf(page);
}

QList<PageRecord> GatewayQueueView::pages(std::optional<PageState> state, const QDateTime &since)
{
    QList<StoredState> states;
    if (state) {
        for (const StoredState s : AllStoredStates)
            if (PublicState(s) == *state)
                states << s;
    }
    const qint64 sinceMs = since.isValid() ? since.toMSecsSinceEpoch() : 0;
    QList<QueuedPage> found;
    if (m_gateway.queue().select(states, sinceMs, found) != 0)
        return {};
    QList<PageRecord> out;
    out.reserve(found.size());
    for (const QueuedPage &page : std::as_const(found))
        out.append(recordOf(page));
    return out;
}

CancelResult GatewayQueueView::cancel(qint64 id, const QString &client)
{
    QueuedPage page;
    if (m_gateway.queue().page(id, page) != 0)
        return CancelResult::NotFound;
    if (!m_gateway.queue().cancel(id, QDateTime::currentMSecsSinceEpoch()))
        return CancelResult::NotQueued;
    RecordState(page, StoredState::Cancelled, QStringLiteral("cancelled over HTTP by ") + client);
    m_gateway.wake(); // a page behind the cancelled one may go now
    return CancelResult::Cancelled;
}

QueueFigures GatewayQueueView::figures()
{
    QueueFigures figures;
    PageQueue &queue = m_gateway.queue();
    QHash<StoredState, qint64> counts;
    qint64 oldest = 0;
    figures.queueOpen = queue.stateCounts(counts, oldest) == 0 &&
                        queue.uncertainCauses(figures.uncertainByCause) == 0 &&
                        !m_gateway.queueFailing();
    figures.leasesTakenOver = m_gateway.leasesTakenOver();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const PageState state = PublicState(it.key());
        figures.pagesByState[state] += it.value();
        if (state == PageState::Queued || state == PageState::Sending)
            figures.queueLength += it.value();
    }
    figures.oldestQueuedAgeMs = oldest == 0 ? 0 : std::max<qint64>(now - oldest, 0);
    figures.retries = m_retries;
    figures.sendTimes = m_sendTimes;
    figures.modems = m_gateway.modemStatus();
    return figures;
}

} // namespace gateway

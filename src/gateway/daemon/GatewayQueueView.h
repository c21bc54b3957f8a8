#pragma once

#include "gateway/model/PageQueueView.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

namespace gateway {

class Gateway;

// What the HTTP side reads of the running gateway: its queue's pages, cancels
// as --cancel does, and the figures of /metrics and /healthz. Send times and
// retries are counted from the gateway's attempts since start.
class GatewayQueueView : public QObject, public PageQueueView
{
    Q_OBJECT
public:
    explicit GatewayQueueView(Gateway &gateway, QObject *parent = nullptr);

    std::optional<PageRecord> page(qint64 id) override;
    QList<PageRecord> pages(std::optional<PageState> state, const QDateTime &since) override;
    CancelResult cancel(qint64 id, const QString &client) override;
    QueueFigures figures() override;

private:
    Gateway &m_gateway;
    QHash<qint64, qint64> m_started; // page id -> when its attempt began (ms)
    QElapsedTimer m_clock;
    SendTimes m_sendTimes;
    qint64 m_retries = 0;
};

} // namespace gateway

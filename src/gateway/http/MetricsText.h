#pragma once

#include "gateway/http/RejectedRequests.h"
#include "gateway/intake/PageQueueView.h"

#include <QByteArray>

namespace gateway {

// The gateway's figures in Prometheus' text exposition format (version 0.0.4).
QByteArray metricsText(const QueueFigures &figures, const RejectedRequests &rejected);

inline constexpr const char *MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace gateway

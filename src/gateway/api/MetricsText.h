#pragma once

#include "gateway/httpd/RejectedRequests.h"
#include "gateway/model/PageQueueView.h"

#include <QByteArray>

namespace gateway {

// The gateway's figures in Prometheus' text exposition format (version 0.0.4).
QByteArray metricsText(const QueueFigures &figures, const RejectedRequests &rejected);

inline constexpr const char *MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace gateway

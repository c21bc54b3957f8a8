#pragma once

// Alertmanager webhook bodies as Alertmanager 0.25 writes them, for tests.

#include <QByteArray>

namespace calllink::test {

inline QByteArray payload(const QByteArray &status, const QByteArray &alerts,
                          const QByteArray &receiver = "team",
                          const QByteArray &groupKey = "{}:{a=\"1\"}")
{
    return R"({"version":"4","receiver":")" + receiver + R"(","status":")" + status +
           R"(","groupKey":")" + QByteArray(groupKey).replace('"', "\\\"") +
           R"(","groupLabels":{"alertname":"HighLoad"},"commonLabels":{"severity":"page"},)"
           R"("commonAnnotations":{"summary":"load high"},"externalURL":"http://am",)"
           R"("truncatedAlerts":0,"alerts":)" +
           alerts + "}";
}

inline QByteArray alert(const QByteArray &status, const QByteArray &labels,
                        const QByteArray &fingerprint = "ab12",
                        const QByteArray &startsAt = "2026-12-14T00:00:00Z")
{
    return R"({"status":")" + status + R"(","labels":)" + labels +
           R"(,"annotations":{"runbook":"r1"},"startsAt":")" + startsAt +
           R"(","endsAt":"0001-01-01T00:00:00Z","generatorURL":"http://p","fingerprint":")" +
           fingerprint + R"("})";
}

} // namespace calllink::test

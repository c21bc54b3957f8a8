#pragma once

#include <QString>

namespace gateway {

// What Alertmanager's webhook needs from the configuration ([Alertmanager]).
struct AlertmanagerOptions
{
    QString label = QStringLiteral("pager"); // Label=: names the destination or alias
    // Template=: {mark} {status} {count} {label.NAME} {annotation.NAME}
    QString textTemplate = QStringLiteral("{mark} {label.alertname} {label.instance}");
    int repeatWindow = 3600;   // RepeatWindow=: seconds in which a repeat is not paged again
    bool pageResolved = false; // Resolved=: page resolved notifications too
};

} // namespace gateway

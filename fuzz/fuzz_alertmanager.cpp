// Fuzzes the reader of Alertmanager's webhook and the page text made from it:
// any bytes give a JSON error naming a reason, or a notification whose every
// alert has a known status; the template's text is one line.
#include "FuzzSupport.h"
#include "gateway/api/AlertmanagerIntake.h"
#include "gateway/api/AlertmanagerPayload.h"

#include <cstdint>
#include <cstdlib>

namespace {

using fuzzing::check;

bool isStatus(const QString &status)
{
    return status == u"firing" || status == u"resolved";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const gateway::AlertmanagerReading reading = gateway::readAlertNotification(bytes);
    if (reading.error) {
        check(reading.error->status == 400 && !reading.error->reason.isEmpty());
        return 0;
    }
    const gateway::AlertNotification &notification = reading.notification;
    check(isStatus(notification.status));
    check(!notification.alerts.isEmpty());
    for (const gateway::Alert &alert : notification.alerts)
        check(isStatus(alert.status));
    const QString text = gateway::alertText(gateway::AlertmanagerOptions().textTemplate,
                                            notification, notification.alerts);
    check(!text.contains(u'\n') && !text.contains(u'\r'));
    // Every label as a template of its own: no placeholder breaks the reader.
    for (auto it = notification.commonLabels.cbegin(); it != notification.commonLabels.cend(); ++it)
        gateway::alertText(it.value(), notification, notification.alerts);
    return 0;
}

/*
 * Reads a webhook body into an AlertNotification, field by field, and stops at the first fault.
 * The small readers return an error or nothing, so readAlertNotification can chain them through
 * one variable that skips the remaining steps once it is set. Absent or null fields keep their
 * empty defaults, except that the version, both kinds of status and the alert list are required.
 * After an error the notification may be partly filled, so the error must be tested before the
 * notification is used.
 */
#include "gateway/api/AlertmanagerPayload.h"

#include <QJsonArray>
#include <QJsonObject>

namespace gateway {

namespace {

BodyError fieldError(const QString &field, const QString &reason)
{
    return BodyError{400, "bad-field", field, reason};
}

bool isStatus(const QString &status)
{
    return status == u"firing" || status == u"resolved";
}

// A map of strings to strings (labels, annotations); absent is empty.
std::optional<BodyError> readStringMap(const QJsonObject &object, const QString &field,
                                       QMap<QString, QString> &map)
{
    const QJsonValue value = object.value(field);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        return fieldError(field, QStringLiteral("must be an object of strings"));
    const QJsonObject entries = value.toObject();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // The error names the entry as well as the map: a number under "job" in "labels" is
        // reported as "labels.job". Entries read before it stay in the map.
        if (!it.value().isString())
            return fieldError(field + u'.' + it.key(), QStringLiteral("must be a string"));
        map.insert(it.key(), it.value().toString());
    }
    return std::nullopt;
}

// An absent or null field leaves the text as it was and is no error; a caller that needs the field
// must check the text afterwards, as is done for status.
std::optional<BodyError> readString(const QJsonObject &object, const QString &field, QString &text)
{
    const QJsonValue value = object.value(field);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        return fieldError(field, QStringLiteral("must be a string"));
    text = value.toString();
    return std::nullopt;
}

} // namespace

AlertmanagerReading readAlertNotification(const QByteArray &body)
{
    AlertmanagerReading reading;
    QJsonObject object;
    if (std::optional<BodyError> error = readJsonObject(body, object)) {
        reading.error = error;
        return reading;
    }
    const QJsonValue version = object.value(QStringLiteral("version"));
    // A value that is not a string reads as empty here, so the number 4 is refused just like a
    // missing version.
    if (version.toString() != u"4") {
        reading.error = fieldError(QStringLiteral("version"), QStringLiteral("must be \"4\""));
        return reading;
    }
    AlertNotification &notification = reading.notification;
    std::optional<BodyError> error =
        readString(object, QStringLiteral("receiver"), notification.receiver);
    if (!error)
        error = readString(object, QStringLiteral("status"), notification.status);
    // This also catches a missing status, which readString lets through as an empty string.
    if (!error && !isStatus(notification.status))
        error = fieldError(QStringLiteral("status"),
                           QStringLiteral("must be \"firing\" or \"resolved\""));
    if (!error)
        error = readString(object, QStringLiteral("groupKey"), notification.groupKey);
    if (!error)
        error = readStringMap(object, QStringLiteral("groupLabels"), notification.groupLabels);
    if (!error)
        error = readStringMap(object, QStringLiteral("commonLabels"), notification.commonLabels);
    if (!error) {
        error = readStringMap(object, QStringLiteral("commonAnnotations"),
                              notification.commonAnnotations);
    }
    if (error) {
        reading.error = error;
        return reading;
    }
    // A missing or null list is refused like an empty one, since there would be nothing to route.
    const QJsonValue alerts = object.value(QStringLiteral("alerts"));
    // As many as the body holds: a large group is an outage, not an attack.
    if (!alerts.isArray() || alerts.toArray().isEmpty()) {
        reading.error =
            fieldError(QStringLiteral("alerts"), QStringLiteral("must be a non-empty list"));
        return reading;
    }
    const QJsonArray list = alerts.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Ends in a dot to stand before a field's name, as in "alerts[2].labels.job"; the dot is
        // chopped off when the entry itself is at fault, giving "alerts[2]".
        const QString prefix = QStringLiteral("alerts[%1].").arg(i);
        if (!list.at(i).isObject()) {
            reading.error = fieldError(prefix.chopped(1), QStringLiteral("must be an object"));
            return reading;
        }
        const QJsonObject entry = list.at(i).toObject();
        // Made anew for each entry, so a field that is absent does not keep the value of the entry
        // before.
        Alert alert;
        error = readString(entry, QStringLiteral("status"), alert.status);
        if (!error && !isStatus(alert.status)) {
            error = fieldError(QStringLiteral("status"),
                               QStringLiteral("must be \"firing\" or \"resolved\""));
        }
        if (!error)
            error = readStringMap(entry, QStringLiteral("labels"), alert.labels);
        if (!error)
            error = readStringMap(entry, QStringLiteral("annotations"), alert.annotations);
        if (!error)
            error = readString(entry, QStringLiteral("fingerprint"), alert.fingerprint);
        if (!error)
            error = readString(entry, QStringLiteral("startsAt"), alert.startsAt);
        if (error) {
            // The readers know only the name inside the entry; the position in the list is added
            // here, once for whichever step failed.
            error->field.prepend(prefix);
            reading.error = error;
            return reading;
        }
        notification.alerts.append(alert);
    }
    return reading;
}

} // namespace gateway

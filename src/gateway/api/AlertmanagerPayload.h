#pragma once

#include "gateway/api/JsonBody.h"

#include <QList>
#include <QMap>
#include <QString>

namespace gateway {

struct Alert
{
    QString status; // "firing" or "resolved"
    QMap<QString, QString> labels;
    QMap<QString, QString> annotations;
    QString fingerprint;
    QString startsAt; // as Alertmanager wrote it: a new start is a new alert
};

// One notification of Alertmanager's webhook (payload version 4).
struct AlertNotification
{
    QString receiver;
    QString status; // "firing" or "resolved"
    QString groupKey;
    QMap<QString, QString> groupLabels;
    QMap<QString, QString> commonLabels;
    QMap<QString, QString> commonAnnotations;
    QList<Alert> alerts;
};

struct AlertmanagerReading
{
    AlertNotification notification;
    std::optional<BodyError> error;
};

AlertmanagerReading readAlertNotification(const QByteArray &body);

} // namespace gateway

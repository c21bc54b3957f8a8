/*
 * Groups one notification's alerts by destination, submits one page request for each group and
 * folds the replies into a single HTTP answer. deliver takes the wording from alertText and the
 * once key from alertRepeatKey, then sorts each reply into pages, repeats or refused. The status
 * code tells the sender whether to try again: 503 when the queue failed, 422 when nothing was
 * paged or repeated, 200 otherwise. Options are a copy, replaced whole by setOptions and read
 * afresh at each delivery.
 */
#include "gateway/api/AlertmanagerIntake.h"

#include "gateway/log/GatewayLog.h"
#include "gateway/model/PageIntake.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>

namespace gateway {

namespace {

// The first map wins even when its value is empty; only a name missing there falls back to the
// second, and one missing in both gives an empty string.
QString lookUp(const QString &name, const QMap<QString, QString> &first,
               const QMap<QString, QString> &second)
{
    return first.contains(name) ? first.value(name) : second.value(name);
}

} // namespace

// Each match is replaced once and the result is not scanned again, so braces inside a label's
// value stay as text. Labels and annotations come from the first alert, with the common ones
// behind it, and {count} is the size of the list given, not of the whole notification.
QString alertText(const QString &textTemplate, const AlertNotification &notification,
                  const QList<Alert> &alerts)
{
    // A group holding other characters, such as {a b}, does not match and stays in the text as
    // written.
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z0-9_.]+)\\}"));
    const Alert first = alerts.isEmpty() ? Alert() : alerts.first();
    const bool resolved = notification.status == u"resolved";
    QString text;
    // Where the template has not been copied yet: for "A {mark} B" the first copy is "A ", this
    // becomes 8, and the rest copied after the loop is " B".
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = placeholder.globalMatch(textTemplate);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        text += textTemplate.mid(from, match.capturedStart() - from);
        from = match.capturedEnd();
        const QString name = match.captured(1);
        if (name == u"mark")
            text += resolved ? QStringLiteral("OK") : QStringLiteral("!");
        else if (name == u"status")
            text += notification.status;
        else if (name == u"count")
            text += QString::number(alerts.size());
        else if (name == u"receiver")
            text += notification.receiver;
        else if (name.startsWith(u"label."))
            text += lookUp(name.mid(6), first.labels, notification.commonLabels);
        else if (name.startsWith(u"annotation."))
            text += lookUp(name.mid(11), first.annotations, notification.commonAnnotations);
    }
    text += textTemplate.mid(from);
    // Labels and annotations may hold line breaks and tabs; a pager shows one line.
    return text.simplified();
}

QString alertRepeatKey(const AlertNotification &notification, const QString &destination,
                       const QList<Alert> &alerts)
{
    // A fingerprint names an alert's labels; its start tells a new firing of
    // them from the same one notified again.
    QStringList members;
    for (const Alert &alert : alerts)
        members << alert.fingerprint + u'@' + alert.startsAt;
    // Sorted and without duplicates, the same set of alerts gives the same key whatever order the
    // notification lists them in.
    members.sort();
    members.removeDuplicates();
    const QStringList parts = {notification.groupKey, notification.status, destination,
                               members.join(u',')};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each part is hashed behind its length in bytes, so text cannot shift between neighbours:
    // "ab" and "c" feed 2:ab1:c, while "a" and "bc" feed 1:a2:bc.
    for (const QString &part : parts) {
        const QByteArray bytes = part.toUtf8();
        hash.addData(QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
    }
    return QStringLiteral("alert:") + QString::fromLatin1(hash.result().toHex());
}

AlertmanagerIntake::AlertmanagerIntake(PageIntake &intake, const AlertmanagerOptions &options)
    : m_intake(intake), m_options(options)
{
}

void AlertmanagerIntake::setOptions(const AlertmanagerOptions &options)
{
    m_options = options;
}

HttpResponse AlertmanagerIntake::deliver(const AlertNotification &notification,
                                         const HttpCaller &caller)
{
    const bool resolved = notification.status == u"resolved";
    // Answered with 200, so that Alertmanager takes it as delivered and does not send it again.
    if (resolved && !m_options.pageResolved) {
        return HttpResponse::json(200, {{QStringLiteral("pages"), QJsonArray()},
                                        {QStringLiteral("ignored"),
                                         QStringLiteral("resolved notifications are not paged")}});
    }
    // Alerts of the notification's own status, grouped by destination in order.
    QStringList destinations;
    QHash<QString, QList<Alert>> routed;
    for (const Alert &alert : notification.alerts) {
        // A firing group may also list alerts that are resolved; they would raise {count} and the
        // tail, and could supply the labels of the text.
        if (alert.status != notification.status)
            continue;
        // The alert's own label comes first, then the common label, then the receiver. Each is
        // trimmed before the test, so one of blanks only counts as missing.
        QString destination = alert.labels.value(m_options.label).trimmed();
        if (destination.isEmpty())
            destination = notification.commonLabels.value(m_options.label).trimmed();
        if (destination.isEmpty())
            destination = notification.receiver.trimmed();
        // An alert without a destination enters no list. If that holds for the whole notification,
        // the loop below does nothing and the answer is 422.
        if (destination.isEmpty())
            continue;
        // Asked before the append below, which creates the entry. The hash has no order of its
        // own, so the list keeps the order in which destinations were first seen.
        if (!routed.contains(destination))
            destinations << destination;
        routed[destination].append(alert);
    }

    QJsonArray pages;
    QJsonArray repeats;
    QJsonArray refused;
    bool queueFailed = false;
    for (const QString &destination : std::as_const(destinations)) {
        PageRequest request;
        request.destination = destination;
        request.text = alertText(m_options.textTemplate, notification, routed.value(destination));
        // An alert always pages: the text is fitted to the pager, and a group
        // says how many of its alerts the text does not show.
        request.fit = PageFit::Shorten;
        // The text shows the labels of one alert, so three alerts give the tail " +2" and a single
        // one gives none.
        if (const qsizetype more = routed.value(destination).size() - 1; more > 0)
            request.tail = QStringLiteral(" +%1").arg(more);
        request.client = caller.client;
        request.peer = caller.peer;
        request.subject = notification.groupKey;
        // With a window of 0 the request carries no once key.
        if (m_options.repeatWindow > 0) {
            request.onceKey = alertRepeatKey(notification, destination, routed.value(destination));
            request.onceSeconds = m_options.repeatWindow;
        }
        const IntakeReply reply = m_intake.submit(request);
        // A repeat also counts as accepted, so it must be picked out before the general case, or
        // it would be listed as a new page.
        if (reply.accepted() && reply.repeat) {
            Log(LogLevel::Info, QStringLiteral("alert for %1 from %2 (%3) is a repeat of page %4: "
                                               "not paged again")
                                    .arg(destination, caller.client, caller.peer)
                                    .arg(reply.pageId));
            repeats.append(destination);
            continue;
        }
        if (reply.accepted()) {
            QJsonObject page{{QStringLiteral("destination"), destination},
                             {QStringLiteral("id"), reply.pageId},
                             {QStringLiteral("text"), reply.shownText},
                             {QStringLiteral("shortened"), reply.shortened}};
            if (!reply.fitted.isEmpty())
                page.insert(QStringLiteral("fitted"), reply.fitted);
            pages.append(page);
            continue;
        }
        // Only noted here: the loop goes on, so the other destinations are still tried before the
        // 503 is given.
        if (reply.refusal == Refusal::QueueUnavailable)
            queueFailed = true;
        Log(LogLevel::Warning,
            QStringLiteral("alert for %1 not paged: %2").arg(destination, reply.reason));
        refused.append(QJsonObject{{QStringLiteral("destination"), destination},
                                   {QStringLiteral("reason"), reply.reason}});
    }
    if (queueFailed) {
        // Alertmanager retries on 5xx; the pages already queued are repeats then.
        HttpResponse response = HttpResponse::error(
            503, "queue-unavailable", QStringLiteral("the queue could not take every page"));
        return response;
    }
    QJsonObject answer{{QStringLiteral("pages"), pages},
                       {QStringLiteral("repeats"), repeats},
                       {QStringLiteral("refused"), refused}};
    // Repeats count as success, and so does a mix of paged and refused destinations: both give
    // 200, with the refusals listed.
    if (pages.isEmpty() && repeats.isEmpty()) {
        // Nothing could be paged: retrying will not help, so 4xx, and say why.
        answer.insert(QStringLiteral("error"), QStringLiteral("alert-not-routed"));
        answer.insert(QStringLiteral("reason"), QStringLiteral("no alert could be paged"));
        HttpResponse response = HttpResponse::json(422, answer);
        response.errorWord = "alert-not-routed";
        return response;
    }
    return HttpResponse::json(200, answer);
}

} // namespace gateway

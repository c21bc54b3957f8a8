#pragma once

// A stand-in for the gateway behind the HTTP side: it resolves destinations
// from a small table, checks texts by simple rules (at most maxChars of
// letters, digits, spaces and a few marks), takes a keyed request once while
// its key lives (by nowMs), records every page it accepts and answers the
// queue's questions from what it recorded.

#include "gateway/model/PageIntake.h"
#include "gateway/model/PageQueueView.h"

#include <QHash>
#include <QRegularExpression>

namespace calllink::test {

class RecordingGateway : public gateway::PageIntake, public gateway::PageQueueView
{
public:
    int maxChars = 12;
    bool queueAvailable = true;
    QHash<QString, int> destinations{{QStringLiteral("当番"), 1},
                                     {QStringLiteral("1"), 1},
                                     {QStringLiteral("oncall"), 1},
                                     {QStringLiteral("田中"), 2},
                                     {QStringLiteral("2"), 2}};
    QStringList ambiguous{QStringLiteral("佐藤")};
    QStringList titles{QStringLiteral("至急連絡")};
    QList<gateway::PageRequest> submitted; // accepted, in order
    QList<gateway::PageRecord> records;
    gateway::QueueFigures figuresToReport;
    qint64 nowMs = QDateTime::currentMSecsSinceEpoch(); // the clock keys expire by
    QHash<QString, std::pair<qint64, qint64>> keys;     // key -> page id, expiry (ms)
    // When set, submitLater() holds its answers until answerHeld().
    bool holdAnswers = false;
    QList<std::pair<gateway::PageRequest, SubmitDone>> held;

    gateway::IntakeReply check(const gateway::PageRequest &request) override
    {
        gateway::IntakeReply reply;
        if (ambiguous.contains(request.destination))
            return refuse(gateway::Refusal::AmbiguousDestination,
                          "two destinations have this name");
        reply.destination = destinations.value(request.destination);
        if (reply.destination == 0)
            return refuse(gateway::Refusal::UnknownDestination, "no destination of that name");
        if (!request.code.isEmpty() || (request.text.isEmpty() && request.messageTitle.isEmpty())) {
            static const QRegularExpression digits(QStringLiteral("^[0-9*#]+$"));
            if (request.code.isEmpty()) {
                // Named as the gateway's check names it (SNPP's PAGEr, LMTP's RCPT).
                gateway::IntakeReply empty =
                    refuse(gateway::Refusal::EmptyMessage, "the message is empty");
                empty.destination = reply.destination;
                return empty;
            }
            if (!digits.match(request.code).hasMatch())
                return refuse(gateway::Refusal::BadCode, "a code holds only 0-9, * and #");
            reply.code = request.code;
            return reply;
        }
        if (!request.messageTitle.isEmpty()) {
            if (!titles.contains(request.messageTitle))
                return refuse(gateway::Refusal::UnknownMessage, "the pager has no such message");
            reply.shownText = request.messageTitle;
            reply.code = QStringLiteral("0101");
            return reply;
        }
        static const QRegularExpression showable(QStringLiteral("^[A-Za-z0-9 !.:/-]*$"));
        if (!showable.match(request.text).hasMatch())
            return refuse(gateway::Refusal::CannotShow, "the pager cannot show a character");
        reply.shownText = request.text;
        if (request.text.size() > maxChars) {
            if (request.fit == gateway::PageFit::Refuse) {
                return refuse(gateway::Refusal::TooLong,
                              QStringLiteral("needs %1 digits, %2 allowed")
                                  .arg(request.text.size() * 2)
                                  .arg(maxChars * 2));
            }
            reply.shownText = request.text.left(maxChars);
            reply.shortened = true;
        }
        reply.code = QString(reply.shownText.size() * 2, u'1');
        return reply;
    }

    gateway::IntakeReply submit(const gateway::PageRequest &request) override
    {
        gateway::IntakeReply reply = check(request);
        if (!reply.accepted())
            return reply;
        if (!queueAvailable)
            return refuse(gateway::Refusal::QueueUnavailable, "the queue's disk is full");
        const auto key = keys.constFind(request.onceKey);
        if (key != keys.constEnd() && key->second > nowMs) {
            reply.pageId = key->first;
            reply.repeat = true;
            return reply;
        }
        submitted << request;
        gateway::PageRecord record;
        record.id = records.size() + 1;
        record.destination = reply.destination;
        record.destinationName = request.destination;
        record.text = reply.shownText;
        record.code = reply.code;
        record.client = request.client;
        record.created = record.updated = QDateTime::currentDateTimeUtc();
        records << record;
        reply.pageId = record.id;
        if (!request.onceKey.isEmpty())
            keys.insert(request.onceKey, {record.id, nowMs + qint64(request.onceSeconds) * 1000});
        return reply;
    }

    void submitLater(const gateway::PageRequest &request, SubmitDone done) override
    {
        if (!holdAnswers) {
            done(submit(request));
            return;
        }
        held.append({request, std::move(done)});
    }

    // Queues the held pages together and answers each, in order.
    void answerHeld()
    {
        const auto pending = std::exchange(held, {});
        for (const auto &[request, done] : pending)
            done(submit(request));
    }

    std::optional<gateway::PageRecord> page(qint64 id) override
    {
        if (id < 1 || id > records.size())
            return std::nullopt;
        return records.at(id - 1);
    }

    QList<gateway::PageRecord> pages(std::optional<gateway::PageState> state,
                                     const QDateTime &since) override
    {
        QList<gateway::PageRecord> out;
        for (const gateway::PageRecord &record : std::as_const(records)) {
            if ((!state || record.state == *state) && (!since.isValid() || record.updated >= since))
                out << record;
        }
        return out;
    }

    gateway::CancelResult cancel(qint64 id, const QString &) override
    {
        if (id < 1 || id > records.size())
            return gateway::CancelResult::NotFound;
        gateway::PageRecord &record = records[id - 1];
        if (record.state != gateway::PageState::Queued)
            return gateway::CancelResult::NotQueued;
        record.state = gateway::PageState::Cancelled;
        return gateway::CancelResult::Cancelled;
    }

    gateway::QueueFigures figures() override { return figuresToReport; }

private:
    static gateway::IntakeReply refuse(gateway::Refusal refusal, const QString &reason)
    {
        gateway::IntakeReply reply;
        reply.refusal = refusal;
        reply.reason = reason;
        return reply;
    }
};

} // namespace calllink::test

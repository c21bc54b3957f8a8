#pragma once

#include "core/compose/TypedText.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

// What every intake (SNPP, HTTP, Alertmanager) hands to the gateway: one page
// request, checked by the same rules and encoder as the other senders, then
// queued. No intake touches a modem or the queue's tables itself.

namespace gateway {

// How a text longer than the destination's pager allows is treated.
enum class PageFit { Refuse, Shorten };

// The states of a queued page, as --list and the HTTP API spell them.
enum class PageState { Queued, Sending, Sent, Failed, Cancelled, Uncertain };

struct PageRequest
{
    QString destination;  // as the client named it: alias, position or name
    QString text;         // a text to encode for the destination's pager...
    QString code;         // ...or a message code as digits
    QString messageTitle; // ...or the title of one of the pager's messages
    // Shorten: characters the pager cannot show are left out and a text too
    // long is cut to the longest start that fits (an alert always pages).
    PageFit fit = PageFit::Refuse;
    QString tail;        // kept whole after the text when it is cut (" +2": alerts not shown)
    QString client;      // the authenticated user, or "anonymous"
    QString peer;        // the client's address, for the log
    QDateTime holdUntil; // invalid: send as soon as a modem is free
    QString callerId;
    QString subject;
    // Taken once: while a page accepted under this key is younger than
    // onceSeconds, the request is answered with that page, and none is queued.
    QString onceKey;
    int onceSeconds = 0;
};

enum class Refusal {
    None,
    UnknownDestination,
    AmbiguousDestination,
    CannotShow, // a character the pager cannot show
    TooLong,    // more digits than the destination allows
    EmptyMessage,
    UnknownMessage,  // no message of the destination has that title
    BadCode,         // a code with characters other than 0-9 * #
    QueueUnavailable // the queue could not store it: try again later
};

struct IntakeReply
{
    Refusal refusal = Refusal::None;
    QString reason;      // one line, for the client's reply and the log
    qint64 pageId = 0;   // set once queued
    bool repeat = false; // pageId is the page taken earlier under the request's key
    bool shortened = false;
    QList<calllink::RefusedCharacter> leftOut; // characters the pager cannot show, left out
    QString fitted;                            // how the text was fitted; empty when it was not
    QString shownText;                         // the text the pager will show
    QString code;                              // the message code that will be sent
    int destination = 0;                       // the served book's destination number (1-based)

    bool accepted() const { return refusal == Refusal::None; }
};

// Implemented by the gateway over its book, encoder and queue. Intakes call it
// on the gateway's thread.
class PageIntake : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Resolves and checks without queueing (SNPP checks the pager id at PAGEr).
    virtual IntakeReply check(const PageRequest &request) = 0;
    // Checks and queues durably; accepted() only once the page is in the queue.
    virtual IntakeReply submit(const PageRequest &request) = 0;
    // The same, answered through `done` on the gateway's thread, possibly
    // later: pages that arrive together then share one write to disk. `done`
    // runs exactly once; accepted() only once the page is in the queue.
    using SubmitDone = std::function<void(const IntakeReply &)>;
    // By value, so that an override keeps it for later.
    virtual void submitLater(const PageRequest &request,
                             SubmitDone done) // NOLINT(performance-unnecessary-value-param)
    {
        done(submit(request));
    }

Q_SIGNALS:
    // A page reached sent, failed, cancelled or uncertain (for clients that
    // wait until their page is sent).
    void pageFinished(qint64 pageId, gateway::PageState state, const QString &reason);
};

} // namespace gateway

#pragma once

#include "core/app/HeadlessPlatform.h"
#include "core/compose/MessageEncoder.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/AppContext.h"
#include "gateway/intake/IntakeOptions.h"
#include "gateway/log/GatewayLog.h"
#include "gateway/model/PageIntake.h"
#include "gateway/queue/PageQueue.h"

#include <functional>
#include <memory>
#include <vector>

namespace gateway {

// The gateway's intake: a request names a destination of the served book (an
// alias of the configuration, its position, or its name) and a text, code or
// message title; the same rules and encoder as calllink-send turn it into the
// code, and an accepted page is in the queue before submit() returns. A client
// never chooses a number: only the book's call numbers are dialled.
class BookIntake : public PageIntake
{
    Q_OBJECT
public:
    // `queued` runs after each page that went into the queue.
    BookIntake(const QString &catalogue, PageQueue &queue, std::function<void()> queued,
               QObject *parent = nullptr);

    // The options now in force (at start and on each reload).
    void setConfig(const IntakeOptions &config);

    IntakeReply check(const PageRequest &request) override;
    IntakeReply submit(const PageRequest &request) override;
    // Pages submitted in one turn of the event loop are stored together, in
    // one transaction, and answered after it.
    void submitLater(const PageRequest &request, SubmitDone done) override;

    // The queue's worker reports the end of a page here.
    void finished(qint64 pageId, StoredState state, const QString &reason);

private:
    // 0 with `page` filled (not yet stored), or -1 with the refusal in `reply`.
    int prepare(const PageRequest &request, bool needMessage, IntakeReply &reply, QueuedPage &page);
    void flush();
    // Logs an accepted page; the caller writes the records and starts the queue.
    void accepted(const PageRequest &request, const QueuedPage &page, const IntakeReply &reply,
                  StateRecords &records);
    int findDestination(const QString &named, IntakeReply &reply);
    int messageCode(const PageRequest &request, int position, const QString &name,
                    const calllink::MessageReading &reading, IntakeReply &reply, QString &code,
                    calllink::TextFit &codeFit);
    const calllink::MessageTextEncoder &encoderFor(const calllink::MessageReading &reading);

    calllink::ProfileStore m_store;
    calllink::HeadlessBoxes m_boxes;
    calllink::NoFileDialogs m_files;
    calllink::NoHelp m_help;
    calllink::AppContext m_context;
    PageQueue &m_queue;
    std::function<void()> m_queued;
    IntakeOptions m_config;

    struct Pending
    {
        PageRequest request;
        QueuedPage page;
        IntakeReply reply;
        SubmitDone done;
    };
    // Stores prepared pages in one transaction, a keyed one only when its key
    // took no live page yet, and answers each.
    void store(QList<Pending> batch);
    QList<Pending> m_pending;
    // Encoders of the readings paged lately, the latest first.
    std::vector<std::unique_ptr<const calllink::MessageTextEncoder>> m_encoders;
};

} // namespace gateway

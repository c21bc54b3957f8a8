#include "gateway/intake/BookIntake.h"

#include "core/addressbook/Document.h"
#include "core/app/PageMessage.h"
#include "core/app/SendDestination.h"
#include "core/compose/MessageCodeCheck.h"
#include "core/compose/MessageDecoder.h"
#include "core/compose/MessageEncoder.h"
#include "core/compose/MessageFitting.h"
#include "gateway/log/GatewayLog.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace gateway {

namespace {

bool allDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

Refusal refusalOf(calllink::MessageRefusal refusal)
{
    switch (refusal) {
    case calllink::MessageRefusal::UnknownTitle:
        return Refusal::UnknownMessage;
    case calllink::MessageRefusal::EmptyText:
        return Refusal::EmptyMessage;
    case calllink::MessageRefusal::LineBreak:
    case calllink::MessageRefusal::CannotShow:
        return Refusal::CannotShow;
    case calllink::MessageRefusal::TooManyCharacters:
    case calllink::MessageRefusal::OverLimit:
    case calllink::MessageRefusal::NothingFits:
    case calllink::MessageRefusal::CodeOverLimit:
    case calllink::MessageRefusal::None:
        break;
    }
    return Refusal::TooLong;
}

Refusal refusalOf(calllink::RequestFault fault)
{
    switch (fault) {
    case calllink::RequestFault::CodeCharacters:
    case calllink::RequestFault::CodeUnreadable:
        return Refusal::BadCode;
    case calllink::RequestFault::LineTooLong:
        return Refusal::TooLong;
    default:
        return Refusal::UnknownDestination;
    }
}

IntakeReply refused(Refusal refusal, const QString &reason)
{
    IntakeReply reply;
    reply.refusal = refusal;
    reply.reason = reason;
    return reply;
}

} // namespace

BookIntake::BookIntake(const QString &catalogue, PageQueue &queue, std::function<void()> queued,
                       QObject *parent)
    : PageIntake(parent), m_store(QString(), catalogue),
      m_boxes([](const QString &text) { Log(LogLevel::Error, text); }),
      m_context(m_store, m_boxes, m_files, m_help), m_queue(queue), m_queued(std::move(queued))
{
    m_store.SetErrorReporter([](const QString &text) { Log(LogLevel::Error, text); });
}

void BookIntake::setConfig(const IntakeOptions &config)
{
    m_config = config;
    m_context.Modem = config.settings;
}

int BookIntake::findDestination(const QString &named, IntakeReply &reply)
{
    const QString &book = m_config.book;
    if (book.isEmpty()) {
        reply = refused(Refusal::UnknownDestination, QStringLiteral("this gateway serves no book"));
        return 0;
    }
    QString name = named.trimmed();
    if (const auto alias = m_config.aliases.constFind(name.toLower());
        alias != m_config.aliases.constEnd())
        name = *alias;
    const int count = calllink::ReadDestinationCount(m_store, book);
    if (allDigits(name) && name.size() <= 6) {
        const int n = name.toInt();
        if (n >= 1 && n <= count)
            return n;
    }
    const QList<int> positions = calllink::DestinationsNamed(m_store, book, name);
    const qsizetype matches = positions.size();
    if (matches == 1)
        return positions.first();
    reply = matches == 0
                ? refused(Refusal::UnknownDestination, QStringLiteral("no such pager id"))
                : refused(Refusal::AmbiguousDestination,
                          QStringLiteral("%1 destinations have that name; use the position or "
                                         "an alias")
                              .arg(matches));
    return 0;
}

const calllink::MessageTextEncoder &BookIntake::encoderFor(const calllink::MessageReading &reading)
{
    // A reading changes only with the catalogue or a destination's messages, so
    // the encoder built for it serves the pages after.
    constexpr std::size_t MostKept = 8;
    auto it = std::find_if(m_encoders.begin(), m_encoders.end(),
                           [&](const auto &encoder) { return encoder->Reading() == reading; });
    if (it == m_encoders.end()) {
        if (m_encoders.size() == MostKept)
            m_encoders.pop_back();
        m_encoders.insert(m_encoders.begin(),
                          std::make_unique<const calllink::MessageTextEncoder>(reading));
    } else {
        std::rotate(m_encoders.begin(), it, it + 1);
    }
    return *m_encoders.front();
}

int BookIntake::messageCode(const PageRequest &request, int position, const QString &name,
                            const calllink::MessageReading &reading, IntakeReply &reply,
                            QString &code, calllink::TextFit &codeFit)
{
    calllink::MessageAsked asked;
    if (!request.messageTitle.isEmpty()) {
        asked.Kind = calllink::MessageAsked::By::Title;
        asked.Given = request.messageTitle;
    } else if (!request.code.isEmpty()) {
        asked.Kind = calllink::MessageAsked::By::Code;
        asked.Given = request.code;
    } else {
        asked.Kind = calllink::MessageAsked::By::Text;
        asked.Given = request.text;
        const bool fit = m_config.fit == PageFit::Shorten || request.fit == PageFit::Shorten;
        asked.Fitting = fit ? calllink::TextFitting::Fit : calllink::TextFitting::Refuse;
        asked.Tail = request.tail;
    }
    calllink::PageMessage message;
    if (calllink::ChoosePageMessage(m_store, m_config.book, position, encoderFor(reading),
                                    m_context.Current.MessageLengthLimit, asked, message) != 0) {
        reply = refused(refusalOf(message.Refusal), calllink::MessageRefusalText(message, name));
        return -1;
    }
    code = message.Code;
    codeFit = message.CodeFit;
    if (asked.Kind == calllink::MessageAsked::By::Text) {
        reply.shortened = message.Fitted.Shortened;
        reply.leftOut = message.Fitted.LeftOut;
        reply.fitted = calllink::FittingText(message.Fitted);
    }
    return 0;
}

int BookIntake::prepare(const PageRequest &request, bool needMessage, IntakeReply &reply,
                        QueuedPage &page)
{
    // The many reads of one request look at the book and the catalogue once.
    const calllink::ProfileReadScope moment(m_store);
    const int position = findDestination(request.destination, reply);
    if (position == 0)
        return -1;
    const QString &book = m_config.book;
    const QString name = calllink::ReadDestinationName(m_store, book, position);
    const calllink::DestinationRecord record = calllink::ReadDestination(m_store, book, position);
    calllink::SelectDestination(m_context, record);
    reply.destination = position;
    const bool noMessage = request.text.trimmed().isEmpty() && request.code.isEmpty() &&
                           request.messageTitle.isEmpty();
    if (noMessage) {
        if (!needMessage)
            return 0;
        reply = refused(Refusal::EmptyMessage, QStringLiteral("the message is empty"));
        return -1;
    }
    const calllink::MessageReading reading =
        calllink::ReadMessageReading(m_store, book, m_context.Current.CurrentPagerType, position);
    QString code;
    calllink::TextFit codeFit = calllink::TextFit::Whole;
    if (messageCode(request, position, name, reading, reply, code, codeFit) != 0)
        return -1;
    calllink::ReadFits fits;
    fits.Number = record.DialFit;
    fits.AccessNumber = record.NTTAccNoFit;
    fits.Code = codeFit;
    const calllink::SendRequest send =
        calllink::MakeSendRequest(m_context, record.Dial, code, fits);
    if (const calllink::RequestFault fault = calllink::CheckSendRequest(send);
        fault != calllink::RequestFault::None) {
        const Refusal refusal = refusalOf(fault);
        reply = refused(refusal, QStringLiteral("destination \"%1\": %2")
                                     .arg(name, calllink::RequestFaultText(send, fault)));
        return -1;
    }
    reply.code = code;
    reply.shownText = calllink::PagerPreviewText(code, reading);
    page.destination = name;
    page.position = position;
    page.text = request.text;
    page.shown = reply.shownText;
    page.fitted = reply.fitted;
    TakeSendRequest(page, send);
    page.client = request.client;
    page.peer = request.peer;
    page.created = QDateTime::currentMSecsSinceEpoch();
    page.notBefore = request.holdUntil.isValid() ? request.holdUntil.toMSecsSinceEpoch() : 0;
    return 0;
}

IntakeReply BookIntake::check(const PageRequest &request)
{
    IntakeReply reply;
    QueuedPage page;
    prepare(request, false, reply, page);
    return reply;
}

IntakeReply BookIntake::submit(const PageRequest &request)
{
    Pending pending;
    if (prepare(request, true, pending.reply, pending.page) != 0) {
        Log(LogLevel::Notice,
            QStringLiteral("refused a page from %1 (%2) to \"%3\": %4")
                .arg(request.client, request.peer, request.destination, pending.reply.reason));
        return pending.reply;
    }
    IntakeReply reply;
    pending.request = request;
    pending.done = [&reply](const IntakeReply &stored) { reply = stored; };
    store({pending});
    return reply;
}

void BookIntake::submitLater(const PageRequest &request, SubmitDone done)
{
    Pending pending;
    if (prepare(request, true, pending.reply, pending.page) != 0) {
        Log(LogLevel::Notice,
            QStringLiteral("refused a page from %1 (%2) to \"%3\": %4")
                .arg(request.client, request.peer, request.destination, pending.reply.reason));
        done(pending.reply);
        return;
    }
    pending.request = request;
    pending.done = std::move(done);
    m_pending.append(std::move(pending));
    if (m_pending.size() == 1)
        QMetaObject::invokeMethod(this, &BookIntake::flush, Qt::QueuedConnection);
}

void BookIntake::flush()
{
    store(std::exchange(m_pending, {}));
}

void BookIntake::store(QList<Pending> batch)
{
    QList<QueuedPage> pages;
    QList<PageKey> keys;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const Pending &p : batch) {
        pages.append(p.page);
        keys.append(PageKey{p.request.onceKey, now + qint64(p.request.onceSeconds) * 1000});
    }
    QList<qint64> earlier;
    const bool stored = m_queue.addOnce(pages, keys, earlier, now) == 0;
    if (!stored)
        Log(LogLevel::Error,
            QStringLiteral("cannot store %1 page(s): %2").arg(pages.size()).arg(m_queue.error()));
    if (stored) {
        StateRecords records;
        bool queued = false;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            if (earlier.at(i) != 0) {
                batch[i].reply.pageId = earlier.at(i);
                batch[i].reply.repeat = true;
                continue;
            }
            batch[i].reply.pageId = pages[i].id;
            accepted(batch[i].request, pages[i], batch[i].reply, records);
            queued = true;
        }
        records.write();
        if (queued && m_queued)
            m_queued();
    }
    for (Pending &p : batch) {
        if (!stored)
            p.reply =
                refused(Refusal::QueueUnavailable, QStringLiteral("the queue cannot take it now"));
        p.done(p.reply);
    }
}

void BookIntake::accepted(const PageRequest &request, const QueuedPage &page,
                          const IntakeReply &reply, StateRecords &records)
{
    QString why = QStringLiteral("from %1 (%2)").arg(request.client, request.peer);
    if (!reply.fitted.isEmpty())
        why += QStringLiteral(", fitted: ") + reply.fitted;
    records.add(page, StoredState::Queued, why);
}

void BookIntake::finished(qint64 pageId, StoredState state, const QString &reason)
{
    Q_EMIT pageFinished(pageId, PublicState(state), reason);
}

} // namespace gateway

/*
 * Translates between the JSON of the pages API and the gateway's own types. readPageRequest stops
 * at the first problem and returns it in error with the request only partly filled, so error has
 * to be checked before the request is used. The reading also keeps which destination and message
 * fields the client chose, and refusalError needs that same reading to name the right field when
 * the intake turns the page down. In the other direction pageRecordJson writes a record out, with
 * its state as a word from pageStateWord.
 */
#include "gateway/api/PageRequestJson.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace gateway {

namespace {

// readPageRequest collects fields in the order of these lists, so the order decides which field an
// error names when the client gives two.
const QStringList DestinationFields = {QStringLiteral("to"), QStringLiteral("entry"),
                                       QStringLiteral("alias")};
const QStringList MessageFields = {QStringLiteral("text"), QStringLiteral("code"),
                                   QStringLiteral("message")};
const QString FitField = QStringLiteral("fit");

BodyError fieldError(const QString &field, const QString &reason)
{
    return BodyError{400, "bad-field", field, reason};
}

// An invalid time gives an empty string, so "created" and "updated" stay strings in the answer
// even when unset.
QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

} // namespace

PageRequestReading readPageRequest(const QByteArray &body)
{
    PageRequestReading reading;
    QJsonObject object;
    if (std::optional<BodyError> error = readJsonObject(body, object)) {
        reading.error = error;
        return reading;
    }
    // An unknown field is refused rather than ignored: a misspelt "fit" would otherwise be dropped
    // without the client noticing.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!DestinationFields.contains(it.key()) && !MessageFields.contains(it.key()) &&
            it.key() != FitField) {
            reading.error = fieldError(it.key(), QStringLiteral("unknown field"));
            return reading;
        }
    }

    QStringList destinations;
    for (const QString &field : DestinationFields) {
        if (object.contains(field))
            destinations << field;
    }
    // With none given the error names "to". With "to" and "alias" both given, at(1) is "alias",
    // whatever their order in the body. A field set to null still counts as given.
    if (destinations.size() != 1) {
        reading.error =
            fieldError(destinations.isEmpty() ? QStringLiteral("to") : destinations.at(1),
                       QStringLiteral("give exactly one of to, entry and alias"));
        return reading;
    }
    reading.destinationField = destinations.first();
    const QJsonValue destination = object.value(reading.destinationField);
    if (reading.destinationField == u"entry") {
        const double entry = destination.toDouble(-1);
        // A value that is not a number reads as -1 and fails; 2.5 fails because its floor is 2.
        // The upper bound is tested before the cast below, so the number fits an int: 12 becomes
        // the string "12".
        if (!destination.isDouble() || entry < 1 || entry > 1e6 || std::floor(entry) != entry) {
            reading.error = fieldError(reading.destinationField,
                                       QStringLiteral("must be a destination number from 1"));
            return reading;
        }
        reading.request.destination = QString::number(static_cast<int>(entry));
    } else {
        // Trimming serves only this test, which refuses a string of blanks. The request gets the
        // string as the client sent it, outer spaces included.
        if (!destination.isString() || destination.toString().trimmed().isEmpty()) {
            reading.error =
                fieldError(reading.destinationField, QStringLiteral("must be a non-empty string"));
            return reading;
        }
        reading.request.destination = destination.toString();
    }

    QStringList messages;
    for (const QString &field : MessageFields) {
        if (object.contains(field))
            messages << field;
    }
    if (messages.size() != 1) {
        reading.error = fieldError(messages.isEmpty() ? QStringLiteral("text") : messages.at(1),
                                   QStringLiteral("give exactly one of text, code and message"));
        return reading;
    }
    reading.messageField = messages.first();
    const QJsonValue message = object.value(reading.messageField);
    // Only the type is checked here. An empty string passes, and a message refused as empty later
    // is answered through refusalError.
    if (!message.isString()) {
        reading.error = fieldError(reading.messageField, QStringLiteral("must be a string"));
        return reading;
    }
    if (reading.messageField == u"text")
        reading.request.text = message.toString();
    else if (reading.messageField == u"code")
        reading.request.code = message.toString();
    else
        reading.request.messageTitle = message.toString();

    if (object.contains(FitField)) {
        // toString gives an empty string for anything but a string, so "fit": 1 or null ends in
        // the error branch. Without the field the request keeps the default fit of PageRequest.
        const QString fit = object.value(FitField).toString();
        if (fit == u"refuse") {
            reading.request.fit = PageFit::Refuse;
        } else if (fit == u"shorten") {
            reading.request.fit = PageFit::Shorten;
        } else {
            reading.error =
                fieldError(FitField, QStringLiteral("must be \"refuse\" or \"shorten\""));
            return reading;
        }
    }
    return reading;
}

BodyError refusalError(const IntakeReply &reply, const PageRequestReading &reading)
{
    // Refusals over what the client sent answer 422 and name the field it used, so an unknown
    // "alias" is reported on "alias". A queue that is unavailable is no fault of the body: it gets
    // 503 and no field.
    switch (reply.refusal) {
    case Refusal::UnknownDestination:
        return {422, "unknown-destination", reading.destinationField, reply.reason};
    case Refusal::AmbiguousDestination:
        return {422, "ambiguous-destination", reading.destinationField, reply.reason};
    case Refusal::CannotShow:
        return {422, "cannot-show", reading.messageField, reply.reason};
    case Refusal::TooLong:
        return {422, "too-long", reading.messageField, reply.reason};
    case Refusal::EmptyMessage:
        return {422, "empty-message", reading.messageField, reply.reason};
    case Refusal::UnknownMessage:
        return {422, "unknown-message", reading.messageField, reply.reason};
    case Refusal::BadCode:
        return {422, "bad-code", reading.messageField, reply.reason};
    case Refusal::QueueUnavailable:
        return {503, "queue-unavailable", {}, reply.reason};
    // None is not a refusal, so a reply carrying it falls through to the 500 below. With no
    // default label, compilers can warn when a new Refusal has no case.
    case Refusal::None:
        break;
    }
    return {500, "internal", {}, reply.reason};
}

const char *pageStateWord(PageState state)
{
    switch (state) {
    case PageState::Queued:
        return "queued";
    case PageState::Sending:
        return "sending";
    case PageState::Sent:
        return "sent";
    case PageState::Failed:
        return "failed";
    case PageState::Cancelled:
        return "cancelled";
    case PageState::Uncertain:
        return "uncertain";
    }
    return "queued";
}

// Searches by way of pageStateWord, so the words are spelt in one place. A new state must also
// join this list, or its word will not be recognised. The match is exact, including case.
std::optional<PageState> pageStateFromWord(const QString &word)
{
    for (const PageState state : {PageState::Queued, PageState::Sending, PageState::Sent,
                                  PageState::Failed, PageState::Cancelled, PageState::Uncertain}) {
        if (word == QLatin1StringView(pageStateWord(state)))
            return state;
    }
    return std::nullopt;
}

QJsonObject pageRecordJson(const PageRecord &record)
{
    QJsonObject object{
        {QStringLiteral("id"), record.id},
        {QStringLiteral("state"), QString::fromLatin1(pageStateWord(record.state))},
        {QStringLiteral("entry"), record.destination},
        {QStringLiteral("destination"), record.destinationName},
        {QStringLiteral("text"), record.text},
        {QStringLiteral("code"), record.code},
        {QStringLiteral("attempts"), record.attempts},
        {QStringLiteral("created"), timeText(record.created)},
        {QStringLiteral("updated"), timeText(record.updated)},
    };
    // Empty optional values are written as null so that the key is still present; "fitted" alone
    // is left out when empty.
    object.insert(QStringLiteral("reason"),
                  record.reason.isEmpty() ? QJsonValue() : QJsonValue(record.reason));
    object.insert(QStringLiteral("notBefore"), record.notBefore.isValid()
                                                   ? QJsonValue(timeText(record.notBefore))
                                                   : QJsonValue());
    object.insert(QStringLiteral("waiting"),
                  record.waiting.isEmpty() ? QJsonValue() : QJsonValue(record.waiting));
    if (!record.fitted.isEmpty())
        object.insert(QStringLiteral("fitted"), record.fitted);
    object.insert(QStringLiteral("node"),
                  record.node.isEmpty() ? QJsonValue() : QJsonValue(record.node));
    object.insert(QStringLiteral("modem"),
                  record.modem.isEmpty() ? QJsonValue() : QJsonValue(record.modem));
    return object;
}

} // namespace gateway

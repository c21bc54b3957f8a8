#pragma once

#include "gateway/api/JsonBody.h"
#include "gateway/model/PageIntake.h"
#include "gateway/model/PageQueueView.h"

#include <QJsonObject>

namespace gateway {

// A POST /v1/pages body read into a page request, or why not.
struct PageRequestReading
{
    PageRequest request;
    QString destinationField; // "to", "entry" or "alias": named in a refusal
    QString messageField;     // "text", "code" or "message"
    std::optional<BodyError> error;
};

// {"to": name | "entry": n | "alias": id, "text" | "code" | "message": ..., "fit": ...}
PageRequestReading readPageRequest(const QByteArray &body);

// How a refusal of the gateway is answered: status, error word and field.
BodyError refusalError(const IntakeReply &reply, const PageRequestReading &reading);

const char *pageStateWord(PageState state);
std::optional<PageState> pageStateFromWord(const QString &word);

QJsonObject pageRecordJson(const PageRecord &record);

} // namespace gateway

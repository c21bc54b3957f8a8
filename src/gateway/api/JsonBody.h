#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace gateway {

// Why a request body was not taken: the status to answer, a word for the error,
// the field at fault (empty for the whole body) and the reason.
struct BodyError
{
    int status = 400;
    QByteArray word;
    QString field;
    QString reason;
};

// Reads a body that must be one JSON object in UTF-8.
std::optional<BodyError> readJsonObject(const QByteArray &body, QJsonObject &object);

// Content-Type is application/json (parameters allowed).
bool isJsonContentType(const QByteArray &contentType);

} // namespace gateway

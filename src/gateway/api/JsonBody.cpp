/*
 * Turns a request body into a JSON object or a 400 error, and recognises the JSON content type.
 */
#include "gateway/api/JsonBody.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

namespace gateway {

std::optional<BodyError> readJsonObject(const QByteArray &body, QJsonObject &object)
{
    // Decoded only to find bad bytes, ahead of the parser, so that they get their own error word.
    // Stateless makes a sequence cut off at the end an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(body);
    Q_UNUSED(decoded)
    if (decoder.hasError())
        return BodyError{400, "bad-encoding", {}, QStringLiteral("the body is not valid UTF-8")};
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return BodyError{400,
                         "bad-json",
                         {},
                         QStringLiteral("the body is not JSON: %1 at byte %2")
                             .arg(parseError.errorString())
                             .arg(parseError.offset)};
    }
    if (!document.isObject())
        return BodyError{400, "bad-json", {}, QStringLiteral("the body must be a JSON object")};
    // Written only on success; after an error the caller's object is unchanged.
    object = document.object();
    return std::nullopt;
}

bool isJsonContentType(const QByteArray &contentType)
{
    // Parameters and case are dropped: "Application/JSON; charset=utf-8" becomes
    // "application/json".
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    return type == "application/json";
}

} // namespace gateway

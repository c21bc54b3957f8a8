#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>

namespace gateway {

struct HttpResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray errorWord;  // set by error(): counted as a rejected request by that reason
    bool headOnly = false; // the answer to HEAD: the body's length without the body

    static HttpResponse json(int status, const QJsonObject &object);
    // {"error": word, "field": field or null, "reason": reason}
    static HttpResponse error(int status, const QByteArray &word, const QString &reason,
                              const QString &field = QString());

    // The bytes on the wire; keepAlive decides the Connection field.
    QByteArray serialize(bool keepAlive) const;
};

const char *reasonPhrase(int status);

} // namespace gateway

#include "GatewayClient.h"

#include "core/app/SendOutput.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace {

using calllink::sendout::Complain;
using calllink::sendout::Say;
namespace sendexit = calllink::sendexit;

constexpr int TransferTimeoutMs = 30000;
constexpr int PollMs = 1000;

// Test seam: a shorter time-out for a gateway that never answers.
int transferTimeoutMs()
{
    bool ok = false;
    const int limit = qEnvironmentVariableIntValue("CALLLINK_TEST_TRANSFER_LIMIT_MS", &ok);
    return ok && limit > 0 ? limit : TransferTimeoutMs;
}

struct Answer
{
    bool reached = false; // an HTTP answer came back
    int status = 0;
    QJsonObject json;
    QString error; // why the gateway could not be reached
};

class Client
{
public:
    Client(QUrl base, QByteArray token) : m_base(std::move(base)), m_token(std::move(token)) {}

    Answer exchange(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        QUrl url = m_base;
        url.setPath(url.path().chopped(url.path().endsWith(u'/') ? 1 : 0) + path);
        QNetworkRequest request(url);
        const int timeoutMs = transferTimeoutMs();
        request.setTransferTimeout(timeoutMs);
        if (!m_token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + m_token);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("application/json"));
        QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        answer.reached = status.isValid();
        answer.status = status.toInt();
        // A reply that failed before any answer is closed: nothing to read.
        if (reply->isOpen())
            answer.json = QJsonDocument::fromJson(reply->readAll()).object();
        // Only the transfer time-out cancels a request here.
        answer.error =
            reply->error() == QNetworkReply::OperationCanceledError
                ? QStringLiteral("timed out after %1 s without an answer").arg(timeoutMs / 1000.0)
                : reply->errorString();
        reply->deleteLater();
        return answer;
    }

private:
    QUrl m_base;
    QByteArray m_token;
    QNetworkAccessManager m_network;
};

QString refusalText(const Answer &answer)
{
    const QString field = answer.json.value(u"field").toString();
    const QString reason = answer.json.value(u"reason").toString();
    return field.isEmpty() ? reason : field + QStringLiteral(": ") + reason;
}

// The page's state until it is sent or has failed (polled once a second).
int waitForEnd(Client &client, qint64 id, bool quiet)
{
    QString said;
    for (;;) {
        const Answer answer = client.exchange("GET", QStringLiteral("/v1/pages/%1").arg(id));
        if (!answer.reached || answer.status != 200) {
            Complain(QStringLiteral("the gateway no longer answers about page %1: %2")
                         .arg(id)
                         .arg(answer.reached ? refusalText(answer) : answer.error));
            return sendexit::PortError;
        }
        const QString state = answer.json.value(u"state").toString();
        if (!quiet && state != said) {
            Say(QStringLiteral("page %1: %2").arg(id).arg(state));
            said = state;
        }
        if (state == u"sent")
            return sendexit::Sent;
        if (state == u"failed" || state == u"cancelled" || state == u"uncertain") {
            Complain(QStringLiteral("page %1 %2: %3")
                         .arg(id)
                         .arg(state, answer.json.value(u"reason").toString()));
            // Uncertain: the code was pushed and never acknowledged.
            return state == u"uncertain" ? sendexit::MayHaveGoneOut : sendexit::Failed;
        }
        QEventLoop pause;
        QTimer::singleShot(PollMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
}

} // namespace

int SendViaGateway(const calllink::SendArguments &arguments, const calllink::GatewayHandOff &via)
{
    const QUrl base(via.Url, QUrl::StrictMode);
    if (!base.isValid() || (base.scheme() != u"http" && base.scheme() != u"https") ||
        base.host().isEmpty()) {
        Complain(QStringLiteral("--via takes the gateway's http:// or https:// URL"));
        return sendexit::Usage;
    }
    QByteArray token;
    if (!via.TokenFile.isEmpty()) {
        QFile file(via.TokenFile);
        if (!file.open(QIODevice::ReadOnly)) {
            Complain(QStringLiteral("cannot read the token file %1: %2")
                         .arg(via.TokenFile, file.errorString()));
            return sendexit::Usage;
        }
        token = file.readLine(4096).trimmed();
        if (token.isEmpty()) {
            Complain(QStringLiteral("the token file %1 is empty").arg(via.TokenFile));
            return sendexit::Usage;
        }
    }

    QJsonObject page;
    if (arguments.Entry != 0)
        page.insert(QStringLiteral("entry"), arguments.Entry);
    else
        page.insert(QStringLiteral("to"), arguments.To);
    if (arguments.ByTitle)
        page.insert(QStringLiteral("message"), arguments.Title);
    else if (arguments.ByText)
        page.insert(QStringLiteral("text"), arguments.Text);
    else
        page.insert(QStringLiteral("code"), arguments.Code);

    Client client(base, token);
    const Answer answer = client.exchange("POST", QStringLiteral("/v1/pages"),
                                          QJsonDocument(page).toJson(QJsonDocument::Compact));
    if (!answer.reached) {
        Complain(QStringLiteral("cannot reach the gateway at %1: %2").arg(via.Url, answer.error));
        return sendexit::PortError;
    }
    if (answer.status == 202) {
        const qint64 id = answer.json.value(u"id").toInteger();
        if (!arguments.Quiet) {
            Say(QStringLiteral("page %1 queued at the gateway: %2")
                    .arg(id)
                    .arg(answer.json.value(u"text").toString().isEmpty()
                             ? answer.json.value(u"code").toString()
                             : answer.json.value(u"text").toString()));
        }
        return via.Wait ? waitForEnd(client, id, arguments.Quiet) : sendexit::Sent;
    }
    Complain(QStringLiteral("the gateway refused the page (%1): %2")
                 .arg(answer.status)
                 .arg(refusalText(answer)));
    if (answer.status == 400 || answer.status == 422)
        return sendexit::BadInput;
    if (answer.status == 401 || answer.status == 403)
        return sendexit::TokenRefused;
    // Busy or unable to queue now: as good as unreachable, try again later.
    if (answer.status == 429 || answer.status == 503)
        return sendexit::PortError;
    return sendexit::Failed;
}

#include "gateway/daemon/MailCommand.h"

#include "core/shell/ProgramVersion.h"
#include "gateway/config/GatewayConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace gateway {

namespace {

// sysexits.h
constexpr int ExOk = 0;
constexpr int ExUsage = 64;
constexpr int ExDataErr = 65;
constexpr int ExNoUser = 67;
constexpr int ExTempFail = 75;
constexpr int ExConfig = 78;

// How long one reply may take; the statuses after DATA wait for the queue's disk.
constexpr int ReplyWaitMs = 120000;
const QString DefaultConfig = QStringLiteral("/etc/calllink/gateway.conf");

void printErr(const QString &text)
{
    std::fprintf(stderr, "calllink-mail: %s\n", qUtf8Printable(text));
}

// One LMTP reply (all its lines); the code of its last line, 0 when the
// gateway is gone.
int readReply(QIODevice &socket, QString &text)
{
    text.clear();
    for (;;) {
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(ReplyWaitMs))
                return 0;
        }
        const QString line = QString::fromUtf8(socket.readLine()).trimmed();
        text += (text.isEmpty() ? QString() : QStringLiteral(" / ")) + line;
        if (line.size() < 4 || line.at(3) != u'-')
            return line.left(3).toInt();
    }
}

int send(QIODevice &socket, const QByteArray &line, QString &text)
{
    socket.write(line + "\r\n");
    return readReply(socket, text);
}

QByteArray dotStuffed(const QByteArray &message)
{
    QByteArray out;
    out.reserve(message.size() + 64);
    for (QByteArray line : message.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('.'))
            out += '.';
        out += line + "\r\n";
    }
    if (message.endsWith('\n'))
        out.chop(2); // the split's empty last piece
    return out + ".\r\n";
}

// The worst of the statuses: try later over unknown over unreadable.
int statusOf(int code, const QString &text)
{
    if (code >= 200 && code < 300)
        return ExOk;
    if (code == 0 || (code >= 400 && code < 500))
        return ExTempFail;
    if (text.contains(QStringLiteral(" 5.1.")))
        return ExNoUser;
    return ExDataErr;
}

int worst(int a, int b)
{
    const auto rank = [](int status) {
        return status == ExTempFail ? 3 : status == ExNoUser ? 2 : status == ExDataErr ? 1 : 0;
    };
    return rank(a) >= rank(b) ? a : b;
}

} // namespace

int RunMailCommand(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("calllink-mail"));
    QCoreApplication::setApplicationVersion(calllink::ProgramVersionNumber());
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reads one mail on standard input and pages each recipient through the "
                       "gateway's LMTP listener."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("config"),
         QStringLiteral("Gateway configuration file (default %1).").arg(DefaultConfig),
         QStringLiteral("FILE")},
        {{QStringLiteral("f"), QStringLiteral("sender")},
         QStringLiteral("The envelope sender."),
         QStringLiteral("ADDRESS")},
    });
    parser.addPositionalArgument(QStringLiteral("recipient"),
                                 QStringLiteral("Who to page: alias, position or name, as "
                                                "NAME@domain or NAME."),
                                 QStringLiteral("RECIPIENT..."));
    if (!parser.parse(QCoreApplication::arguments())) {
        printErr(parser.errorText());
        return ExUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        return ExOk;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("calllink-mail %s\n", qUtf8Printable(calllink::ProgramVersionNumber()));
        return ExOk;
    }
    const QStringList recipients = parser.positionalArguments();
    if (recipients.isEmpty()) {
        printErr(QStringLiteral("name at least one recipient"));
        return ExUsage;
    }
    const QString path = parser.isSet(QStringLiteral("config"))
                             ? parser.value(QStringLiteral("config"))
                             : DefaultConfig;
    GatewayConfig config;
    QList<ConfigProblem> problems;
    if (ReadGatewayConfig(path, config, problems) != 0 && !config.mail.enabled()) {
        for (const ConfigProblem &problem : problems)
            printErr(ProblemText(path, problem));
        return ExConfig;
    }
    if (!config.mail.enabled()) {
        printErr(QStringLiteral("%1 has no [Mail] LmtpListen=").arg(path));
        return ExConfig;
    }

    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        printErr(QStringLiteral("cannot read standard input"));
        return ExTempFail;
    }
    // One byte past the bound tells a message too big from one just fitting.
    const QByteArray message = input.read(config.mail.maxMessageBytes + 1);
    if (message.size() > config.mail.maxMessageBytes) {
        printErr(
            QStringLiteral("the message is larger than %1 bytes").arg(config.mail.maxMessageBytes));
        return ExDataErr;
    }

    std::unique_ptr<QIODevice> socket;
    bool connected = false;
    if (!config.mail.socketPath.isEmpty()) {
        auto local = std::make_unique<QLocalSocket>();
        local->connectToServer(config.mail.socketPath);
        connected = local->waitForConnected(ReplyWaitMs);
        socket = std::move(local);
    } else {
        auto tcp = std::make_unique<QTcpSocket>();
        tcp->connectToHost(config.mail.address, config.mail.port);
        connected = tcp->waitForConnected(ReplyWaitMs);
        socket = std::move(tcp);
    }
    if (!connected) {
        printErr(QStringLiteral("cannot reach the gateway: %1").arg(socket->errorString()));
        return ExTempFail;
    }
    QString text;
    if (readReply(*socket, text) != 220) {
        printErr(QStringLiteral("the gateway did not greet: %1").arg(text));
        return ExTempFail;
    }
    if (send(*socket, "LHLO localhost", text) != 250) {
        printErr(text);
        return ExTempFail;
    }
    const QString sender = parser.value(QStringLiteral("sender"));
    const QString addresses = sender + recipients.join(QString());
    const bool ascii = std::all_of(addresses.cbegin(), addresses.cend(),
                                   [](QChar c) { return c.unicode() < 0x80; });
    int code = send(*socket,
                    "MAIL FROM:<" + sender.toUtf8() + ">" +
                        (ascii ? QByteArray() : QByteArray(" SMTPUTF8")),
                    text);
    if (code / 100 != 2) {
        printErr(text);
        return statusOf(code, text);
    }
    int status = ExOk;
    QStringList taken;
    for (const QString &recipient : recipients) {
        code = send(*socket, "RCPT TO:<" + recipient.toUtf8() + ">", text);
        if (code / 100 == 2) {
            taken << recipient;
        } else {
            printErr(text);
            status = worst(status, statusOf(code, text));
        }
    }
    if (taken.isEmpty())
        return status;
    if (send(*socket, "DATA", text) != 354) {
        printErr(text);
        return ExTempFail;
    }
    socket->write(dotStuffed(message));
    for (qsizetype i = 0; i < taken.size(); ++i) {
        code = readReply(*socket, text);
        if (code != 250)
            printErr(text);
        status = worst(status, statusOf(code, text));
    }
    QString bye;
    send(*socket, "QUIT", bye);
    return status;
}

} // namespace gateway

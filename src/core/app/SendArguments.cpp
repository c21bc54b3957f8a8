#include "core/app/SendArguments.h"

#include "core/app/SendCommand.h"
#include "core/app/SendOutput.h"
#include "core/compose/MessageCodeCheck.h"

#include <QCommandLineParser>

namespace calllink {

const char *const SendUsage =
    "Usage: calllink-send [options] FILE.cla\n"
    "       calllink-send [options] [--book FILE] (--to NAME | --entry N)\n"
    "                     (--message TITLE | --code CODE | --code - | --text TEXT)\n"
    "       calllink-send --log\n";

namespace {

using sendout::Complain;

const char *const ExitStatuses =
    "Exit status:\n"
    "  0  sent: the modem took the message code\n"
    "  1  the send ended early for another reason\n"
    "  2  bad arguments\n"
    "  3  bad input (unknown or ambiguous destination, unknown title,\n"
    "     unreadable file, bad or unreadable number or code, a text the\n"
    "     pager cannot show); nothing reached the modem\n"
    "  4  the port could not be opened or went away, or the wait for\n"
    "     it (--wait-port) ran out\n"
    "  5  the modem refused (BUSY, NO ANSWER, NO CARRIER, NO DIALTONE,\n"
    "     ERROR)\n"
    "  6  the modem did not answer\n"
    "  7  ended by a signal before the code was pushed: nothing sent\n"
    "  8  ended by a signal after the code was pushed: the page went\n"
    "     out, the line was hung up\n";

bool readNumber(const QCommandLineParser &parser, const QString &option, int low, int high,
                int &value)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    value = parser.value(option).toInt(&ok);
    if (ok && value >= low && value <= high)
        return true;
    Complain(QStringLiteral("--%1 wants a number from %2 to %3").arg(option).arg(low).arg(high));
    return false;
}

// "--code -": one line of standard input, without its line end. Read as bytes
// up to one more than a stored code may hold, so nothing longer passes cut.
int readCode(std::FILE *input, QString &code)
{
    QByteArray bytes;
    const qsizetype most = MessageCodeLimit + 2; // the code and a CR LF
    for (int c; bytes.size() <= most && (c = std::fgetc(input)) != EOF;) {
        if (c == '\n')
            break;
        bytes += char(c);
    }
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    if (bytes.contains('\0')) {
        Complain(QStringLiteral("the code read from standard input holds a NUL byte"));
        return sendexit::BadInput;
    }
    if (bytes.size() > MessageCodeLimit) {
        Complain(QStringLiteral("the code read from standard input is longer than %1 bytes")
                     .arg(MessageCodeLimit));
        return sendexit::BadInput;
    }
    code = QString::fromLocal8Bit(bytes);
    return 0;
}

// The first thing wrong with which options are given together, as a sentence;
// empty when they fit.
QString conflictOf(const QCommandLineParser &parser)
{
    const auto given = [&parser](const char *name) { return parser.isSet(QLatin1String(name)); };
    // An option given twice would silently take its last value: another
    // destination, code or port than the one meant.
    for (const char *name : {"to", "entry", "book", "message", "code", "text", "device", "port"})
        if (parser.values(QLatin1String(name)).size() > 1)
            return QStringLiteral("--%1 may be given only once").arg(QLatin1String(name));
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return QStringLiteral("only one auto-send file may be given");
    if (given("to") && given("entry"))
        return QStringLiteral("--to and --entry exclude each other");
    QStringList what;
    for (const char *name : {"message", "code", "text"})
        if (given(name))
            what << QStringLiteral("--") + QLatin1String(name);
    if (what.size() > 1)
        return QStringLiteral("%1 and %2 exclude each other").arg(what[0], what[1]);
    const bool named = given("to") || given("entry");
    const QString destination = given("to") ? QStringLiteral("--to") : QStringLiteral("--entry");
    if (named && !files.isEmpty())
        return QStringLiteral("an auto-send file (%1) and %2 exclude each other")
            .arg(files[0], destination);
    if (named && what.isEmpty())
        return QStringLiteral("%1 needs --message, --code or --text").arg(destination);
    if (!named && !what.isEmpty())
        return QStringLiteral("%1 needs --to or --entry").arg(what[0]);
    if (!named && given("book"))
        return QStringLiteral("--book needs --to or --entry");
    if (!named && files.isEmpty())
        return QStringLiteral("neither an auto-send file nor a destination (--to or --entry) is "
                              "given");
    return QString();
}

} // namespace

QString SendHelpText(const QCommandLineParser &parser)
{
    return parser.helpText() + u'\n' + QLatin1String(ExitStatuses);
}

int ReadSendArguments(const QCommandLineParser &parser, std::FILE *input, SendArguments &arguments)
{
    const auto option = [&parser](const char *name) { return parser.isSet(QLatin1String(name)); };
    if (const QString conflict = conflictOf(parser); !conflict.isEmpty()) {
        Complain(conflict);
        std::fputs(SendUsage, stderr);
        return sendexit::Usage;
    }
    const QStringList files = parser.positionalArguments();
    arguments.ByTitle = option("message");
    const bool byCode = option("code");
    arguments.ByText = option("text");
    if (!readNumber(parser, QStringLiteral("entry"), 1, 32767, arguments.Entry) ||
        !readNumber(parser, QStringLiteral("port"), 1, 4, arguments.Port) ||
        !readNumber(parser, QStringLiteral("retries"), 0, 1000, arguments.Retries) ||
        !readNumber(parser, QStringLiteral("retry-wait"), 0, 86400, arguments.RetryWait) ||
        !readNumber(parser, QStringLiteral("wait-port"), 0, 86400, arguments.WaitPort))
        return sendexit::Usage;
    arguments.Device = parser.value(QStringLiteral("device"));
    if (option("device") && arguments.Device.isEmpty()) {
        Complain(QStringLiteral("--device wants a path"));
        return sendexit::Usage;
    }

    arguments.File = files.value(0);
    arguments.Book = parser.value(QStringLiteral("book"));
    arguments.To = parser.value(QStringLiteral("to"));
    arguments.Title = parser.value(QStringLiteral("message"));
    arguments.Code = parser.value(QStringLiteral("code"));
    arguments.Text = parser.value(QStringLiteral("text"));
    arguments.DryRun = option("dry-run");
    arguments.Quiet = option("quiet");
    if (byCode && arguments.Code == u"-")
        return readCode(input, arguments.Code);
    return 0;
}

} // namespace calllink

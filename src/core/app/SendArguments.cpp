#include "core/app/SendArguments.h"

#include "core/app/SendCommand.h"
#include "core/app/SendOutput.h"
#include "core/compose/MessageCodeCheck.h"
#include "core/compose/MessageEncoder.h"

#include <QCommandLineParser>

namespace calllink {

const char *const SendUsage =
    "Usage: calllink-send [options] FILE.cla\n"
    "       calllink-send [options] [--book FILE] (--to NAME | --entry N)\n"
    "                     (--message TITLE | --code CODE | --code - | --text TEXT |\n"
    "                      --text -)\n"
    "       calllink-send --log\n";

namespace {

using sendout::Complain;

const char *const ExitStatuses =
    "Exit status:\n"
    "  0  sent: the modem took the message code (with --via: the gateway\n"
    "     queued the page; with --wait too: it was sent)\n"
    "  1  the send ended early for another reason\n"
    "  2  bad arguments\n"
    "  3  bad input (unknown or ambiguous destination, unknown title,\n"
    "     unreadable file, bad or unreadable number or code, a text the\n"
    "     pager cannot show); nothing reached the modem\n"
    "  4  the port could not be opened or went away, or the wait for\n"
    "     it (--wait-port) ran out; with --via: the gateway cannot be\n"
    "     reached or cannot queue the page now\n"
    "  5  the modem refused (BUSY, NO ANSWER, NO CARRIER, NO DIALTONE,\n"
    "     ERROR)\n"
    "  6  the modem did not answer\n"
    "  7  ended by a signal before the code was written: nothing sent\n"
    "  8  ended by a signal after the modem acknowledged the code: the\n"
    "     page went out, the line was hung up\n"
    "  9  the code was written and the modem never acknowledged it (a\n"
    "     signal came, the modem fell silent or said NO CARRIER): the\n"
    "     page may have gone out, and it is not sent again; with --via\n"
    "     --wait: the gateway holds the page as uncertain\n"
    "  10 --via: the gateway refused the token\n";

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

// "--text -": the page's text from standard input, without one final line end;
// lines before it stay (the pager decides whether it shows them). Read as bytes
// up to the most a text the encoder takes can have, so nothing longer passes cut.
int readText(std::FILE *input, QString &text)
{
    QByteArray bytes;
    const qsizetype most = (MostEncodedCharacters + 1) * 4 + 2; // UTF-8, and a CR LF
    for (int c; bytes.size() <= most && (c = std::fgetc(input)) != EOF;)
        bytes += char(c);
    if (bytes.endsWith('\n'))
        bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
    if (bytes.contains('\0')) {
        Complain(QStringLiteral("the text read from standard input holds a NUL byte"));
        return sendexit::BadInput;
    }
    if (bytes.size() > most - 2) {
        Complain(QStringLiteral("the text read from standard input makes more than %1 pager "
                                "characters")
                     .arg(MostEncodedCharacters));
        return sendexit::BadInput;
    }
    text = QString::fromLocal8Bit(bytes);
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
    if (arguments.ByText && arguments.Text == u"-")
        return readText(input, arguments.Text);
    return 0;
}

} // namespace calllink

#include "app/SendCommand.h"

#include "addressbook/Document.h"
#include "app/PortWait.h"
#include "compose/MessageDecoder.h"
#include "platform/FileDialog.h"
#include "platform/HelpSystem.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/ProfileStore.h"
#include "platform/SerialPort.h"
#include "platform/TerminationSignals.h"
#include "shell/AppContext.h"
#include "shell/Catalogue.h"
#include "shell/FormHost.h"
#include "shell/ProfileKeys.h"
#include "transmit/AutoSendFile.h"
#include "transmit/ModemLink.h"
#include "transmit/PortDevices.h"
#include "transmit/SendLog.h"
#include "transmit/SendReporter.h"
#include "transmit/SendRequest.h"
#include "transmit/SendSequence.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace calllink {

namespace {

const char *const Usage =
    "Usage: calllink-send [options] FILE.cla\n"
    "       calllink-send [options] [--book FILE] --to NAME (--message TITLE | --code CODE)\n"
    "       calllink-send --log\n";

// Results that a later attempt may not meet again.
constexpr const char *RetryResults[] = {"BUSY", "NO ANSWER", "NO CARRIER", "NO DIALTONE"};

void writeTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void say(const QString &text)
{
    writeTo(stderr, text);
}

void complain(const QString &text)
{
    say(QStringLiteral("calllink-send: ") + text);
}

// Waits in the event loop, so the port's own work goes on meanwhile; a signal
// that ends the program ends the wait.
void sleepSeconds(AppContext &context, int seconds)
{
    if (seconds <= 0 || context.EndRequested)
        return;
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    QObject::connect(&context.CancelRaised, &CancelSignal::raised, &loop, &QEventLoop::quit);
    loop.exec();
}

// Nobody watches: every report becomes a line on standard error, a serial
// event is ignored as the box's default button would, and the holds just wait.
class TextReporter : public SendReporter
{
public:
    explicit TextReporter(AppContext &context) : m_context(context) {}
    void Status(const QString &text) override { say(text); }
    void Failure(SendFault, const QString &text) override { say(text); }
    bool IgnoreEvent(const QString &, const QString &text) override
    {
        say(text);
        return true;
    }
    void Hold(SendHold, int seconds) override { sleepSeconds(m_context, seconds); }
    void Running(bool) override {}

private:
    AppContext &m_context;
};

// The serial port and timer of a send without a window.
class TextHost : public FormHost
{
public:
    TextHost(AppContext &context, SerialPort::DeviceResolver resolver) : m_port(std::move(resolver))
    {
        m_timer.setSingleShot(true);
        ConnectHostTimer(context, &m_timer);
    }

    QWidget *HostWindow() override { return nullptr; }
    SerialPort *MSComm1() override { return &m_port; }
    QTimer *Timer1() override { return &m_timer; }

private:
    SerialPort m_port;
    QTimer m_timer;
};

// A context needs boxes, file dialogs and help; here only the profile store
// could ask for a box, and its text goes to standard error.
class TextBoxes : public MessageBoxes
{
public:
    BoxAnswer Show(QWidget *, const BoxRequest &request) override
    {
        complain(request.text);
        return request.defaultButton;
    }
    void Beep() override {}
};

class NoFileDialogs : public FileDialogs
{
public:
    QString Run(QWidget *, const FileDialogRequest &) override { return QString(); }
};

class NoHelp : public HelpSystem
{
public:
    void ShowContents(QWidget *) override {}
    void ShowKeywordSearch(QWidget *) override {}
    void ShowHelpOnHelp(QWidget *) override {}
    void ShowTopic(QWidget *, int) override {}
};

// A file named on the command line is found from the current directory; a bare
// name that is not there means the file in the settings directory, as for the
// program.
QString givenFile(const QString &name)
{
    const QFileInfo info(name);
    return info.exists() ? info.absoluteFilePath() : name;
}

bool readNumber(const QCommandLineParser &parser, const QString &option, int low, int high,
                int &value)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    value = parser.value(option).toInt(&ok);
    if (ok && value >= low && value <= high)
        return true;
    complain(QStringLiteral("--%1 wants a number from %2 to %3").arg(option).arg(low).arg(high));
    return false;
}

int digitCount(const QString &code)
{
    int digits = 0;
    for (const QChar c : code) {
        if (c >= u'0' && c <= u'9')
            ++digits;
    }
    return digits;
}

QString requestFaultText(RequestFault fault)
{
    switch (fault) {
    case RequestFault::NumberMissing:
        return QStringLiteral("the call number is missing");
    case RequestFault::AccessNumberMissing:
        return QStringLiteral("the character-mail access number is missing");
    case RequestFault::NumberCharacters:
        return QStringLiteral("the call number may hold only 0-9, -, ( and )");
    case RequestFault::CodeCharacters:
        return QStringLiteral("the message code may hold only 0-9, * and #");
    case RequestFault::None:
        break;
    }
    return QString();
}

// The destination's values as the main window takes them when it is selected.
void selectDestination(AppContext &context, const DestinationRecord &record)
{
    CurrentValues &current = context.Current;
    current.MessageLengthLimit = record.MesLength;
    current.CurrentDefoultTimer = record.DefoultTimer;
    current.CurrentUserStartTimer = record.UserStartTimer;
    current.CurrentUserEndTimer = record.UserEndTimer;
    current.CurrentNTTCharMail = record.NTTCharMail;
    const PagerCatalogue catalogue = context.Catalogue();
    if (current.CurrentNTTCharMail != 0) {
        current.CurrentNTTAccNo = record.NTTAccNo;
        current.CurrentPagerType = keys::catalogue::CharMailTypeIndex;
    } else {
        const qsizetype types = catalogue.TypeNames().size();
        current.CurrentPagerType = record.PBType < 0 || record.PBType >= types ? 0 : record.PBType;
    }
    current.CurrentEndCode = catalogue.EndCode(current.CurrentPagerType);
}

// Finds the destination and its message; false (reported) when there is none.
// `preview` receives what the pager will display.
bool bookRequest(AppContext &context, const QCommandLineParser &parser, SendRequest &request,
                 QString &preview)
{
    const QString book = parser.isSet(QStringLiteral("book"))
                             ? givenFile(parser.value(QStringLiteral("book")))
                             : keys::BasicSettingsFile;
    const QString name = parser.value(QStringLiteral("to"));
    const ProfileStore &store = context.Store;
    const int count = ReadDestinationCount(store, book);
    int n = 1;
    while (n <= count && ReadDestinationName(store, book, n) != name)
        ++n;
    if (n > count) {
        complain(QStringLiteral("no destination named \"%1\" in %2").arg(name, book));
        return false;
    }
    const DestinationRecord record = ReadDestination(store, book, n);
    selectDestination(context, record);

    QString code = parser.value(QStringLiteral("code"));
    if (parser.isSet(QStringLiteral("message"))) {
        const QString title = parser.value(QStringLiteral("message"));
        int m = 1;
        while (m <= record.MessageCount && ReadMessage(store, book, n, m).Title != title)
            ++m;
        if (m > record.MessageCount) {
            complain(QStringLiteral("\"%1\" has no message titled \"%2\"").arg(name, title));
            return false;
        }
        code = ReadMessage(store, book, n, m).Code;
    }
    const int digits = digitCount(code);
    if (digits > context.Current.MessageLengthLimit) {
        complain(QStringLiteral("the message code has %1 digits; \"%2\" takes at most %3")
                     .arg(digits)
                     .arg(name)
                     .arg(context.Current.MessageLengthLimit));
        return false;
    }
    request = MakeSendRequest(context, record.Dial, code);
    preview = PagerPreviewText(
        code, ReadMessageReading(store, book, context.Current.CurrentPagerType, n));
    return true;
}

bool fileRequest(AppContext &context, const QString &file, SendRequest &request, QString &preview)
{
    if (!QFileInfo(file).isFile() || !QFileInfo(file).isReadable()) {
        complain(file + QStringLiteral(": cannot read the file"));
        return false;
    }
    const AutoSendRecord record = ReadAutoSendFile(context.Store, file);
    // An auto-send run has no destination: no character mail, the fallback waits.
    context.Current.CurrentEndCode = record.EndCode;
    request = MakeSendRequest(context, record.Dial, record.Message);
    // The file names no pager type: only plain digits can be read.
    preview = PagerPreviewText(record.Message, MessageReading());
    return true;
}

bool retryable(const SendOutcome &outcome)
{
    if (outcome.Fault == SendFault::NoAnswer)
        return true;
    if (outcome.Fault != SendFault::Refused)
        return false;
    for (const char *result : RetryResults) {
        if (outcome.Refusal == QLatin1String(result))
            return true;
    }
    return false;
}

int exitStatus(const SendOutcome &outcome)
{
    if (outcome.Signal != 0)
        return outcome.Pushed ? sendexit::SignalAfterCode : sendexit::SignalBeforeCode;
    if (outcome.Sent)
        return sendexit::Sent;
    if (outcome.Cancelled)
        return sendexit::Failed;
    switch (outcome.Fault) {
    case SendFault::Port:
    case SendFault::PortInUse:
        return sendexit::PortError;
    case SendFault::Refused:
        return sendexit::Refused;
    case SendFault::NoAnswer:
        return sendexit::NoAnswer;
    case SendFault::None:
        break;
    }
    return sendexit::Failed;
}

int printLog()
{
    QFile log(SendLogPath());
    if (!log.exists())
        return sendexit::Sent;
    if (!log.open(QIODevice::ReadOnly)) {
        complain(log.fileName() + QStringLiteral(": ") + log.errorString());
        return sendexit::Failed;
    }
    const QByteArray bytes = log.readAll();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return sendexit::Sent;
}

// The command lines as they would be written, then what the pager would show.
void printDryRun(const SendRequest &request, const QString &preview)
{
    const ModemSettings &s = request.Settings;
    for (const QString &line : {s.StartInit + CommandEnd, request.DialLine(), request.PushLine(),
                                s.KillCommand + CommandEnd, s.EndInit + CommandEnd}) {
        QString shown = line;
        shown.chop(CommandEnd.size());
        writeTo(stdout, shown);
    }
    writeTo(stdout, QStringLiteral("# ポケットベルの表示: ") + preview);
}

// Test seam for the whole-program tests: shorter limits for a silent modem.
void applyTestLimits(Timing &times)
{
    bool ok = false;
    const int limit = qEnvironmentVariableIntValue("CALLLINK_TEST_REPLY_LIMIT_MS", &ok);
    if (ok && limit > 0) {
        times.ReplyLimitMs = limit;
        times.NoAnswerMs = std::min(times.NoAnswerMs, limit);
    }
}

} // namespace

int RunSendCommand(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("calllink-send"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                                .arg(CALLLINK_VERSION_MAJOR)
                                                .arg(CALLLINK_VERSION_MINOR)
                                                .arg(CALLLINK_VERSION_PATCH));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sends a pager message through the modem, without a window."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("book"), QStringLiteral("Address book (default: the basic settings)."),
         QStringLiteral("FILE")},
        {QStringLiteral("to"), QStringLiteral("Destination by its name."), QStringLiteral("NAME")},
        {QStringLiteral("message"), QStringLiteral("One of the destination's messages, by title."),
         QStringLiteral("TITLE")},
        {QStringLiteral("code"), QStringLiteral("A message code of 0-9, * and #."),
         QStringLiteral("CODE")},
        {QStringLiteral("port"), QStringLiteral("Port 1 to 4 instead of the settings' port."),
         QStringLiteral("N")},
        {QStringLiteral("device"), QStringLiteral("Serial device to use, whatever the port."),
         QStringLiteral("PATH")},
        {QStringLiteral("dry-run"),
         QStringLiteral("Print the command lines that would be written; touch no port.")},
        {QStringLiteral("retries"),
         QStringLiteral("Tries again after a busy or silent line (default 0)."),
         QStringLiteral("N")},
        {QStringLiteral("retry-wait"), QStringLiteral("Seconds between the tries (default 60)."),
         QStringLiteral("SECONDS")},
        {QStringLiteral("log"), QStringLiteral("Print the send log.")},
        {QStringLiteral("wait-port"),
         QStringLiteral("Seconds to wait for a port another program holds (default 600)."),
         QStringLiteral("SECONDS")},
    });
    parser.addPositionalArgument(QStringLiteral("FILE.cla"), QStringLiteral("Auto-send file."));
    if (!parser.parse(QCoreApplication::arguments())) {
        complain(parser.errorText());
        std::fputs(Usage, stderr);
        return sendexit::Usage;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(sendexit::Sent);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (parser.isSet(QStringLiteral("log")))
        return printLog();

    const QStringList files = parser.positionalArguments();
    const bool toDestination = parser.isSet(QStringLiteral("to"));
    const bool byTitle = parser.isSet(QStringLiteral("message"));
    const bool byCode = parser.isSet(QStringLiteral("code"));
    const bool sensible = toDestination ? files.isEmpty() && byTitle != byCode
                                        : files.size() == 1 && !byTitle && !byCode &&
                                              !parser.isSet(QStringLiteral("book"));
    int port = 0;
    int retries = 0;
    int retryWait = 60;
    int waitPort = 600;
    if (!sensible) {
        std::fputs(Usage, stderr);
        return sendexit::Usage;
    }
    if (!readNumber(parser, QStringLiteral("port"), 1, 4, port) ||
        !readNumber(parser, QStringLiteral("retries"), 0, 1000, retries) ||
        !readNumber(parser, QStringLiteral("retry-wait"), 0, 86400, retryWait) ||
        !readNumber(parser, QStringLiteral("wait-port"), 0, 86400, waitPort))
        return sendexit::Usage;
    const QString device = parser.value(QStringLiteral("device"));
    if (parser.isSet(QStringLiteral("device")) && device.isEmpty()) {
        complain(QStringLiteral("--device wants a path"));
        return sendexit::Usage;
    }

    const QString data = InstalledDataDirectory();
    ProfileStore store(SettingsDirectory(), data + QStringLiteral("/LinkCons.DAT"));
    TextBoxes boxes;
    NoFileDialogs fileDialogs;
    NoHelp help;
    AppContext context(store, boxes, fileDialogs, help);
    store.SetErrorReporter([](const QString &text) { complain(text); });
    applyTestLimits(context.Times);
    LoadSettings(store, context.Modem);
    if (port != 0)
        context.Modem.Port = qint16(port);

    SendRequest request;
    QString preview;
    const QString label = toDestination ? parser.value(QStringLiteral("to")) : givenFile(files[0]);
    if (!(toDestination ? bookRequest(context, parser, request, preview)
                        : fileRequest(context, label, request, preview)))
        return sendexit::BadInput;
    if (const RequestFault fault = CheckSendRequest(request); fault != RequestFault::None) {
        complain(requestFaultText(fault));
        return sendexit::BadInput;
    }
    if (parser.isSet(QStringLiteral("dry-run"))) {
        printDryRun(request, preview);
        return sendexit::Sent;
    }

    SerialPort::DeviceResolver resolver = PortDeviceResolver(store);
    if (!device.isEmpty())
        resolver = [device](int) { return device; };
    TextHost host(context, resolver);
    context.ActiveForm = &host;
    TextReporter report(context);
    // A signal is the Cancel button: the send hangs up, resets, logs and ends.
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::Received, &terminations,
                     [&context](int signal) { context.RequestEnd(signal); });
    bool logFailureSaid = false;
    const auto log = [&](const SendOutcome &outcome) {
        QString error;
        if (AppendSendLog(SendLogLine(QDateTime::currentDateTime(), label, request, outcome),
                          &error) != 0 &&
            !logFailureSaid) {
            logFailureSaid = true;
            complain(QStringLiteral("cannot write the send log: ") + error);
        }
    };
    for (int attempt = 0;; ++attempt) {
        const PortWait wait = WaitForPort(context, *host.MSComm1(), waitPort, complain);
        if (wait != PortWait::Ready) {
            SendOutcome outcome;
            outcome.Cancelled = wait == PortWait::Ended;
            outcome.Signal = context.EndSignal;
            outcome.Fault = wait == PortWait::TimedOut ? SendFault::PortInUse : SendFault::None;
            log(outcome);
            context.ActiveForm = nullptr;
            return exitStatus(outcome);
        }
        const SendOutcome outcome = TransmitMessage(context, request, report);
        log(outcome);
        if (outcome.Sent || outcome.Signal != 0 || attempt >= retries || !retryable(outcome)) {
            context.ActiveForm = nullptr;
            return exitStatus(outcome);
        }
        say(QStringLiteral("%1 s until try %2 of %3")
                .arg(retryWait)
                .arg(attempt + 2)
                .arg(retries + 1));
        sleepSeconds(context, retryWait);
    }
}

} // namespace calllink

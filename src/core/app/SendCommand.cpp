#include "core/app/SendCommand.h"

#include "core/app/HeadlessPlatform.h"
#include "core/app/SendArguments.h"
#include "core/app/SendDestination.h"
#include "core/app/SendOutput.h"
#include "core/platform/Paths.h"
#include "core/platform/ProfileStore.h"
#include "core/platform/SerialPort.h"
#include "core/platform/TerminationSignals.h"
#include "core/shell/AppContext.h"
#include "core/shell/ProgramVersion.h"
#include "core/shell/TransmissionHost.h"
#include "core/transmit/LinkWait.h"
#include "core/transmit/ModemLink.h"
#include "core/transmit/PortDevices.h"
#include "core/transmit/PortWait.h"
#include "core/transmit/SendLog.h"
#include "core/transmit/SendReporter.h"
#include "core/transmit/SendRequest.h"
#include "core/transmit/SendSequence.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace calllink {

namespace {

using sendout::Complain;
using sendout::Say;

// Nobody watches: every report becomes a line on standard error (with --quiet
// only the failures), a serial event is ignored as the box's default button
// would, and the holds just wait, total + 1 seconds as the countdowns do.
class TextReporter : public SendReporter
{
public:
    TextReporter(AppContext &context, bool quiet) : m_context(context), m_quiet(quiet) {}

    void Status(const QString &text) override
    {
        if (!m_quiet)
            Say(text);
    }
    void Failure(SendFault, const QString &text) override { Say(text); }
    bool IgnoreEvent(const QString &, const QString &text) override
    {
        Say(text);
        return true;
    }
    void Hold(SendHold, int seconds) override
    {
        HoldFor(m_context, (seconds + 1) * m_context.Times.CountdownTickMs);
    }
    void Running(bool) override {}

private:
    AppContext &m_context;
    bool m_quiet;
};

int exitStatus(const SendOutcome &outcome)
{
    if (outcome.Signal != 0) {
        if (outcome.Sent)
            return sendexit::SignalAfterCode;
        return outcome.Pushed ? sendexit::MayHaveGoneOut : sendexit::SignalBeforeCode;
    }
    if (outcome.Sent)
        return sendexit::Sent;
    if (CodeMayHaveGoneOut(outcome))
        return sendexit::MayHaveGoneOut;
    if (outcome.Cancelled)
        return sendexit::Failed;
    switch (outcome.Fault) {
    case SendFault::Port:
    case SendFault::PortInUse:
    case SendFault::PortDenied:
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

// The command lines as they would be written, then what the pager would show.
void printDryRun(const SendRequest &request, const QString &preview)
{
    const ModemSettings &s = request.Settings;
    for (const QString &line : {s.StartInit + CommandEnd, request.DialLine(), request.PushLine(),
                                s.KillCommand + CommandEnd, s.EndInit + CommandEnd}) {
        QString shown = line;
        shown.chop(CommandEnd.size());
        sendout::Print(shown);
    }
    sendout::Print(QStringLiteral("# ポケットベルの表示: ") + preview);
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

// --via: the gateway resolves the destination in the book it serves and owns
// the modems, so the options of the local book and port have no meaning there.
int handOff(const QCommandLineParser &parser, const SendArguments &arguments,
            const GatewaySender &viaGateway)
{
    if (!parser.isSet(QStringLiteral("via"))) {
        Complain(QStringLiteral("--token-file and --wait go with --via"));
        return sendexit::Usage;
    }
    for (const QString &local :
         {QStringLiteral("book"), QStringLiteral("port"), QStringLiteral("device"),
          QStringLiteral("dry-run"), QStringLiteral("retries"), QStringLiteral("retry-wait"),
          QStringLiteral("wait-port")}) {
        if (parser.isSet(local)) {
            Complain(QStringLiteral("--%1 does not go with --via: the gateway's book and modems "
                                    "are used")
                         .arg(local));
            return sendexit::Usage;
        }
    }
    if (!arguments.File.isEmpty()) {
        Complain(QStringLiteral("--via sends a destination's message, not an auto-send file"));
        return sendexit::Usage;
    }
    if (!viaGateway) {
        Complain(QStringLiteral("this calllink-send cannot reach a gateway"));
        return sendexit::Usage;
    }
    GatewayHandOff via;
    via.Url = parser.value(QStringLiteral("via"));
    via.TokenFile = parser.value(QStringLiteral("token-file"));
    via.Wait = parser.isSet(QStringLiteral("wait"));
    return viaGateway(arguments, via);
}

} // namespace

int RunSendCommand(int argc, char *argv[], const GatewaySender &viaGateway)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("calllink-send"));
    QCoreApplication::setApplicationVersion(ProgramVersionNumber());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sends a pager message through the modem, without a window."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("book"), QStringLiteral("Address book (default: the basic settings)."),
         QStringLiteral("FILE")},
        {QStringLiteral("to"), QStringLiteral("Destination by its name."), QStringLiteral("NAME")},
        {QStringLiteral("entry"),
         QStringLiteral("Destination by its position in the book, from 1 (instead of --to)."),
         QStringLiteral("N")},
        {QStringLiteral("message"), QStringLiteral("One of the destination's messages, by title."),
         QStringLiteral("TITLE")},
        {QStringLiteral("code"),
         QStringLiteral("A message code of 0-9, * and #; - reads one line of standard input."),
         QStringLiteral("CODE")},
        {QStringLiteral("text"),
         QStringLiteral("A text, sent as the code that makes the destination's pager show "
                        "it; - reads it from standard input."),
         QStringLiteral("TEXT")},
        {QStringLiteral("port"), QStringLiteral("Port 1 to 4 instead of the settings' port."),
         QStringLiteral("N")},
        {QStringLiteral("device"), QStringLiteral("Serial device to use, whatever the port."),
         QStringLiteral("PATH")},
        {QStringLiteral("dry-run"),
         QStringLiteral("Print the command lines that would be written and what the pager "
                        "would show; touch no port.")},
        {QStringLiteral("retries"),
         QStringLiteral("Tries again after a busy or silent line (default 0)."),
         QStringLiteral("N")},
        {QStringLiteral("retry-wait"), QStringLiteral("Seconds between the tries (default 60)."),
         QStringLiteral("SECONDS")},
        {QStringLiteral("quiet"), QStringLiteral("Print errors only, no progress.")},
        {QStringLiteral("log"), QStringLiteral("Print the send log.")},
        {QStringLiteral("wait-port"),
         QStringLiteral("Seconds to wait for a port another program holds (default 600)."),
         QStringLiteral("SECONDS")},
        {QStringLiteral("via"),
         QStringLiteral("Hand the page to the paging gateway at this URL instead of a modem."),
         QStringLiteral("URL")},
        {QStringLiteral("token-file"),
         QStringLiteral("With --via: the file holding the gateway's bearer token."),
         QStringLiteral("FILE")},
        {QStringLiteral("wait"),
         QStringLiteral("With --via: wait until the page is sent or has failed.")},
    });
    parser.addPositionalArgument(QStringLiteral("FILE.cla"), QStringLiteral("Auto-send file."));
    if (!parser.parse(QCoreApplication::arguments())) {
        Complain(parser.errorText());
        std::fputs(SendUsage, stderr);
        return sendexit::Usage;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        sendout::Print(SendHelpText(parser));
        return sendout::FinishOutput() ? sendexit::Sent : sendexit::Failed;
    }
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (parser.isSet(QStringLiteral("log")))
        return sendout::PrintLog();

    SendArguments arguments;
    if (const int status = ReadSendArguments(parser, stdin, arguments); status != 0)
        return status;
    if (parser.isSet(QStringLiteral("via")) || parser.isSet(QStringLiteral("token-file")) ||
        parser.isSet(QStringLiteral("wait")))
        return handOff(parser, arguments, viaGateway);

    const QString data = InstalledDataDirectory();
    ProfileStore store(SettingsDirectory(), data + QStringLiteral("/LinkCons.DAT"));
    HeadlessBoxes boxes([](const QString &text) { Complain(text); });
    NoFileDialogs fileDialogs;
    NoHelp help;
    AppContext context(store, boxes, fileDialogs, help);
    store.SetErrorReporter([](const QString &text) { Complain(text); });
    applyTestLimits(context.Times);
    LoadSettings(store, context.Modem);
    if (arguments.Port != 0)
        context.Modem.Port = qint16(arguments.Port);
    if (TakesLineOffHook(context.Modem.KillCommand)) {
        Complain(QStringLiteral("warning: the stored hang-up command \"%1\" (KillCommand) takes "
                                "the line off-hook instead of releasing it; set it to \"%2\" in "
                                "the settings")
                     .arg(context.Modem.KillCommand, HangUpCommand));
    }

    SendChoice choice;
    if (const int status = arguments.File.isEmpty()
                               ? ChooseDestination(context, arguments, choice)
                               : ChooseAutoSendFile(context, arguments.File, choice);
        status != 0)
        return status;
    const SendRequest &request = choice.Request;
    if (const RequestFault fault = CheckSendRequest(request); fault != RequestFault::None) {
        Complain(RequestFaultText(request, fault));
        return sendexit::BadInput;
    }
    if (arguments.DryRun) {
        if (arguments.ByText)
            sendout::Print(QStringLiteral("# メッセージコード: ") + request.MessageCode);
        printDryRun(request, choice.Preview);
        return sendout::FinishOutput() ? sendexit::Sent : sendexit::Failed;
    }

    SerialPort::DeviceResolver resolver = PortDeviceResolver(store);
    if (!arguments.Device.isEmpty())
        resolver = [device = arguments.Device](int) { return device; };
    HeadlessHost host(context, resolver);
    context.ActiveForm = &host;
    TextReporter report(context, arguments.Quiet);
    // A signal is the Cancel button: the send hangs up, resets, logs and ends.
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::Received, &terminations,
                     [&context](int signal) { context.RequestEnd(signal); });
    bool logFailureSaid = false;
    const auto log = [&](const SendOutcome &outcome) {
        QString error;
        if (AppendSendLog(SendLogLine(QDateTime::currentDateTime(), choice.Label, request, outcome,
                                      choice.Preview),
                          &error) != 0 &&
            !logFailureSaid) {
            logFailureSaid = true;
            Complain(QStringLiteral("cannot write the send log: ") + error);
        }
    };
    for (int attempt = 0;; ++attempt) {
        // The give-up is an error, said even with --quiet.
        const PortWait wait =
            WaitForPort(context, *host.MSComm1(), arguments.WaitPort,
                        [&arguments](PortWaitNews news, const QString &text,
                                     const SerialLockHolder &, int, int) {
                            if (news == PortWaitNews::GaveUp ||
                                (news == PortWaitNews::Waiting && !arguments.Quiet))
                                Complain(text);
                        });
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
        if (outcome.Signal == 0 && CodeMayHaveGoneOut(outcome)) {
            Complain(QStringLiteral("the code was written and never acknowledged: the page may "
                                    "have gone out, so it is not sent again"));
        }
        if (outcome.Sent || outcome.Signal != 0 || attempt >= arguments.Retries ||
            !RetryableOutcome(outcome)) {
            context.ActiveForm = nullptr;
            return exitStatus(outcome);
        }
        if (!arguments.Quiet) {
            Say(QStringLiteral("%1 s until try %2 of %3")
                    .arg(arguments.RetryWait)
                    .arg(attempt + 2)
                    .arg(arguments.Retries + 1));
        }
        HoldFor(context, arguments.RetryWait * 1000);
    }
}

} // namespace calllink

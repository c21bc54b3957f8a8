#include "gateway/daemon/GatewayCommand.h"

#include "core/platform/Paths.h"
#include "core/shell/ProgramVersion.h"
#include "gateway/api/PageApi.h"
#include "gateway/auth/SecretChecker.h"
#include "gateway/auth/Secrets.h"
#include "gateway/config/GatewayConfig.h"
#include "gateway/daemon/DaemonSignals.h"
#include "gateway/daemon/Gateway.h"
#include "gateway/daemon/GatewayQueueView.h"
#include "gateway/daemon/SystemdNotify.h"
#include "gateway/httpd/HttpServer.h"
#include "gateway/log/GatewayLog.h"
#include "gateway/log/LogText.h"
#include "gateway/mail/LmtpServer.h"
#include "gateway/snpp/SnppServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace gateway {

namespace {

const QString DefaultConfig = QStringLiteral("/etc/calllink/gateway.conf");

void printOut(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

void printErr(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

int readConfig(const QString &path, GatewayConfig &config, bool quietWhenFine)
{
    QList<ConfigProblem> problems;
    const int result = ReadGatewayConfig(path, config, problems);
    for (const ConfigProblem &problem : problems)
        printErr(ProblemText(path, problem));
    for (const ConfigProblem &warning : config.warnings)
        printErr(WarningText(path, warning));
    if (result == 0 && !quietWhenFine)
        printOut(QStringLiteral("%1: no problems").arg(path));
    return result;
}

// The gateway keeps its send log beside its queue, in calllink/ of the
// queue's directory, whoever runs it; with a queue on PostgreSQL, in the
// service's state directory.
void useQueueStateDirectory(const GatewayConfig &config)
{
    if (IsPostgresLocation(config.queue)) {
        const QString state = qEnvironmentVariable("STATE_DIRECTORY").split(u':').value(0);
        if (!state.isEmpty())
            qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        return;
    }
    qputenv("XDG_STATE_HOME", QFile::encodeName(QFileInfo(config.queue).absolutePath()));
}

// A command that reads or changes the service's queue, run as root, acts with
// the effective user and group that own the queue's directory: the files
// SQLite and the send log create there stay the service's. The real user stays
// root, so that the journal takes the command's lines as root's.
int actAsQueueOwner(const GatewayConfig &config)
{
    useQueueStateDirectory(config);
    if (::geteuid() != 0 || IsPostgresLocation(config.queue))
        return 0;
    // As the service's unit has it: new files for the owner alone.
    ::umask(077);
    const QString directory = QFileInfo(config.queue).absolutePath();
    struct stat owner
    {
    };
    if (::stat(QFile::encodeName(directory).constData(), &owner) != 0) {
        printErr(
            QStringLiteral("%1: %2").arg(directory, QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    if (owner.st_uid == 0)
        return 0;
    if (::setegid(owner.st_gid) != 0 || ::seteuid(owner.st_uid) != 0) {
        printErr(QStringLiteral("cannot act as the owner of %1: %2")
                     .arg(directory, QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    return 0;
}

QString timeText(qint64 ms)
{
    return ms == 0
               ? QStringLiteral("-")
               : QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString oneLine(QString text)
{
    text.replace(u'\t', u' ');
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

int openExisting(const GatewayConfig &config, PageQueue &queue)
{
    if (!IsPostgresLocation(config.queue) && !QFileInfo::exists(config.queue)) {
        printErr(QStringLiteral("%1: no queue yet").arg(config.queue));
        return -1;
    }
    if (queue.open(QueueSettingsOf(config), QStringLiteral("command")) != 0) {
        printErr(queue.error());
        return -1;
    }
    return 0;
}

// Which pages --list prints.
struct ListFilter
{
    QList<StoredState> states; // any when empty
    qint64 since = 0;          // changed at or after (ms since the epoch); 0: any time
    qsizetype limit = 0;       // the newest so many; 0: all
};

// --state NAME[,NAME], --since TIME and --limit N; 0, or 2 after saying what
// is wrong.
int readListFilter(const QCommandLineParser &parser, ListFilter &filter)
{
    if (parser.isSet(QStringLiteral("state"))) {
        for (const QString &name :
             parser.value(QStringLiteral("state")).split(u',', Qt::SkipEmptyParts)) {
            StoredState state = StoredState::Queued;
            if (!StateFromName(name.trimmed(), state)) {
                printErr(QStringLiteral("--state: no state \"%1\" (queued, sending, pushing, "
                                        "sent, failed, cancelled, uncertain)")
                             .arg(name.trimmed()));
                return 2;
            }
            filter.states << state;
        }
    }
    if (parser.isSet(QStringLiteral("since"))) {
        const QDateTime since =
            QDateTime::fromString(parser.value(QStringLiteral("since")), Qt::ISODate);
        if (!since.isValid()) {
            printErr(QStringLiteral("--since takes a time as 2027-01-03 or 2027-01-03T09:00"));
            return 2;
        }
        filter.since = since.toMSecsSinceEpoch();
    }
    if (parser.isSet(QStringLiteral("limit"))) {
        bool ok = false;
        filter.limit = parser.value(QStringLiteral("limit")).toLongLong(&ok);
        if (!ok || filter.limit <= 0) {
            printErr(QStringLiteral("--limit takes a number of pages"));
            return 2;
        }
    }
    return 0;
}

// id, state, destination, text (or the code), accepted, last change, the
// reason, the modem, when a queued page may go and the node that last took it;
// tab-separated, oldest first, under a header line.
int listQueue(const GatewayConfig &config, const ListFilter &filter)
{
    PageQueue queue;
    if (actAsQueueOwner(config) != 0 || openExisting(config, queue) != 0)
        return 1;
    QList<QueuedPage> pages;
    if (queue.select(filter.states, filter.since, pages) != 0) {
        printErr(queue.error());
        return 1;
    }
    if (filter.limit > 0 && pages.size() > filter.limit)
        pages = pages.mid(pages.size() - filter.limit);
    printOut(QStringLiteral("id\tstate\tdestination\tmessage\taccepted\tchanged\treason\tmodem\t"
                            "not before\tnode"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QueuedPage &p : pages) {
        const QString what = p.text.isEmpty() ? p.code : p.text;
        const bool waits = p.state == StoredState::Queued && p.notBefore > now;
        printOut(QStringList{QString::number(p.id), StateName(p.state), oneLine(p.destination),
                             oneLine(what), timeText(p.created), timeText(p.updated),
                             oneLine(p.reason), oneLine(p.modem),
                             waits ? timeText(p.notBefore) : QString(), oneLine(p.node)}
                     .join(u'\t'));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Who runs the command: the user behind sudo, else the caller's own name.
QString caller()
{
    const QString sudo = qEnvironmentVariable("SUDO_USER");
    if (!sudo.isEmpty())
        return EscapeControls(sudo);
    const passwd *user = getpwuid(getuid());
    return user != nullptr ? QString::fromLocal8Bit(user->pw_name)
                           : QStringLiteral("uid %1").arg(getuid());
}

// A state a command gave a page: the gateway's log and send log, and from a
// terminal the journal too, filed under the service (root's
// OBJECT_SYSTEMD_UNIT is trusted).
void recordCommandState(const QueuedPage &page, StoredState state, const QString &reason)
{
    RecordState(page, state, reason);
    if (!qEnvironmentVariableIsEmpty("JOURNAL_STREAM"))
        return;
    const QString destination = EscapeControls(page.destination);
    const QByteArray line = QStringLiteral("page %1 to %2: %3: %4")
                                .arg(page.id)
                                .arg(destination, StateName(state), EscapeControls(reason))
                                .toUtf8();
    sd_journal_send("MESSAGE=%s", line.constData(), "PRIORITY=%d", int(LogLevel::Info),
                    "SYSLOG_IDENTIFIER=calllink-gateway",
                    "OBJECT_SYSTEMD_UNIT=calllink-gateway.service", "PAGE_ID=%lld",
                    static_cast<long long>(page.id), "DESTINATION=%s",
                    destination.toUtf8().constData(), "PAGE_STATE=%s",
                    StateName(state).toUtf8().constData(), nullptr);
}

// The page a command names by its id, from the service's queue: 0, or the
// exit status after saying what is wrong.
int commandPage(const GatewayConfig &config, const QString &option, const QString &idText,
                PageQueue &queue, QueuedPage &page)
{
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    if (!ok || id <= 0) {
        printErr(QStringLiteral("--%1 takes a page id").arg(option));
        return 2;
    }
    if (actAsQueueOwner(config) != 0 || openExisting(config, queue) != 0)
        return 1;
    if (queue.page(id, page) != 0) {
        printErr(queue.error());
        return 1;
    }
    return 0;
}

int cancelPage(const GatewayConfig &config, const QString &idText)
{
    PageQueue queue;
    QueuedPage page;
    if (const int status = commandPage(config, QStringLiteral("cancel"), idText, queue, page))
        return status;
    if (!queue.cancel(page.id, QDateTime::currentMSecsSinceEpoch())) {
        printErr(QStringLiteral("page %1 is %2, not queued; it cannot be cancelled")
                     .arg(page.id)
                     .arg(StateName(page.state)));
        return 1;
    }
    recordCommandState(page, StoredState::Cancelled,
                       QStringLiteral("cancelled from the command line by ") + caller());
    return 0;
}

// Puts a failed or uncertain page back in the queue, once an administrator
// has checked that it did not reach the pager. The running gateway picks it
// up at its next look at the queue.
int requeuePage(const GatewayConfig &config, const QString &idText)
{
    PageQueue queue;
    QueuedPage page;
    if (const int status = commandPage(config, QStringLiteral("requeue"), idText, queue, page))
        return status;
    const QString reason = QStringLiteral("requeued from the command line by ") + caller();
    if (!queue.requeue(page.id, reason, QDateTime::currentMSecsSinceEpoch())) {
        printErr(QStringLiteral("page %1 is %2, not failed or uncertain; it cannot be requeued")
                     .arg(page.id)
                     .arg(StateName(page.state)));
        return 1;
    }
    recordCommandState(page, StoredState::Queued, reason);
    return 0;
}

// Test seam of the whole-program tests: a shorter countdown second and DTR
// drop, and a shorter limit for a silent modem.
calllink::Timing testTimes()
{
    calllink::Timing times;
    bool ok = false;
    const int tick = qEnvironmentVariableIntValue("CALLLINK_TEST_TICK_MS", &ok);
    if (ok && tick > 0) {
        times.CountdownTickMs = tick;
        times.DtrDropMs = std::min(times.DtrDropMs, tick);
    }
    const int limit = qEnvironmentVariableIntValue("CALLLINK_TEST_REPLY_LIMIT_MS", &ok);
    if (ok && limit > 0) {
        times.ReplyLimitMs = limit;
        times.NoAnswerMs = std::min(times.NoAnswerMs, limit);
    }
    return times;
}

int runDaemon(QCoreApplication &app, const QString &path, const GatewayConfig &initial)
{
    // Before any worker thread reads the environment.
    useQueueStateDirectory(initial);
    for (const ConfigProblem &warning : initial.warnings)
        Log(LogLevel::Warning, WarningText(path, warning));
    DaemonSignals signals;
    SystemdNotify notify;
    Gateway gateway(calllink::InstalledDataDirectory() + QStringLiteral("/LinkCons.DAT"),
                    testTimes());
    if (gateway.start(initial) != 0)
        return 1;
    SecretChecker checker(verifySecret);
    SnppServer snpp(gateway.intake(), checker, initial.snpp);
    if (snpp.listen() != 0)
        return 1;
    GatewayQueueView queueView(gateway);
    RejectedRequests rejected;
    PageApi api(gateway.intake(), queueView, rejected, initial.alertmanager);
    HttpServer http(api, checker, rejected);
    if (http.listen(initial.http) != 0)
        return 1;
    LmtpServer lmtp(gateway.intake(), initial.mail);
    if (lmtp.listen() != 0)
        return 1;
    if (initial.mail.enabled()) {
        Log(LogLevel::Notice,
            QStringLiteral("taking mail over LMTP on %1")
                .arg(initial.mail.socketPath.isEmpty() ? QStringLiteral("%1 port %2")
                                                             .arg(initial.mail.address.toString())
                                                             .arg(lmtp.serverPort())
                                                       : initial.mail.socketPath));
    }
    QObject::connect(&gateway, &Gateway::stopped, &app, [&snpp] {
        // Clients that waited for their pages hear what became of each.
        snpp.endSessions();
        Log(LogLevel::Notice, QStringLiteral("stopped; the queue keeps its pages"));
        QCoreApplication::quit();
    });
    QObject::connect(&signals, &DaemonSignals::terminate, &gateway, [&](int signal) {
        if (gateway.stopping())
            return;
        Log(LogLevel::Notice, QStringLiteral("stopping (%1)").arg(signal));
        notify.stopping();
        snpp.stopAccepting();
        lmtp.stopAccepting();
        http.close();
        gateway.stop(signal);
    });
    QObject::connect(&signals, &DaemonSignals::reload, &gateway, [&] {
        notify.reloading();
        GatewayConfig config;
        QList<ConfigProblem> problems;
        if (ReadGatewayConfig(path, config, problems) != 0) {
            for (const ConfigProblem &problem : problems)
                Log(LogLevel::Error, ProblemText(path, problem));
            Log(LogLevel::Error,
                QStringLiteral("the configuration was not reloaded; the old one stays"));
        } else {
            for (const ConfigProblem &warning : config.warnings)
                Log(LogLevel::Warning, WarningText(path, warning));
            gateway.reload(config);
            if (snpp.setOptions(config.snpp) != 0)
                Log(LogLevel::Error,
                    QStringLiteral("SNPP stays on %1 port %2 until SnppListen= works")
                        .arg(snpp.serverAddress().toString())
                        .arg(snpp.serverPort()));
            http.setOptions(config.http);
            if (lmtp.setOptions(config.mail) != 0)
                Log(LogLevel::Error, QStringLiteral("mail is not taken until LmtpListen= works"));
            api.alertmanager().setOptions(config.alertmanager);
            Log(LogLevel::Notice, QStringLiteral("configuration reloaded"));
        }
        notify.ready(QStringLiteral("running"));
    });
    // A count the queue cannot give is said as such, never as a number.
    const int queued = gateway.queue().count(StoredState::Queued);
    const QString waiting =
        queued >= 0 ? QStringLiteral("%1 page(s) queued").arg(queued)
                    : QStringLiteral("queued pages unknown (%1)").arg(gateway.queue().error());
    Log(LogLevel::Notice, QStringLiteral("ready: SNPP on %1 port %2, HTTP on %3 port %4, %5, "
                                         "%6 modem(s)")
                              .arg(initial.snpp.address.toString())
                              .arg(snpp.serverPort())
                              .arg(initial.http.address.toString())
                              .arg(http.serverPort())
                              .arg(waiting)
                              .arg(initial.modems.size()));
    notify.ready(waiting);
    return QCoreApplication::exec();
}

// The secret is one line of standard input (a terminal echoes it, so a pipe
// is better); the value to store goes to standard output.
int printHashedSecret()
{
    QByteArray secret;
    char buffer[4096];
    if (std::fgets(buffer, sizeof buffer, stdin) != nullptr)
        secret = QByteArray(buffer);
    while (secret.endsWith('\n') || secret.endsWith('\r'))
        secret.chop(1);
    if (secret.isEmpty()) {
        printErr(
            QStringLiteral("--hash-secret reads the secret from standard input; it was empty"));
        return 1;
    }
    const QString hashed = hashSecret(secret);
    secret.fill('\0');
    if (hashed.isEmpty())
        return 1;
    printOut(hashed);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int RunGateway(int argc, char *argv[])
{
    // Before any thread exists, so that only the signalfd takes them.
    DaemonSignals::Block();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("calllink-gateway"));
    QCoreApplication::setApplicationVersion(calllink::ProgramVersionNumber());
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Takes pages from the network into a durable queue and sends them "
                       "through the modems."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("config"),
         QStringLiteral("Configuration file (default %1).").arg(DefaultConfig),
         QStringLiteral("FILE")},
        {QStringLiteral("check-config"),
         QStringLiteral("Check the configuration, print every problem with its line, exit.")},
        {QStringLiteral("list"), QStringLiteral("Print the queue, newest last, and exit.")},
        {QStringLiteral("state"),
         QStringLiteral("With --list: only pages in these states (comma-separated)."),
         QStringLiteral("STATES")},
        {QStringLiteral("since"),
         QStringLiteral("With --list: only pages changed at or after this time (ISO 8601)."),
         QStringLiteral("TIME")},
        {QStringLiteral("limit"), QStringLiteral("With --list: only the newest N pages."),
         QStringLiteral("N")},
        {QStringLiteral("cancel"), QStringLiteral("Cancel a queued page and exit."),
         QStringLiteral("ID")},
        {QStringLiteral("requeue"),
         QStringLiteral("Put a failed or uncertain page back in the queue (once you have "
                        "checked that it did not reach the pager) and exit."),
         QStringLiteral("ID")},
        {QStringLiteral("hash-secret"),
         QStringLiteral("Read a secret from standard input and print the value to store "
                        "for a user in [Users] or a token in [Tokens] (sent as NAME.SECRET).")},
    });
    if (!parser.parse(QCoreApplication::arguments())) {
        printErr(parser.errorText());
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        printErr(QStringLiteral("unexpected argument: ") + parser.positionalArguments().first());
        return 2;
    }
    if (parser.isSet(QStringLiteral("hash-secret")))
        return printHashedSecret();
    const QString path = parser.isSet(QStringLiteral("config"))
                             ? parser.value(QStringLiteral("config"))
                             : DefaultConfig;
    GatewayConfig config;
    const bool daemon =
        !parser.isSet(QStringLiteral("check-config")) && !parser.isSet(QStringLiteral("list")) &&
        !parser.isSet(QStringLiteral("cancel")) && !parser.isSet(QStringLiteral("requeue"));
    if (readConfig(path, config, !parser.isSet(QStringLiteral("check-config"))) != 0) {
        if (!daemon)
            return 1;
        // A status the service's unit does not restart on: the same file
        // would fail again.
        printErr(QStringLiteral("calllink-gateway: not started: the configuration has problems"));
        return EX_CONFIG;
    }
    if (parser.isSet(QStringLiteral("check-config")))
        return 0;
    if (parser.isSet(QStringLiteral("list"))) {
        ListFilter filter;
        if (readListFilter(parser, filter) != 0)
            return 2;
        return listQueue(config, filter);
    }
    if (parser.isSet(QStringLiteral("cancel")))
        return cancelPage(config, parser.value(QStringLiteral("cancel")));
    if (parser.isSet(QStringLiteral("requeue")))
        return requeuePage(config, parser.value(QStringLiteral("requeue")));
    return runDaemon(app, path, config);
}

} // namespace gateway

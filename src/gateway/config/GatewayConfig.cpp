#include "gateway/config/GatewayConfig.h"

#include "core/addressbook/Document.h"
#include "core/platform/FileEncoding.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/ProfileKeys.h"
#include "core/transmit/SendRequest.h"
#include "gateway/api/AlertTemplate.h"
#include "gateway/auth/ClientRights.h"
#include "gateway/auth/Secrets.h"
#include "gateway/httpd/HttpOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <map>

namespace gateway {

namespace {

namespace k = calllink::keys::gateway;
namespace s = calllink::keys::settings;

// Values are read whole up to this many bytes; a longer one is a problem.
constexpr int ValueLimit = 4095;

struct Entry
{
    QString key; // as written
    int line = 0;
};

// The sections and keys of the file as written, with their lines: the profile
// store reads the values, this finds which keys there are and where.
struct Layout
{
    // Section name folded to lower case -> its keys, in order.
    std::map<QString, QList<Entry>> sections;
    std::map<QString, int> sectionLines;
    std::map<QString, QString> sectionNames; // as first written
};

QString folded(const QString &name)
{
    return name.toLower();
}

// The file's lines in the encoding the store reads it in.
int scan(const QString &path, Layout &layout, QList<ConfigProblem> &problems)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problems.append({0, QStringLiteral("cannot read: ") + file.errorString()});
        return -1;
    }
    std::string bytes = file.readAll().toStdString();
    const calllink::FileEncoding encoding = calllink::DetectEncoding(bytes);
    std::string oddByte;
    const QString text =
        calllink::DecodeValue(encoding, calllink::HeldText(std::move(bytes), encoding, oddByte));
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    QString section;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        const int number = i + 1;
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']') || line.size() < 3) {
                problems.append({number, QStringLiteral("a section name must stand as [Name]")});
                section.clear();
                continue;
            }
            const QString written = line.mid(1, line.size() - 2).trimmed();
            section = folded(written);
            layout.sectionNames.emplace(section, written);
            if (layout.sectionLines.count(section) != 0) {
                problems.append({number, QStringLiteral("section [%1] again (first on line %2)")
                                             .arg(line.mid(1, line.size() - 2).trimmed())
                                             .arg(layout.sectionLines[section])});
            } else {
                layout.sectionLines[section] = number;
            }
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) {
            problems.append({number, QStringLiteral("neither [Section] nor Key=value")});
            continue;
        }
        if (section.isEmpty()) {
            problems.append({number, QStringLiteral("a key before any [Section]")});
            continue;
        }
        const QString key = line.left(equals).trimmed();
        QList<Entry> &entries = layout.sections[section];
        bool again = false;
        for (const Entry &e : entries) {
            if (folded(e.key) == folded(key)) {
                problems.append({number, QStringLiteral("%1= again (first on line %2); only the "
                                                        "first counts")
                                             .arg(key)
                                             .arg(e.line)});
                again = true;
                break;
            }
        }
        if (!again)
            entries.append({key, number});
    }
    return 0;
}

class Reader
{
public:
    Reader(const QString &path, const Layout &layout, QList<ConfigProblem> &problems)
        : m_store(QFileInfo(path).absolutePath(), QString()), m_path(path), m_layout(layout),
          m_problems(problems)
    {
        m_store.SetErrorReporter([this](const QString &text) { problem(0, text); });
    }

    calllink::ProfileStore &store() { return m_store; }

    int lineOf(const QString &section, const QString &key) const
    {
        const auto found = m_layout.sections.find(folded(section));
        if (found == m_layout.sections.end())
            return 0;
        for (const Entry &e : found->second) {
            if (folded(e.key) == folded(key))
                return e.line;
        }
        return 0;
    }

    bool hasSection(const QString &section) const
    {
        return m_layout.sectionLines.count(folded(section)) != 0;
    }

    bool has(const QString &section, const QString &key) const { return lineOf(section, key) != 0; }

    QString text(const QString &section, const QString &key, const QString &fallback = QString())
    {
        if (!has(section, key))
            return fallback;
        if (m_store.ProfileTextFit(m_path, section, key, ValueLimit) != calllink::TextFit::Whole) {
            problem(lineOf(section, key),
                    QStringLiteral("%1= is longer than %2 bytes or holds a NUL byte")
                        .arg(key)
                        .arg(ValueLimit));
        }
        return m_store.ReadProfileText(m_path, section, key, QString(), ValueLimit);
    }

    int number(const QString &section, const QString &key, int fallback, int least, int most)
    {
        if (!has(section, key))
            return fallback;
        const QString value = text(section, key);
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok || n < least || n > most) {
            problem(lineOf(section, key), QStringLiteral("%1= must be a whole number from %2 to %3")
                                              .arg(key)
                                              .arg(least)
                                              .arg(most));
            return fallback;
        }
        return n;
    }

    bool flag(const QString &section, const QString &key, bool fallback)
    {
        if (!has(section, key))
            return fallback;
        const QString value = text(section, key).toLower();
        if (value == u"yes" || value == u"true" || value == u"on" || value == u"1")
            return true;
        if (value == u"no" || value == u"false" || value == u"off" || value == u"0")
            return false;
        problem(lineOf(section, key), QStringLiteral("%1= must be yes or no").arg(key));
        return fallback;
    }

    void problem(int line, const QString &text) { m_problems.append({line, text}); }

    // Keys of a section the gateway does not know.
    void unknownKeys(const QString &section, const QStringList &known)
    {
        const auto found = m_layout.sections.find(folded(section));
        if (found == m_layout.sections.end())
            return;
        for (const Entry &e : found->second) {
            bool ok = false;
            for (const QString &name : known)
                ok = ok || folded(name) == folded(e.key);
            if (!ok)
                problem(e.line, QStringLiteral("unknown key %1= in [%2]").arg(e.key, section));
        }
    }

    QList<Entry> entries(const QString &section) const
    {
        const auto found = m_layout.sections.find(folded(section));
        return found == m_layout.sections.end() ? QList<Entry>() : found->second;
    }

    QString path(const QString &value) const
    {
        if (value.isEmpty() || QDir::isAbsolutePath(value))
            return value;
        return QFileInfo(m_path).absoluteDir().absoluteFilePath(value);
    }

private:
    calllink::ProfileStore m_store;
    QString m_path;
    const Layout &m_layout;
    QList<ConfigProblem> &m_problems;
};

void readGateway(Reader &r, GatewayConfig &config)
{
    r.unknownKeys(k::Section, {k::Book,
                               k::Queue,
                               k::QueuePasswordFile,
                               k::Node,
                               k::LeaseSeconds,
                               k::SnppListen,
                               k::RequireLogin,
                               k::WaitUntilSent,
                               k::MaxClients,
                               k::MaxClientsPerAddress,
                               k::SessionTimeout,
                               k::MaxLineLength,
                               k::MaxMessageLength,
                               k::PagesPerMinute,
                               k::IdleTimeout,
                               k::ShortenLongTexts,
                               k::RetryWait,
                               k::MaxAttempts,
                               k::PortWait,
                               k::HttpListen,
                               k::KeepDays});
    config.book = r.path(r.text(k::Section, k::Book));
    if (!config.book.isEmpty()) {
        QFile book(config.book);
        if (!book.open(QIODevice::ReadOnly)) {
            r.problem(r.lineOf(k::Section, k::Book),
                      QStringLiteral("Book=%1: %2").arg(config.book, book.errorString()));
        }
    }
    const QString queue = r.text(k::Section, k::Queue);
    config.queue = IsPostgresLocation(queue) ? queue : r.path(queue);
    PostgresTarget target;
    QString error;
    if (IsPostgresLocation(queue) && !ParsePostgresLocation(queue, target, error))
        r.problem(r.lineOf(k::Section, k::Queue), QStringLiteral("Queue=: ") + error);
    config.queuePasswordFile = r.path(r.text(k::Section, k::QueuePasswordFile));
    if (!config.queuePasswordFile.isEmpty()) {
        QString password;
        if (!IsPostgresLocation(queue))
            r.problem(r.lineOf(k::Section, k::QueuePasswordFile),
                      QStringLiteral("QueuePasswordFile= belongs to a postgresql:// Queue="));
        else if (ReadPasswordFile(config.queuePasswordFile, password, error) != 0)
            r.problem(r.lineOf(k::Section, k::QueuePasswordFile), error);
        password.fill(u'\0');
    }
    config.node = r.text(k::Section, k::Node, DefaultNodeName()).trimmed();
    static const QRegularExpression nodeName(QStringLiteral("^[!-~]{1,200}$"));
    if (!nodeName.match(config.node).hasMatch())
        r.problem(r.lineOf(k::Section, k::Node),
                  QStringLiteral("Node= must be 1 to 200 printable ASCII characters without "
                                 "spaces"));
    config.leaseSeconds = r.number(k::Section, k::LeaseSeconds, config.leaseSeconds, 2, 3600);
    if (config.queue.isEmpty()) {
        const QString state = qEnvironmentVariable("STATE_DIRECTORY").split(u':').value(0);
        if (state.isEmpty())
            r.problem(0, QStringLiteral("[Gateway] Queue= is missing (and no $STATE_DIRECTORY)"));
        else
            config.queue = state + QStringLiteral("/queue.db");
    }
    // A warning: the service's unit makes its state directory when it starts.
    // (A queue on PostgreSQL has no directory here.)
    if (!config.queue.isEmpty() && !IsPostgresLocation(config.queue) &&
        !QFileInfo(QFileInfo(config.queue).absolutePath()).isDir())
        config.warnings.append({r.lineOf(k::Section, k::Queue),
                                QStringLiteral("Queue=%1: its directory %2 does not exist")
                                    .arg(config.queue, QFileInfo(config.queue).absolutePath())});
    SnppOptions &snpp = config.snpp;
    if (r.has(k::Section, k::SnppListen) &&
        !ParseListenAddress(r.text(k::Section, k::SnppListen), snpp.address, snpp.port)) {
        r.problem(r.lineOf(k::Section, k::SnppListen),
                  QStringLiteral("SnppListen= must be host:port, as 127.0.0.1:444 or [::1]:444"));
    }
    snpp.requireLogin = r.flag(k::Section, k::RequireLogin, !snpp.address.isLoopback());
    snpp.maxClients = r.number(k::Section, k::MaxClients, snpp.maxClients, 1, 100000);
    // Below the total, so that a few addresses cannot take every place.
    snpp.maxClientsPerAddress =
        r.number(k::Section, k::MaxClientsPerAddress, std::max(1, snpp.maxClients / 4), 1,
                 std::max(1, snpp.maxClients - 1));
    snpp.sessionTimeout = r.number(k::Section, k::SessionTimeout, snpp.sessionTimeout, 1, 86400);
    snpp.maxLineLength = r.number(k::Section, k::MaxLineLength, snpp.maxLineLength, 16, 65536);
    snpp.maxMessageLength =
        r.number(k::Section, k::MaxMessageLength, snpp.maxMessageLength, 1, 65536);
    snpp.pagesPerMinute = r.number(k::Section, k::PagesPerMinute, snpp.pagesPerMinute, 1, 1000000);
    snpp.idleTimeout = r.number(k::Section, k::IdleTimeout, snpp.idleTimeout, 1, 86400);
    config.fit =
        r.flag(k::Section, k::ShortenLongTexts, false) ? PageFit::Shorten : PageFit::Refuse;
    config.retryWaitSeconds = r.number(k::Section, k::RetryWait, config.retryWaitSeconds, 1, 86400);
    config.maxAttempts = r.number(k::Section, k::MaxAttempts, config.maxAttempts, 1, 1000);
    config.portWaitSeconds = r.number(k::Section, k::PortWait, config.portWaitSeconds, 1, 86400);
    config.keepDays = r.number(k::Section, k::KeepDays, config.keepDays, 1, 36500);
}

// What each token or user may do; one without a line may do everything.
void readRights(Reader &r, GatewayConfig &config)
{
    for (const Entry &e : r.entries(k::RightsSection)) {
        const bool user = config.snpp.users.contains(e.key);
        const bool token = config.http.tokens.contains(e.key);
        QString bad;
        const std::optional<ClientRights> rights =
            ClientRights::parse(r.text(k::RightsSection, e.key), bad);
        if (!user && !token) {
            r.problem(e.line,
                      QStringLiteral("%1 is neither in [Users] nor in [Tokens]").arg(e.key));
        } else if (!rights) {
            r.problem(e.line, QStringLiteral("%1: unknown right %2 (page, alerts, read, read-all, "
                                             "cancel, cancel-all, metrics)")
                                  .arg(e.key, bad));
        } else {
            if (user)
                config.snpp.rights.insert(e.key, *rights);
            if (token)
                config.http.rights.insert(e.key, *rights);
        }
    }
}

void readUsers(Reader &r, GatewayConfig &config)
{
    SnppOptions &snpp = config.snpp;
    static const QRegularExpression userName(QStringLiteral("^[A-Za-z0-9._@-]+$"));
    for (const Entry &e : r.entries(k::UsersSection)) {
        const QString value = r.text(k::UsersSection, e.key);
        if (!userName.match(e.key).hasMatch()) {
            r.problem(e.line,
                      QStringLiteral("user name %1 may hold only letters, digits and . _ @ -")
                          .arg(e.key));
        } else if (!isStoredSecret(value)) {
            // A secret in clear would be as good as a password file anyone can read.
            r.problem(e.line, QStringLiteral("the value of user %1 is not one printed by "
                                             "--hash-secret")
                                  .arg(e.key));
        } else {
            snpp.users.insert(e.key, value);
        }
    }
    if (r.has(k::Section, k::WaitUntilSent)) {
        const QStringList names =
            r.text(k::Section, k::WaitUntilSent).split(u',', Qt::SkipEmptyParts);
        for (const QString &raw : names) {
            const QString name = raw.trimmed();
            if (!snpp.users.contains(name)) {
                r.problem(
                    r.lineOf(k::Section, k::WaitUntilSent),
                    QStringLiteral("WaitUntilSent= names %1, who is not in [Users]").arg(name));
            }
            snpp.waitUntilSent.insert(name);
        }
    }
}

// The HTTP listener shares the SNPP listener's bounds; its tokens are stored
// hashed like the users' secrets.
void readHttp(Reader &r, GatewayConfig &config)
{
    HttpOptions &http = config.http;
    if (r.has(k::Section, k::HttpListen) &&
        !ParseListenAddress(r.text(k::Section, k::HttpListen), http.address, http.port)) {
        r.problem(r.lineOf(k::Section, k::HttpListen),
                  QStringLiteral("HttpListen= must be host:port, as 127.0.0.1:8444 or [::1]:8444"));
    }
    http.maxClients = config.snpp.maxClients;
    http.maxClientsPerAddress = config.snpp.maxClientsPerAddress;
    http.sessionTimeout = config.snpp.sessionTimeout;
    http.requestsPerMinute = config.snpp.pagesPerMinute;
    http.idleTimeout = config.snpp.idleTimeout;
    http.tokensConfigured = r.hasSection(k::TokensSection);
    static const QRegularExpression tokenName(QStringLiteral("^[A-Za-z0-9._@-]+$"));
    for (const Entry &e : r.entries(k::TokensSection)) {
        const QString value = r.text(k::TokensSection, e.key);
        if (!tokenName.match(e.key).hasMatch()) {
            r.problem(e.line, QStringLiteral("token name %1 may hold only letters, digits and "
                                             ". _ @ -")
                                  .arg(e.key));
        } else if (!isStoredSecret(value)) {
            r.problem(e.line, QStringLiteral("the value of token %1 is not one printed by "
                                             "--hash-secret")
                                  .arg(e.key));
        } else {
            http.tokens.insert(e.key, value);
        }
    }
    if (!http.tokensConfigured && !http.address.isLoopback()) {
        r.problem(r.lineOf(k::Section, k::HttpListen),
                  QStringLiteral("HttpListen= is not a loopback address but there is no [Tokens] "
                                 "section: every request would be refused"));
    }

    AlertmanagerOptions &alerts = config.alertmanager;
    r.unknownKeys(k::AlertmanagerSection,
                  {k::AlertLabel, k::AlertTemplate, k::AlertRepeatWindow, k::AlertResolved});
    alerts.label = r.text(k::AlertmanagerSection, k::AlertLabel, alerts.label).trimmed();
    if (alerts.label.isEmpty()) {
        r.problem(r.lineOf(k::AlertmanagerSection, k::AlertLabel),
                  QStringLiteral("Label= must name a label"));
        alerts.label = AlertmanagerOptions().label;
    }
    alerts.textTemplate = r.text(k::AlertmanagerSection, k::AlertTemplate, alerts.textTemplate);
    if (const QStringList unknown = UnknownPlaceholders(alerts.textTemplate); !unknown.isEmpty())
        r.problem(r.lineOf(k::AlertmanagerSection, k::AlertTemplate),
                  QStringLiteral("Template= holds %1, which names nothing an alert has ({mark}, "
                                 "{status}, {count}, {receiver}, {label.NAME}, "
                                 "{annotation.NAME})")
                      .arg(unknown.join(QStringLiteral(", "))));
    alerts.repeatWindow =
        r.number(k::AlertmanagerSection, k::AlertRepeatWindow, alerts.repeatWindow, 0, 30 * 86400);
    alerts.pageResolved = r.flag(k::AlertmanagerSection, k::AlertResolved, alerts.pageResolved);
}

// Where the service's unit (PrivateTmp=, ProtectHome=) shows it a directory
// of its own or nothing: a device or link there is not the one meant.
QString hiddenBySandbox(const QString &device)
{
    static const struct
    {
        const char *prefix;
        const char *setting;
    } Hidden[] = {{"/tmp/", "PrivateTmp=yes"},
                  {"/var/tmp/", "PrivateTmp=yes"},
                  {"/home/", "ProtectHome=yes"},
                  {"/root/", "ProtectHome=yes"},
                  {"/run/user/", "ProtectHome=yes"}};
    const QString clean = QDir::cleanPath(device);
    for (const auto &hidden : Hidden) {
        if (clean.startsWith(QLatin1String(hidden.prefix)))
            return QLatin1String(hidden.setting);
    }
    return QString();
}

void readModems(Reader &r, GatewayConfig &config)
{
    static const QRegularExpression modemKey(QStringLiteral("^[Mm][Oo][Dd][Ee][Mm]([1-9][0-9]*)$"));
    std::map<int, QString> modems;
    for (const Entry &e : r.entries(k::ModemsSection)) {
        const QRegularExpressionMatch m = modemKey.match(e.key);
        const QString device = r.text(k::ModemsSection, e.key);
        if (!m.hasMatch()) {
            r.problem(
                e.line,
                QStringLiteral("unknown key %1= in [Modems] (Modem1=, Modem2=...)").arg(e.key));
        } else if (!device.startsWith(u'/')) {
            r.problem(e.line, QStringLiteral("%1= must be the path of a serial device").arg(e.key));
        } else {
            for (const auto &[n, other] : modems) {
                if (other == device) {
                    r.problem(e.line, QStringLiteral("%1 is Modem%2 already").arg(device).arg(n));
                }
            }
            modems[m.captured(1).toInt()] = device;
            const QString setting = hiddenBySandbox(device);
            if (!setting.isEmpty()) {
                config.warnings.append(
                    {e.line, QStringLiteral("%1=%2: the service cannot see it (%3 in its unit); "
                                            "name the device under /dev, or a link elsewhere")
                                 .arg(e.key, device, setting)});
            }
        }
    }
    for (const auto &[n, device] : modems)
        config.modems.append(device);
    if (r.entries(k::ModemsSection).isEmpty())
        config.warnings.append({r.lineOf(k::ModemsSection, QString()),
                                QStringLiteral("no modem in [Modems]: pages wait in the queue "
                                               "until one is configured")});
}

void readMail(Reader &r, GatewayConfig &config)
{
    MailOptions &mail = config.mail;
    const QString &section = k::MailSection;
    r.unknownKeys(section, {k::LmtpListen, k::MailBody, k::MailSenders, k::MaxMessageSize,
                            k::MaxRecipients, k::MessagesPerMinute, k::IdleTimeout});
    const QString listen = r.text(section, k::LmtpListen).trimmed();
    if (listen.startsWith(u'/')) {
        mail.socketPath = listen;
    } else if (!listen.isEmpty()) {
        // The MTA decides who may mail the pagers: only it, on this host, may deliver.
        if (!ParseListenAddress(listen, mail.address, mail.port) || !mail.address.isLoopback() ||
            mail.port == 0) {
            r.problem(r.lineOf(section, k::LmtpListen),
                      QStringLiteral("LmtpListen= must be a Unix socket path or a loopback "
                                     "host:port, as /run/calllink-gateway/lmtp or 127.0.0.1:2424"));
            mail.address = QHostAddress();
            mail.port = 0;
        }
    }
    const QString body = r.text(section, k::MailBody, QStringLiteral("first-line")).trimmed();
    if (body.compare(QStringLiteral("none"), Qt::CaseInsensitive) == 0)
        mail.body = MailBody::None;
    else if (body.compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0)
        mail.body = MailBody::All;
    else if (body.compare(QStringLiteral("first-line"), Qt::CaseInsensitive) == 0)
        mail.body = MailBody::FirstLine;
    else
        r.problem(r.lineOf(section, k::MailBody),
                  QStringLiteral("Body= must be none, first-line or all"));
    for (const QString &sender : r.text(section, k::MailSenders).split(u',', Qt::SkipEmptyParts)) {
        if (!sender.trimmed().isEmpty())
            mail.senders << sender.trimmed();
    }
    mail.maxMessageBytes =
        qint64(r.number(section, k::MaxMessageSize, int(mail.maxMessageBytes), 1024, 1 << 30));
    mail.maxRecipients = r.number(section, k::MaxRecipients, mail.maxRecipients, 1, 1000);
    mail.messagesPerMinute =
        r.number(section, k::MessagesPerMinute, mail.messagesPerMinute, 1, 1000000);
    mail.idleTimeout = r.number(section, k::IdleTimeout, mail.idleTimeout, 1, 86400);
}

// What the listeners' settings together make impossible.
void checkListeners(Reader &r, const GatewayConfig &config)
{
    const SnppOptions &snpp = config.snpp;
    const HttpOptions &http = config.http;
    const auto overlap = [](const QHostAddress &a, const QHostAddress &b) {
        return a == b || a == QHostAddress::Any || b == QHostAddress::Any ||
               a == QHostAddress::AnyIPv6 || b == QHostAddress::AnyIPv6;
    };
    if (snpp.port != 0 && snpp.port == http.port && overlap(snpp.address, http.address))
        r.problem(r.lineOf(k::Section, k::HttpListen),
                  QStringLiteral("SNPP and HTTP cannot both listen on port %1").arg(http.port));
    // On loopback, a login nobody can give is how the shipped file serves no one.
    if (!snpp.address.isLoopback() && snpp.requireLogin && snpp.users.isEmpty())
        r.problem(r.lineOf(k::Section, k::SnppListen),
                  QStringLiteral("SnppListen= is not a loopback address but there is no user in "
                                 "[Users]: every SNPP page would be refused"));
}

void readSettings(Reader &r, GatewayConfig &config)
{
    r.unknownKeys(s::Section, {s::Port, s::BaudRate, s::StartInit, s::EndInit, s::PBXFlag,
                               s::PBXNumber, s::PBXCommand, s::DialCommand, s::PushCommand,
                               s::KillCommand, s::StartTimer, s::EndTimer, s::Left, s::Top});
    calllink::LoadSettings(r.store(), config.settings, QFileInfo(config.path).absoluteFilePath());
    r.number(s::Section, s::BaudRate, 1200, 50, 4000000);
    if (r.number(s::Section, s::StartTimer, 18, 0, 32767) == 0)
        config.warnings.append({r.lineOf(s::Section, s::StartTimer),
                                QStringLiteral("StartTimer=0 waits %1 s after the dial, as a "
                                               "wait that is not positive does")
                                    .arg(calllink::StartFallbackSeconds)});
    if (r.number(s::Section, s::EndTimer, 10, 0, 32767) == 0)
        config.warnings.append({r.lineOf(s::Section, s::EndTimer),
                                QStringLiteral("EndTimer=0 waits %1 s after the code, as a wait "
                                               "that is not positive does")
                                    .arg(calllink::EndFallbackSeconds)});
    for (const QString &key : {s::StartInit, s::EndInit, s::DialCommand, s::PushCommand,
                               s::KillCommand, s::PBXCommand, s::PBXNumber}) {
        if (r.has(s::Section, key) && r.text(s::Section, key).contains(u'\r'))
            r.problem(r.lineOf(s::Section, key),
                      QStringLiteral("%1= holds a carriage return").arg(key));
    }
}

void readAliases(Reader &r, GatewayConfig &config)
{
    static const QRegularExpression aliasKey(QStringLiteral("^[!-~]+$"));
    QStringList names;
    if (!config.book.isEmpty() && QFileInfo(config.book).isReadable()) {
        const int count = calllink::ReadDestinationCount(r.store(), config.book);
        for (int n = 1; n <= count; ++n)
            names << calllink::ReadDestinationName(r.store(), config.book, n);
    }
    for (const Entry &e : r.entries(k::AliasesSection)) {
        const QString name = r.text(k::AliasesSection, e.key);
        if (!aliasKey.match(e.key).hasMatch()) {
            r.problem(e.line, QStringLiteral("alias %1 must be printable ASCII").arg(e.key));
            continue;
        }
        if (config.book.isEmpty()) {
            r.problem(e.line, QStringLiteral("alias %1 but no Book= to serve").arg(e.key));
            continue;
        }
        const qsizetype count = names.count(name);
        if (count == 0)
            r.problem(e.line, QStringLiteral("alias %1: no destination named \"%2\" in the book")
                                  .arg(e.key, name));
        else if (count > 1)
            r.problem(e.line,
                      QStringLiteral("alias %1: %2 destinations are named \"%3\" in the book")
                          .arg(e.key)
                          .arg(count)
                          .arg(name));
        else
            config.aliases.insert(folded(e.key), name);
    }
}

} // namespace

QueueSettings QueueSettingsOf(const GatewayConfig &config)
{
    QueueSettings settings;
    settings.location = config.queue;
    settings.passwordFile = config.queuePasswordFile;
    settings.node = config.node;
    settings.leaseMs = config.leaseSeconds * 1000;
    return settings;
}

bool ParseListenAddress(const QString &text, QHostAddress &address, quint16 &port)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return false;
    bool ok = false;
    const uint n = text.mid(colon + 1).toUInt(&ok);
    if (!ok || n > std::numeric_limits<quint16>::max())
        return false;
    QHostAddress parsed;
    if (host == u"localhost")
        parsed = QHostAddress::LocalHost;
    else if (host == u"*")
        parsed = QHostAddress::Any;
    else if (!parsed.setAddress(host))
        return false;
    address = parsed;
    port = quint16(n);
    return true;
}

int ReadGatewayConfig(const QString &path, GatewayConfig &config, QList<ConfigProblem> &problems)
{
    config = GatewayConfig();
    config.path = QFileInfo(path).absoluteFilePath();
    Layout layout;
    if (scan(config.path, layout, problems) != 0)
        return -1;
    for (const auto &[section, line] : layout.sectionLines) {
        bool known = false;
        for (const QString &name :
             {k::Section, k::ModemsSection, k::AliasesSection, k::UsersSection, k::TokensSection,
              k::RightsSection, k::AlertmanagerSection, k::MailSection, s::Section})
            known = known || folded(name) == section;
        if (!known)
            problems.append(
                {line, QStringLiteral("unknown section [%1]").arg(layout.sectionNames[section])});
    }
    Reader reader(config.path, layout, problems);
    readGateway(reader, config);
    readUsers(reader, config);
    readHttp(reader, config);
    readRights(reader, config);
    readModems(reader, config);
    readSettings(reader, config);
    readAliases(reader, config);
    readMail(reader, config);
    checkListeners(reader, config);
    std::stable_sort(
        problems.begin(), problems.end(),
        [](const ConfigProblem &a, const ConfigProblem &b) { return a.line < b.line; });
    return problems.isEmpty() ? 0 : -1;
}

QString WarningText(const QString &path, const ConfigProblem &warning)
{
    return ProblemText(path, {warning.line, QStringLiteral("warning: ") + warning.text});
}

QString ProblemText(const QString &path, const ConfigProblem &problem)
{
    if (problem.line == 0)
        return QStringLiteral("%1: %2").arg(path, problem.text);
    return QStringLiteral("%1:%2: %3").arg(path).arg(problem.line).arg(problem.text);
}

} // namespace gateway

/*
 * Runs a private Postfix from a temporary directory. start() checks what it needs, lays out the
 * directories, writes the configuration for a free port and retries with another port when the
 * mail system does not come up. Postfix's tools run through command(), which points them at this
 * configuration. The route for the pager domain is a table of its own, so setTransport() can
 * change it later without touching the rest.
 */
#include "gateway/PostfixInstance.h"

#include "gateway/GatewayFixtures.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calllink::test {

namespace {

// The services a mail system that relays to LMTP needs (pickup too: postqueue
// -f kicks it), none chrooted (the
// temporary directory holds no chroot) and the SMTP server on `port`.
const char *const MasterServices = "pickup    unix  n - n 60   1 pickup\n"
                                   "cleanup   unix  n - n -    0 cleanup\n"
                                   "qmgr      unix  n - n 300  1 qmgr\n"
                                   "rewrite   unix  - - n -    - trivial-rewrite\n"
                                   "bounce    unix  - - n -    0 bounce\n"
                                   "defer     unix  - - n -    0 bounce\n"
                                   "trace     unix  - - n -    0 bounce\n"
                                   "verify    unix  - - n -    1 verify\n"
                                   "flush     unix  n - n 1000? 0 flush\n"
                                   "proxymap  unix  - - n -    - proxymap\n"
                                   "showq     unix  n - n -    - showq\n"
                                   "error     unix  - - n -    - error\n"
                                   "retry     unix  - - n -    - error\n"
                                   "discard   unix  - - n -    - discard\n"
                                   "lmtp      unix  - - n -    - lmtp\n"
                                   "calllink-lmtp unix - - n - - lmtp\n"
                                   "anvil     unix  - - n -    1 anvil\n"
                                   "scache    unix  - - n -    1 scache\n"
                                   "postlog   unix-dgram n - n - 1 postlogd\n";

// A failed open and a short write both give false. Truncating lets a further attempt replace the
// files of the one before.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

PostfixInstance::~PostfixInstance()
{
    // Runs while m_dir still exists: the stop command reads the configuration there, and the
    // daemons should be gone before their directories are.
    stop();
}

// Empty until start() has made the temporary directory.
QString PostfixInstance::configDirectory() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("conf")) : QString();
}

QByteArray PostfixInstance::log() const
{
    // Before start() the name is empty and the open fails, so the log reads as empty, just as when
    // nothing has been logged yet.
    QFile file(m_dir ? m_dir->filePath(QStringLiteral("maillog")) : QString());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The -c comes first, so that the tool reads this instance's main.cf and not the system's.
// RunProgram keeps the event loop going, so an LMTP listener in the test's thread can answer
// meanwhile. -1 stands for a tool that could not start, crashed or ran too long.
int PostfixInstance::command(const QString &program, const QStringList &arguments,
                             QByteArray *output) const
{
    return RunProgram(program, QStringList{QStringLiteral("-c"), configDirectory()} + arguments,
                      output);
}

bool PostfixInstance::start(const QString &lmtpTarget)
{
    // Looks in /usr/sbin only, the place the commands below are run from.
    if (QStandardPaths::findExecutable(QStringLiteral("postfix"), {QStringLiteral("/usr/sbin")})
            .isEmpty()) {
        m_error = QStringLiteral("Postfix is not installed (scripts/install-deps installs it)");
        return false;
    }
    if (::geteuid() != 0) {
        m_error = QStringLiteral("Postfix starts only as root, and this test is not root");
        return false;
    }
    // The record lies in static storage of the C library, so no other user lookup may come between
    // here and the chown below.
    const passwd *owner = ::getpwnam("postfix");
    if (owner == nullptr) {
        m_error = QStringLiteral("there is no user postfix for the mail system to run as");
        return false;
    }
    // Its daemons, running as postfix, reach the directories through the path.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/postfix-XXXXXX"));
    const QString data = m_dir->filePath(QStringLiteral("data"));
    // QTemporaryDir makes its directory for the owner alone, hence the 0755 that lets other users
    // through. The data directory goes to the mail owner, who writes there, while the queue
    // directory is left with root.
    if (!m_dir->isValid() || !QDir().mkpath(configDirectory()) ||
        !QDir().mkpath(m_dir->filePath(QStringLiteral("queue"))) || !QDir().mkpath(data) ||
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) != 0 ||
        ::chown(QFile::encodeName(data).constData(), owner->pw_uid, owner->pw_gid) != 0) {
        m_error = QStringLiteral("cannot lay out the mail system's directories");
        return false;
    }
    // The port is free when asked; another program may take it first.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The port is part of master.cf, so each attempt writes the configuration anew.
        m_smtpPort = FreePort();
        // Another port would not cure a file that cannot be written, so this ends the attempts.
        if (!writeConfig(lmtpTarget))
            return false;
        QByteArray out;
        if (command(QStringLiteral("/usr/sbin/postfix"), {QStringLiteral("start")}, &out) == 0) {
            // Set before the wait, so that stop() also ends a master that started but never
            // answered.
            m_running = true;
            // The master has bound the port once it answers.
            const bool listening = WaitFor(
                [&] {
                    // The status command exits with 0 once the master runs. Each look is a program
                    // run of its own, so the 20 seconds can be overrun by one such run.
                    QByteArray status;
                    return command(QStringLiteral("/usr/sbin/postfix"), {QStringLiteral("status")},
                                   &status) == 0;
                },
                20000);
            if (listening)
                return true;
        }
        // The log is added because what goes wrong after the start command has returned shows up
        // there.
        m_error = QStringLiteral("postfix start: ") + QString::fromLocal8Bit(out) +
                  QString::fromLocal8Bit(log());
        // Does nothing when the start command itself failed, since m_running is then still false.
        stop();
    }
    // After five attempts error() tells of the last one.
    return false;
}

// Needs m_dir and m_smtpPort set, as the text is made from both.
bool PostfixInstance::writeConfig(const QString &lmtpTarget)
{
    const QString conf = configDirectory();
    // Fills %2 below, while the configuration directory fills %1. The transport table goes before
    // relay_transport, so the error: entries catch only mail that the table does not name, and no
    // test mail leaves the host.
    const QString top = m_dir->path();
    // The set-up of the README (relay_domains, transport_maps to the
    // gateway's LMTP, SMTPUTF8), and what keeps this instance to itself.
    const QString main = QStringLiteral("compatibility_level = 3.6\n"
                                        "relay_domains = pager.example.org\n"
                                        "transport_maps = hash:%1/transport\n"
                                        "smtputf8_enable = yes\n"
                                        "queue_directory = %2/queue\n"
                                        "data_directory = %2/data\n"
                                        "maillog_file_prefixes = %2\n"
                                        "maillog_file = %2/maillog\n"
                                        "mail_owner = postfix\n"
                                        "myhostname = mx.example.org\n"
                                        "mydomain = example.org\n"
                                        "myorigin = example.org\n"
                                        "mydestination =\n"
                                        "inet_interfaces = loopback-only\n"
                                        "inet_protocols = ipv4\n"
                                        "mynetworks = 127.0.0.0/8\n"
                                        "alias_maps =\n"
                                        "alias_database =\n"
                                        "local_transport = error:no local delivery here\n"
                                        "default_transport = error:no mail leaves here\n"
                                        "relay_transport = error:no mail leaves here\n")
                             .arg(conf, top);
    const QByteArray master =
        QStringLiteral("127.0.0.1:%1 inet n - n - - smtpd\n").arg(m_smtpPort).toUtf8() +
        MasterServices;
    if (!writeFile(conf + QStringLiteral("/main.cf"), main.toUtf8()) ||
        !writeFile(conf + QStringLiteral("/master.cf"), master)) {
        m_error = QStringLiteral("cannot write the mail system's configuration in ") + conf;
        return false;
    }
    return writeTransport(QStringLiteral("lmtp:") + lmtpTarget);
}

// Postfix looks addresses up in the indexed file that postmap builds, not in this text, so both
// steps are needed. main.cf must be written before, because postmap reads it.
bool PostfixInstance::writeTransport(const QString &target)
{
    const QString map = configDirectory() + QStringLiteral("/transport");
    if (!writeFile(map, QStringLiteral("pager.example.org    %1\n").arg(target).toUtf8())) {
        m_error = QStringLiteral("cannot write ") + map;
        return false;
    }
    QByteArray out;
    if (command(QStringLiteral("/usr/sbin/postmap"), {map}, &out) != 0) {
        m_error = QStringLiteral("postmap: ") + QString::fromLocal8Bit(out);
        return false;
    }
    return true;
}

// Works only on a running instance, since the reload fails without a master. The new table is then
// already in place.
bool PostfixInstance::setTransport(const QString &target)
{
    if (!writeTransport(target))
        return false;
    QByteArray out;
    // Makes the running daemons let go of the table they have open.
    if (command(QStringLiteral("/usr/sbin/postfix"), {QStringLiteral("reload")}, &out) != 0) {
        m_error = QStringLiteral("postfix reload: ") + QString::fromLocal8Bit(out);
        return false;
    }
    return true;
}

void PostfixInstance::stop()
{
    if (!m_running)
        return;
    // Cleared first, so a second call, such as the destructor's, does nothing even if both
    // commands below fail. The abort is for a master that does not end in good order.
    m_running = false;
    // Waits for the master and its daemons to end.
    if (command(QStringLiteral("/usr/sbin/postfix"), {QStringLiteral("stop")}) != 0)
        command(QStringLiteral("/usr/sbin/postfix"), {QStringLiteral("abort")});
}

} // namespace calllink::test

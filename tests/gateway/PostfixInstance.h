#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace calllink::test {

// A throwaway Postfix: its own configuration, queue and data directories in a
// temporary directory, SMTP on a loopback port, mail for pager.example.org
// handed to `lmtpTarget` (as transport_maps names it: "inet:127.0.0.1:2424")
// by its lmtp client, its log in a file; calllink-lmtp is an lmtp service of
// its own, as the README adds for the gateway's Unix socket. Nothing of the system's /etc/postfix
// is used. Postfix runs only as root (its daemons drop to the user postfix).
class PostfixInstance
{
public:
    PostfixInstance() = default;
    ~PostfixInstance();
    PostfixInstance(const PostfixInstance &) = delete;
    PostfixInstance &operator=(const PostfixInstance &) = delete;

    // Writes the configuration and starts the mail system: true, or false
    // with error() saying why (Postfix not installed, not root, a failed start).
    bool start(const QString &lmtpTarget);
    void stop();
    // Hands pager.example.org to another target ("calllink-lmtp:unix:/path")
    // and has the running mail system read it: true, or false with error().
    bool setTransport(const QString &target);

    QString error() const { return m_error; }
    quint16 smtpPort() const { return m_smtpPort; }
    QString configDirectory() const;
    // What the mail system has logged so far.
    QByteArray log() const;
    // Runs one of Postfix's commands on this instance (postqueue, postmap...):
    // its exit status, the output in `output`.
    int command(const QString &program, const QStringList &arguments,
                QByteArray *output = nullptr) const;

private:
    bool writeConfig(const QString &lmtpTarget);
    bool writeTransport(const QString &target);

    std::unique_ptr<QTemporaryDir> m_dir;
    quint16 m_smtpPort = 0;
    bool m_running = false;
    QString m_error;
};

} // namespace calllink::test

#pragma once

#include "gateway/api/AlertmanagerOptions.h"
#include "gateway/httpd/HttpOptions.h"
#include "gateway/intake/IntakeOptions.h"
#include "gateway/mail/MailOptions.h"
#include "gateway/queue/QueueSettings.h"
#include "gateway/snpp/SnppOptions.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace gateway {

// One problem of a configuration file; line 0 is the file as a whole.
struct ConfigProblem
{
    int line = 0;
    QString text;
};

// Everything the gateway takes from its configuration file: what the intake
// needs, and the rest.
struct GatewayConfig : IntakeOptions
{
    QString path;              // the file read, absolute
    QString queue;             // [Gateway] Queue=: the queue database (a path, or postgresql://...)
    QString queuePasswordFile; // [Gateway] QueuePasswordFile=: PostgreSQL's password
    QString node = DefaultNodeName(); // [Gateway] Node=: this gateway in a shared queue
    int leaseSeconds = 15;            // [Gateway] LeaseSeconds=: a claim's lease
    SnppOptions snpp;
    HttpOptions http;                 // [Gateway] HttpListen=, [Tokens]
    AlertmanagerOptions alertmanager; // [Alertmanager]
    MailOptions mail;                 // [Mail]
    QStringList modems;               // [Modems] Modem1=, Modem2=...: serial devices, in order
    int retryWaitSeconds = 60;        // [Gateway] RetryWait=: after a busy or silent line
    int maxAttempts = 5;              // [Gateway] MaxAttempts=: tries before a page fails
    int portWaitSeconds = 60;         // [Gateway] PortWait=: waiting for a port another holds
    int keepDays = 30;                // [Gateway] KeepDays=: how long ended pages stay listed
    // What the file may mean otherwise than intended, though it is valid: a
    // modem the service's sandbox hides from it.
    QList<ConfigProblem> warnings;
};

// Where the queue is and who this gateway is in it.
QueueSettings QueueSettingsOf(const GatewayConfig &config);

// Reads and checks the file. 0 when it has no problem; -1 with every problem
// found in `problems`, in the order of the file's lines. `config` holds what
// could be read either way. A relative Book= or Queue= is taken from the
// file's directory; a missing Queue= means queue.db in $STATE_DIRECTORY.
int ReadGatewayConfig(const QString &path, GatewayConfig &config, QList<ConfigProblem> &problems);

// "FILE:LINE: text", as --check-config prints a problem.
QString ProblemText(const QString &path, const ConfigProblem &problem);
// "FILE:LINE: warning: text", as --check-config prints a warning.
QString WarningText(const QString &path, const ConfigProblem &warning);

// Parses "host:port" or "[v6 address]:port"; false when it is neither.
bool ParseListenAddress(const QString &text, QHostAddress &address, quint16 &port);

} // namespace gateway

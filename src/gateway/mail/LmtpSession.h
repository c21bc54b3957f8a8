#pragma once

#include "gateway/mail/MailOptions.h"
#include "gateway/mail/MessageRate.h"
#include "gateway/model/PageIntake.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// One LMTP conversation (RFC 2033) without a socket: bytes in, replies out.
// Commands are read as they arrive (PIPELINING); after DATA each recipient
// gets its own status, 250 only once its page is in the queue, and the lines
// behind wait until then. Each recipient names a destination as SNPP's pager id
// does (alias, position or name); a +suffix of the local part is ignored.

namespace gateway {

class LmtpSession : public QObject
{
    Q_OBJECT
public:
    // options must outlive the session; a change applies from the next command.
    // rate, shared by a listener's sessions, counts the messages per minute;
    // without it the session counts its own.
    LmtpSession(PageIntake &intake, const MailOptions &options, QString peer,
                MessageRate *rate = nullptr, QObject *parent = nullptr);

    QByteArray greeting() const;
    void receive(const QByteArray &bytes);
    // Ends the session with a 421 (idle, shutdown); nothing half received is queued.
    void cutOff(const QString &why);

    bool isClosed() const { return m_closed; }
    // A message's pages are on their way into the queue; the lines behind wait.
    bool isWaiting() const { return m_submitting > 0; }

Q_SIGNALS:
    // One reply: one or more lines, each ending in CR LF.
    void reply(const QByteArray &lines);
    // A complete line was read (the idle time starts again).
    void lineRead();
    // The session has ended; the connection closes once the replies are out.
    void closed();

private:
    struct Recipient
    {
        QString address;
        QString destination;
        int number = 0; // the book's destination it names
    };

    void processLines();
    void commandLine(const QByteArray &line);
    void dataLine(QByteArray line);
    void doLhlo(const QString &argument);
    void doMail(const QString &argument);
    void doRcpt(const QString &argument);
    void doData();
    void endOfData();
    void answered(qsizetype index, const QList<qsizetype> &firstOf,
                  const QList<Recipient> &recipients, const IntakeReply &reply);
    void finishOne();
    bool senderAllowed(const QString &sender) const;
    void reset();
    void say(const QByteArray &line);
    void close();

    PageIntake &m_intake;
    const MailOptions &m_options;
    QString m_peer;
    MessageRate m_ownRate;
    MessageRate *m_rate;

    QByteArray m_input;
    bool m_discarding = false; // the rest of a command line too long to read
    bool m_greeted = false;
    bool m_haveSender = false;
    bool m_utf8 = false; // SMTPUTF8 was given with MAIL
    QString m_sender;
    QList<Recipient> m_recipients;

    bool m_inData = false;
    bool m_midLine = false; // a data line is being read in pieces
    bool m_tooBig = false;
    QByteArray m_message;

    int m_submitting = 0;
    bool m_processing = false;    // processLines() is on the stack
    QList<QByteArray> m_statuses; // after DATA, one per recipient
    bool m_closed = false;
};

// The destination a recipient address names: its local part, unquoted, with
// any +suffix left out. Empty when the address has no local part.
QString RecipientDestination(const QString &address);

} // namespace gateway

#pragma once

#include "gateway/model/PageIntake.h"
#include "gateway/snpp/SnppOptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// One SNPP conversation without a socket: bytes in, reply lines out. Lines end
// in LF (CRs before it are dropped); every command line gets one reply (HELP's
// 214 lines end with a 250), DATA's lines get theirs at the closing ".".
// Commands are read one after another as they arrive (pipelined), except that
// a SEND waiting for its page to be sent holds the lines behind it.

namespace gateway {

class PageRate;
class SecretChecker;

class SnppSession : public QObject
{
    Q_OBJECT
public:
    // options, rate and checker must outlive the session; options may change
    // between commands (a reload) and the next command follows them.
    SnppSession(PageIntake &intake, const SnppOptions &options, PageRate &rate,
                SecretChecker &checker, QString peer, QObject *parent = nullptr);

    // The 220 greeting, to be written first.
    QByteArray greeting() const;
    // Reads bytes from the client; replies come out through reply().
    void receive(const QByteArray &bytes);
    // Ends the session with a 421 carrying why (a bound broken, idle, shutdown).
    void cutOff(const QString &why);

    // The session has ended (QUIT or a 421): its last reply is out, nothing
    // more is read.
    bool isClosed() const { return m_closed; }
    // A SEND waits for its page to be sent, or a LOGIn for its secret to be
    // checked; the client is not idle then, and the lines behind wait.
    bool isWaiting() const { return m_submitting > 0 || !m_waitingFor.isEmpty() || m_checking; }
    // A LOGIn's secret is being checked.
    bool isChecking() const { return m_checking; }
    // The command line being answered (for checks around submit()).
    const QByteArray &currentLine() const { return m_currentLine; }

Q_SIGNALS:
    // One reply: one or more lines, each ending in CR LF.
    void reply(const QByteArray &lines);
    // A complete line was read (the idle time starts again).
    void lineRead();
    // The session has ended; the connection closes once the replies are out.
    void closed();
    // The client broke a bound and was cut off with this reply.
    void boundBroken(const QString &reply);

private:
    struct Page
    {
        QStringList pagers;
        QList<int> destinations; // the book's entries they name, each once
        QString text;
        bool haveText = false;
        QDateTime holdUntil;
        QString callerId;
        QString subject;
    };

    void processLines();
    void processLine(const QByteArray &line);
    void dataLine(const QByteArray &line);
    void command(const QString &verb, const QString &argument);

    void doPager(const QString &argument);
    void doMessage(const QString &text);
    void doData();
    void doSend();
    void doLogin(const QString &argument);
    void loginChecked(const QString &user, bool accepted);
    void doHold(const QString &argument);
    void doLevel(const QString &argument);
    void doHelp();

    PageRequest request(const Page &page, const QString &pager, bool withText) const;
    bool mayPage();
    void pageFinished(qint64 pageId, gateway::PageState state, const QString &reason);
    void say(int code, const QString &text);
    void sayLines(const QStringList &lines);
    void close();

    PageIntake &m_intake;
    const SnppOptions &m_options;
    PageRate &m_rate;
    SecretChecker &m_checker;
    QString m_peer;
    QString m_user; // a configured user once logged in; empty: anonymous
    int m_failedLogins = 0;
    bool m_checking = false; // a LOGIn's secret is being checked
    Page m_page;

    QByteArray m_input; // bytes not yet read as lines
    QByteArray m_currentLine;
    bool m_inData = false;
    QStringList m_dataLines;
    qsizetype m_dataLength = 0;
    bool m_dataNotUtf8 = false;

    QList<qint64> m_waitingFor; // pages a SEND waits to see sent
    // A SEND's pages on their way into the queue, and what became of them.
    struct Sending
    {
        QList<qint64> queued;
        QStringList refused;
        int code = 550;
        bool shortened = false;
    };
    void submitted(const Sending &sending, bool later);
    int m_submitting = 0;
    QStringList m_failures; // why some of them were not sent
    QStringList m_ended;    // each page of the SEND that ended: "page 3 sent", "page 4 failed: ..."
    bool m_closed = false;
};

} // namespace gateway

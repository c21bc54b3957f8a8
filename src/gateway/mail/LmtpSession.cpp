/*
 * Speaks the server side of LMTP for one client without touching a socket: bytes come in through
 * receive, answers leave through the reply signal. processLines cuts the input into lines and
 * hands them to commandLine or, after DATA, to dataLine. MAIL and RCPT collect sender and
 * recipients, endOfData turns the message into page requests, answered fills in the recipients'
 * statuses, and finishOne sends them together and resets for the next message. While pages are
 * being submitted the loop stops and later input stays buffered.
 */
#include "gateway/mail/LmtpSession.h"

#include "gateway/log/GatewayLog.h"

#include <QPointer>
#include <QRegularExpression>
#include <QScopedValueRollback>

#include <algorithm>

namespace gateway {

namespace {

// Bytes of one command line, CR LF included (RFC 5321 allows 512; addresses in
// UTF-8 may be longer).
constexpr qsizetype MaxCommandLine = 2048;
// Pieces of a long data line are taken in chunks of this size.
constexpr qsizetype DataChunk = qsizetype(64) * 1024;
// How long a mail's key lives: a retried delivery within it pages once (an
// MTA gives up on a message after five days by default).
constexpr int OnceSeconds = 5 * 24 * 3600;

// A space after the code marks the last line of a reply, so the multi-line LHLO answer is built
// without this.
QByteArray line(const char *code, const QString &text)
{
    return QByteArray(code) + ' ' + text.toUtf8() + "\r\n";
}

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

// Gives the destination an address names: domain dropped, quotes undone, an extension after a plus
// sign cut. ops+night@host gives ops, "Ward 3"@host gives Ward 3. The result is empty for @host,
// which doRcpt refuses.
QString RecipientDestination(const QString &address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    QString local = at < 0 ? address : address.left(at);
    if (local.size() >= 2 && local.startsWith(u'"') && local.endsWith(u'"')) {
        QString unquoted;
        for (qsizetype i = 1; i + 1 < local.size(); ++i) {
            // A backslash takes the next character as it is, but not the closing quote: "a\"b"
            // gives a"b.
            if (local.at(i) == u'\\' && i + 2 < local.size())
                ++i;
            unquoted += local.at(i);
        }
        local = unquoted;
    }
    if (const qsizetype plus = local.indexOf(u'+'); plus > 0)
        local.truncate(plus);
    return local.trimmed();
}

// Without a shared counter the session uses its own, so the limit then holds for this connection
// alone.
LmtpSession::LmtpSession(PageIntake &intake, const MailOptions &options, QString peer,
                         MessageRate *rate, QObject *parent)
    : QObject(parent), m_intake(intake), m_options(options), m_peer(std::move(peer)),
      m_rate(rate != nullptr ? rate : &m_ownRate)
{
}

QByteArray LmtpSession::greeting() const
{
    return line("220", m_options.hostName + QStringLiteral(" LMTP calllink-gateway ready"));
}

void LmtpSession::receive(const QByteArray &bytes)
{
    if (m_closed)
        return;
    m_input += bytes;
    processLines();
}

// The 421 has to go out before close, since say is silent afterwards. In the middle of DATA the
// partial message is never submitted; pages already handed to the intake are not withdrawn here.
void LmtpSession::cutOff(const QString &why)
{
    if (m_closed)
        return;
    say(line("421", QStringLiteral("4.4.2 %1 %2").arg(m_options.hostName, why)));
    close();
}

void LmtpSession::processLines()
{
    // finishOne looks at this flag: while it is set the loop below goes on by itself and no second
    // run is queued.
    const QScopedValueRollback processing(m_processing, true);
    while (!m_closed && !isWaiting()) {
        const qsizetype end = m_input.indexOf('\n');
        if (m_inData) {
            if (end < 0) {
                // A long line: take it in pieces (never the terminating ".").
                if (m_input.size() < DataChunk)
                    return;
                // With 70000 bytes waiting and no line feed, all are taken as one piece; m_midLine
                // then tells dataLine that what follows, even a lone ".", continues this line.
                dataLine(m_input);
                m_input.clear();
                m_midLine = true;
                continue;
            }
            dataLine(m_input.left(end + 1));
            m_input.remove(0, end + 1);
            m_midLine = false;
            continue;
        }
        if (end < 0) {
            // An overlong command is answered once, when more than 2048 bytes are waiting;
            // m_discarding then drops the rest up to its line feed.
            if (m_input.size() > MaxCommandLine) {
                if (!m_discarding)
                    say(line("500", QStringLiteral("5.5.2 Line too long")));
                m_discarding = true;
                m_input.clear();
            }
            return;
        }
        QByteArray command = m_input.left(end);
        m_input.remove(0, end + 1);
        Q_EMIT lineRead();
        // The size leaves out the line feed, so 2047 bytes pass and 2048 do not. The tail of a
        // line already refused gets no second reply.
        if (m_discarding || command.size() >= MaxCommandLine) {
            if (!m_discarding)
                say(line("500", QStringLiteral("5.5.2 Line too long")));
            m_discarding = false;
            continue;
        }
        if (command.endsWith('\r'))
            command.chop(1);
        commandLine(command);
    }
}

void LmtpSession::commandLine(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    // Invalid bytes decode to a replacement character, so encoding the text again gives different
    // bytes.
    if (text.toUtf8() != bytes) {
        say(line("501", QStringLiteral("5.5.2 Command is not UTF-8")));
        return;
    }
    const qsizetype space = text.indexOf(u' ');
    const QString verb = (space < 0 ? text : text.left(space)).toUpper();
    const QString argument = space < 0 ? QString() : text.mid(space + 1).trimmed();
    if (verb == QStringLiteral("LHLO")) {
        doLhlo(argument);
    } else if (verb == QStringLiteral("MAIL")) {
        doMail(argument);
    } else if (verb == QStringLiteral("RCPT")) {
        doRcpt(argument);
    } else if (verb == QStringLiteral("DATA")) {
        doData();
    } else if (verb == QStringLiteral("RSET")) {
        reset();
        say(line("250", QStringLiteral("2.0.0 OK")));
    } else if (verb == QStringLiteral("NOOP")) {
        say(line("250", QStringLiteral("2.0.0 OK")));
    } else if (verb == QStringLiteral("QUIT")) {
        say(line("221", QStringLiteral("2.0.0 %1 Bye").arg(m_options.hostName)));
        close();
    } else if (verb == QStringLiteral("HELO") || verb == QStringLiteral("EHLO")) {
        say(line("500", QStringLiteral("5.5.1 This is LMTP: say LHLO")));
    } else {
        say(line("500", QStringLiteral("5.5.2 Command not recognized")));
    }
}

void LmtpSession::doLhlo(const QString &argument)
{
    if (argument.isEmpty()) {
        say(line("501", QStringLiteral("5.5.4 LHLO needs a host name")));
        return;
    }
    reset();
    m_greeted = true;
    say(QStringLiteral("250-%1\r\n250-PIPELINING\r\n250-ENHANCEDSTATUSCODES\r\n250-8BITMIME\r\n"
                       "250-SMTPUTF8\r\n250 SIZE %2\r\n")
            .arg(m_options.hostName)
            .arg(m_options.maxMessageBytes)
            .toUtf8());
}

// Nothing is stored until the checks have passed, so after a refusal the client may send MAIL
// again.
void LmtpSession::doMail(const QString &argument)
{
    static const QRegularExpression form(QStringLiteral("^FROM:\\s*<([^<>]*)>(.*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (!m_greeted) {
        say(line("503", QStringLiteral("5.5.1 LHLO first")));
        return;
    }
    if (m_haveSender) {
        say(line("503", QStringLiteral("5.5.1 Sender already given")));
        return;
    }
    const QRegularExpressionMatch match = form.match(argument);
    if (!match.hasMatch()) {
        say(line("501", QStringLiteral("5.5.4 Syntax: MAIL FROM:<address>")));
        return;
    }
    bool utf8 = false;
    const QStringList parameters = match.captured(2).split(u' ', Qt::SkipEmptyParts);
    for (const QString &parameter : parameters) {
        const QString key = parameter.section(u'=', 0, 0).toUpper();
        const QString value = parameter.section(u'=', 1);
        if (key == QStringLiteral("SIZE")) {
            bool ok = false;
            const qint64 size = value.toLongLong(&ok);
            if (!ok || size < 0) {
                say(line("501", QStringLiteral("5.5.4 Bad SIZE")));
                return;
            }
            // Refuses on the declared size before any data is sent; dataLine still counts the
            // bytes that really come.
            if (size > m_options.maxMessageBytes) {
                say(line("552", QStringLiteral("5.3.4 Message too big: at most %1 bytes")
                                    .arg(m_options.maxMessageBytes)));
                return;
            }
        } else if (key == QStringLiteral("BODY")) {
            if (value.compare(QStringLiteral("7BIT"), Qt::CaseInsensitive) != 0 &&
                value.compare(QStringLiteral("8BITMIME"), Qt::CaseInsensitive) != 0) {
                say(line("501", QStringLiteral("5.5.4 BODY is 7BIT or 8BITMIME")));
                return;
            }
        } else if (key == QStringLiteral("SMTPUTF8") && !parameter.contains(u'=')) {
            utf8 = true;
        } else {
            say(line("555", QStringLiteral("5.5.4 Unknown parameter %1").arg(key)));
            return;
        }
    }
    const QString sender = match.captured(1).trimmed();
    if (!utf8 && !isAscii(sender)) {
        say(line("553", QStringLiteral("5.6.7 A UTF-8 address needs SMTPUTF8")));
        return;
    }
    // Checked before the rate counter, so mail from refused senders does not use up the allowance
    // of the others.
    if (!senderAllowed(sender)) {
        Log(LogLevel::Info, QStringLiteral("mail from <%1> (%2) refused: not an allowed sender")
                                .arg(sender, m_peer));
        say(line("550", QStringLiteral("5.7.1 Sender not allowed to page")));
        return;
    }
    // Refused before anything of the message is read: the MTA keeps it.
    if (!m_rate->take(m_options.messagesPerMinute, MessageClockMs())) {
        Log(LogLevel::Info, QStringLiteral("mail from <%1> (%2) deferred: more than %3 a minute")
                                .arg(sender, m_peer)
                                .arg(m_options.messagesPerMinute));
        say(line("450", QStringLiteral("4.7.1 Too many messages: at most %1 a minute")
                            .arg(m_options.messagesPerMinute)));
        return;
    }
    m_haveSender = true;
    m_utf8 = utf8;
    m_sender = sender;
    say(line("250", QStringLiteral("2.1.0 OK")));
}

bool LmtpSession::senderAllowed(const QString &sender) const
{
    if (m_options.senders.isEmpty())
        return true;
    if (sender.isEmpty())
        return false;
    return std::any_of(
        m_options.senders.cbegin(), m_options.senders.cend(), [&](const QString &allowed) {
            return allowed.startsWith(u'@') ? sender.endsWith(allowed, Qt::CaseInsensitive)
                                            : sender.compare(allowed, Qt::CaseInsensitive) == 0;
        });
}

void LmtpSession::doRcpt(const QString &argument)
{
    static const QRegularExpression form(QStringLiteral("^TO:\\s*<([^<>]*)>(.*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (!m_haveSender) {
        say(line("503", QStringLiteral("5.5.1 MAIL first")));
        return;
    }
    const QRegularExpressionMatch match = form.match(argument);
    if (!match.hasMatch()) {
        say(line("501", QStringLiteral("5.5.4 Syntax: RCPT TO:<address>")));
        return;
    }
    if (!match.captured(2).trimmed().isEmpty()) {
        say(line("555", QStringLiteral("5.5.4 RCPT takes no parameters")));
        return;
    }
    const QString address = match.captured(1).trimmed();
    if (!m_utf8 && !isAscii(address)) {
        say(line("553", QStringLiteral("5.6.7 A UTF-8 address needs SMTPUTF8")));
        return;
    }
    if (m_recipients.size() >= m_options.maxRecipients) {
        say(line("452", QStringLiteral("4.5.3 Too many recipients: at most %1 a message")
                            .arg(m_options.maxRecipients)));
        return;
    }
    Recipient recipient;
    recipient.address = address;
    recipient.destination = RecipientDestination(address);
    if (recipient.destination.isEmpty()) {
        say(line("501", QStringLiteral("5.1.3 No local part to name a pager")));
        return;
    }
    PageRequest request;
    request.destination = recipient.destination;
    request.fit = PageFit::Shorten;
    // A trial without text, so that a bad destination is refused at RCPT, before the message is
    // sent. Other refusals are let pass here and are answered, if they still hold, when the page
    // is submitted.
    const IntakeReply checked = m_intake.check(request);
    if (checked.refusal == Refusal::UnknownDestination ||
        checked.refusal == Refusal::AmbiguousDestination) {
        say(line("550", QStringLiteral("5.1.1 <%1>: %2").arg(address, checked.reason)));
        return;
    }
    recipient.number = checked.destination;
    m_recipients << recipient;
    say(line("250", QStringLiteral("2.1.5 OK")));
}

void LmtpSession::doData()
{
    if (!m_haveSender) {
        say(line("503", QStringLiteral("5.5.1 MAIL first")));
        return;
    }
    if (m_recipients.isEmpty()) {
        say(line("503", QStringLiteral("5.5.1 No valid recipients")));
        return;
    }
    m_inData = true;
    // The input after DATA begins at a line start, so a lone "." as its first line ends an empty
    // message.
    m_midLine = false;
    m_tooBig = false;
    m_message.clear();
    say(line("354", QStringLiteral("Start mail input; end with <CRLF>.<CRLF>")));
}

// Takes a whole line with its line feed, or a piece of a long one. Dots matter only at a line
// start: a lone one ends the message, otherwise the leading one is removed, so "..x" is stored as
// ".x".
void LmtpSession::dataLine(QByteArray line)
{
    if (!m_midLine) {
        if (line == ".\r\n" || line == ".\n") {
            Q_EMIT lineRead();
            m_inData = false;
            endOfData();
            return;
        }
        if (line.startsWith('.'))
            line.remove(0, 1);
    }
    if (line.endsWith('\n'))
        Q_EMIT lineRead();
    // Lines are still read up to the final dot, or the rest of the message would be taken for
    // commands.
    if (m_tooBig)
        return;
    if (m_message.size() + line.size() > m_options.maxMessageBytes) {
        m_tooBig = true;
        m_message.clear();
        return;
    }
    m_message += line;
}

// LMTP answers a message once for each accepted recipient, in the order of the RCPT commands.
// m_statuses has a slot for each, so the order in which the intake answers does not matter.
void LmtpSession::endOfData()
{
    const QList<Recipient> recipients = m_recipients;
    m_statuses = QList<QByteArray>(recipients.size());
    MailText mail;
    QByteArray refusal;
    if (m_tooBig) {
        refusal = line("552", QStringLiteral("5.3.4 Message too big: at most %1 bytes")
                                  .arg(m_options.maxMessageBytes));
    } else if (ReadMailText(m_message, m_options.body, mail) != 0) {
        refusal = line("554", QStringLiteral("5.6.0 The message cannot be read as mail"));
    }
    m_message.clear();
    if (!refusal.isEmpty()) {
        for (QByteArray &status : m_statuses)
            status = refusal;
        m_submitting = 1;
        finishOne();
        return;
    }
    // One page a destination, however many of the recipients name it.
    QList<qsizetype> firstOf(recipients.size(), -1);
    // Recipients with numbers 7, 9, 7 give firstOf -1, -1, 0: two pages, and the third recipient
    // shares the first one's answer. Number 0 is never matched.
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        for (qsizetype j = 0; j < i; ++j) {
            if (recipients[j].number != 0 && recipients[j].number == recipients[i].number) {
                firstOf[i] = j;
                break;
            }
        }
    }
    // The extra 1 holds the reply back during the loop. If the intake answers at once, the count
    // for two pages goes 1, 2, 1, 2, 1, and the finishOne after the loop brings it to 0; starting
    // from 0, the first answer would send an incomplete reply.
    m_submitting = 1;
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        if (firstOf[i] >= 0)
            continue;
        PageRequest request;
        request.destination = recipients[i].destination;
        request.text = mail.text();
        request.subject = mail.subject;
        request.fit = PageFit::Shorten;
        request.client = QStringLiteral("mail");
        request.peer = m_sender.isEmpty() ? m_peer : m_sender + u' ' + m_peer;
        // The key joins message id and address, so a redelivery matches while another recipient of
        // the same mail still gets a page. Without an id no key is set.
        if (!mail.messageId.isEmpty()) {
            request.onceKey =
                QStringLiteral("mail:") + mail.messageId + u' ' + recipients[i].address.toLower();
            request.onceSeconds = OnceSeconds;
        }
        ++m_submitting;
        // The client may be gone and the session deleted when the answer comes; the guarded
        // pointer then drops it. Index, firstOf and recipients travel along as copies.
        const QPointer<LmtpSession> self(this);
        m_intake.submitLater(request, [self, i, firstOf, recipients](const IntakeReply &reply) {
            if (self)
                self->answered(i, firstOf, recipients, reply);
        });
    }
    finishOne();
}

// One page's answer covers the recipient it was submitted for and those whose firstOf points to
// it, each status naming its own address.
void LmtpSession::answered(qsizetype index, const QList<qsizetype> &firstOf,
                           const QList<Recipient> &recipients, const IntakeReply &reply)
{
    for (qsizetype k = 0; k < recipients.size(); ++k) {
        if (k != index && firstOf[k] != index)
            continue;
        const QString &address = recipients[k].address;
        if (reply.accepted()) {
            m_statuses[k] =
                line("250", QStringLiteral("2.0.0 <%1> page %2 %3%4")
                                .arg(address)
                                .arg(reply.pageId)
                                .arg(reply.repeat ? QStringLiteral("queued earlier")
                                                  : QStringLiteral("queued"))
                                .arg(reply.shortened ? QStringLiteral(", shortened") : QString()));
        } else if (reply.refusal == Refusal::QueueUnavailable) {
            // Never a bounce: the MTA keeps the mail and tries again.
            m_statuses[k] = line(
                "451", QStringLiteral("4.3.0 <%1> try again later: %2").arg(address, reply.reason));
        } else if (reply.refusal == Refusal::UnknownDestination ||
                   reply.refusal == Refusal::AmbiguousDestination) {
            m_statuses[k] =
                line("550", QStringLiteral("5.1.1 <%1>: %2").arg(address, reply.reason));
        } else {
            m_statuses[k] =
                line("554", QStringLiteral("5.6.0 <%1>: %2").arg(address, reply.reason));
        }
    }
    finishOne();
}

void LmtpSession::finishOne()
{
    if (--m_submitting > 0)
        return;
    QByteArray out;
    for (const QByteArray &status : std::as_const(m_statuses))
        out += status;
    m_statuses.clear();
    // Cleared before replying, so the next MAIL finds no old sender. The count is already 0, so
    // whoever handles the reply sees a session that can read again.
    reset();
    say(out);
    // The lines that came in behind the message, unless they are being read
    // already (the pages were queued at once).
    if (!m_processing)
        QMetaObject::invokeMethod(this, &LmtpSession::processLines, Qt::QueuedConnection);
}

// m_greeted stays as it is, so the next MAIL needs no new LHLO.
void LmtpSession::reset()
{
    m_haveSender = false;
    m_utf8 = false;
    m_sender.clear();
    m_recipients.clear();
}

// After close nothing more goes out, so late answers from the intake end here.
void LmtpSession::say(const QByteArray &lines)
{
    if (!m_closed)
        Q_EMIT reply(lines);
}

// The flag stops processLines, and clearing m_input drops commands sent behind a QUIT. closed
// comes last, after the final reply has been handed over, so the owner can flush and disconnect.
void LmtpSession::close()
{
    m_closed = true;
    m_input.clear();
    Q_EMIT closed();
}

} // namespace gateway

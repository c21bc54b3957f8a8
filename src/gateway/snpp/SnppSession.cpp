#include "gateway/snpp/SnppSession.h"

#include "gateway/auth/SecretChecker.h"
#include "gateway/snpp/PageRate.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace gateway {

namespace {

// Pagers one SEND may name.
constexpr int MaxPagers = 16;
// Failed logins before the session is ended.
constexpr int MaxFailedLogins = 3;
// Lines a client may send ahead of a SEND that waits for its page.
constexpr int PipelinedLines = 64;

// Page ids as a reply names them: "12, 13".
QString idList(const QList<qint64> &ids)
{
    QStringList texts;
    for (const qint64 id : ids)
        texts.append(QString::number(id));
    return texts.join(QStringLiteral(", "));
}

enum class Verb {
    Pager,
    Message,
    Data,
    Send,
    Reset,
    Quit,
    Help,
    Login,
    Subject,
    Hold,
    CallerId,
    Level,
    NotImplemented, // level 2 options this gateway does not offer
    TwoWay,         // level 3: two-way paging
    Unknown
};

struct Command
{
    const char *name; // as written in the protocol's description
    Verb verb;
};

constexpr std::array<Command, 23> Commands{{
    {"PAGEr", Verb::Pager},
    {"MESSage", Verb::Message},
    {"DATA", Verb::Data},
    {"SEND", Verb::Send},
    {"RESEt", Verb::Reset},
    {"QUIT", Verb::Quit},
    {"HELP", Verb::Help},
    {"LOGIn", Verb::Login},
    {"SUBJect", Verb::Subject},
    {"HOLDuntil", Verb::Hold},
    {"CALLerid", Verb::CallerId},
    {"LEVEl", Verb::Level},
    {"ALERt", Verb::NotImplemented},
    {"COVErage", Verb::NotImplemented},
    {"2WAY", Verb::TwoWay},
    {"PING", Verb::TwoWay},
    {"EXPTag", Verb::TwoWay},
    {"MCREsponse", Verb::TwoWay},
    {"KTAG", Verb::TwoWay},
    {"NOQUEUEing", Verb::TwoWay},
    {"ACKRead", Verb::TwoWay},
    {"RTYPe", Verb::TwoWay},
    {"MSTAtus", Verb::TwoWay},
}};

// A command word names a command when it starts the name, in any case, and
// holds at least its first four letters (what clients send).
Verb verbOf(const QString &word)
{
    for (const Command &command : Commands) {
        const QLatin1StringView name(command.name);
        const qsizetype required = std::min<qsizetype>(4, name.size());
        if (word.size() >= required && word.size() <= name.size() &&
            name.startsWith(word, Qt::CaseInsensitive))
            return command.verb;
    }
    return Verb::Unknown;
}

bool textRefusal(Refusal refusal)
{
    return refusal == Refusal::CannotShow || refusal == Refusal::TooLong ||
           refusal == Refusal::EmptyMessage || refusal == Refusal::BadCode ||
           refusal == Refusal::UnknownMessage;
}

// The reply to a refused check or submit.
std::pair<int, QString> refusalReply(const IntakeReply &answer)
{
    if (answer.refusal == Refusal::QueueUnavailable)
        return {554, QStringLiteral("Error, failed (%1)").arg(answer.reason)};
    if (textRefusal(answer.refusal))
        return {550, QStringLiteral("Error, Invalid Message: %1").arg(answer.reason)};
    return {550, QStringLiteral("Error, Invalid Pager ID: %1").arg(answer.reason)};
}

// A byte no text line holds: control characters other than TAB.
bool binary(const QByteArray &line)
{
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return true;
    }
    return false;
}

// HOLDuntil's time: YYMMDDHHMMSS (or YYMMDDHHMM, as some clients send it),
// then optionally the difference from GMT (+H, +HH or +HHMM); without it, the
// gateway's local time.
QDateTime holdTime(const QString &argument)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)?(?:\s*([+-])(\d{1,4}))?$)"));
    const QRegularExpressionMatch m = form.match(argument);
    if (!m.hasMatch())
        return {};
    const auto part = [&m](int n) { return m.captured(n).toInt(); };
    const QDate date(2000 + part(1), part(2), part(3));
    const QTime time(part(4), part(5), part(6));
    if (!date.isValid() || !time.isValid())
        return {};
    if (!m.hasCaptured(7))
        return QDateTime(date, time);
    const QString difference = m.captured(8);
    const int hours = difference.size() <= 2 ? difference.toInt() : difference.chopped(2).toInt();
    const int minutes = difference.size() <= 2 ? 0 : difference.right(2).toInt();
    if (hours > 14 || minutes > 59)
        return {};
    const int seconds =
        (hours * 60 + minutes) * 60 * (m.captured(7) == QLatin1String("-") ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, seconds).toUTC();
}

QString oneLine(QString text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

SnppSession::SnppSession(PageIntake &intake, const SnppOptions &options, PageRate &rate,
                         SecretChecker &checker, QString peer, QObject *parent)
    : QObject(parent), m_intake(intake), m_options(options), m_rate(rate), m_checker(checker),
      m_peer(std::move(peer))
{
    connect(&m_intake, &PageIntake::pageFinished, this, &SnppSession::pageFinished);
}

QByteArray SnppSession::greeting() const
{
    return QByteArrayLiteral("220 calllink-gateway SNPP Gateway Ready\r\n");
}

void SnppSession::receive(const QByteArray &bytes)
{
    if (m_closed)
        return;
    m_input += bytes;
    processLines();
}

void SnppSession::cutOff(const QString &why)
{
    if (m_closed)
        return;
    if (!m_waitingFor.isEmpty()) {
        // The client waited for pages: say what became of each, so that nobody
        // pages again for what was sent or may have been, nor for what the
        // gateway will still send.
        QStringList states = m_ended;
        states << QStringLiteral("page %1 not yet sent; it stays queued and is sent when the "
                                 "gateway runs again")
                      .arg(idList(m_waitingFor));
        say(421, QStringLiteral("%1 (%2)").arg(why, states.join(QStringLiteral("; "))));
    } else {
        say(421, why);
    }
    Q_EMIT boundBroken(QStringLiteral("421 ") + why);
    close();
}

void SnppSession::processLines()
{
    const qsizetype maxLine = m_options.maxLineLength;
    // Lines are taken from an offset and the buffer shortened once at the end,
    // so a block of many short lines costs no more than its length.
    qsizetype from = 0;
    while (!m_closed) {
        if (isWaiting()) {
            // Lines behind a waiting SEND are kept, up to a bound.
            if (m_input.size() - from > PipelinedLines * (maxLine + 2))
                cutOff(QStringLiteral("Too Much Input Ahead, Goodbye"));
            break;
        }
        const qsizetype end = m_input.indexOf('\n', from);
        if (end < 0) {
            if (m_input.size() - from > maxLine + 1) // room for a CR still to be followed by LF
                cutOff(QStringLiteral("Line Too Long, Goodbye"));
            break;
        }
        QByteArray line = m_input.mid(from, end - from);
        from = end + 1;
        while (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > maxLine) {
            cutOff(QStringLiteral("Line Too Long, Goodbye"));
            break;
        }
        if (binary(line)) {
            cutOff(QStringLiteral("Binary Data, Goodbye"));
            break;
        }
        Q_EMIT lineRead();
        processLine(line);
    }
    if (m_closed)
        m_input.clear();
    else
        m_input.remove(0, from);
}

void SnppSession::processLine(const QByteArray &line)
{
    m_currentLine = line;
    if (m_inData) {
        dataLine(line);
        return;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(line);
    if (utf8.hasError()) {
        say(550, QStringLiteral("Error, Text Is Not UTF-8"));
        return;
    }
    const QString trimmed = text.trimmed();
    static const QRegularExpression whitespace(QStringLiteral("\\s"));
    const qsizetype space = trimmed.indexOf(whitespace);
    const QString word = space < 0 ? trimmed : trimmed.left(space);
    const QString argument = space < 0 ? QString() : trimmed.mid(space).trimmed();
    command(word, argument);
}

void SnppSession::dataLine(const QByteArray &line)
{
    if (line == ".") {
        m_inData = false;
        // No pager shows a line break: the lines are joined with a space.
        QStringList lines;
        for (const QString &line : std::as_const(m_dataLines)) {
            if (!line.trimmed().isEmpty())
                lines << line.trimmed();
        }
        const QString text = lines.join(QLatin1Char(' '));
        m_dataLines.clear();
        m_dataLength = 0;
        if (std::exchange(m_dataNotUtf8, false))
            say(550, QStringLiteral("Error, Text Is Not UTF-8"));
        else
            doMessage(text);
        return;
    }
    // A line starting with a dot was sent with one more (dot-stuffing).
    const QByteArray content = line.startsWith('.') ? line.mid(1) : line;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(content);
    // The closing "." gets the refusal; nothing is queued.
    m_dataNotUtf8 = m_dataNotUtf8 || utf8.hasError();
    m_dataLines.append(text);
    m_dataLength += text.size() + 1;
    if (m_dataLength - 1 > m_options.maxMessageLength)
        cutOff(QStringLiteral("Message Too Long, Goodbye"));
}

void SnppSession::command(const QString &word, const QString &argument)
{
    // A user taken out of the configuration by a reload is no longer logged in.
    if (!m_user.isEmpty() && !m_options.users.contains(m_user))
        m_user.clear();
    const Verb verb = verbOf(word);
    const bool open = verb == Verb::Login || verb == Verb::Help || verb == Verb::Quit ||
                      verb == Verb::Reset || verb == Verb::Unknown ||
                      verb == Verb::NotImplemented || verb == Verb::TwoWay;
    if (!open && m_options.requireLogin && m_user.isEmpty()) {
        say(550, QStringLiteral("Error, Login Required"));
        return;
    }
    switch (verb) {
    case Verb::Pager:
        doPager(argument);
        break;
    case Verb::Message:
        doMessage(argument);
        break;
    case Verb::Data:
        doData();
        break;
    case Verb::Send:
        doSend();
        break;
    case Verb::Reset:
        m_page = Page();
        say(250, QStringLiteral("RESET OK"));
        break;
    case Verb::Quit:
        say(221, QStringLiteral("OK, Goodbye"));
        close();
        break;
    case Verb::Help:
        doHelp();
        break;
    case Verb::Login:
        doLogin(argument);
        break;
    case Verb::Subject:
        if (argument.isEmpty()) {
            say(550, QStringLiteral("Error, Invalid Subject"));
            break;
        }
        m_page.subject = argument;
        say(250, QStringLiteral("Message Subject OK"));
        break;
    case Verb::Hold:
        doHold(argument);
        break;
    case Verb::CallerId:
        if (argument.isEmpty()) {
            say(550, QStringLiteral("Error, Invalid Caller ID"));
            break;
        }
        m_page.callerId = argument;
        say(250, QStringLiteral("Caller ID Accepted"));
        break;
    case Verb::Level:
        doLevel(argument);
        break;
    case Verb::NotImplemented:
    case Verb::Unknown:
        say(500, QStringLiteral("Command Not Implemented"));
        break;
    case Verb::TwoWay:
        say(502, QStringLiteral("Command Not Implemented, no two-way paging here"));
        break;
    }
}

PageRequest SnppSession::request(const Page &page, const QString &pager, bool withText) const
{
    PageRequest r;
    r.destination = pager;
    if (withText)
        r.text = page.text;
    r.fit = m_options.longTexts;
    r.client = m_user.isEmpty() ? QStringLiteral("anonymous") : m_user;
    r.peer = m_peer;
    r.holdUntil = page.holdUntil;
    r.callerId = page.callerId;
    r.subject = page.subject;
    return r;
}

void SnppSession::doPager(const QString &argument)
{
    if (argument.isEmpty()) {
        say(550, QStringLiteral("Error, Invalid Pager ID: none given"));
        return;
    }
    if (m_page.pagers.size() >= MaxPagers) {
        say(552, QStringLiteral("Maximum Entries Exceeded"));
        return;
    }
    // "PAGEr <id> [<PIN>]": a name may hold spaces, so the whole argument is
    // tried first, then without a last word taken as a PIN (no pager here has one).
    QString pager = argument;
    IntakeReply answer = m_intake.check(request(m_page, pager, m_page.haveText));
    const qsizetype space = argument.lastIndexOf(QLatin1Char(' '));
    if (answer.refusal == Refusal::UnknownDestination && space > 0) {
        const QString shorter = argument.left(space).trimmed();
        const IntakeReply second = m_intake.check(request(m_page, shorter, m_page.haveText));
        if (second.refusal != Refusal::UnknownDestination) {
            pager = shorter;
            answer = second;
        }
    }
    if (!answer.accepted()) {
        const auto [code, text] = refusalReply(answer);
        say(code, text);
        return;
    }
    // One pager named twice (by alias, position and name) is paged once.
    if (answer.destination > 0 && m_page.destinations.contains(answer.destination)) {
        say(250, QStringLiteral("Pager ID Accepted, already named in this page"));
        return;
    }
    m_page.pagers.append(pager);
    m_page.destinations.append(answer.destination);
    say(250, answer.shortened ? QStringLiteral("Pager ID Accepted, message shortened to fit: %1")
                                    .arg(answer.shownText)
                              : QStringLiteral("Pager ID Accepted"));
}

void SnppSession::doMessage(const QString &text)
{
    if (m_page.haveText) {
        say(503, QStringLiteral("ERROR, Message Already Entered"));
        return;
    }
    if (text.size() > m_options.maxMessageLength) {
        cutOff(QStringLiteral("Message Too Long, Goodbye"));
        return;
    }
    if (text.trimmed().isEmpty()) {
        say(550, QStringLiteral("Error, Invalid Message: the message is empty"));
        return;
    }
    m_page.text = text;
    m_page.haveText = true;
    QString shortened;
    for (const QString &pager : std::as_const(m_page.pagers)) {
        const IntakeReply answer = m_intake.check(request(m_page, pager, true));
        if (!answer.accepted()) {
            m_page.text.clear();
            m_page.haveText = false;
            const auto [code, reply] = refusalReply(answer);
            // With several pagers, the one that cannot take it is named.
            say(code, m_page.pagers.size() > 1
                          ? QStringLiteral("%1 (pager %2)").arg(reply, oneLine(pager))
                          : reply);
            return;
        }
        if (answer.shortened)
            shortened = answer.shownText;
    }
    say(250, shortened.isNull()
                 ? QStringLiteral("Message OK")
                 : QStringLiteral("Message OK, shortened to fit: %1").arg(shortened));
}

void SnppSession::doData()
{
    if (m_page.haveText) {
        say(503, QStringLiteral("ERROR, Message Already Entered"));
        return;
    }
    m_inData = true;
    m_dataLines.clear();
    m_dataLength = 0;
    m_dataNotUtf8 = false;
    say(354, QStringLiteral("Begin Input; End with <CRLF>'.'<CRLF>"));
}

bool SnppSession::mayPage()
{
    const QString key = m_user.isEmpty() ? m_peer : QStringLiteral("user:") + m_user;
    const qint64 now = QDeadlineTimer::current().deadline();
    return m_rate.take(key, now, static_cast<int>(m_page.pagers.size()));
}

void SnppSession::doSend()
{
    if (m_page.pagers.isEmpty() || !m_page.haveText) {
        say(503, QStringLiteral("Error, Pager ID or Message Incomplete"));
        return;
    }
    if (!m_user.isEmpty() && !m_options.rights.value(m_user).has(Right::Page)) {
        m_page = Page();
        say(550, QStringLiteral("Error, User %1 May Not Page").arg(m_user));
        return;
    }
    if (!mayPage()) {
        cutOff(QStringLiteral("Too Many Pages, Try Again Later, Goodbye"));
        return;
    }
    const Page page = std::exchange(m_page, Page());
    // The pages are answered once the queue holds them (pages of several
    // clients share one write to disk); lines behind the SEND wait meanwhile.
    auto sending = std::make_shared<Sending>();
    m_submitting = 1;
    const QPointer<SnppSession> self(this);
    for (const QString &pager : page.pagers) {
        ++m_submitting;
        m_intake.submitLater(
            request(page, pager, true), [self, sending, pager](const IntakeReply &answer) {
                if (self.isNull())
                    return;
                if (answer.accepted()) {
                    sending->queued.append(answer.pageId);
                    sending->shortened = sending->shortened || answer.shortened;
                } else {
                    const auto [refusalCode, text] = refusalReply(answer);
                    if (refusalCode == 554)
                        sending->code = 554;
                    sending->refused.append(pager + QStringLiteral(": ") + answer.reason);
                }
                self->submitted(*sending, true);
            });
    }
    submitted(*sending, false);
}

void SnppSession::submitted(const Sending &sending, bool later)
{
    if (--m_submitting > 0)
        return;
    const QString queuedText =
        sending.queued.isEmpty()
            ? QString()
            : QStringLiteral(" (queued as page %1%2)")
                  .arg(idList(sending.queued),
                       sending.shortened ? QStringLiteral(", shortened to fit") : QString());
    if (m_closed)
        return;
    if (!sending.refused.isEmpty()) {
        say(sending.code, QStringLiteral("Error, failed (%1)%2")
                              .arg(sending.refused.join(QStringLiteral("; ")), queuedText));
    } else if (!m_user.isEmpty() && m_options.waitUntilSent.contains(m_user)) {
        m_waitingFor = sending.queued;
        m_failures.clear();
        m_ended.clear();
        return;
    } else {
        say(250, QStringLiteral("Message Sent Successfully") + queuedText);
    }
    // Answered later: the lines that waited behind the SEND go on now.
    if (later)
        processLines();
}

void SnppSession::pageFinished(qint64 pageId, PageState state, const QString &reason)
{
    if (!m_waitingFor.removeOne(pageId))
        return;
    if (state != PageState::Sent)
        m_failures.append(QStringLiteral("page %1: %2").arg(pageId).arg(reason));
    m_ended.append(state == PageState::Sent
                       ? QStringLiteral("page %1 sent").arg(pageId)
                       : QStringLiteral("page %1 %2: %3")
                             .arg(pageId)
                             .arg(QLatin1String(state == PageState::Uncertain ? "may have been sent"
                                                : state == PageState::Cancelled ? "cancelled"
                                                                                : "failed"),
                                  reason));
    if (!m_waitingFor.isEmpty() || m_closed)
        return;
    if (m_failures.isEmpty())
        say(250, QStringLiteral("Message Sent Successfully"));
    else
        say(554, QStringLiteral("Error, failed (%1)").arg(m_failures.join(QStringLiteral("; "))));
    m_failures.clear();
    m_ended.clear();
    processLines();
}

void SnppSession::doLogin(const QString &argument)
{
    const qsizetype space = argument.indexOf(QLatin1Char(' '));
    const QString user = space < 0 ? argument : argument.left(space);
    const QString secret = space < 0 ? QString() : argument.mid(space + 1).trimmed();
    const auto stored = m_options.users.constFind(user);
    const bool known = stored != m_options.users.constEnd() && !secret.isEmpty();
    if (user.isEmpty()) {
        loginChecked(QString(), false);
        return;
    }
    if (!known && !m_options.requireLogin) {
        // Some clients log in with the local user name whatever the gateway
        // knows: taken as anonymous where no login is required.
        loginChecked(QString(), true);
        return;
    }
    // An unknown user costs the time of a check too, so that names cannot be
    // told apart by it. The lines behind wait for the answer.
    m_checking = true;
    const QStringList candidates = known ? QStringList{stored.value()} : QStringList();
    m_checker.check(m_peer, secret.toUtf8(), candidates, this,
                    [this, user](SecretOutcome outcome, int /*matched*/) {
                        m_checking = false;
                        if (outcome == SecretOutcome::BackedOff) {
                            cutOff(QStringLiteral("Too Many Failed Logins, Goodbye"));
                            return;
                        }
                        if (outcome == SecretOutcome::Busy) {
                            cutOff(QStringLiteral("Too Many Logins At Once, Goodbye"));
                            return;
                        }
                        loginChecked(user, outcome == SecretOutcome::Accepted);
                        processLines();
                    });
}

void SnppSession::loginChecked(const QString &user, bool accepted)
{
    if (m_closed)
        return;
    if (accepted) {
        m_user = user;
        m_failedLogins = 0;
        say(250, QStringLiteral("Login Accepted"));
        return;
    }
    if (++m_failedLogins >= MaxFailedLogins) {
        say(421, QStringLiteral("Too Many Errors, Goodbye"));
        close();
        return;
    }
    say(550, QStringLiteral("Error, Invalid Login"));
}

void SnppSession::doHold(const QString &argument)
{
    const QDateTime until = holdTime(argument);
    if (!until.isValid()) {
        say(550, QStringLiteral("Error, Invalid Delivery Date/Time"));
        return;
    }
    m_page.holdUntil = until;
    say(250, QStringLiteral("Delayed Messaging Selected"));
}

void SnppSession::doLevel(const QString &argument)
{
    bool ok = false;
    const int level = argument.toInt(&ok);
    if (!ok || level < 0 || level > 11) {
        say(550, QStringLiteral("Error, Invalid Service Level"));
        return;
    }
    // One service level here: every page goes out as soon as a modem is free.
    say(250, QStringLiteral("OK, Alternate Service Level Accepted"));
}

void SnppSession::doHelp()
{
    sayLines({
        QStringLiteral("214 PAGEr <pager ID>: an alias, a destination's number or its name"),
        QStringLiteral("214 MESSage <text>, or DATA then lines ending with a line \".\""),
        QStringLiteral("214 SEND, RESEt, QUIT, HELP"),
        QStringLiteral("214 LOGIn <user> <secret>"),
        QStringLiteral("214 SUBJect <text>, CALLerid <caller ID>, LEVEl <0-11>"),
        QStringLiteral("214 HOLDuntil <YYMMDDHHMMSS> [+/-<GMT difference>]"),
        QStringLiteral("250 End of Help Information"),
    });
}

void SnppSession::say(int code, const QString &text)
{
    sayLines({QString::number(code) + QLatin1Char(' ') + text});
}

void SnppSession::sayLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += oneLine(line).toUtf8() + "\r\n";
    Q_EMIT reply(out);
}

void SnppSession::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_input.clear();
    m_dataLines.clear();
    m_page = Page();
    m_waitingFor.clear();
    Q_EMIT closed();
}

} // namespace gateway

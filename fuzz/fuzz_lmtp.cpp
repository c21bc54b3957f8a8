// Fuzzes the LMTP reader and the mail-to-text step: whatever bytes an MTA
// sends, every reply is well formed, each command line outside a message gets
// one, the end of a message gets one status per accepted recipient, a closed
// session answers nothing more, and any bytes read as mail give a text of one
// line or a refusal.
#include "gateway/mail/LmtpSession.h"
#include "gateway/mail/MailText.h"
#include "gateway/model/PageIntake.h"

#include <QByteArray>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace gateway;

namespace {

// Aborts with the line of the check that failed.
void checkAt(bool ok, int line)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_lmtp: check at line %d failed\n", line);
        std::abort();
    }
}
#define must(ok) checkAt((ok), __LINE__)

class Intake : public PageIntake
{
public:
    IntakeReply check(const PageRequest &request) override
    {
        IntakeReply reply;
        if (request.destination != QLatin1String("1")) {
            reply.refusal = Refusal::UnknownDestination;
            reply.reason = QStringLiteral("no such pager id");
        }
        reply.destination = reply.accepted() ? 1 : 0;
        return reply;
    }

    IntakeReply submit(const PageRequest &request) override
    {
        must(request.fit == PageFit::Shorten);
        must(!request.text.contains(u'\n') && !request.text.contains(u'\r'));
        IntakeReply reply = check(request);
        if (reply.accepted() && request.text.isEmpty()) {
            reply.refusal = Refusal::EmptyMessage;
            reply.reason = QStringLiteral("the message is empty");
        }
        return reply;
    }
};

// Lines ending in CR LF, each "NNN-text" or "NNN text", the last "NNN text"
// (after a message, one such reply a recipient).
bool isReply(const QByteArray &reply)
{
    if (!reply.endsWith("\r\n"))
        return false;
    const QList<QByteArray> lines = reply.chopped(2).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = i + 1 < lines.size() ? lines[i].chopped(1) : lines[i];
        if (line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
            !std::isdigit(static_cast<unsigned char>(line[1])) ||
            !std::isdigit(static_cast<unsigned char>(line[2])) ||
            (line[3] != ' ' && (line[3] != '-' || i + 1 == lines.size())))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const MailBody body : {MailBody::None, MailBody::FirstLine, MailBody::All}) {
        MailText mail;
        if (ReadMailText(input, body, mail) == 0)
            must(!mail.text().contains(u'\n') && !mail.text().contains(u'\r'));
    }

    MailOptions options;
    options.maxMessageBytes = 4096;
    options.maxRecipients = 3;
    Intake intake;
    LmtpSession session(intake, options, QStringLiteral("local"));
    QList<QByteArray> replies;
    QObject::connect(&session, &LmtpSession::reply,
                     [&replies](const QByteArray &reply) { replies.append(reply); });

    bool inData = false;
    int recipients = 0;
    qsizetype from = 0;
    while (from < input.size()) {
        const qsizetype end = input.indexOf('\n', from);
        const QByteArray piece = input.mid(from, end < 0 ? -1 : end + 1 - from);
        from += piece.size();
        const bool wasClosed = session.isClosed();
        const qsizetype before = replies.size();
        session.receive(piece);
        const qsizetype answered = replies.size() - before;
        for (qsizetype i = before; i < replies.size(); ++i)
            must(isReply(replies.at(i)));
        if (wasClosed) {
            must(answered == 0);
            continue;
        }
        if (end < 0 || piece.size() >= 2048)
            continue; // an unfinished line, or one too long: at most its 500
        QByteArray line = piece.chopped(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (inData) {
            if (line == ".") {
                // One status a recipient, each a reply of one line.
                must(answered == 1);
                must(replies.constLast().count('\n') == recipients);
                inData = false;
                recipients = 0;
            } else {
                must(answered == 0);
            }
            continue;
        }
        must(answered == 1);
        const QByteArray &reply = replies.constLast();
        const QByteArray verb = line.left(4).toUpper();
        if (reply.startsWith("250 2.1.5"))
            ++recipients;
        if (reply.startsWith("250") && (verb == "LHLO" || verb == "RSET" || verb == "MAIL"))
            recipients = 0;
        inData = reply.startsWith("354 ");
        if (session.isClosed())
            must(reply.startsWith("221 "));
    }
    return 0;
}

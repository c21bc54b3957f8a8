// Fuzzes the SNPP command reader: whatever bytes a client sends, every line
// gets one reply (DATA's lines at its closing "."), a session that was cut off
// answers nothing more, and a page is queued only by the SEND line of an open
// session.
#include "FuzzSupport.h"
#include "gateway/auth/SecretChecker.h"
#include "gateway/model/PageIntake.h"
#include "gateway/snpp/PageRate.h"
#include "gateway/snpp/SnppSession.h"

#include <QByteArray>
#include <cctype>
#include <cstdint>
#include <cstdlib>

using namespace gateway;

namespace {

using fuzzing::check;

class Intake : public PageIntake
{
public:
    const SnppSession *session = nullptr;
    int queued = 0;

    IntakeReply check(const PageRequest &request) override
    {
        IntakeReply reply;
        if (request.destination != QLatin1String("1") &&
            request.destination != QLatin1String("alice")) {
            reply.refusal = Refusal::UnknownDestination;
            reply.reason = QStringLiteral("no destination \"%1\"").arg(request.destination);
        } else if (request.text.contains(QLatin1Char('~'))) {
            reply.refusal = Refusal::CannotShow;
            reply.reason = QStringLiteral("the pager cannot show it");
        }
        return reply;
    }

    IntakeReply submit(const PageRequest &request) override
    {
        ::check(session && !session->isClosed());
        ::check(session->currentLine().trimmed().left(4).toUpper() == "SEND");
        ::check(!request.text.isEmpty() && request.text.size() <= 100);
        IntakeReply reply = check(request);
        if (reply.accepted())
            reply.pageId = ++queued;
        return reply;
    }
};

bool isReply(const QByteArray &reply)
{
    // Lines ending in CR LF; the last one "NNN text".
    if (!reply.endsWith("\r\n"))
        return false;
    const QByteArray last = reply.chopped(2).mid(reply.chopped(2).lastIndexOf('\n') + 1);
    return last.size() >= 4 && std::isdigit(static_cast<unsigned char>(last[0])) &&
           std::isdigit(static_cast<unsigned char>(last[1])) &&
           std::isdigit(static_cast<unsigned char>(last[2])) && last[3] == ' ';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    SnppOptions options;
    options.maxLineLength = 64;
    options.maxMessageLength = 100;
    options.pagesPerMinute = 1000;
    Intake intake;
    PageRate rate(options.pagesPerMinute);
    // No users: every LOGIn is anonymous and answered at once, never checked.
    static SecretChecker checker([](const QByteArray &, const QString &) { return false; });
    SnppSession session(intake, options, rate, checker, QStringLiteral("192.0.2.1"));
    intake.session = &session;

    QList<QByteArray> replies;
    QObject::connect(&session, &SnppSession::reply,
                     [&replies](const QByteArray &reply) { replies.append(reply); });

    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    bool inData = false;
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
            check(isReply(replies.at(i)));
        if (wasClosed) {
            check(answered == 0);
            continue;
        }
        if (end < 0) {
            // An unfinished line is answered only when it has grown too long.
            check(answered == 0 || (answered == 1 && replies.constLast().startsWith("421 ")));
            continue;
        }
        QByteArray line = piece.chopped(1);
        while (line.endsWith('\r'))
            line.chop(1);
        if (inData && line != ".") {
            // A line of DATA: no reply, unless it broke a bound.
            check(answered == 0 || (answered == 1 && replies.constLast().startsWith("421 ")));
        } else {
            check(answered == 1);
        }
        if (answered == 1)
            inData = replies.constLast().startsWith("354 ");
        if (session.isClosed())
            check(replies.constLast().startsWith("421 ") || replies.constLast().startsWith("221 "));
    }
    return 0;
}

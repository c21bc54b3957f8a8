#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QFile;

namespace calllink {

struct SendOutcome;
struct SendRequest;

// The record of every send attempt, kept by the program and by calllink-send
// alike: $XDG_STATE_HOME/calllink/send.log (default ~/.local/state/calllink/),
// mode 0600, its folders made 0700. The log and its folder calllink/ are never
// reached through a link, nor is a FIFO or anything else but a regular file of
// the user's written or read: such a log is refused with a reason. One line per attempt, fields
// separated by tabs: local time, the destination's name or the auto-send file, the call number, the
// code as pushed, what the pager shows for it (empty when not known) and the outcome.
QString SendLogPath();

// The log rotates itself by size: when a line would take it past
// SendLogLimit bytes, send.log becomes send.log.1, send.log.1 send.log.2 and so
// on, the oldest beyond SendLogKept is dropped, and a new send.log starts. The
// log lives in each user's state directory, where a system-wide rotation rule
// cannot find it, so the writers rotate it under the lock they append under.
inline constexpr qint64 SendLogLimit = qint64(1024) * 1024;
inline constexpr int SendLogKept = 4;

// The log's file names, oldest first: send.log.<SendLogKept> ... send.log.1,
// then send.log.
QStringList SendLogFiles();

// Opens those of the log's files that exist for reading, oldest first, all at
// once under the writers' lock, so that a rotation while they are read neither
// repeats nor skips a line. 0, or -1 with `error` saying why.
int OpenSendLogFiles(std::vector<std::unique_ptr<QFile>> *files, QString *error);

// The outcome as the log writes it: "sent" (the modem acknowledged the code),
// "sent, then cancelled" (a Cancel came after that), "cancelled before the
// code" (nothing of the code was written), "cancelled, the code may have gone
// out" (the code was written, the modem had not acknowledged it), each of the
// cancelled ones followed by the signal in brackets when one ended the program,
// as in "cancelled before the code (SIGTERM)"; "refused <result>", "no answer",
// "port error", "port in use", "port access denied" or "stopped". What went wrong while the line
// was released follows, each after "; ", as in "sent; hang-up: ERROR".
QString SendOutcomeText(const SendOutcome &outcome);

// "SIGTERM" for SIGTERM, and so on.
QString SignalName(int signal);

// The line of one attempt, ending in a line feed. Tabs and line breaks inside a
// field become blanks, so each attempt stays one line of six fields. `shown` is
// what the pager shows for the code.
QString SendLogLine(const QDateTime &when, const QString &destination, const SendRequest &request,
                    const SendOutcome &outcome, const QString &shown = QString());

// The same line with another last field: the gateway logs each state of a
// queued page ("page 12 queued") beside its attempts.
QString SendLogLine(const QDateTime &when, const QString &destination, const SendRequest &request,
                    const QString &outcomeText, const QString &shown = QString());

// Appends `line` with a single write to the log opened for appending, so lines
// of programs that append at the same moment never mix, rotating the log first
// when the line would take it past its limit. 0, or -1 with `error` saying
// why; the caller reports it (once) and sends on regardless.
int AppendSendLog(const QString &line, QString *error);

} // namespace calllink

/*
 * Writes log lines to the journal or to standard error, and the states of pages to the send log as
 * well. RecordState is a StateRecords with a single page: add logs the state at once and collects
 * its send-log line, write appends what was collected. A failed append is itself reported through
 * Log.
 */
#include "gateway/log/GatewayLog.h"

#include "gateway/log/LogText.h"

#include "core/transmit/SendLog.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>
#include <utility>

#include <sys/stat.h>
#include <systemd/sd-journal.h>

namespace gateway {

namespace {

QMutex logMutex;
// Set by the first failed append; exchange hands the old value to just one caller, so two threads
// failing together still report once.
std::atomic<bool> sendLogFailureSaid{false};

// Whether standard error goes to the journal ($JOURNAL_STREAM names its device
// and inode), so lines go there with their fields instead.
bool underJournal()
{
    static const bool journal = [] {
        const QByteArray stream = qgetenv("JOURNAL_STREAM");
        const qsizetype colon = stream.indexOf(':');
        // Covers an unset variable too: the array is then empty and indexOf gives -1.
        if (colon <= 0)
            return false;
        struct stat st
        {
        };
        if (fstat(2, &st) != 0)
            return false;
        // Both numbers must match: a process whose standard error was redirected to a file may
        // still inherit the variable, and its lines belong in that file.
        return stream.left(colon).toULongLong() == st.st_dev &&
               stream.mid(colon + 1).toULongLong() == st.st_ino;
    }();
    return journal;
}

void toStderr(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    const QMutexLocker lock(&logMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void Log(LogLevel level, const QString &text)
{
    const QString line = EscapeControls(text);
    if (underJournal()) {
        // The text is an argument, not part of the format, so a percent sign in it stays as it is;
        // nullptr ends the field list.
        sd_journal_send("MESSAGE=%s", line.toUtf8().constData(), "PRIORITY=%d", int(level),
                        nullptr);
        return;
    }
    toStderr(QStringLiteral("calllink-gateway: ") + line);
}

void LogPage(LogLevel level, const QueuedPage &page, StoredState state, const QString &text)
{
    const QString destination = EscapeControls(page.destination);
    // Destination and state are filled in by one arg call, so a destination holding "%3" is not
    // taken for a place to fill.
    QString line =
        QStringLiteral("page %1 to %2: %3").arg(page.id).arg(destination, StateName(state));
    if (!text.isEmpty())
        line += QStringLiteral(": ") + EscapeControls(text);
    if (underJournal()) {
        sd_journal_send("MESSAGE=%s", line.toUtf8().constData(), "PRIORITY=%d", int(level),
                        "PAGE_ID=%lld", static_cast<long long>(page.id), "DESTINATION=%s",
                        destination.toUtf8().constData(), "PAGE_STATE=%s",
                        StateName(state).toUtf8().constData(), nullptr);
        return;
    }
    toStderr(QStringLiteral("calllink-gateway: ") + line);
}

void RecordState(const QueuedPage &page, StoredState state, const QString &reason)
{
    StateRecords record;
    record.add(page, state, reason);
    record.write();
}

void StateRecords::add(const QueuedPage &page, StoredState state, const QString &reason)
{
    const LogLevel level = state == StoredState::Failed || state == StoredState::Uncertain
                               ? LogLevel::Warning
                               : LogLevel::Info;
    LogPage(level, page, state, reason);
    // The send log's fields are escaped here as in the gateway's own log: a
    // client's destination or text must not write a line of its own there either.
    QString outcome = QStringLiteral("gateway page %1 %2").arg(page.id).arg(StateName(state));
    if (!reason.isEmpty())
        outcome += QStringLiteral(": ") + EscapeControls(reason);
    m_lines +=
        calllink::SendLogLine(QDateTime::currentDateTime(), EscapeControls(page.destination),
                              PageSendRequest(page, {}), outcome, EscapeControls(page.shown));
}

void StateRecords::write()
{
    if (m_lines.isEmpty())
        return;
    QString error;
    // The buffer is emptied before the outcome is known, so a second write does not repeat lines.
    // The flag is touched only on failure, so a good append does not use up the one report.
    if (calllink::AppendSendLog(std::exchange(m_lines, {}), &error) != 0 &&
        !sendLogFailureSaid.exchange(true))
        Log(LogLevel::Error, QStringLiteral("cannot write the send log: ") + error);
}

} // namespace gateway

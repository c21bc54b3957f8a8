#pragma once

#include "gateway/model/QueuedPage.h"

#include <QString>

namespace gateway {

// Priorities as syslog numbers them.
enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// A line of the gateway's log: to the journal with its fields when standard
// error is the journal's stream, else to standard error. Safe from any thread.
void Log(LogLevel level, const QString &text);

// A line about a page: the journal gets PAGE_ID, DESTINATION and PAGE_STATE as
// fields; standard error "page 12 to NAME: STATE: text".
void LogPage(LogLevel level, const QueuedPage &page, StoredState state, const QString &text);

// A page has reached `state`: the gateway's log and a line of the send log
// ("gateway page 12 queued: reason"), as every sender keeps it.
void RecordState(const QueuedPage &page, StoredState state, const QString &reason);

// The states of many pages reached together (a batch stored at once): each is
// logged as it is added, and their send-log lines go out in one append.
class StateRecords
{
public:
    void add(const QueuedPage &page, StoredState state, const QString &reason);
    // Appends the lines added since the last write to the send log; a failure
    // is logged (once per run), since the pages go on regardless.
    void write();

private:
    QString m_lines;
};

} // namespace gateway

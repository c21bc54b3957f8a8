#pragma once

#include "core/transmit/SendRequest.h"

#include <QString>

namespace calllink {

class AppContext;
struct DestinationRecord;
struct SendArguments;

// What calllink-send is to send, found from its arguments.
struct SendChoice
{
    SendRequest Request;
    QString Preview; // what the pager will display
    QString Label;   // the destination's name or the auto-send file, for the log
};

// Takes the destination's values into the context as the main window does when
// it is selected: length limit, waits, character mail, pager type and end code.
void SelectDestination(AppContext &context, const DestinationRecord &record);

// The destination of the book that --to or --entry names, and the message that
// --message, --code or --text gives, with the destination's values taken into the
// context as the main window takes them. 0, or sendexit::BadInput after saying
// why: a book that is missing or cannot be read, no destination of that name or
// position, a name that several destinations share (listed with their positions
// and numbers), no message of that title, a code with more digits than the
// destination takes.
int ChooseDestination(AppContext &context, const SendArguments &arguments, SendChoice &choice);

// The auto-send file's call number, code and end code. 0, or sendexit::BadInput
// when the file cannot be read.
int ChooseAutoSendFile(AppContext &context, const QString &file, SendChoice &choice);

// What a refused request is told as.
QString RequestFaultText(const SendRequest &request, RequestFault fault);

} // namespace calllink

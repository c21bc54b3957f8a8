#pragma once

#include <QString>

namespace calllink {

class AppContext;

// The unattended run of an auto-send file named on the command line: sends the
// file's message and returns when the transmission has ended. Start-up ends the
// program right after it, writing no settings.
void RunAutoSend(AppContext &context, const QString &file);

} // namespace calllink

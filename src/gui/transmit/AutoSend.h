#pragma once

#include <QString>

namespace calllink {

class AppContext;

// The unattended run of an auto-send file named on the command line: clears
// AutoRunReady, opens the AutoRun window, lets events run until the window has
// read the file, sends its message there and returns when the window has closed.
// Start-up ends the program right after it, writing no settings.
void RunAutoSend(AppContext &context, const QString &file);

} // namespace calllink

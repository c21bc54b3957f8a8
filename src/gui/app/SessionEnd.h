#pragma once

namespace calllink {

class AppContext;

// The window program's answer to SIGTERM, SIGHUP and SIGINT (a logout, a
// terminal closed): a send under way is cancelled as by its Cancel button and
// the program ends once the line has been released; otherwise every window
// closes as if the user had closed it (boxes and dialogs first), and the
// program ends as it does then.
void EndOnSignal(AppContext &context, int signal);

// The program's display has gone and Qt is about to end the process: a send
// under way is ended at once without the event loop (hang-up, reset, DTR,
// the port and its lock released) and logged, and what happened is said on
// standard error.
void EndOnDisplayLoss(AppContext &context);

} // namespace calllink

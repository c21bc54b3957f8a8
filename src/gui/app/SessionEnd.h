#pragma once

namespace calllink {

class AppContext;

// The window program's answer to SIGTERM, SIGHUP and SIGINT (a logout, a
// terminal closed): a send under way is cancelled as by its Cancel button and
// the program ends once the line has been released; otherwise every window
// closes as if the user had closed it (boxes and dialogs first), and the
// program ends as it does then.
void EndOnSignal(AppContext &context, int signal);

} // namespace calllink

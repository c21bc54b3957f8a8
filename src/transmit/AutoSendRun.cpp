#include "transmit/AutoSend.h"

namespace calllink {

// The auto-send window is not part of the program yet: the run sends nothing and
// the program ends.
void RunAutoSend(AppContext &, const QString &)
{
}

} // namespace calllink

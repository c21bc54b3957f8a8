#pragma once

#include <QObject>

namespace calllink {

// Raised each time CancelFlag is set. The modem link's waits sleep in the event
// loop until something happens; this is what wakes them for a Cancel click.
class CancelSignal : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void raised();
};

} // namespace calllink

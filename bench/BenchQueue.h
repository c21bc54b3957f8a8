#pragma once

// Reading back what a benchmark's gateway left in its queue.

#include "gateway/queue/PageQueue.h"

#include <QString>

namespace bench {

// How many pages the queue at `location` holds queued, or -1 when it cannot
// be read: every accepted page must be there once.
inline int queuedPages(const QString &location)
{
    gateway::PageQueue queue;
    if (queue.open(location, QStringLiteral("bench-count")) != 0)
        return -1;
    return queue.count(gateway::StoredState::Queued);
}

} // namespace bench

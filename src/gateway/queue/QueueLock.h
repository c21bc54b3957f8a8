#pragma once

#include <QString>

namespace gateway {

// The one gateway of a SQLite queue: an exclusive lock on a file beside it,
// held for the gateway's life and let go by the kernel when it dies.
class QueueLock
{
public:
    QueueLock() = default;
    ~QueueLock();
    QueueLock(const QueueLock &) = delete;
    QueueLock &operator=(const QueueLock &) = delete;

    // 0, or -1 with the reason in `error` (another gateway holds the queue).
    [[nodiscard]] int take(const QString &queuePath, QString &error);

private:
    int m_fd = -1;
};

} // namespace gateway

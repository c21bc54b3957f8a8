/*
 * Keeps two gateways off one queue with an exclusive flock on a file beside it, held through a
 * descriptor that the destructor closes.
 */
#include "gateway/queue/QueueLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace gateway {

QueueLock::~QueueLock()
{
    // Closing drops the lock; the file itself stays, so its presence alone does not mean the queue
    // is in use.
    if (m_fd >= 0)
        ::close(m_fd);
}

int QueueLock::take(const QString &queuePath, QString &error)
{
    const QString path = queuePath + QStringLiteral(".lock");
    // Without O_CLOEXEC a program started by the gateway would inherit the descriptor and could
    // keep the lock after the gateway ends.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close() may overwrite errno.
        const int code = errno;
        ::close(fd);
        error =
            code == EWOULDBLOCK
                ? QStringLiteral("the queue %1 is in use by another gateway; this one does "
                                 "not start")
                      .arg(queuePath)
                : QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return -1;
    }
    m_fd = fd;
    return 0;
}

} // namespace gateway

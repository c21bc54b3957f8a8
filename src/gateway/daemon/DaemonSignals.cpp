#include "gateway/daemon/DaemonSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

namespace gateway {

namespace {

sigset_t handled()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

int DaemonSignals::Block()
{
    const sigset_t set = handled();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0 ? 0 : -1;
}

DaemonSignals::DaemonSignals(QObject *parent) : QObject(parent)
{
    const sigset_t set = handled();
    m_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &DaemonSignals::read);
}

DaemonSignals::~DaemonSignals()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void DaemonSignals::read()
{
    for (;;) {
        signalfd_siginfo info{};
        const ssize_t n = ::read(m_fd, &info, sizeof info);
        if (n != ssize_t(sizeof info))
            return;
        if (info.ssi_signo == SIGHUP)
            Q_EMIT reload();
        else
            Q_EMIT terminate(int(info.ssi_signo));
    }
}

} // namespace gateway

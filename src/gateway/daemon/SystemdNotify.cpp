#include "gateway/daemon/SystemdNotify.h"

#include <systemd/sd-daemon.h>

#include <ctime>

namespace gateway {

namespace {

void notify(const QString &text)
{
    sd_notify(0, text.toUtf8().constData());
}

} // namespace

SystemdNotify::SystemdNotify(QObject *parent) : QObject(parent)
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        m_watchdog.setInterval(int(usec / 2000));
        connect(&m_watchdog, &QTimer::timeout, this, [] { notify(QStringLiteral("WATCHDOG=1")); });
        m_watchdog.start();
    }
}

void SystemdNotify::ready(const QString &status)
{
    notify(QStringLiteral("READY=1\nSTATUS=") + status);
}

void SystemdNotify::reloading()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 usec = qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    notify(QStringLiteral("RELOADING=1\nMONOTONIC_USEC=%1").arg(usec));
}

void SystemdNotify::stopping()
{
    notify(QStringLiteral("STOPPING=1"));
}

void SystemdNotify::status(const QString &status)
{
    notify(QStringLiteral("STATUS=") + status);
}

} // namespace gateway

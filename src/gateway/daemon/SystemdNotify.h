#pragma once

#include <QObject>
#include <QTimer>

namespace gateway {

// Tells the service manager how the daemon stands ($NOTIFY_SOCKET; nothing when
// not started by it): ready, reloading, stopping, and the watchdog's keep-alive
// at half its interval while the event loop runs.
class SystemdNotify : public QObject
{
    Q_OBJECT
public:
    explicit SystemdNotify(QObject *parent = nullptr);

    void ready(const QString &status);
    void reloading();
    void stopping();
    void status(const QString &status);

private:
    QTimer m_watchdog;
};

} // namespace gateway

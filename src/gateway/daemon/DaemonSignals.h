#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace gateway {

// SIGTERM and SIGINT (stop) and SIGHUP (reload) as Qt signals, read from a
// signalfd in the event loop. Block() must run before any thread starts, so
// that no thread takes the signals instead.
class DaemonSignals : public QObject
{
    Q_OBJECT
public:
    static int Block();

    explicit DaemonSignals(QObject *parent = nullptr);
    ~DaemonSignals() override;

Q_SIGNALS:
    void terminate(int signal);
    void reload();

private:
    void read();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace gateway

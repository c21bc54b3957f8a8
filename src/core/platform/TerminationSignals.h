#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace calllink {

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, `timeout`, a monitor, a logout) as a Qt
// signal: the handler only writes the signal's number into a pipe (the one
// thing it may safely do), and the event loop reads it and emits Received().
// A second such signal ends the process at once, as if no handler were
// installed. One instance per process; the handlers stay until it is destroyed.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void Received(int signal);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace calllink

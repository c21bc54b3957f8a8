#pragma once

#include "core/transmit/PortWait.h"

#include <QDialog>

#include <memory>

namespace Ui {
class PortWait;
}

namespace calllink {

class AppContext;

// How long a window's send waits for a port that another sender holds.
inline constexpr int WindowPortWaitSeconds = 600;

// The countdown of a send that waits for its port: which device, who holds it
// (the program named in its lock, and how many senders are in line before this
// one) and the seconds left, with a Cancel. Closing it is Cancel too.
class PortWaitDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PortWaitDialog(AppContext &context);
    ~PortWaitDialog() override;

    void Show(const QString &device, const SerialLockHolder &holder, int ahead, int secondsLeft);

    void reject() override;

private:
    AppContext &m_context;
    std::unique_ptr<Ui::PortWait> m_ui;
};

// Takes the ActiveForm's port for a send as calllink-send does
// (WaitForPort), up to WindowPortWaitSeconds, showing the countdown while
// the port is held. Ready when the send may go on (or fails otherwise, which
// the send reports); Ended after a Cancel or an end request; TimedOut when the
// wait ran out.
PortWait WaitForPortInWindow(AppContext &context);

} // namespace calllink

#include "core/transmit/LinkWait.h"

#include "core/platform/SerialPort.h"
#include "core/shell/AppContext.h"
#include "core/shell/TransmissionHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace calllink {

LinkWait::LinkWait(AppContext &context)
{
    const auto wake = [this] { m_loop.quit(); };
    QObject::connect(&context.CancelRaised, &CancelSignal::raised, &m_loop, wake);
    TransmissionHost *host = context.ActiveForm;
    if (!host)
        return;
    if (SerialPort *port = host->MSComm1()) {
        QObject::connect(port, &SerialPort::InputArrived, &m_loop, wake);
        QObject::connect(port, &SerialPort::OutputDrained, &m_loop, wake);
        QObject::connect(port, &SerialPort::PortLost, &m_loop, wake);
    }
    if (QTimer *timer = host->Timer1())
        QObject::connect(timer, &QTimer::timeout, &m_loop, wake);
}

void LinkWait::next()
{
    // A wake-up that came before exec() has already been looked at by the
    // caller, which is why exec() may forget it.
    m_loop.exec();
}

void LetEventsRun()
{
    QCoreApplication::processEvents();
}

void HoldFor(AppContext &context, int ms)
{
    if (ms <= 0)
        return; // a deadline of -1 would be "never"
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&context.CancelRaised, &CancelSignal::raised, &loop, &QEventLoop::quit);
    while (!context.CancelFlag) {
        const qint64 left = deadline.remainingTimeNSecs();
        if (left <= 0)
            return;
        // Whole milliseconds, rounded up.
        timer.start(int((left + 999999) / 1000000));
        loop.exec();
    }
}

} // namespace calllink

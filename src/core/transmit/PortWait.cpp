#include "core/transmit/PortWait.h"

#include "core/platform/SerialPort.h"
#include "core/shell/AppContext.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

namespace calllink {

namespace {

constexpr int PollMs = 100;
constexpr int PollJitterMs = 150;

// Who the run waits for: the program holding the device's lock when there is
// one, and the runs in line before it.
QString holderText(const SerialLockHolder &holder, int ahead)
{
    QString line = QStringLiteral("%1 earlier sender(s) in line").arg(ahead);
    if (!holder.held && ahead > 0)
        return line;
    // An odd lock file, or a hold on the device: what it is, and whose.
    QString detail;
    if (!holder.reason.isEmpty())
        detail += QStringLiteral(", ") + holder.reason;
    if (!holder.owner.isEmpty() && (holder.pid == 0 || !holder.reason.isEmpty()))
        detail += QStringLiteral(", owner ") + holder.owner;
    const QString place = holder.lockFile.startsWith(QLatin1String("/dev/"))
                              ? QStringLiteral("device %1").arg(holder.lockFile)
                              : QStringLiteral("lock file %1").arg(holder.lockFile);
    if (holder.pid == 0) {
        QString text = QStringLiteral("another program (%1%2)").arg(place, detail);
        if (ahead > 0)
            text += QStringLiteral(", then ") + line;
        return text;
    }
    const QString program = holder.program.isEmpty() ? QStringLiteral("?") : holder.program;
    QString text = QStringLiteral("%1 (pid %2, %3%4)")
                       .arg(program, QString::number(holder.pid), place, detail);
    if (ahead > 0)
        text += QStringLiteral(", then ") + line;
    return text;
}

// Sleeps in the event loop until `ms` have passed or the program is asked to end.
void pause(AppContext &context, int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&context.CancelRaised, &CancelSignal::raised, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
}

} // namespace

PortWait WaitForPort(AppContext &context, SerialPort &port, int seconds, const PortWaitSay &say)
{
    port.BeginSend();
    port.SetCommPort(context.Modem.Port);
    port.SetSettings(context.Modem.LineSettings());
    QElapsedTimer waited;
    waited.start();
    const qint64 limitMs = qint64(seconds) * 1000;
    bool told = false;
    // Every run takes its place in line before it first tries the port, and
    // tries it only while no run that came before it still waits: a newcomer
    // never goes before a waiter, so none starves while others come and go.
    const SerialQueueTicket ticket(port.ResolvedDevice());
    const int cancels = context.CancelCount;
    for (;;) {
        if (context.EndRequested || context.CancelCount != cancels)
            return PortWait::Ended;
        const int ahead = ticket.Ahead();
        const int error = ahead > 0 ? SerialError::PortInUse : port.SetPortOpen(true);
        // In line behind others, the device may still be held by a program
        // that is none of them: it is named too.
        const SerialLockHolder holder =
            ahead > 0 ? SerialLockHolderOf(port.ResolvedDevice(), port.GivenDevice())
                      : port.LastHolder();
        if (error == SerialError::None || error == SerialError::AlreadyOpen) {
            port.SetPortOpen(false);
            return PortWait::Ready;
        }
        // Any other failure is the send's to report.
        if (error != SerialError::PortInUse)
            return PortWait::Ready;
        const qint64 left = limitMs - waited.elapsed();
        if (left <= 0) {
            say(PortWaitNews::GaveUp,
                QStringLiteral("%1 is still in use by %2 after %3 s; giving up")
                    .arg(port.ResolvedDevice(), holderText(holder, ahead))
                    .arg(seconds),
                holder, ahead, 0);
            return PortWait::TimedOut;
        }
        const int leftSeconds = int((left + 999) / 1000);
        if (!told) {
            told = true;
            say(PortWaitNews::Waiting,
                QStringLiteral("waiting up to %1 s for %2, in use by %3")
                    .arg(seconds)
                    .arg(port.ResolvedDevice(), holderText(holder, ahead)),
                holder, ahead, leftSeconds);
        } else {
            say(PortWaitNews::StillWaiting, QString(), holder, ahead, leftSeconds);
        }
        const int next = PollMs + int(QRandomGenerator::global()->bounded(PollJitterMs + 1));
        pause(context, int(std::min<qint64>(next, left)));
    }
}

} // namespace calllink

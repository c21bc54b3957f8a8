/*
 * Runs one external program, blocking, and folds a failed start, a timeout, a crash and a non-zero
 * status into -1. The list must not be empty, as first() needs an element.
 */
#include "gateway/CommandRun.h"

#include <QProcess>

namespace calllink::test {

int RunCommand(const QStringList &command, QString &error, int ms)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(ms) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error =
            command.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
        return -1;
    }
    return 0;
}

} // namespace calllink::test

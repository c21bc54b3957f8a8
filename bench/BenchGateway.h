#pragma once

// Starting and stopping the built gateway, for the benchmarks that measure it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>

namespace bench {

// Starts the gateway on `configPath` and waits for its "ready" line: the time
// that took in ms, or -1. What it said until then goes to `said`.
inline double startGateway(QProcess &gateway, const QString &configPath, QByteArray *said = nullptr)
{
    QElapsedTimer clock;
    gateway.setReadChannel(QProcess::StandardError);
    clock.start();
    gateway.start(QStringLiteral(CALLLINK_GATEWAY_PROGRAM),
                  {QStringLiteral("--config"), configPath});
    QByteArray log;
    while (!log.contains("ready:")) {
        if (!gateway.waitForReadyRead(10000)) {
            if (said != nullptr)
                *said = log;
            return -1;
        }
        log += gateway.readAllStandardError();
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (said != nullptr)
        *said = log;
    // Its log from now on is read and dropped, so it never waits on a full pipe.
    QObject::connect(&gateway, &QProcess::readyReadStandardError, &gateway,
                     [&gateway] { gateway.readAllStandardError(); });
    return ms;
}

inline void stopGateway(QProcess &gateway)
{
    gateway.terminate();
    gateway.waitForFinished(20000);
}

} // namespace bench

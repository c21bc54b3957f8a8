#pragma once

#include "fixtures/FakeModem.h"
#include "fixtures/TestContext.h"
#include "gateway/config/GatewayConfig.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace calllink::test {

// A book of `count` destinations "d1".."dN" with call numbers 031000000N, plain
// pagers of 24 digits and the short waits of the settings.
QString GatewayBook(int count);

// A configuration over `book` and `modems` with quick settings: no PBX, waits
// of one countdown second, ATH1 to hang up.
gateway::GatewayConfig QuickConfig(const QString &book, const QString &queue,
                                   const QStringList &modems);

// The push lines a modem received, as the codes they pushed ("1001" from
// "ATDT1001##;"), in order.
QStringList PushedCodes(const FakeModem &modem);

// The environment the gateway program runs in under a test: countdown
// seconds of 1 ms, its send log under `tc`, no service manager to notify.
QProcessEnvironment GatewayProgramEnvironment(const TestContext &tc);

// A loopback TCP port free when asked (another program may take it first).
quint16 FreePort();

// Runs the event loop until `done` holds or `ms` pass; whether it holds.
bool WaitFor(const std::function<bool()> &done, int ms);

// Runs a program while the event loop goes on (the fake modem answers from
// it): its exit status, or -1 when it could not start or ran past `ms`
// (then killed). Standard output and error go to `output`.
int RunProgram(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
               int ms = 60000);

} // namespace calllink::test

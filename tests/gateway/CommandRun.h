#pragma once

#include <QString>
#include <QStringList>

namespace calllink::test {

// Runs `command` (the program, then its arguments) to its end, at most `ms`:
// 0 when it exited with status 0, else -1 with the command and its output in
// `error`.
[[nodiscard]] int RunCommand(const QStringList &command, QString &error, int ms);

} // namespace calllink::test

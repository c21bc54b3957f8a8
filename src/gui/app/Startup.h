#pragma once

namespace calllink {

// The program's entry: start-up, the auto-send or the interactive run, shutdown.
int RunProgram(int argc, char *argv[]);

} // namespace calllink

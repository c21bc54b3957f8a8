#pragma once

// calllink-mail RECIPIENT...: reads one message on standard input and hands it
// to the gateway over its LMTP listener, for MTAs that only pipe. Exit
// statuses as sysexits.h: 0 once the queue holds every page, 67 an unknown
// destination, 65 a message that cannot be read, 75 the gateway cannot take
// it now, 64 a bad command line, 78 no LMTP listener configured.

namespace gateway {

int RunMailCommand(int argc, char *argv[]);

} // namespace gateway

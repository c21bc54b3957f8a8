#pragma once

namespace gateway {

// calllink-gateway: the paging daemon, in the foreground as the service
// manager runs it; or, with --check-config, --list, --cancel or --hash-secret,
// one task and exit. 0 on success, 1 on a failure, 2 on bad arguments; the
// daemon ends with 78 (EX_CONFIG) when its configuration has problems.
int RunGateway(int argc, char *argv[]);

} // namespace gateway

#include "gateway/daemon/GatewayCommand.h"

#include <sys/stat.h>

int main(int argc, char *argv[])
{
    // Queue, logs and sockets are the service's alone, whatever umask it was started with.
    ::umask(0077);
    return gateway::RunGateway(argc, argv);
}

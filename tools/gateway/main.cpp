#include "gateway/daemon/GatewayCommand.h"

int main(int argc, char *argv[])
{
    return gateway::RunGateway(argc, argv);
}

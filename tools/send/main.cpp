#include "GatewayClient.h"

#include "core/app/SendCommand.h"

int main(int argc, char *argv[])
{
    return calllink::RunSendCommand(argc, argv, SendViaGateway);
}

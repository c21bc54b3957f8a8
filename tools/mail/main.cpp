#include "gateway/daemon/MailCommand.h"

int main(int argc, char *argv[])
{
    return gateway::RunMailCommand(argc, argv);
}

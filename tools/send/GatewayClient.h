#pragma once

#include "core/app/SendArguments.h"
#include "core/app/SendCommand.h"

// calllink-send --via: hands the page to a paging gateway over HTTP
// (POST /v1/pages) and, with --wait, follows it until it is sent or failed.
int SendViaGateway(const calllink::SendArguments &arguments, const calllink::GatewayHandOff &via);

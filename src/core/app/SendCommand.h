#pragma once

#include <QString>

#include <functional>

namespace calllink {

// Exit statuses of calllink-send.
namespace sendexit {
inline constexpr int Sent = 0;
inline constexpr int Failed = 1;    // the send ended early for another reason
inline constexpr int Usage = 2;     // the arguments make no sense
inline constexpr int BadInput = 3;  // unknown destination or message, bad number or code, too long
inline constexpr int PortError = 4; // the port could not be opened or went away
inline constexpr int Refused = 5;   // the modem answered that it could not dial
inline constexpr int NoAnswer = 6;  // the modem did not answer
// SIGINT, SIGTERM or SIGHUP ended the run (the line hung up, the attempt logged):
inline constexpr int SignalBeforeCode = 7; // before the code was written: nothing was sent
inline constexpr int SignalAfterCode = 8;  // after the modem acknowledged the code: it went out
// The code was written and never acknowledged (a signal came, the modem fell
// silent or answered NO CARRIER to it; with --via --wait: the page is
// uncertain): it may have gone out, and it is never pushed again.
inline constexpr int MayHaveGoneOut = 9;
inline constexpr int TokenRefused = 10; // --via: the gateway refused the token (401, 403)
} // namespace sendexit

struct SendArguments;

// Where --via hands a page: the gateway's URL, the file holding its bearer token
// (empty: none), and whether to wait until the page is sent or failed.
struct GatewayHandOff
{
    QString Url;
    QString TokenFile;
    bool Wait = false;
};
// Returns calllink-send's exit status: 0 accepted (with Wait: sent), 3 refused
// as bad input, 4 the gateway cannot be reached, 9 (with Wait) uncertain, 10
// the token refused.
using GatewaySender = std::function<int(const SendArguments &, const GatewayHandOff &)>;

// calllink-send: sends an auto-send file, or a message of a destination of an
// address book, through the same send sequence as the windows, without any
// window: progress and failures on standard error, the outcome in the exit
// status, every attempt in the send log.
//
// With --via URL the page is handed to a paging gateway instead of a modem,
// through `viaGateway` (the core has no network; the program supplies it).
int RunSendCommand(int argc, char *argv[], const GatewaySender &viaGateway = {});

} // namespace calllink

#pragma once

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
inline constexpr int SignalDuringCode = 9; // the code was written, not yet acknowledged: it may
                                           // have gone out
} // namespace sendexit

// calllink-send: sends an auto-send file, or a message of a destination of an
// address book, through the same send sequence as the windows, without any
// window: progress and failures on standard error, the outcome in the exit
// status, every attempt in the send log.
int RunSendCommand(int argc, char *argv[]);

} // namespace calllink

#pragma once

namespace calllink {

// Values of SerialPort::CommEvent(): the line events (1..7) and the line
// errors (1001..1010), numbered as the program's serial control always had them.
enum CommEventCode : int {
    comEvNone = 0,
    comEvSend = 1,
    comEvReceive = 2,
    comEvCTS = 3,
    comEvDSR = 4,
    comEvCD = 5,
    comEvRing = 6,
    comEvEOF = 7,

    comEventBreak = 1001,
    comEventCTSTO = 1002,
    comEventDSRTO = 1003,
    comEventFrame = 1004,
    comEventOverrun = 1006,
    comEventCDTO = 1007,
    comEventRxOver = 1008,
    comEventRxParity = 1009,
    comEventTxFull = 1010,
};

} // namespace calllink

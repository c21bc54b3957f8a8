#pragma once

#include <QList>

namespace calllink {

// One reading of a serial device's modem lines and error counters.
struct LineSample
{
    bool hasLines = false;  // TIOCMGET answered
    int lines = 0;          // TIOCM_* bits
    bool hasCounts = false; // TIOCGICOUNT answered
    // Transitions of the lines and errors counted by the driver since it was opened.
    int cts = 0, dsr = 0, rng = 0, dcd = 0;
    int brk = 0, frame = 0, overrun = 0, parity = 0, bufOverrun = 0;

    bool any() const { return hasLines || hasCounts; }
};

// Reads the lines and counters of an open descriptor. On a pseudo-terminal both
// ioctls fail and the sample has neither.
LineSample sampleLines(int fd);

// The CommEvent values for what changed from one sample to the next, line
// changes first and errors after, so an error is what the port reports last.
// The driver's counters catch changes between two readings and are used when
// both samples have them; otherwise the line bits are compared.
//
// Linux reports line changes and receive errors only. It has no notion of a
// CTS, DSR or CD timeout nor of a full transmit buffer (a write just waits), so
// comEventCTSTO, comEventDSRTO, comEventCDTO and comEventTxFull never come from
// the device, and nothing here makes them up.
QList<int> lineEventsBetween(const LineSample &before, const LineSample &after);

} // namespace calllink

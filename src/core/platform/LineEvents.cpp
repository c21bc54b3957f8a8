#include "core/platform/LineEvents.h"

#include "core/platform/CommEvents.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace calllink {

LineSample sampleLines(int fd)
{
    LineSample sample;
    int bits = 0;
    if (::ioctl(fd, TIOCMGET, &bits) == 0) {
        sample.hasLines = true;
        sample.lines = bits;
    }
    serial_icounter_struct counts{};
    if (::ioctl(fd, TIOCGICOUNT, &counts) == 0) {
        sample.hasCounts = true;
        sample.cts = counts.cts;
        sample.dsr = counts.dsr;
        sample.rng = counts.rng;
        sample.dcd = counts.dcd;
        sample.brk = counts.brk;
        sample.frame = counts.frame;
        sample.overrun = counts.overrun;
        sample.parity = counts.parity;
        sample.bufOverrun = counts.buf_overrun;
    }
    return sample;
}

QList<int> lineEventsBetween(const LineSample &before, const LineSample &after)
{
    QList<int> events;
    const bool counts = before.hasCounts && after.hasCounts;
    const bool lines = before.hasLines && after.hasLines;
    const auto lineChanged = [&](int bit) { return ((before.lines ^ after.lines) & bit) != 0; };

    if (counts) {
        if (after.cts != before.cts)
            events.append(comEvCTS);
        if (after.dsr != before.dsr)
            events.append(comEvDSR);
        if (after.dcd != before.dcd)
            events.append(comEvCD);
        if (after.rng != before.rng)
            events.append(comEvRing);
    } else if (lines) {
        if (lineChanged(TIOCM_CTS))
            events.append(comEvCTS);
        if (lineChanged(TIOCM_DSR))
            events.append(comEvDSR);
        if (lineChanged(TIOCM_CAR))
            events.append(comEvCD);
        // A ring is the indicator coming on, not its dropping at the end of the ring.
        if (lineChanged(TIOCM_RNG) && (after.lines & TIOCM_RNG))
            events.append(comEvRing);
    }

    if (counts) {
        if (after.brk != before.brk)
            events.append(comEventBreak);
        if (after.frame != before.frame)
            events.append(comEventFrame);
        if (after.overrun != before.overrun)
            events.append(comEventOverrun);
        if (after.parity != before.parity)
            events.append(comEventRxParity);
        if (after.bufOverrun != before.bufOverrun)
            events.append(comEventRxOver);
    }
    return events;
}

} // namespace calllink

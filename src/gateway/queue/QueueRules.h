#pragma once

#include "core/transmit/SendSequence.h"
#include "gateway/model/PageStates.h"

#include <QString>

// The rules of the queue, apart from its storage, so they can be read (and
// tested) as tables: which state a page goes to after an attempt, and after the
// gateway ended without recording one.

namespace gateway {

// Where a page the gateway left in `state` when it ended stands when it starts
// again: sending but not pushing goes back to the queue (nothing of the code was
// written); pushing becomes uncertain (the code may have gone out: never sent
// again by itself). Every other state stays.
StoredState RecoveredState(StoredState state);

struct RetryPolicy
{
    int retryWaitSeconds = 60;
    int maxAttempts = 5;
    // Dials refused with ERROR before the page fails: the modems' fault each
    // time, handed on uncounted, but a page every modem refuses must end.
    int maxRefusals = 5;
};

// What follows an attempt.
struct AttemptResult
{
    StoredState state = StoredState::Failed;
    QString reason;
    bool counted = false;   // the attempt counts toward MaxAttempts
    int waitSeconds = 0;    // before the page may go again (queued only)
    bool modemDown = false; // the modem could not be opened or went away
    bool refused = false;   // the modem refused the dial (ERROR): one more refusal
};

// Whether a refusal of the dial (before the code) is the modem's or its line's
// fault rather than the page's: no dial tone, or ERROR to the dial command.
// BUSY and NO ANSWER are the called line's, and stay the page's.
bool ModemFault(const QString &refusal);

// `attempts` counts the earlier counted attempts of the page, `refusals` the
// dials modems refused before.
AttemptResult AfterAttempt(const calllink::SendOutcome &outcome, int attempts, int refusals,
                           const RetryPolicy &policy);

} // namespace gateway

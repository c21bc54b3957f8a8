#include "gateway/queue/QueueRules.h"

#include "core/transmit/SendLog.h"

namespace gateway {

StoredState RecoveredState(StoredState state)
{
    switch (state) {
    case StoredState::Sending:
        return StoredState::Queued;
    case StoredState::Pushing:
        return StoredState::Uncertain;
    default:
        return state;
    }
}

bool ModemFault(const QString &refusal)
{
    return refusal == QLatin1String("NO DIALTONE") || refusal == QLatin1String("ERROR");
}

AttemptResult AfterAttempt(const calllink::SendOutcome &outcome, int attempts, int refusals,
                           const RetryPolicy &policy)
{
    using calllink::SendFault;
    AttemptResult result;
    // An attempt that dialled and pushed counts, however it ended.
    if (outcome.Sent) {
        result.state = StoredState::Sent;
        result.counted = true;
        return result;
    }
    if (outcome.Pushed && outcome.Fault == SendFault::Refused &&
        outcome.Refusal == QLatin1String("ERROR")) {
        // The modem refused the push line as a command: no tone went out, so
        // the page may go again; the attempt counts, as the line may be at fault.
        result.counted = true;
        if (attempts + 1 >= policy.maxAttempts) {
            result.state = StoredState::Failed;
            result.reason = QStringLiteral("the modem refused the code line (ERROR) after %1 tries")
                                .arg(attempts + 1);
        } else {
            result.state = StoredState::Queued;
            result.reason = QStringLiteral("the modem refused the code line (ERROR)");
            result.waitSeconds = policy.retryWaitSeconds;
        }
        return result;
    }
    if (outcome.Pushed) {
        result.counted = true;
        // The code line went out; whether the centre took it nobody knows, and
        // sending it again could page twice.
        result.state = StoredState::Uncertain;
        result.reason = QStringLiteral("the code was pushed but the send ended early: ") +
                        calllink::SendOutcomeText(outcome);
        return result;
    }
    if (outcome.Signal != 0 || outcome.Cancelled) {
        // Nothing of the code went out: the page waits for the next run.
        result.state = StoredState::Queued;
        result.reason = calllink::SendOutcomeText(outcome);
        return result;
    }
    switch (outcome.Fault) {
    case SendFault::Port:
    case SendFault::PortDenied:
        // The modem, not the page, is at fault: the page waits for a modem
        // that opens, and this one is tried again with backoff.
        result.state = StoredState::Queued;
        result.reason = outcome.Fault == SendFault::PortDenied
                            ? QStringLiteral("port access denied")
                            : QStringLiteral("port error");
        result.modemDown = true;
        return result;
    case SendFault::PortInUse:
        result.state = StoredState::Queued;
        result.reason = QStringLiteral("port in use");
        return result;
    case SendFault::NoAnswer:
    case SendFault::Refused:
        if (outcome.Fault == SendFault::Refused && ModemFault(outcome.Refusal)) {
            // No dial tone, or the dial command refused: the modem or its line
            // is at fault, not the page, which goes to another modem uncounted.
            result.state = StoredState::Queued;
            result.reason = QStringLiteral("modem fault: ") + outcome.Refusal;
            result.modemDown = true;
            // A dial every modem refuses may be the page's after all: it fails
            // after a bound rather than going round for ever.
            result.refused = outcome.Refusal == QLatin1String("ERROR");
            if (result.refused && refusals + 1 >= policy.maxRefusals) {
                result.state = StoredState::Failed;
                result.reason =
                    QStringLiteral(
                        "the modems refused to dial it (ERROR) %1 times; not tried again")
                        .arg(refusals + 1);
            }
            return result;
        }
        if (calllink::RetryableOutcome(outcome)) {
            result.counted = true;
            if (attempts + 1 >= policy.maxAttempts) {
                result.state = StoredState::Failed;
                result.reason = QStringLiteral("%1 after %2 tries")
                                    .arg(calllink::SendOutcomeText(outcome))
                                    .arg(attempts + 1);
            } else {
                result.state = StoredState::Queued;
                result.reason = calllink::SendOutcomeText(outcome);
                result.waitSeconds = policy.retryWaitSeconds;
            }
            return result;
        }
        break;
    case SendFault::None:
        break;
    }
    result.state = StoredState::Failed;
    result.counted = true;
    result.reason = calllink::SendOutcomeText(outcome);
    return result;
}

} // namespace gateway

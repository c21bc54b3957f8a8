#pragma once

#include "gateway/model/PageIntake.h"

#include <QString>

// The states of a page as the queue stores them, and their names.

namespace gateway {

// Pushing is the mark written just before the code line goes to the modem; the
// outside sees it as sending.
enum class StoredState { Queued, Sending, Pushing, Sent, Failed, Cancelled, Uncertain };
inline constexpr StoredState AllStoredStates[] = {
    StoredState::Queued, StoredState::Sending,   StoredState::Pushing,  StoredState::Sent,
    StoredState::Failed, StoredState::Cancelled, StoredState::Uncertain};

QString StateName(StoredState state);
// False for a name that is none of the states.
bool StateFromName(const QString &name, StoredState &state);
PageState PublicState(StoredState state);
bool Finished(StoredState state);

} // namespace gateway

/*
 * Translates stored page states to names and back, and to the coarser states clients see. Both
 * name functions read one table, so they cannot disagree.
 */
#include "gateway/model/PageStates.h"

#include <array>
#include <utility>

namespace gateway {

namespace {

// A new StoredState needs a row here and a larger size; without the row StateName returns a null
// string.
constexpr std::array<std::pair<StoredState, const char *>, 7> Names{{
    {StoredState::Queued, "queued"},
    {StoredState::Sending, "sending"},
    {StoredState::Pushing, "pushing"},
    {StoredState::Sent, "sent"},
    {StoredState::Failed, "failed"},
    {StoredState::Cancelled, "cancelled"},
    {StoredState::Uncertain, "uncertain"},
}};

} // namespace

QString StateName(StoredState state)
{
    for (const auto &[s, name] : Names) {
        if (s == state)
            return QLatin1String(name);
    }
    return QString();
}

// The match is exact, case included; on false `state` keeps its earlier value.
bool StateFromName(const QString &name, StoredState &state)
{
    for (const auto &[s, text] : Names) {
        if (name == QLatin1String(text)) {
            state = s;
            return true;
        }
    }
    return false;
}

PageState PublicState(StoredState state)
{
    switch (state) {
    case StoredState::Queued:
        return PageState::Queued;
    case StoredState::Sending:
    case StoredState::Pushing:
        return PageState::Sending;
    case StoredState::Sent:
        return PageState::Sent;
    case StoredState::Failed:
        return PageState::Failed;
    case StoredState::Cancelled:
        return PageState::Cancelled;
    // Leaves the switch for the return below, which also serves a value outside the enum.
    case StoredState::Uncertain:
        break;
    }
    return PageState::Uncertain;
}

bool Finished(StoredState state)
{
    return state == StoredState::Sent || state == StoredState::Failed ||
           state == StoredState::Cancelled || state == StoredState::Uncertain;
}

} // namespace gateway

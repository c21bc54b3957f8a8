#pragma once

#include <QString>

#include <optional>

namespace gateway {

// What a client (an HTTP token or an SNPP user) may do. Without a line in
// [Rights] a client may do everything, as a single-tenant gateway expects;
// a line names what it may do, as words: page, alerts, read, read-all,
// cancel, cancel-all, metrics. "read" and "cancel" reach the client's own
// pages, the "-all" forms every client's.
enum class Right : unsigned {
    Page = 1U << 0,      // POST /v1/pages, SNPP SEND
    Alerts = 1U << 1,    // POST /v1/alertmanager
    Read = 1U << 2,      // its own pages
    ReadAll = 1U << 3,   // every client's pages
    Cancel = 1U << 4,    // its own queued pages
    CancelAll = 1U << 5, // every client's queued pages
    Metrics = 1U << 6,   // GET /metrics
};

class ClientRights
{
public:
    static constexpr unsigned All = (1U << 7) - 1;

    ClientRights() = default;
    bool has(Right right) const { return (m_bits & static_cast<unsigned>(right)) != 0; }
    bool mayRead(const QString &client, const QString &owner) const
    {
        return has(Right::ReadAll) || (has(Right::Read) && client == owner);
    }
    bool mayCancel(const QString &client, const QString &owner) const
    {
        return has(Right::CancelAll) || (has(Right::Cancel) && client == owner);
    }

    // Rights from a comma-separated list of words; empty with the first
    // unknown word in bad.
    static std::optional<ClientRights> parse(const QString &words, QString &bad);
    bool operator==(const ClientRights &) const = default;

private:
    unsigned m_bits = All;
};

} // namespace gateway

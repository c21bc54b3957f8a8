/*
 * Turns a comma-separated list of right names into the bit set that has, mayRead and mayCancel
 * test. One unknown word fails the whole list.
 */
#include "gateway/auth/ClientRights.h"

#include <QStringList>

#include <array>
#include <utility>

namespace gateway {

std::optional<ClientRights> ClientRights::parse(const QString &words, QString &bad)
{
    static const std::array<std::pair<const char *, Right>, 7> Words{{
        {"page", Right::Page},
        {"alerts", Right::Alerts},
        {"read", Right::Read},
        {"read-all", Right::ReadAll},
        {"cancel", Right::Cancel},
        {"cancel-all", Right::CancelAll},
        {"metrics", Right::Metrics},
    }};
    ClientRights rights;
    // A new ClientRights holds every right, so it must be cleared before bits are added.
    // "page,read" gives 1 | 4 = 5; an empty list gives none.
    rights.m_bits = 0;
    for (const QString &raw : words.split(u',', Qt::SkipEmptyParts)) {
        const QString word = raw.trimmed().toLower();
        bool known = false;
        for (const auto &[name, right] : Words) {
            if (word == QLatin1StringView(name)) {
                rights.m_bits |= static_cast<unsigned>(right);
                known = true;
            }
        }
        if (!known) {
            bad = raw.trimmed();
            return std::nullopt;
        }
    }
    return rights;
}

} // namespace gateway

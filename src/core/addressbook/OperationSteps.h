#pragma once

#include <QString>

#include <array>

namespace calllink {

class ProfileStore;

// Steps shared by the document operations. Each runs inside the caller's
// transaction; none commits.

// The highest count a stored Count or MessageCount can hold (16-bit).
inline constexpr int CountLimit = 32767;

// A key of a destination section with the value it reads as when absent.
struct RecordKey
{
    const QString &key;
    QString absent;
};

// The nine keys of a destination section in the order the program writes them.
const std::array<RecordKey, 9> &RecordKeys();

// How many user-message texts a destination can hold under any pager type of the
// catalogue, the character-mail type included: every text up to this number
// travels with its destination.
int UserMessageSlotLimit(const ProfileStore &store);

// Makes user-message texts 1 to `slots` of destination `to` in `targetFile` those
// of destination `from` in `sourceFile`: texts the source lacks become empty where
// the target holds one, and nothing is written where neither holds one.
void CopyUserMessages(ProfileStore &store, const QString &sourceFile, int from,
                      const QString &targetFile, int to, int slots);

// Empties every user-message text 1 to `slots` that destination n holds.
void ClearUserMessages(ProfileStore &store, const QString &file, int n, int slots);

// A stored count as the number of entries to append behind: a negative one is 0.
int AppendBase(int storedCount);

// Reports that no more destinations, or messages, fit under the highest count.
void ReportCountFull(ProfileStore &store, bool messages);

} // namespace calllink

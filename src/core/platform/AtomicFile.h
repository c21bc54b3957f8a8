#pragma once

#include <chrono>
#include <string>

namespace calllink {

// Replaces `path` with `bytes` so that a crash at any moment leaves either the old
// content or the new one: a temporary file in the same directory is written,
// flushed and renamed over the target. The temporary has no name until it is
// complete, so an interrupted write leaves nothing behind where the file system
// allows it. The target's permissions are kept (a new file gets 0666 less the
// umask). A read-only target is refused, as a direct write would be. Returns 0, or
// -1 with the reason in `error` (UTF-8, in the user's language).
int WriteFileAtomically(const std::string &path, const std::string &bytes, std::string &error);

// Removes the temporaries of `path` that an interrupted write left in its
// directory. Only under the directory's lock, when no write of the file can be
// under way.
void RemoveStaleTemporaries(const std::string &path);

// The file a path finally names: symbolic links are followed, also a dangling one,
// so that writing replaces the link's target and keeps the link.
std::string FollowLinks(const std::string &path);

// Exclusive advisory lock on a directory, shared by all profile files in it. The
// lock is taken on the directory, not on a file, because a rename replaces the
// file's inode under a lock held on it. Re-entrant within the process.
//
// Waiting for another process's lock is bounded by `wait`, so no running copy can
// hold another one up for long; timedOut() then tells the caller to give up.
class DirectoryLock
{
public:
    DirectoryLock(const std::string &directory, std::chrono::milliseconds wait);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;

    bool timedOut() const { return m_timedOut; }

private:
    std::string m_directory;
    bool m_timedOut = false;
};

} // namespace calllink

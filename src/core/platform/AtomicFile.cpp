#include "core/platform/AtomicFile.h"

#include "core/platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace calllink {

namespace {

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t currentUmask()
{
    static const mode_t mask = [] {
        const mode_t m = umask(022);
        umask(m);
        return m;
    }();
    return mask;
}

// The reason of errno in the user's language (UTF-8), after what failed if given.
int fail(std::string &error, const char *what = "")
{
    error = std::string(what) + SystemErrorText(errno).toStdString();
    return -1;
}

// Writes all of `bytes`, gives the file its mode and flushes it to the disk;
// false with errno set.
bool fill(int fd, const std::string &bytes, mode_t mode)
{
    const char *data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return fchmod(fd, mode) == 0 && fsync(fd) == 0;
}

constexpr std::size_t SuffixLength = 6;
constexpr std::string_view SuffixLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Temporaries of a file named `name` are "." + name + "." + six letters or digits,
// as mkstemp makes them.
bool isTemporaryOf(std::string_view entry, std::string_view name)
{
    if (entry.size() != name.size() + 2 + SuffixLength || entry[0] != '.' ||
        entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.')
        return false;
    return entry.substr(name.size() + 2).find_first_not_of(SuffixLetters) == std::string_view::npos;
}

// Gives the unnamed file `fd` a free temporary name beside the target; false when
// the system cannot link it (no /proc, no privilege for AT_EMPTY_PATH).
bool linkTemporary(int fd, const std::string &directory, const std::string &name, std::string &temp)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[SuffixLength];
        if (getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
            return false;
        temp = directory + "/." + name + ".";
        for (const unsigned char r : random)
            temp += SuffixLetters[r % SuffixLetters.size()];
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno != EEXIST && linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

struct HeldLock
{
    int fd = -1;
    int count = 0;
};

std::map<std::string, HeldLock> &heldLocks()
{
    static std::map<std::string, HeldLock> locks;
    return locks;
}

} // namespace

std::string FollowLinks(const std::string &path)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        char buffer[PATH_MAX];
        const ssize_t n = readlink(current.c_str(), buffer, sizeof buffer - 1);
        if (n <= 0)
            return current;
        const std::string target(buffer, static_cast<std::size_t>(n));
        current = target.front() == '/' ? target : directoryOf(current) + "/" + target;
    }
    return current;
}

int WriteFileAtomically(const std::string &path, const std::string &bytes, std::string &error)
{
    mode_t mode = 0666 & ~currentUmask();
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (access(path.c_str(), W_OK) != 0)
            return fail(error);
        mode = st.st_mode & 07777;
    }
    const std::string directory = directoryOf(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    // The content goes to a file without a name, which a kill or a crash leaves
    // nowhere; only once it is complete and flushed does it get a temporary name,
    // right before the rename. Where the file system has no unnamed files, a named
    // temporary is written instead (what a kill leaves of it, the next write of
    // the file removes: RemoveStaleTemporaries).
    std::string temp;
    int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (!fill(fd, bytes, mode)) {
            const int e = errno;
            close(fd);
            errno = e;
            return fail(error);
        }
        if (!linkTemporary(fd, directory, name, temp)) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        temp = directory + "/." + name + ".XXXXXX";
        fd = mkstemp(temp.data());
        if (fd < 0)
            return fail(error, "一時ファイルを作成できませんでした: ");
        if (!fill(fd, bytes, mode)) {
            const int e = errno;
            close(fd);
            unlink(temp.c_str());
            errno = e;
            return fail(error);
        }
    }
    // A failed close can mean lost data (network file systems): it fails the write.
    if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        unlink(temp.c_str());
        errno = e;
        return fail(error);
    }
    // Make the rename itself durable.
    const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return 0;
}

void RemoveStaleTemporaries(const std::string &path)
{
    const std::string name = path.substr(path.rfind('/') + 1);
    DIR *dir = opendir(directoryOf(path).c_str());
    if (!dir)
        return;
    while (const dirent *entry = readdir(dir)) {
        if (!isTemporaryOf(entry->d_name, name))
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

DirectoryLock::DirectoryLock(const std::string &directory, std::chrono::milliseconds wait)
    : m_directory(directory)
{
    HeldLock &held = heldLocks()[m_directory];
    if (held.count++ > 0)
        return;
    held.fd = open(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held.fd < 0)
        return; // no directory: the write that follows fails and says why
    // flock has no timeout of its own: try, and retry at growing intervals.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    while (flock(held.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return; // locks unsupported here: written unlocked, as always
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            close(held.fd);
            heldLocks().erase(m_directory);
            m_timedOut = true;
            return;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

DirectoryLock::~DirectoryLock()
{
    if (m_timedOut)
        return;
    auto it = heldLocks().find(m_directory);
    if (--it->second.count > 0)
        return;
    if (it->second.fd >= 0)
        close(it->second.fd); // releases the lock
    heldLocks().erase(it);
}

} // namespace calllink

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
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

int fail(std::string &error, const char *what)
{
    error = std::string(what) + ": " + std::strerror(errno);
    return -1;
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
            return fail(error, "write access");
        mode = st.st_mode & 07777;
    }
    const std::string directory = directoryOf(path);
    std::string temp = directory + "/." + path.substr(path.rfind('/') + 1) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return fail(error, "create temporary file");
    const char *data = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int savedErrno = errno;
    // A failed close can mean lost data (network file systems): it fails the write.
    if (close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        const int e = ok ? errno : savedErrno;
        unlink(temp.c_str());
        errno = e;
        return fail(error, "write");
    }
    // Make the rename itself durable.
    const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return 0;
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

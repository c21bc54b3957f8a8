#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string &stateDir()
{
    static std::string dir;
    return dir;
}

void removeStateDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(stateDir(), ignored);
}

} // namespace

namespace fuzzing {

void check(bool ok, unsigned line)
{
    if (!ok) {
        std::fprintf(stderr, "check failed at line %u\n", line);
        std::abort();
    }
}

} // namespace fuzzing

// Every fuzz target starts with a state folder of its own, so that what the
// gateway's intake logs goes into a throwaway send log rather than the
// user's own, and is removed at exit.
extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/)
{
    std::string dir = (std::filesystem::temp_directory_path() / "calllink-fuzz-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr || ::setenv("XDG_STATE_HOME", dir.c_str(), 1) != 0)
        std::abort();
    stateDir() = dir;
    std::atexit(removeStateDir);
    return 0;
}

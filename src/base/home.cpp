#include "base/home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace base {
namespace {

// Where the system names no size for a password entry, the first try gets this much room.
constexpr std::size_t kFirstRoom = 16 * 1024;
// An entry longer than this is not a home folder anyone can have; the lookup gives up rather than grow on.
constexpr std::size_t kMostRoom = 1024 * 1024;

}  // namespace

std::optional<std::filesystem::path> home_folder() {
    if (const char* env = std::getenv("HOME"); env && *env) return env;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : kFirstRoom);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int failed = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (failed == 0 && found && found->pw_dir && *found->pw_dir) return found->pw_dir;
        // The system's suggested size is only a hint: an entry longer than it asks for more room.
        if (failed != ERANGE || buffer.size() >= kMostRoom) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace base

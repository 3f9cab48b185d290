#include "base/home.hpp"

#include <pwd.h>
#include <sys/stat.h>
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

// A field of the user's password entry, when it is there and not empty.
template <class Field>
std::optional<std::string> password_entry(Field field) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : kFirstRoom);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int failed = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (failed == 0 && found) {
            const char* value = found->*field;
            if (value && *value) return std::string(value);
            return std::nullopt;
        }
        // The system's suggested size is only a hint: an entry longer than it asks for more room.
        if (failed != ERANGE || buffer.size() >= kMostRoom) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::optional<std::filesystem::path> home_folder() {
    if (const char* env = std::getenv("HOME"); env && *env) return env;
    return password_entry(&passwd::pw_dir);
}

std::optional<std::string> login_name() {
    return password_entry(&passwd::pw_name);
}

std::expected<void, WriteFailure> make_private_folder(const std::filesystem::path& folder) {
    if (has_nul(folder.native())) return std::unexpected(WriteFailure{"made", EINVAL});
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        std::error_code error;
        if (std::filesystem::exists(at, error) || at == at.parent_path()) break;
        missing.push_back(at);
    }
    // From the outermost down, each made by itself so that none takes the default mode.
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (::mkdir(at->c_str(), 0700) != 0) {
            // Made meanwhile by another thread or program: it is theirs to have made.
            if (errno == EEXIST) continue;
            return std::unexpected(WriteFailure{"made", errno});
        }
        if (auto synced = sync_folder(at->has_parent_path() ? at->parent_path() : "."); !synced)
            return std::unexpected(WriteFailure{"flushed", synced.error()});
    }
    return {};
}

}  // namespace base

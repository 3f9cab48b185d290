// Linux gives every user the same /tmp, so the member's private folder is $TMPDIR only when that is a real
// folder of theirs that nobody else may write; otherwise it is a folder of our own in /tmp, "wenlox-{uid}",
// made private. Whatever stands at that name in its place (a link someone planted, another user's folder, a
// folder others may write) is never used: a scratch file there could be read or swapped by someone else.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "base/files.hpp"
#include "mac/temporary.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

// Why a place is not the member's own private folder, as the system's error number; 0 when it is.
int unusable(const fs::path& folder, uid_t uid) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return errno;
    if (S_ISLNK(info.st_mode)) return ELOOP;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    if (info.st_uid != uid || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return EACCES;
    return 0;
}

// The path as the system would look it up for its last component: a trailing "/" would make lstat follow a
// link there.
fs::path without_trailing_slash(std::string text) {
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path{text};
}

class LinuxTemporary final : public Temporary {
public:
    explicit LinuxTemporary(TemporaryPlaces places) : places_(std::move(places)) {}

    std::expected<fs::path, std::string> folder() override {
        if (places_.tmpdir && places_.tmpdir->starts_with('/') && !base::has_nul(*places_.tmpdir)) {
            const fs::path given = without_trailing_slash(*places_.tmpdir);
            if (unusable(given, places_.uid) == 0) return given;
        }
        const fs::path own = places_.shared / fmt::format("wenlox-{}", places_.uid);
        if (base::has_nul(own.native())) return std::unexpected(base::error_text(EINVAL));
        if (::mkdir(own.c_str(), 0700) == 0) {
            // The mode asked for went through the umask; the folder is exactly private.
            if (::chmod(own.c_str(), 0700) != 0) return std::unexpected(base::error_text(errno));
        } else if (errno != EEXIST) {
            return std::unexpected(base::error_text(errno));
        }
        if (const int why = unusable(own, places_.uid)) return std::unexpected(base::error_text(why));
        return own;
    }

private:
    const TemporaryPlaces places_;
};

}  // namespace

std::unique_ptr<Temporary> temporary_over(TemporaryPlaces places) {
    return std::make_unique<LinuxTemporary>(std::move(places));
}

template <>
std::unique_ptr<Temporary> built_in<Temporary>() {
    const char* tmpdir = std::getenv("TMPDIR");
    return temporary_over({.tmpdir = tmpdir ? std::optional<std::string>{tmpdir} : std::nullopt,
                           .shared = "/tmp",
                           .uid = ::geteuid()});
}

}  // namespace mac

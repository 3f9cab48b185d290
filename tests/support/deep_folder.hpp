// A folder thousands of levels deep, as a zip entry's long name makes one, and a process held to few open
// files while a test walks it. Here: `make_deep` (one name a level, made from the folder above it, so that no
// path is longer than the system takes), `deepest` (reached the same way), and `FewOpenFiles`.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd.hpp"
#include "base/files.hpp"

namespace test_support {

// Makes `levels` folders named `name`, each in the one before, below `top` (made when missing), and the file
// `leaf` holding `bytes` in the deepest; whether they were all made.
inline bool make_deep(const std::filesystem::path& top, int levels, std::string_view name, std::string_view leaf,
                      std::string_view bytes) {
    std::filesystem::create_directories(top);
    base::Fd here{::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    const std::string folder{name};
    for (int level = 0; level < levels && here.open(); ++level) {
        if (::mkdirat(here.get(), folder.c_str(), 0777) != 0) return false;
        here = base::Fd{::openat(here.get(), folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    }
    if (!here.open()) return false;
    const std::string file{leaf};
    base::Fd made{::openat(here.get(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
    return made.open() && base::write_all(made.get(), bytes).has_value();
}

// What the file `leaf` in the deepest of the folders named `name` below `top` holds, reached one level at a
// time; nothing when it is not there after exactly `levels` levels.
inline std::optional<std::string> deepest(const std::filesystem::path& top, int levels, std::string_view name,
                                          std::string_view leaf) {
    base::Fd here{::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    const std::string folder{name};
    for (int level = 0; level < levels && here.open(); ++level)
        here = base::Fd{::openat(here.get(), folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat below {};
    if (!here.open() || ::fstatat(here.get(), folder.c_str(), &below, AT_SYMLINK_NOFOLLOW) == 0) return std::nullopt;
    const std::string file{leaf};
    base::Fd opened{::openat(here.get(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (!opened.open()) return std::nullopt;
    auto bytes = base::read_up_to(opened, 1 << 20);
    if (!bytes) return std::nullopt;
    return *bytes;
}

// While it lives, this process may have at most `most` files open, the Mac's own default: a walk that keeps
// one open a level fails at the first deep folder.
class FewOpenFiles {
public:
    explicit FewOpenFiles(rlim_t most) {
        ::getrlimit(RLIMIT_NOFILE, &before_);
        rlimit lowered = before_;
        lowered.rlim_cur = most;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~FewOpenFiles() { ::setrlimit(RLIMIT_NOFILE, &before_); }
    FewOpenFiles(const FewOpenFiles&) = delete;
    FewOpenFiles& operator=(const FewOpenFiles&) = delete;

private:
    rlimit before_{};
};

}  // namespace test_support

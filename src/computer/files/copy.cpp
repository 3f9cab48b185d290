#include "computer/files/copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/read.hpp"
#include "computer/files/write.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::expected<std::uint64_t, std::string> copy_folder(const fs::path& from, const fs::path& to,
                                                      const fs::path& from_at, const fs::path& to_at) {
    if (below(from.native(), to.native())) return std::unexpected(std::string(kIntoItself));
    const fs::path& start = from_at.empty() ? from : from_at;
    const fs::path& made = to_at.empty() ? to : to_at;
    struct stat info;
    if (::lstat(made.c_str(), &info) == 0) return refused(kFolderExists, tilde(to));
    if (to_at.empty()) {
        std::error_code error;
        fs::create_directories(to.parent_path(), error);
        if (error) return refused(kCouldNotMakeThatFolder, error.message());
    }
    // Both trees are walked from their own folders, one name at a time and never through a link: a folder
    // swapped for a link on either side while the copy runs leads it nowhere outside.
    const base::Fd source{::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!source.open()) return refused(kCouldNotReadIt, base::error_text(errno));
    if (::mkdir(made.c_str(), 0777) != 0) {
        if (errno == EEXIST) return refused(kFolderExists, tilde(to));
        return refused(kCouldNotMakeThatFolder, base::error_text(errno));
    }
    const base::Fd target{::open(made.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (!target.open()) return refused(kCouldNotMakeThatFolder, base::error_text(errno));

    const fs::path home = resolved(computer::home());
    std::uint64_t copied = 0;
    // Each folder as it is named (for the private places) and by its names below both tops.
    struct Step {
        fs::path source;
        std::string relative;
    };
    std::deque<Step> queue{{from, ""}};
    while (!queue.empty()) {
        const auto [named, relative] = std::move(queue.front());
        queue.pop_front();
        auto folder = base::Folder::below(source.get(), relative);
        if (!folder) return refused(kCouldNotReadIt, base::error_text(folder.error()));
        auto into = base::open_below(target.get(), relative, O_PATH | O_DIRECTORY);
        if (!into) return refused(kCouldNotMakeThatFolder, base::error_text(into.error()));
        while (const auto entry = folder->next()) {
            const fs::path inner = named / entry->name;
            if (entry->name.starts_with('.') || acts::private_place(home, inner)) continue;
            if (::fstatat(folder->fd(), entry->name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                // Each folder is made here and now, never one found in its place.
                if (::mkdirat(into->get(), entry->name.data(), 0777) != 0)
                    return refused(kCouldNotMakeThatFolder, base::error_text(errno));
                queue.push_back({inner, relative.empty() ? std::string(entry->name)
                                                         : relative + "/" + std::string(entry->name)});
            } else if (S_ISREG(info.st_mode)) {
                base::RegularFile file{base::Fd{::openat(folder->fd(), entry->name.data(),
                                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                                                             O_CLOEXEC)},
                                       {}};
                if (!file.fd.open() || ::fstat(file.fd.get(), &file.info) != 0)
                    return refused(kCouldNotCopy, base::error_text(errno));
                // Swapped for something else since it was looked at: passed by, as anything but a file is.
                if (!S_ISREG(file.info.st_mode)) continue;
                if (auto done = base::copy_new(file, base::through(into->get()) / entry->name); !done)
                    return refused(kCouldNotCopy, base::error_text(done.error()));
                ++copied;
            }
        }
    }
    return copied;
}

}  // namespace computer::files

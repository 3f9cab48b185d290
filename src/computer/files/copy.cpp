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

namespace computer::files_for_good {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> refused(std::string_view text, std::string_view value) {
    return std::unexpected(fmt::format(fmt::runtime(text), value));
}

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
        if (error) return refused(acts::kCouldNotMakeThatFolder, error.message());
    }

    const fs::path home = resolved(computer::home());
    std::uint64_t copied = 0;
    // Each folder as it is named (for the private places) and where it is read, and where its copy goes.
    struct Step {
        fs::path source, read_at, destination;
    };
    std::deque<Step> queue{{from, start, made}};
    while (!queue.empty()) {
        const auto [source, read_at, destination] = std::move(queue.front());
        queue.pop_front();
        // Each folder is made here and now, never one found in its place; the first is `to` itself.
        if (::mkdir(destination.c_str(), 0777) != 0) {
            if (errno == EEXIST && destination == made) return refused(kFolderExists, tilde(to));
            return refused(acts::kCouldNotMakeThatFolder, base::error_text(errno));
        }
        auto folder = base::Folder::open(read_at);
        if (!folder) return refused(acts::kCouldNotReadIt, base::error_text(folder.error()));
        while (const auto entry = folder->next()) {
            const fs::path inner = source / entry->name;
            if (entry->name.starts_with('.') || acts::private_place(home, inner)) continue;
            if (::fstatat(folder->fd(), entry->name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                queue.push_back({inner, read_at / entry->name, destination / entry->name});
            } else if (S_ISREG(info.st_mode)) {
                if (auto done = base::copy_new(read_at / entry->name, destination / entry->name); !done)
                    return refused(acts::kCouldNotCopy, base::error_text(done.error()));
                ++copied;
            }
        }
    }
    return copied;
}

}  // namespace computer::files_for_good

#include "computer/files/copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/walk.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/aside.hpp"
#include "computer/files/read.hpp"
#include "computer/files/write.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;

// Copies what the agent may see below the folder open at `source` (named `from`) into the empty folder open
// at `target`: depth first, the target's folders made and entered in step with the source's. The number of
// files copied, or the refusal.
std::expected<std::uint64_t, std::string> copy_tree(int source, int target, const fs::path& from) {
    auto walk = base::Walk::from(source);
    if (!walk) return refused(kCouldNotReadIt, base::error_text(walk.error()));
    auto into = base::Descent::from(target, O_PATH);
    if (!into) return refused(kCouldNotMakeThatFolder, base::error_text(into.error()));
    const fs::path home = resolved(computer::home());
    // Only what lies near ~/Library is asked whether it is private: asking takes the whole path apart, which
    // for every entry of a deep folder would take time that grows with the square of its depth.
    const std::string library = (home / "Library").native();
    const auto near_library = [&](const std::string& path) {
        return path.size() <= library.size() ? library.starts_with(path) : path.starts_with(library);
    };
    // The folder the walk stands in as it is named (for the private places), and its length at each level.
    std::string named = from.native();
    std::vector<std::size_t> lengths;
    std::uint64_t walked = 0;
    std::uint64_t copied = 0;
    for (;;) {
        auto step = walk->next();
        if (!step) return refused(kCouldNotReadIt, base::error_text(step.error()));
        if (!*step) return copied;
        const auto& at = **step;
        if (at.kind == base::Walk::Step::Kind::left) {
            if (auto up = into->up(); !up) return refused(kCouldNotMakeThatFolder, base::error_text(up.error()));
            named.resize(lengths.back());
            lengths.pop_back();
            continue;
        }
        if (++walked > kMostCopied)
            return std::unexpected(fmt::format(fmt::runtime(kTooManyToCopy), acts::leaf_of(from), kMostCopied));
        if (at.name.starts_with('.')) continue;
        std::string inner = named + "/" + at.name;
        if (near_library(inner) && acts::private_place(home, inner)) continue;
        struct stat info;
        if (::fstatat(at.folder, at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            // Each folder is made here and now, never one found in its place.
            if (::mkdirat(into->here(), at.name.c_str(), 0777) != 0)
                return refused(kCouldNotMakeThatFolder, base::error_text(errno));
            if (auto entered = walk->enter(); !entered)
                return refused(kCouldNotReadIt, base::error_text(entered.error()));
            if (auto down = into->down(at.name.c_str()); !down)
                return refused(kCouldNotMakeThatFolder, base::error_text(down.error()));
            lengths.push_back(named.size());
            named = std::move(inner);
        } else if (S_ISREG(info.st_mode)) {
            base::RegularFile file{base::Fd{::openat(at.folder, at.name.c_str(),
                                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)},
                                   {}};
            if (!file.fd.open() || ::fstat(file.fd.get(), &file.info) != 0)
                return refused(kCouldNotCopy, base::error_text(errno));
            // Swapped for something else since it was looked at: passed by, as anything but a file is.
            if (!S_ISREG(file.info.st_mode)) continue;
            if (auto done = base::copy_new(file, into->here(), at.name.c_str()); !done)
                return refused(kCouldNotCopy, base::error_text(done.error()));
            ++copied;
        }
    }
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
        if (error) return refused(kCouldNotMakeThatFolder, error.message());
    }
    // Both trees are walked from their own folders, one name at a time and never through a link: a folder
    // swapped for a link on either side while the copy runs leads it nowhere outside.
    const base::Fd source{::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!source.open()) return refused(kCouldNotReadIt, base::error_text(errno));
    const base::Fd parent{::open(made.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!parent.open()) return refused(kCouldNotMakeThatFolder, base::error_text(errno));

    // Made under a hidden name of its own, noted first: a crash leaves nothing a member could take for the
    // finished copy, and the next start removes it.
    const std::string making = base::sibling_of(made).filename().native();
    Noted noted{Aside::sibling, parent.get(), to.parent_path() / making, to};
    if (::mkdirat(parent.get(), making.c_str(), 0777) != 0)
        return refused(kCouldNotMakeThatFolder, base::error_text(errno));
    // What could not be removed stays noted, for the next start.
    const auto drop = [&] {
        if (!base::remove_tree(base::through(parent.get()) / making)) noted.keep();
    };
    const base::Fd target{::openat(parent.get(), making.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (!target.open()) {
        const int error = errno;
        drop();
        return refused(kCouldNotMakeThatFolder, base::error_text(error));
    }
    auto copied = copy_tree(source.get(), target.get(), from);
    if (!copied) {
        drop();
        return copied;
    }
    // Only now, whole, does it take its name, and never over something made there meanwhile.
    if (auto named = base::rename_free(parent.get(), making.c_str(), parent.get(), made.filename().c_str());
        !named) {
        drop();
        if (named.error() == EEXIST) return refused(kFolderExists, tilde(to));
        return refused(kCouldNotMakeThatFolder, base::error_text(named.error()));
    }
    return copied;
}

}  // namespace computer::files

#include "base/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

namespace base {

std::expected<Descent::Level, int> Descent::opened(int folder, const char* name) const {
    Level level{Fd{::openat(folder, name, flags_ | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)}};
    if (!level.fd.open()) return std::unexpected(errno);
    struct stat info {};
    if (::fstat(level.fd.get(), &info) != 0) return std::unexpected(errno);
    // O_PATH with O_NOFOLLOW opens a link as itself rather than refusing it.
    if (!S_ISDIR(info.st_mode)) return std::unexpected(ENOTDIR);
    level.device = info.st_dev;
    level.inode = info.st_ino;
    return level;
}

std::expected<Descent, int> Descent::from(int top, int flags) {
    Descent descent{flags};
    auto level = descent.opened(top, ".");
    if (!level) return std::unexpected(level.error());
    descent.levels_.push_back(std::move(*level));
    return descent;
}

std::expected<void, int> Descent::down(const char* name) {
    auto level = opened(here(), name);
    if (!level) return std::unexpected(level.error());
    levels_.push_back(std::move(*level));
    if (levels_.size() - lowest_closed_ > kHeldLevels) levels_[lowest_closed_++].fd.close();
    return {};
}

std::expected<void, int> Descent::up() {
    if (levels_.size() < 2) return std::unexpected(EINVAL);
    const std::size_t above = levels_.size() - 2;
    Level& parent = levels_[above];
    if (!parent.fd.open()) {
        auto reached = opened(here(), "..");
        if (!reached) return std::unexpected(reached.error());
        if (reached->device != parent.device || reached->inode != parent.inode) return std::unexpected(ESTALE);
        parent.fd = std::move(reached->fd);
        lowest_closed_ = above;
    }
    levels_.pop_back();
    return {};
}

std::expected<Walk, int> Walk::from(int top) {
    auto descent = Descent::from(top, O_PATH);
    if (!descent) return std::unexpected(descent.error());
    Walk walk{std::move(*descent)};
    auto first = walk.listed();
    if (!first) return std::unexpected(first.error());
    walk.levels_.push_back(std::move(*first));
    return walk;
}

std::expected<Walk::Listed, int> Walk::listed() const {
    const int fd = ::openat(descent_.here(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(error);
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> open{dir, ::closedir};
    Listed listed;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        listed.names.emplace_back(name);
        listed.types.push_back(entry->d_type);
    }
    if (errno != 0) return std::unexpected(errno);
    return listed;
}

std::expected<std::optional<Walk::Step>, int> Walk::next() {
    Listed& here = levels_.back();
    if (here.next < here.names.size()) {
        const std::size_t at = here.next++;
        last_ = here.names[at];
        return Step{Step::Kind::entry, descent_.here(), std::move(here.names[at]), here.types[at]};
    }
    last_.clear();
    if (levels_.size() == 1) return std::nullopt;
    std::string name = std::move(here.name);
    levels_.pop_back();
    if (auto up = descent_.up(); !up) return std::unexpected(up.error());
    return Step{Step::Kind::left, descent_.here(), std::move(name), DT_UNKNOWN};
}

std::expected<void, int> Walk::enter() {
    if (last_.empty()) return std::unexpected(EINVAL);
    if (auto down = descent_.down(last_.c_str()); !down) return down;
    auto entries = listed();
    if (!entries) {
        (void)descent_.up();
        return std::unexpected(entries.error());
    }
    entries->name = std::exchange(last_, {});
    levels_.push_back(std::move(*entries));
    return {};
}

}  // namespace base

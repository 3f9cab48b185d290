#include "computer/acts/inside.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/kind.hpp"
#include "computer/core/paths.hpp"

namespace computer::acts {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLibrary = "Library";
constexpr std::string_view kCloudStorage = "CloudStorage";
constexpr std::string_view kMobileDocuments = "Mobile Documents";
constexpr std::string_view kICloudDrive = "com~apple~CloudDocs";
constexpr std::string_view kDocuments = "Documents";

// The first `count` components written back as a path.
fs::path joined(const std::vector<std::string_view>& parts, std::size_t count) {
    fs::path path;
    for (std::size_t i = 0; i < count; ++i)
        path /= fs::path{parts[i]};
    return path;
}

// Whether something is at the path itself. A symbolic link counts, even one that leads nowhere: it is not
// a free name to create something under.
bool present(const fs::path& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// How often the check and the opening are made before a place that keeps changing is refused.
constexpr int kTurns = 3;

// Opens one step of a walk without following a link (O_PATH: nothing of the file is read, so no pipe or
// device can hang it and no permission to read is needed).
base::Fd step(int from, const char* name) {
    return base::Fd{::openat(from, name, O_PATH | O_NOFOLLOW | O_CLOEXEC)};
}

// The place as a walk from the root finds it now, no link followed: the folder the walk ended in, the names
// from there, and what stands at the place (when something does). The walk ends early at a name that is not
// there (or cannot be looked at), or that is no folder where one is needed (nothing can be made below it
// then). Nothing when a link stands on the way, or the system cannot be asked.
struct Walked {
    base::Fd folder;
    std::vector<std::string> names;
    base::Fd item;
    struct stat info {};
};

std::optional<Walked> walk(const fs::path& path) {
    const auto parts = components(path.native());
    if (parts.empty() || parts.front() != "/") return std::nullopt;
    Walked walked;
    base::Fd here{::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!here.open()) return std::nullopt;
    if (parts.size() == 1) {
        walked.item = base::Fd{::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)};
        if (!walked.item.open() || ::fstat(walked.item.get(), &walked.info) != 0) return std::nullopt;
        walked.folder = std::move(here);
        return walked;
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string name{parts[i]};
        base::Fd next = step(here.get(), name.c_str());
        if (!next.open()) {
            // Not there, or not to be looked into: what is made there later fails with the system's words.
            walked.folder = std::move(here);
            walked.names.assign(parts.begin() + static_cast<std::ptrdiff_t>(i), parts.end());
            return walked;
        }
        struct stat info;
        if (::fstat(next.get(), &info) != 0 || S_ISLNK(info.st_mode)) return std::nullopt;
        if (i + 1 == parts.size()) {
            walked.folder = std::move(here);
            walked.names = {name};
            walked.item = std::move(next);
            walked.info = info;
            return walked;
        }
        if (!S_ISDIR(info.st_mode)) {
            walked.folder = std::move(here);
            walked.names.assign(parts.begin() + static_cast<std::ptrdiff_t>(i), parts.end());
            return walked;
        }
        here = std::move(next);
    }
    return std::nullopt;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the granted folder, as stored or with its links resolved, holds the resolved path: a folder granted
// through a link (a home reached through /home, a folder moved and linked back) covers what it leads to.
bool covers(const std::string& folder, const fs::path& path) {
    if (below(folder, path.native())) return true;
    const std::string full = untilde(folder);
    return full.starts_with('/') && below(resolved(full).native(), path.native());
}

std::string shown_folders(const std::vector<std::string>& granted) {
    std::string shown;
    for (const auto& folder : granted) {
        if (!shown.empty()) shown += ", ";
        shown += tilde(folder);
    }
    return shown;
}

// The guard's check itself.
std::expected<fs::path, std::string> checked(const std::vector<std::string>& granted, std::string_view text,
                                             bool must_exist) {
    // The system would stop reading at a NUL and act on another file than the one checked here.
    if (base::has_nul(text)) return std::unexpected(std::string{kNulInPath});
    const std::string_view written = base::text::trim(text);
    if (written.empty()) return std::unexpected(std::string{kNoPath});
    const std::string full = untilde(written);
    if (!full.starts_with('/')) return std::unexpected(fmt::format(fmt::runtime(kNotFull), written));

    // The nearest part of the path that is there; the names after it are a place to create.
    const auto parts = components(full);
    std::size_t there = parts.size();
    while (there > 1 && !present(joined(parts, there)))
        --there;
    std::error_code error;
    const fs::path existing = fs::canonical(joined(parts, there), error);
    if (error) return std::unexpected(fmt::format(fmt::runtime(kNotReachable), written));
    fs::path path = existing;
    for (std::size_t i = there; i < parts.size(); ++i) {
        // Resolved inside what exists; after a missing part it could only climb out of a granted folder.
        if (parts[i] == "..") return std::unexpected(std::string{kStepsOut});
        path /= fs::path{parts[i]};
    }
    const bool missing = there < parts.size();

    if (private_place(resolved(home()), path))
        return std::unexpected(why("never", fmt::format(fmt::runtime(kPrivate), written, kLibrary)));
    for (std::string_view part : components(path.native()))
        if (part.starts_with('.'))
            return std::unexpected(why("never", fmt::format(fmt::runtime(kHidden), written)));

    for (const auto& folder : granted) {
        if (!covers(folder, path)) continue;
        if (missing && fs::is_regular_file(existing, error) && acts::kind_of(existing) == "zip")
            return std::unexpected(fmt::format(fmt::runtime(kInArchive), written, tilde(existing)));
        if (missing && must_exist) return std::unexpected(fmt::format(fmt::runtime(kMissing), written));
        return path;
    }
    return std::unexpected(
        why("not_granted", fmt::format(fmt::runtime(kOutside), written, shown_folders(granted))));
}

}  // namespace

base::Hook<void(const fs::path&)> accepted;

std::expected<fs::path, std::string> inside(const std::vector<std::string>& granted, std::string_view text,
                                            bool must_exist) {
    auto path = checked(granted, text, must_exist);
    if (path) accepted(*path);
    return path;
}

std::expected<Held, std::string> hold(const std::vector<std::string>& granted, std::string_view text,
                                      bool must_exist) {
    for (int turn = 0; turn < kTurns; ++turn) {
        auto path = checked(granted, text, must_exist);
        if (!path) return std::unexpected(std::move(path.error()));
        auto walked = walk(*path);
        // A link now on the way, or what must exist gone: the check is made again on the path as it is now.
        if (!walked || (must_exist && !walked->item.open())) continue;
        Held held;
        held.path_ = std::move(*path);
        held.folder_ = std::move(walked->folder);
        held.names_ = std::move(walked->names);
        held.item_ = std::move(walked->item);
        held.info_ = walked->info;
        accepted(held.path_);
        return held;
    }
    return std::unexpected(fmt::format(fmt::runtime(kChanging), base::text::trim(text)));
}

fs::path Held::at() const {
    if (item_.open()) return base::through(item_.get());
    fs::path path = base::through(folder_.get());
    for (const auto& name : names_)
        path /= name;
    return path;
}

fs::path Held::named() const {
    fs::path path = base::through(folder_.get());
    for (const auto& name : names_)
        path /= name;
    return path;
}

std::expected<base::RegularFile, int> Held::open() const {
    if (!item_.open()) return std::unexpected(ENOENT);
    // A link held as itself, a pipe or a device is never opened: nothing of what it leads to is read.
    if (!S_ISREG(info_.st_mode)) return std::unexpected(EINVAL);
    return base::open_regular(base::through(item_.get()));
}

std::expected<base::RegularFile, int> Held::open_now() const {
    const fs::path path = named();
    base::RegularFile file{
        base::Fd{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)}, {}};
    if (!file.fd.open()) return std::unexpected(errno);
    if (::fstat(file.fd.get(), &file.info) != 0) return std::unexpected(errno);
    if (!S_ISREG(file.info.st_mode)) return std::unexpected(EINVAL);
    return file;
}

bool Held::still() const {
    const auto walked = walk(path_);
    if (!walked) return false;
    if (item_.open()) return walked->item.open() && same_file(walked->info, info_);
    struct stat now, then;
    return !walked->item.open() && ::fstat(walked->folder.get(), &now) == 0 &&
           ::fstat(folder_.get(), &then) == 0 && same_file(now, then);
}

bool Held::at_its_name() const {
    if (!item_.open() || names_.size() != 1) return false;
    struct stat now;
    return ::fstatat(folder_.get(), names_.front().c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_file(now, info_);
}

std::expected<void, int> Held::make_folders(bool itself) {
    if (item_.open()) {
        if (!itself || S_ISDIR(info_.st_mode)) return {};
        return std::unexpected(EEXIST);
    }
    const std::size_t making = itself ? names_.size() : names_.size() - 1;
    for (std::size_t i = 0; i < making; ++i) {
        const char* name = names_[i].c_str();
        if (::mkdirat(folder_.get(), name, 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
        // A folder made by another meanwhile is used as well; a link or a file put there is not.
        base::Fd made{::openat(folder_.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (!made.open()) return std::unexpected(errno);
        if (i + 1 == names_.size()) {
            if (::fstat(made.get(), &info_) != 0) return std::unexpected(errno);
            item_ = std::move(made);
            names_ = {names_.back()};
            return {};
        }
        folder_ = std::move(made);
    }
    names_.erase(names_.begin(), names_.begin() + static_cast<std::ptrdiff_t>(making));
    return {};
}

std::expected<Held, int> Held::entry(std::string_view name) const {
    if (!is_folder()) return std::unexpected(ENOTDIR);
    const std::string leaf{name};
    if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('/') != std::string::npos ||
        base::has_nul(leaf))
        return std::unexpected(EINVAL);
    Held held;
    held.item_ = step(item_.get(), leaf.c_str());
    if (!held.item_.open()) return std::unexpected(errno);
    if (::fstat(held.item_.get(), &held.info_) != 0) return std::unexpected(errno);
    held.folder_ = base::Fd{::fcntl(item_.get(), F_DUPFD_CLOEXEC, 0)};
    if (!held.folder_.open()) return std::unexpected(errno);
    held.path_ = path_ / leaf;
    held.names_ = {leaf};
    return held;
}

fs::path Handed::at() const {
    return held_ ? held_->at() : path_;
}

std::expected<base::RegularFile, int> Handed::open() const {
    return held_ ? held_->open() : base::open_regular(path_);
}

fs::path Handed::shared() const {
    if (!held_) return path_;
    // The descriptor by this process's number: "self" would name the other process's own table.
    const int fd = held_->exists() ? held_->fd() : -1;
    if (fd < 0) return held_->at();
    return fs::path{"/proc"} / std::to_string(::getpid()) / "fd" / std::to_string(fd);
}

std::expected<fs::path, std::string> by_name(const Handed& file) {
    const Held* held = file.held();
    if (!held) return file.path();
    if (!held->still()) return std::unexpected(fmt::format(fmt::runtime(kChanging), tilde(held->path())));
    return held->path();
}

bool private_place(const fs::path& home, const fs::path& path) {
    const std::string library = (home / kLibrary).string();
    const auto in_library = below(library, path.native());
    if (!in_library) return false;
    const auto& rest = *in_library;
    if (rest.empty()) return true;
    if (rest[0] == kCloudStorage) return false;
    if (rest[0] == kMobileDocuments) {
        if (rest.size() >= 2 && rest[1] == kICloudDrive) return false;
        if (rest.size() >= 3 && rest[2] == kDocuments) return false;
    }
    return true;
}

std::string leaf_of(const fs::path& path) {
    const auto parts = components(path.native());
    if (parts.empty()) return {};
    const std::string_view last = parts.back();
    if (last == "/" || last == "." || last == "..") return {};
    return base::text::lossy(last);
}

}  // namespace computer::acts

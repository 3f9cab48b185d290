#include "shell/release.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"

namespace shell::release {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 512;

std::unexpected<std::string> refused(std::string_view text, std::string_view name) {
    return std::unexpected(fmt::format(fmt::runtime(text), name));
}

// Why the step failed: the disk being full says all, whatever the step.
std::unexpected<std::string> failed(std::string_view step, int error) {
    if (error == ENOSPC || error == EDQUOT) return std::unexpected(std::string(kDiskFull));
    return std::unexpected(fmt::format(fmt::runtime(step), base::error_text(error)));
}

// The gzip stream of the package, read from its start.
class Stream {
public:
    explicit Stream(int package) {
        if (::lseek(package, 0, SEEK_SET) != 0) return;
        const int own = ::fcntl(package, F_DUPFD_CLOEXEC, 0);
        if (own < 0) return;
        file_ = ::gzdopen(own, "rb");
        if (!file_) ::close(own);
    }
    ~Stream() {
        if (file_) ::gzclose(file_);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool open() const { return file_ != nullptr; }

    // Exactly `size` bytes into `into`; false when the stream ends first or does not read.
    bool read(char* into, std::size_t size) {
        while (size > 0) {
            const unsigned asked = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 20));
            const int got = ::gzread(file_, into, asked);
            if (got <= 0) return false;
            into += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    gzFile file_ = nullptr;
};

// A field of a header as text: up to its first NUL.
std::string_view field(const std::array<char, kBlock>& block, std::size_t at, std::size_t size) {
    const std::string_view whole{block.data() + at, size};
    return whole.substr(0, whole.find('\0'));
}

// An octal number of a header (spaces and NULs around it); nothing for anything else.
std::optional<std::uint64_t> octal(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0'))
        text.remove_prefix(1);
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '7'; ++digits) {
        if (value >> 60) return std::nullopt;
        value = value * 8 + static_cast<std::uint64_t>(text[digits] - '0');
    }
    if (digits == 0) return std::nullopt;
    for (const char c : text.substr(digits))
        if (c != ' ' && c != '\0') return std::nullopt;
    return value;
}

struct Entry {
    std::string name;
    char type = '0';
    std::uint64_t mode = 0;
    std::uint64_t size = 0;
    std::string link;
};

// The header in the block: nothing when it is not one (its sum wrong, not ustar's).
std::optional<Entry> header(const std::array<char, kBlock>& block) {
    const auto sum = octal({block.data() + 148, 8});
    unsigned long counted = 0;
    for (std::size_t at = 0; at < kBlock; ++at)
        counted += at >= 148 && at < 156 ? ' ' : static_cast<unsigned char>(block[at]);
    if (!sum || *sum != counted || field(block, 257, 6).substr(0, 5) != "ustar") return std::nullopt;
    Entry entry;
    const std::string_view prefix = field(block, 345, 155);
    entry.name = prefix.empty() ? std::string(field(block, 0, 100))
                                : std::string(prefix) + "/" + std::string(field(block, 0, 100));
    entry.type = block[156];
    const auto mode = octal({block.data() + 100, 8});
    const auto size = octal({block.data() + 124, 12});
    if (!mode || !size) return std::nullopt;
    entry.mode = *mode;
    entry.size = *size;
    entry.link = std::string(field(block, 157, 100));
    return entry;
}

// The parts of an entry's name, "." and empty ones left out; nothing when the name is absolute or climbs.
std::optional<std::vector<std::string>> parts_of(std::string_view name) {
    if (name.starts_with('/')) return std::nullopt;
    std::vector<std::string> parts;
    while (!name.empty()) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return parts;
}

// The folder an entry lies in, opened part by part from the release's top without following a link, each
// missing folder made; nothing when a part is no real folder.
std::optional<base::Fd> folder_of(int top, const std::vector<std::string>& parts) {
    base::Fd here{::fcntl(top, F_DUPFD_CLOEXEC, 0)};
    for (std::size_t at = 0; at + 1 < parts.size(); ++at) {
        const char* name = parts[at].c_str();
        base::Fd next{::openat(here.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (!next.open() && errno == ENOENT && ::mkdirat(here.get(), name, 0755) == 0)
            next = base::Fd{::openat(here.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (!next.open()) return std::nullopt;
        here = std::move(next);
    }
    return here;
}

// Whether a link's target stays inside: a name in the link's own folder or below it, never climbing, never
// from the root. Links that lead only downward, however chained, stay inside.
bool stays_inside(std::string_view target) {
    const auto parts = parts_of(target);
    return parts && !parts->empty();
}

// Writes the entry's bytes from the stream to a file made anew.
std::expected<void, std::string> write_file(Stream& stream, int folder, const std::string& leaf,
                                            const Entry& entry) {
    base::Fd file{::openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (!file.open()) {
        if (errno == EEXIST) return refused(kTwice, entry.name);
        return failed(kNotUnpacked, errno);
    }
    std::vector<char> buffer(std::min<std::uint64_t>(entry.size, 1u << 20));
    for (std::uint64_t left = entry.size; left > 0;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (!stream.read(buffer.data(), piece)) return std::unexpected(std::string(kNotATar));
        if (auto written = base::write_all(file.get(), {buffer.data(), piece}); !written)
            return failed(kNotUnpacked, written.error());
        left -= piece;
    }
    if (::fchmod(file.get(), static_cast<mode_t>(entry.mode & 0777)) != 0) return failed(kNotUnpacked, errno);
    return {};
}

// Whether the path is a real folder (not a link to one) of this user's that this process may write.
bool own_folder(const fs::path& path) {
    struct stat info {};
    return !base::has_nul(path.native()) && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// A hold on the folder a release lies in, taken by an install for as long as it runs: a lock on the folder
// itself, which goes with the process however it ends. `busy` when another holds it; where the file system
// takes no lock, nothing is held and the caller goes on as if alone.
struct InstallHold {
    base::Fd folder;
    bool busy = false;
};

InstallHold hold_beside(const fs::path& parent) {
    InstallHold held{base::Fd{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}};
    if (!held.folder.open()) return held;
    while (::flock(held.folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        held.busy = errno == EWOULDBLOCK;
        break;
    }
    return held;
}

// What cut-short installs left beside the release `leaf` in the folder held open at `parent`, removed; the
// old release first put back where no release is left. The caller holds the folder.
void tidy_beside(const fs::path& parent, int parent_fd, const std::string& leaf) {
    const std::string fresh = fmt::format(fmt::runtime(kFreshPrefix), leaf);
    const std::string aside = fmt::format(fmt::runtime(kOldPrefix), leaf);
    std::vector<std::string> left;
    std::vector<std::string> old;
    {
        auto listed = base::Folder::below(parent_fd, "");
        if (!listed) return;
        while (const auto entry = listed->next()) {
            const std::string_view name = entry->name;
            if (name.size() > fresh.size() && name.starts_with(fresh)) left.emplace_back(name);
            if (name.size() > aside.size() && name.starts_with(aside)) old.emplace_back(name);
        }
    }
    struct stat there {};
    if (!old.empty() && ::fstatat(parent_fd, leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT &&
        ::renameat2(parent_fd, old.back().c_str(), parent_fd, leaf.c_str(), RENAME_NOREPLACE) == 0)
        old.pop_back();
    left.insert(left.end(), old.begin(), old.end());
    for (const auto& name : left)
        (void)base::remove_tree(parent / name);
}

}  // namespace

void tidy(const fs::path& folder) {
    if (folder.empty() || !folder.has_parent_path() || !folder.has_filename()) return;
    const fs::path parent = folder.parent_path();
    if (!own_folder(parent)) return;
    const InstallHold held = hold_beside(parent);
    if (held.busy || !held.folder.open()) return;
    tidy_beside(parent, held.folder.get(), folder.filename().string());
}

int system_rename(const fs::path& from, const fs::path& to, unsigned flags) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

std::expected<void, std::string> unpack(int package, int into, std::uint64_t most) {
    Stream stream{package};
    if (!stream.open()) return std::unexpected(std::string(kNotATar));
    std::uint64_t unpacked = 0;
    std::array<char, kBlock> block{};
    for (std::size_t entries = 0;; ++entries) {
        if (!stream.read(block.data(), kBlock)) return std::unexpected(std::string(kNotATar));
        if (std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; })) return {};
        if (entries >= kMostEntries) return std::unexpected(std::string(kTooLarge));
        const auto entry = header(block);
        if (!entry) return std::unexpected(std::string(kNotATar));
        const auto parts = parts_of(entry->name);
        if (!parts) return refused(kEscapes, entry->name);
        if (entry->mode & 06000) return refused(kSetsUser, entry->name);

        const bool regular = entry->type == '0' || entry->type == '\0' || entry->type == '7';
        if (!regular && entry->type != '5' && entry->type != '2') return refused(kOtherKind, entry->name);
        // The release's top folder itself.
        if (parts->empty()) {
            if (entry->type != '5') return refused(kEscapes, entry->name);
            continue;
        }
        auto folder = folder_of(into, *parts);
        if (!folder) return refused(kEscapes, entry->name);
        const std::string& leaf = parts->back();
        if (regular) {
            unpacked += entry->size;
            if (unpacked > most) return std::unexpected(std::string(kTooLarge));
            if (auto written = write_file(stream, folder->get(), leaf, *entry); !written) return written;
            const std::size_t padding = static_cast<std::size_t>((kBlock - entry->size % kBlock) % kBlock);
            if (!stream.read(block.data(), padding)) return std::unexpected(std::string(kNotATar));
        } else if (entry->type == '5') {
            if (::mkdirat(folder->get(), leaf.c_str(), 0700) != 0) {
                struct stat there {};
                if (errno != EEXIST ||
                    ::fstatat(folder->get(), leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISDIR(there.st_mode))
                    return refused(kTwice, entry->name);
            }
            if (::fchmodat(folder->get(), leaf.c_str(), static_cast<mode_t>((entry->mode & 0777) | 0700),
                           0) != 0)
                return failed(kNotUnpacked, errno);
        } else {
            if (!stays_inside(entry->link) || entry->size != 0) return refused(kLinksOut, entry->name);
            if (::symlinkat(entry->link.c_str(), folder->get(), leaf.c_str()) != 0) {
                if (errno == EEXIST) return refused(kTwice, entry->name);
                return failed(kNotUnpacked, errno);
            }
        }
    }
}

std::expected<void, std::string> replaceable(const fs::path& folder) {
    struct stat manifest {};
    if (folder.empty() || !folder.has_parent_path() || !own_folder(folder) ||
        !own_folder(folder.parent_path()) || ::lstat((folder / kManifest).c_str(), &manifest) != 0 ||
        !S_ISREG(manifest.st_mode))
        return std::unexpected(std::string(kNotReplaceable));
    return {};
}

std::expected<void, std::string> install(int package, const fs::path& folder, std::string_view program,
                                         const Rename& rename, std::uint64_t most) {
    if (auto mine = replaceable(folder); !mine) return mine;
    const fs::path parent = folder.parent_path();
    const std::string leaf = folder.filename().string();
    const InstallHold held = hold_beside(parent);
    if (held.busy) return std::unexpected(std::string(kUnderWay));
    if (held.folder.open()) tidy_beside(parent, held.folder.get(), leaf);
    const std::string mark = base::uuid4().substr(0, 8);
    const fs::path fresh = parent / (fmt::format(fmt::runtime(kFreshPrefix), leaf) + mark);
    if (::mkdir(fresh.c_str(), 0700) != 0) return failed(kNotMadeBeside, errno);
    const auto give_up = [&](std::expected<void, std::string> why) {
        (void)base::remove_tree(fresh);
        return why;
    };

    {
        base::Fd top{::open(fresh.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (!top.open()) return give_up(failed(kNotMadeBeside, errno));
        if (auto unpacked = unpack(package, top.get(), most); !unpacked) return give_up(unpacked);
        struct stat manifest {};
        struct stat file {};
        const std::string name(program);
        if (::fstatat(top.get(), std::string(kManifest).c_str(), &manifest, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(manifest.st_mode) ||
            ::fstatat(top.get(), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode) ||
            (file.st_mode & S_IXUSR) == 0)
            return give_up(refused(kNoProgram, program));
        // The new release's folder as open to others as the old one was.
        struct stat old {};
        if (::stat(folder.c_str(), &old) == 0) (void)::fchmod(top.get(), old.st_mode & 0777);
    }

    // At once where the file system can: the folder is the old release or the new one, never neither.
    const int exchanged = rename(fresh, folder, RENAME_EXCHANGE);
    if (exchanged == 0) {
        (void)base::remove_tree(fresh);
        return {};
    }
    if (exchanged != EINVAL && exchanged != ENOSYS && exchanged != ENOTSUP)
        return give_up(failed(kNotPlaced, exchanged));
    const fs::path old = parent / (fmt::format(fmt::runtime(kOldPrefix), leaf) + mark);
    if (const int moved = rename(folder, old, RENAME_NOREPLACE); moved != 0)
        return give_up(failed(kNotPlaced, moved));
    if (const int placed = rename(fresh, folder, RENAME_NOREPLACE); placed != 0) {
        (void)rename(old, folder, RENAME_NOREPLACE);
        return give_up(failed(kNotPlaced, placed));
    }
    (void)base::remove_tree(old);
    return {};
}

}  // namespace shell::release

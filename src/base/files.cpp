#include "base/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/walk.hpp"

namespace base {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

constexpr std::string_view kSiblingName = ".{}.wenlox-{}";
constexpr std::string_view kSiblingMark = ".wenlox-";
// The longest name a folder entry may have, and what a sibling's name adds to the file's.
constexpr std::size_t kLongestName = 255;
constexpr std::size_t kSiblingAdds = 1 + kSiblingMark.size() + 36;

// Counts what is about to go when asked to: the entry's own metadata, not following a link.
void look_before_removal(int folder, const char* name, Removed* removed, struct stat& info, bool& counted) {
    counted = removed != nullptr && ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void count_removed(Removed* removed, const struct stat& info, bool counted) {
    if (!counted) return;
    removed->files += 1;
    removed->bytes += static_cast<std::uint64_t>(info.st_size);
}

// Empties the folder open at `folder`, depth first (`Walk`): anything but a folder removed as one entry,
// never followed; a folder entered, emptied and removed.
std::expected<void, int> empty(int folder, Removed* removed) {
    auto walk = Walk::from(folder);
    if (!walk) return std::unexpected(walk.error());
    for (;;) {
        auto step = walk->next();
        if (!step) return std::unexpected(step.error());
        if (!*step) return {};
        const Walk::Step& at = **step;
        const char* name = at.name.c_str();
        if (at.kind == Walk::Step::Kind::left) {
            if (::unlinkat(at.folder, name, AT_REMOVEDIR) != 0) return std::unexpected(errno);
            continue;
        }
        if (at.type == DT_DIR) {
            auto entered = walk->enter();
            if (entered) continue;
            // No folder now: removed as what it is.
            if (entered.error() != ENOTDIR && entered.error() != ELOOP) return entered;
        }
        struct stat info {};
        bool counted = false;
        look_before_removal(at.folder, name, removed, info, counted);
        if (::unlinkat(at.folder, name, 0) == 0) {
            count_removed(removed, info, counted);
            continue;
        }
        const int refused = errno;
        // Linux says EISDIR of a folder, the Mac EPERM.
        if (refused != EISDIR && refused != EPERM) return std::unexpected(refused);
        if (auto entered = walk->enter(); !entered)
            return std::unexpected(entered.error() == ENOTDIR || entered.error() == ELOOP ? refused
                                                                                            : entered.error());
    }
}

// Removes the entry `name` of the folder open at `parent`: anything but a folder as one entry; a folder,
// opened without following a link, emptied first.
std::expected<void, int> remove_entry(int parent, const char* name, Removed* removed) {
    struct stat info {};
    bool counted = false;
    look_before_removal(parent, name, removed, info, counted);
    if (::unlinkat(parent, name, 0) == 0) {
        count_removed(removed, info, counted);
        return {};
    }
    const int refused = errno;
    if (refused != EISDIR && refused != EPERM) return std::unexpected(refused);
    Fd folder{::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (!folder.open()) return std::unexpected(errno == ENOTDIR || errno == ELOOP ? refused : errno);
    if (auto emptied = empty(folder.get(), removed); !emptied) return emptied;
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) return std::unexpected(errno);
    return {};
}

// The extended attributes' names of an open file, each ending in a NUL as the system lists them.
std::expected<std::string, int> attribute_names(int fd) {
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return std::unexpected(errno);
        std::string names(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) return names.substr(0, static_cast<std::size_t>(got));
        if (errno != ERANGE) return std::unexpected(errno);  // ERANGE: one was added meanwhile
    }
}

// One attribute's value; none when it went meanwhile.
std::expected<std::optional<std::string>, int> attribute(int fd, const char* name) {
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return errno == ENODATA ? std::expected<std::optional<std::string>, int>{std::nullopt}
                                    : std::unexpected(errno);
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) return value.substr(0, static_cast<std::size_t>(got));
        if (errno == ENODATA) return std::nullopt;
        if (errno != ERANGE) return std::unexpected(errno);
    }
}

// Whether the system refuses an attribute for what it is rather than for a fault: a kind only it may set
// (`security.`, `trusted.`) or one the file system keeps none of.
bool attribute_not_ours(int error) {
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

// Gives the sibling open at `target` the permission bits and extended attributes of `file`. Only the
// permission bits: a set-user or set-group bit would now run as whoever writes the document.
std::expected<void, WriteFailure> Sibling::keep_from(const std::filesystem::path& file, int target) {
    Fd source{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (!source.open()) return std::unexpected(WriteFailure{"kept its mode", errno});
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return std::unexpected(WriteFailure{"kept its mode", errno});
    if (::fchmod(target, info.st_mode & 0777) != 0)
        return std::unexpected(WriteFailure{"kept its mode", errno});

    auto names = attribute_names(source.get());
    if (!names) {
        if (attribute_not_ours(names.error())) return {};
        return std::unexpected(WriteFailure{"kept its attributes", names.error()});
    }
    for (std::size_t at = 0; at < names->size();) {
        const char* name = names->c_str() + at;
        at += std::strlen(name) + 1;
        auto value = attribute(source.get(), name);
        if (!value) {
            if (attribute_not_ours(value.error())) continue;
            return std::unexpected(WriteFailure{"kept its attributes", value.error()});
        }
        if (!*value) continue;
        if (::fsetxattr(target, name, (*value)->data(), (*value)->size(), 0) != 0 &&
            !attribute_not_ours(errno))
            return std::unexpected(WriteFailure{"kept its attributes", errno});
    }
    return {};
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return std::unexpected(wrote < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

std::filesystem::path through(int fd) {
    return std::filesystem::path{"/proc/self/fd"} / std::to_string(fd);
}

std::expected<RegularFile, int> open_regular(const std::filesystem::path& path) {
    if (has_nul(path.native())) return std::unexpected(EINVAL);
    RegularFile file{Fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)}, {}};
    if (!file.fd.open()) return std::unexpected(errno);
    if (::fstat(file.fd.get(), &file.info) != 0) return std::unexpected(errno);
    if (!S_ISREG(file.info.st_mode)) return std::unexpected(EINVAL);
    return file;
}

std::expected<std::string, int> read_up_to(const Fd& fd, std::size_t most) {
    // Grown as the bytes come, so that a generous bound costs nothing for a small file.
    std::string bytes;
    std::size_t held = 0;
    while (held < most) {
        if (bytes.size() == held) bytes.resize(std::min(most, std::max<std::size_t>(kChunk, held * 2)));
        const ssize_t got = ::read(fd.get(), bytes.data() + held, bytes.size() - held);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(errno);
        if (got == 0) break;
        held += static_cast<std::size_t>(got);
    }
    bytes.resize(held);
    return bytes;
}

std::optional<std::string> read_at(int fd, std::uint64_t offset, std::uint64_t size) {
    std::string bytes(size, '\0');
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::expected<std::string, int> read_regular(const std::filesystem::path& path) {
    auto file = open_regular(path);
    if (!file) return std::unexpected(file.error());
    std::string bytes;
    char buffer[kChunk];
    for (;;) {
        const ssize_t got = ::read(file->fd.get(), buffer, sizeof buffer);
        if (got == 0) return bytes;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::expected<Folder, int> Folder::open(const std::filesystem::path& path) {
    if (has_nul(path.native())) return std::unexpected(EINVAL);
    Fd fd{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!fd.open()) return std::unexpected(errno);
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return std::unexpected(errno);
    fd.release();  // the folder stream owns it now
    return Folder{dir};
}

std::optional<Folder::Entry> Folder::next() {
    for (;;) {
        const dirent* entry = ::readdir(dir_.get());
        if (entry == nullptr) return std::nullopt;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        return Entry{name, entry->d_type};
    }
}

int Folder::fd() const {
    return ::dirfd(dir_.get());
}

std::string error_text(int number) {
    char buffer[256];
    // The GNU strerror_r: thread-safe, and gives either our buffer or a static text.
    return strerror_r(number, buffer, sizeof buffer);
}

std::expected<void, int> sync_folder(const std::filesystem::path& folder) {
    if (has_nul(folder.native())) return std::unexpected(EINVAL);
    Fd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!fd.open()) return std::unexpected(errno);
    if (::fsync(fd.get()) != 0) return std::unexpected(errno);
    return {};
}

std::expected<void, int> write_whole(const std::filesystem::path& path, std::string_view bytes) {
    if (has_nul(path.native())) return std::unexpected(EINVAL);
    Fd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666)};
    if (!fd.open()) return std::unexpected(errno);
    if (auto wrote = write_all(fd.get(), bytes); !wrote) return wrote;
    if (::fsync(fd.get()) != 0) return std::unexpected(errno);
    if (::close(fd.release()) != 0) return std::unexpected(errno);
    return {};
}

std::expected<void, int> write_new(const std::filesystem::path& path, std::string_view bytes) {
    if (has_nul(path.native())) return std::unexpected(EINVAL);
    const std::filesystem::path written = sibling_of(path);
    Fd fd{::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666)};
    if (!fd.open()) return std::unexpected(errno);
    auto give_up = [&](int error) {
        fd.close();
        ::unlink(written.c_str());
        return std::unexpected(error);
    };
    if (auto wrote = write_all(fd.get(), bytes); !wrote) return give_up(wrote.error());
    if (::fsync(fd.get()) != 0) return give_up(errno);
    if (::close(fd.release()) != 0) return give_up(errno);

    if (auto placed = rename_free(AT_FDCWD, written.c_str(), AT_FDCWD, path.c_str()); !placed) {
        ::unlink(written.c_str());
        return placed;
    }
    return {};
}

std::expected<std::filesystem::path, WriteFailure> write_beside(const std::filesystem::path& file,
                                                                std::string_view bytes) {
    if (has_nul(file.native())) return std::unexpected(WriteFailure{"written", EINVAL});
    const std::filesystem::path written = sibling_of(file);
    Fd fd{::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (!fd.open()) return std::unexpected(WriteFailure{"written", errno});

    auto give_up = [&](std::string_view step, int error) {
        fd.close();
        ::unlink(written.c_str());
        return std::unexpected(WriteFailure{step, error});
    };
    // The mask can only take bits away, but be sure the file is the member's alone.
    if (::fchmod(fd.get(), 0600) != 0) return give_up("made private", errno);
    if (auto wrote = write_all(fd.get(), bytes); !wrote) return give_up("written", wrote.error());
    if (::fsync(fd.get()) != 0) return give_up("flushed", errno);
    if (::close(fd.release()) != 0) return give_up("written", errno);
    return written;
}

std::expected<void, WriteFailure> put_in_place(const std::filesystem::path& written,
                                               const std::filesystem::path& file) {
    if (has_nul(file.native()) || ::rename(written.c_str(), file.c_str()) != 0) {
        const int error = has_nul(file.native()) ? EINVAL : errno;
        ::unlink(written.c_str());
        return std::unexpected(WriteFailure{"put in place", error});
    }
    // Without this the rename may not survive a power loss, and what was there before would come back.
    if (auto synced = sync_folder(file.has_parent_path() ? file.parent_path() : "."); !synced)
        return std::unexpected(WriteFailure{"flushed", synced.error()});
    return {};
}

std::expected<void, WriteFailure> replace_file(const std::filesystem::path& file, std::string_view bytes) {
    auto written = write_beside(file, bytes);
    if (!written) return std::unexpected(written.error());
    return put_in_place(*written, file);
}

Scratch::~Scratch() {
    remove();
}

Scratch::Scratch(Scratch&& other) noexcept : path_(std::exchange(other.path_, {})) {}

Scratch& Scratch::operator=(Scratch&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

// A link planted inside is removed, never followed; a failure leaves what could not go.
void Scratch::remove() {
    if (!path_.empty()) (void)remove_tree(std::exchange(path_, {}));
}

std::filesystem::path sibling_of(const std::filesystem::path& file) {
    const std::filesystem::path whole = file.filename();
    std::string_view name = whole.native();
    if (name.size() + kSiblingAdds > kLongestName) {
        name = name.substr(0, kLongestName - kSiblingAdds);
        // Never cut inside a character: its continuation bytes go with it.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
            name.remove_suffix(1);
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.remove_suffix(1);
    }
    return file.parent_path() / fmt::format(fmt::runtime(kSiblingName), name, uuid4());
}

bool is_sibling(std::string_view name) {
    constexpr std::size_t kUuid = 36;
    if (name.size() < kSiblingAdds || !name.starts_with('.')) return false;
    const std::string_view tail = name.substr(name.size() - kUuid - kSiblingMark.size());
    return tail.starts_with(kSiblingMark) && is_uuid(tail.substr(kSiblingMark.size()));
}

Sibling::Sibling(std::filesystem::path file, std::filesystem::path sibling, Fd fd)
    : file_(std::move(file)), sibling_(std::move(sibling)), fd_(std::move(fd)) {}

Sibling::Sibling(Sibling&& other) noexcept
    : file_(std::move(other.file_)),
      sibling_(std::move(other.sibling_)),
      fd_(std::move(other.fd_)),
      placed_(std::exchange(other.placed_, true)) {}

Sibling::~Sibling() {
    fd_.close();
    if (!placed_) ::unlink(sibling_.c_str());
}

std::expected<Sibling, WriteFailure> Sibling::make(std::filesystem::path file, std::filesystem::path sibling,
                                                   Keep keep, const std::filesystem::path& kept_from) {
    if (has_nul(file.native()) || has_nul(sibling.native()) || has_nul(kept_from.native()))
        return std::unexpected(WriteFailure{"written", EINVAL});
    Fd fd{::open(sibling.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666)};
    if (!fd.open()) return std::unexpected(WriteFailure{"written", errno});
    Sibling made{std::move(file), std::move(sibling), std::move(fd)};
    if (keep == Keep::mode_and_attributes)
        if (auto kept = keep_from(kept_from.empty() ? made.file_ : kept_from, made.fd_.get()); !kept)
            return std::unexpected(kept.error());
    return made;
}

std::expected<void, WriteFailure> Sibling::put_in_place() {
    return place(true);
}

std::expected<void, WriteFailure> Sibling::put_in_place_new() {
    return place(false);
}

std::expected<void, WriteFailure> Sibling::place(bool replacing) {
    if (::fsync(fd_.get()) != 0) return std::unexpected(WriteFailure{"flushed", errno});
    if (::close(fd_.release()) != 0) return std::unexpected(WriteFailure{"written", errno});
    if (!replacing) {
        if (auto renamed = rename_free(AT_FDCWD, sibling_.c_str(), AT_FDCWD, file_.c_str()); !renamed)
            return std::unexpected(WriteFailure{"put in place", renamed.error()});
        placed_ = true;
        if (auto synced = sync_folder(file_.has_parent_path() ? file_.parent_path() : "."); !synced)
            return std::unexpected(WriteFailure{"flushed", synced.error()});
        return {};
    }
    auto placed = base::put_in_place(sibling_, file_);
    // Once renamed (a failed flush of the folder comes after), the sibling's name is no longer ours.
    placed_ = placed || placed.error().step != "put in place";
    return placed;
}

std::expected<void, WriteFailure> replace_through_sibling(const std::filesystem::path& file,
                                                          std::string_view bytes) {
    auto sibling = Sibling::make(file, sibling_of(file));
    if (!sibling) return std::unexpected(sibling.error());
    if (auto wrote = write_all(sibling->fd(), bytes); !wrote)
        return std::unexpected(WriteFailure{"written", wrote.error()});
    return sibling->put_in_place();
}

std::expected<LockFile, LockFile::NotTaken> LockFile::take(const std::filesystem::path& path) {
    if (has_nul(path.native())) return std::unexpected(NotTaken{EINVAL});
    Fd fd{::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600)};
    if (!fd.open()) return std::unexpected(NotTaken{errno});
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return std::unexpected(NotTaken{errno});
        NotTaken taken{EWOULDBLOCK};
        if (auto text = read_up_to(fd, 32)) {
            long pid = 0;
            const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), pid);
            if (error == std::errc{} && end != text->data() && pid > 0) taken.holder = pid;
        }
        return std::unexpected(taken);
    }
    // A holder that ended left its id: this one's takes its place.
    const std::string id = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), id.data(), id.size(), 0) < 0)
        return std::unexpected(NotTaken{errno});
    return LockFile{std::move(fd)};
}

std::expected<LockFile, LockFile::NotTaken> LockFile::take_folder(const std::filesystem::path& folder) {
    if (has_nul(folder.native())) return std::unexpected(NotTaken{EINVAL});
    Fd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!fd.open()) return std::unexpected(NotTaken{errno});
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return std::unexpected(NotTaken{errno});
    return LockFile{std::move(fd)};
}

std::expected<void, int> rename_free(int from_folder, const char* from, int to_folder, const char* to) {
    if (::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return {};
    // EINVAL is also the system's word for a folder moved into itself: the steps below meet it again.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return std::unexpected(errno);
    struct stat info {};
    if (::fstatat(from_folder, from, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
    if (!S_ISDIR(info.st_mode)) {
        if (::linkat(from_folder, from, to_folder, to, 0) == 0) {
            if (::unlinkat(from_folder, from, 0) == 0) return {};
            // The old name cannot go: the new one goes again, and the file stays as it was.
            const int error = errno;
            (void)::unlinkat(to_folder, to, 0);
            return std::unexpected(error);
        }
        if (errno != EPERM && errno != ENOTSUP && errno != EMLINK && errno != ENOSYS)
            return std::unexpected(errno);
    }
    if (::fstatat(to_folder, to, &info, AT_SYMLINK_NOFOLLOW) == 0) return std::unexpected(EEXIST);
    if (errno != ENOENT) return std::unexpected(errno);
    if (::renameat(from_folder, from, to_folder, to) != 0)
        return std::unexpected(errno == ENOTEMPTY ? EEXIST : errno);
    return {};
}

std::expected<void, int> rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (has_nul(from.native()) || has_nul(to.native())) return std::unexpected(EINVAL);
    return rename_free(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

std::expected<Fd, int> open_below(int root, std::string_view relative, int flags) {
    if (has_nul(relative)) return std::unexpected(EINVAL);
    Fd here;
    int from = root;
    std::size_t at = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', at);
        const std::string name{slash == std::string_view::npos ? relative.substr(at)
                                                               : relative.substr(at, slash - at)};
        if (slash == std::string_view::npos) {
            Fd last{::openat(from, name.empty() ? "." : name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC)};
            if (!last.open()) return std::unexpected(errno);
            return last;
        }
        at = slash + 1;
        if (name.empty()) continue;
        Fd next{::openat(from, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (!next.open()) return std::unexpected(errno);
        here = std::move(next);
        from = here.get();
    }
}

std::expected<Folder, int> Folder::below(int root, std::string_view relative) {
    auto fd = open_below(root, relative, O_RDONLY | O_DIRECTORY);
    if (!fd) return std::unexpected(fd.error());
    DIR* dir = ::fdopendir(fd->get());
    if (dir == nullptr) return std::unexpected(errno);
    fd->release();  // the folder stream owns it now
    return Folder{dir};
}

std::expected<void, int> copy_new(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (has_nul(from.native()) || has_nul(to.native())) return std::unexpected(EINVAL);
    RegularFile source{Fd{::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)},
                       {}};
    if (!source.fd.open()) return std::unexpected(errno);
    if (::fstat(source.fd.get(), &source.info) != 0) return std::unexpected(errno);
    if (!S_ISREG(source.info.st_mode)) return std::unexpected(EINVAL);
    return copy_new(source, to);
}

std::expected<void, int> copy_new(const RegularFile& from, const std::filesystem::path& to) {
    if (has_nul(to.native())) return std::unexpected(EINVAL);
    return copy_new(from, AT_FDCWD, to.c_str());
}

std::expected<void, int> copy_new(const RegularFile& from, int folder, const char* name) {
    if (::lseek(from.fd.get(), 0, SEEK_SET) != 0) return std::unexpected(errno);
    Fd target{::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                       from.info.st_mode & 0777)};
    if (!target.open()) return std::unexpected(errno);
    auto give_up = [&](int error) {
        target.close();
        ::unlinkat(folder, name, 0);
        return std::unexpected(error);
    };
    if (auto copied = copy_data(from.fd.get(), target.get()); !copied) return give_up(copied.error());
    if (::close(target.release()) != 0) {
        const int error = errno;
        ::unlinkat(folder, name, 0);
        return std::unexpected(error);
    }
    return {};
}

namespace {

// The clone of a whole file where the volume shares blocks (btrfs, XFS), as <linux/fs.h> names it: that
// header is not included beside <sys/mount.h>, which a batched build may put in the same unit.
#ifndef FICLONE
#define FICLONE _IOW(0x94, 9, int)
#endif

// The data ranges of the file open at `fd`, [start, end) each, as the file system tells them; one range of
// the whole where it tells none. How many bytes they hold together.
std::expected<std::uint64_t, int> data_ranges_of(int fd, std::vector<std::pair<off_t, off_t>>& ranges) {
    std::uint64_t bytes = 0;
    for (off_t at = 0;;) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // no data past `at`
            return std::unexpected(errno);
        }
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) return std::unexpected(errno);
        if (hole <= data) break;
        ranges.emplace_back(data, hole);
        bytes += static_cast<std::uint64_t>(hole - data);
        at = hole;
    }
    return bytes;
}

// Copies [start, end) of `from` to the same place in `to`: through the file system's own copy while it
// takes the pair (`direct`, cleared once it does not), else by reading and writing. Stops early where the
// source ends sooner.
std::expected<void, int> copy_data_range(int from, int to, off_t start, off_t end, bool& direct,
                                    std::vector<char>& buffer) {
    off_t at = start;
    while (direct && at < end) {
        off_t in = at;
        off_t out = at;
        const ssize_t copied =
            ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(end - at), 0);
        if (copied > 0) {
            at += copied;
            continue;
        }
        if (copied == 0) return {};
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
            return std::unexpected(errno);
        direct = false;
    }
    if (buffer.empty()) buffer.resize(kChunk);
    while (at < end) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(buffer.size())));
        const ssize_t got = ::pread(from, buffer.data(), want, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(errno);
        if (got == 0) return {};
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(got - done),
                                           at + done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return std::unexpected(wrote < 0 ? errno : ENOSPC);
            done += wrote;
        }
        at += got;
    }
    return {};
}

}  // namespace

std::expected<void, int> copy_data(int from, int to) {
    // A volume that shares blocks copies the whole at once, holes and all.
    if (::ioctl(to, FICLONE, from) == 0) return {};
    std::vector<std::pair<off_t, off_t>> ranges;
    auto bytes = data_ranges_of(from, ranges);
    if (!bytes) return std::unexpected(bytes.error());
    // The room left, where the volume tells it (some network and FUSE volumes tell none).
    struct statvfs room {};
    if (*bytes > 0 && ::fstatvfs(to, &room) == 0 && room.f_blocks > 0 &&
        *bytes > static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize)
        return std::unexpected(ENOSPC);
    bool direct = true;
    std::vector<char> buffer;
    for (const auto& [start, end] : ranges)
        if (auto copied = copy_data_range(from, to, start, end, direct, buffer); !copied) return copied;
    // The holes at the end are the file's too.
    struct stat info {};
    if (::fstat(from, &info) != 0) return std::unexpected(errno);
    const off_t written = ranges.empty() ? 0 : ranges.back().second;
    if (info.st_size != written && ::ftruncate(to, info.st_size) != 0) return std::unexpected(errno);
    return {};
}

std::expected<void, int> copy_into(int from, int to, const std::function<void()>& wrote_piece) {
    if (::lseek(from, 0, SEEK_SET) != 0) return std::unexpected(errno);
    off_t length = 0;
    std::vector<char> buffer(kChunk);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(errno);
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(got - done),
                                           length + done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return std::unexpected(wrote < 0 ? errno : ENOSPC);
            done += wrote;
        }
        length += got;
        if (wrote_piece) wrote_piece();
    }
    if (::ftruncate(to, length) != 0) return std::unexpected(errno);
    if (wrote_piece) wrote_piece();
    if (::fsync(to) != 0) return std::unexpected(errno);
    return {};
}

std::expected<void, int> remove_tree(const std::filesystem::path& path, Removed* removed) {
    if (has_nul(path.native())) return std::unexpected(EINVAL);
    std::filesystem::path item = path;
    while (item.has_relative_path() && !item.has_filename())
        item = item.parent_path();  // "folder/" is the folder
    const std::string name = item.filename().native();
    if (name.empty() || name == "." || name == "..") return std::unexpected(EINVAL);
    const std::filesystem::path folder = item.has_parent_path() ? item.parent_path() : ".";
    Fd parent{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!parent.open()) return std::unexpected(errno);
    return remove_entry(parent.get(), name.c_str(), removed);
}

}  // namespace base

#include "base/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "base/digest.hpp"

namespace base {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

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

std::expected<RegularFile, int> open_regular(const std::filesystem::path& path) {
    if (has_nul(path.native())) return std::unexpected(EINVAL);
    RegularFile file{Fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)}, {}};
    if (!file.fd.open()) return std::unexpected(errno);
    if (::fstat(file.fd.get(), &file.info) != 0) return std::unexpected(errno);
    if (!S_ISREG(file.info.st_mode)) return std::unexpected(EINVAL);
    return file;
}

std::expected<std::string, int> read_up_to(const Fd& fd, std::size_t most) {
    std::string bytes(most, '\0');
    std::size_t held = 0;
    while (held < most) {
        const ssize_t got = ::read(fd.get(), bytes.data() + held, most - held);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(errno);
        if (got == 0) break;
        held += static_cast<std::size_t>(got);
    }
    bytes.resize(held);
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
    Fd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666)};
    if (!fd.open()) return std::unexpected(errno);
    if (auto wrote = write_all(fd.get(), bytes); !wrote) return wrote;
    if (::fsync(fd.get()) != 0) return std::unexpected(errno);
    if (::close(fd.release()) != 0) return std::unexpected(errno);
    return {};
}

std::expected<std::filesystem::path, WriteFailure> write_beside(const std::filesystem::path& file,
                                                                std::string_view bytes) {
    if (has_nul(file.native())) return std::unexpected(WriteFailure{"written", EINVAL});
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const std::filesystem::path written = folder / fmt::format(".{}.{}", file.filename().string(), uuid4());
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
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace base

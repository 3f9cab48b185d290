#include "base/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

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

}  // namespace base

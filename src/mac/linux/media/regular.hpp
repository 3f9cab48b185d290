// A file the media libraries may read: opened once without blocking (a FIFO named x.png would hold a reader
// for ever), taken only when it is a regular file, and handed to the libraries by its descriptor's name so
// that they read the very file that was checked.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace mac::media {

class Regular {
public:
    // The file, or nothing when it does not open or is not a regular file.
    static std::optional<Regular> open(const std::filesystem::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return std::nullopt;
        }
        return Regular{fd};
    }
    Regular(Regular&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Regular& operator=(Regular&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Regular(const Regular&) = delete;
    Regular& operator=(const Regular&) = delete;
    ~Regular() {
        if (fd_ >= 0) ::close(fd_);
    }

    // The name the libraries open it by, valid while this lives.
    std::string name() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    explicit Regular(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace mac::media

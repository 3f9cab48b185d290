#include "computer/fonts/bytes.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace computer::fonts {

std::optional<std::string> FileBytes::range(std::uint64_t offset, std::uint64_t len) const {
    if (len > kMostRead || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - len)
        return std::nullopt;
    std::string out(len, '\0');
    for (std::size_t done = 0; done < len;) {
        const ssize_t got = ::pread(fd_, out.data() + done, len - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return out;
}

std::optional<std::string> SliceBytes::range(std::uint64_t offset, std::uint64_t len) const {
    if (offset > bytes_.size() || len > bytes_.size() - offset) return std::nullopt;
    return std::string(bytes_.substr(offset, len));
}

}  // namespace computer::fonts

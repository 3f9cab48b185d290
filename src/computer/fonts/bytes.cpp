#include "computer/fonts/bytes.hpp"

#include <sys/types.h>

#include <limits>

#include "base/files.hpp"

namespace computer::fonts {

std::optional<std::string> FileBytes::range(std::uint64_t offset, std::uint64_t len) const {
    if (len > kMostRead || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - len)
        return std::nullopt;
    return base::read_at(fd_, offset, len);
}

std::optional<std::string> SliceBytes::range(std::uint64_t offset, std::uint64_t len) const {
    if (offset > bytes_.size() || len > bytes_.size() - offset) return std::nullopt;
    return std::string(bytes_.substr(offset, len));
}

}  // namespace computer::fonts

// Linux has no shown names apart from the files' own: the callers fall back to the last component, as on a
// Mac that gives no shown name. Extended attributes are real here: the Mac's names live in the `user.`
// namespace, which any file owner may read and write.
#include <sys/xattr.h>

#include <cerrno>
#include <memory>

#include "base/files.hpp"
#include "mac/file_details.hpp"

namespace mac {
namespace {

std::string linux_name(std::string_view name) {
    return "user." + std::string(name);
}

struct LinuxFileDetails final : FileDetails {
    std::optional<std::string> shown_name(const std::filesystem::path&) override { return std::nullopt; }

    std::optional<std::string> attribute(const std::filesystem::path& path, std::string_view name,
                                         std::size_t most) override {
        const std::string key = linux_name(name);
        if (base::has_nul(path.native()) || base::has_nul(key)) return std::nullopt;
        const ssize_t size = ::getxattr(path.c_str(), key.c_str(), nullptr, 0);
        if (size < 0 || static_cast<std::size_t>(size) > most) return std::nullopt;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::getxattr(path.c_str(), key.c_str(), value.data(), value.size());
        // A value that grew in between no longer fits and counts as unreadable; one that shrank is cut.
        if (got < 0) return std::nullopt;
        value.resize(std::min(value.size(), static_cast<std::size_t>(got)));
        return value;
    }

    std::expected<void, int> set_attribute(const std::filesystem::path& path, std::string_view name,
                                           std::string_view value) override {
        const std::string key = linux_name(name);
        if (base::has_nul(path.native()) || base::has_nul(key)) return std::unexpected(EINVAL);
        if (::setxattr(path.c_str(), key.c_str(), value.data(), value.size(), 0) != 0)
            return std::unexpected(errno);
        return {};
    }
};

}  // namespace

template <>
std::unique_ptr<FileDetails> built_in<FileDetails>() {
    return std::make_unique<LinuxFileDetails>();
}

}  // namespace mac

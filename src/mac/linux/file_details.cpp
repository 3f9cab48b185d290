// Linux has no shown names apart from the files' own: the callers fall back to the last component, as on a
// Mac that gives no shown name. Extended attributes are real here: the Mac's names live in the `user.`
// namespace, which any file owner may read and write. Tags are the Linux desktops' own, in `user.xdg.tags`,
// where a file manager shows them too. A picture's metadata is read by the picture service, whose decoders
// run in the media workers (mac/linux/media_worker.hpp), never in this process; no file is kept only in the
// cloud.
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/files.hpp"
#include "mac/file_details.hpp"

namespace mac {
namespace {

// The desktops' tag list: the names joined by commas.
constexpr std::string_view kTags = "user.xdg.tags";
constexpr char kTagSeparator = ',';
// Past this size a value is not worth reading (no tag list comes near it).
constexpr std::size_t kMostTags = 65536;
constexpr std::string_view kCommaInTag = "A tag name here may not hold a comma.";

std::string linux_name(std::string_view name) {
    return "user." + std::string(name);
}

std::optional<std::string> read_attribute(const std::filesystem::path& path, const std::string& key,
                                          std::size_t most) {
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

struct LinuxFileDetails final : FileDetails {
    std::optional<std::string> shown_name(const std::filesystem::path&) override { return std::nullopt; }

    std::optional<std::string> attribute(const std::filesystem::path& path, std::string_view name,
                                         std::size_t most) override {
        return read_attribute(path, linux_name(name), most);
    }

    std::expected<void, int> set_attribute(const std::filesystem::path& path, std::string_view name,
                                           std::string_view value) override {
        const std::string key = linux_name(name);
        if (base::has_nul(path.native()) || base::has_nul(key)) return std::unexpected(EINVAL);
        if (::setxattr(path.c_str(), key.c_str(), value.data(), value.size(), 0) != 0)
            return std::unexpected(errno);
        return {};
    }

    std::vector<std::string> tags(const std::filesystem::path& path) override {
        std::vector<std::string> names;
        const auto list = read_attribute(path, std::string(kTags), kMostTags);
        if (!list) return names;
        for (std::size_t begin = 0; begin <= list->size();) {
            std::size_t end = list->find(kTagSeparator, begin);
            if (end == std::string::npos) end = list->size();
            if (end > begin) names.push_back(list->substr(begin, end - begin));
            begin = end + 1;
        }
        return names;
    }

    std::expected<void, std::string> set_tags(const std::filesystem::path& path,
                                              const std::vector<std::string>& names) override {
        if (base::has_nul(path.native())) return std::unexpected(base::error_text(EINVAL));
        std::string list;
        for (const auto& name : names) {
            if (name.find(kTagSeparator) != std::string::npos)
                return std::unexpected(std::string(kCommaInTag));
            if (!list.empty()) list += kTagSeparator;
            list += name;
        }
        const std::string key{kTags};
        if (list.empty()) {
            if (::removexattr(path.c_str(), key.c_str()) != 0 && errno != ENODATA)
                return std::unexpected(base::error_text(errno));
            return {};
        }
        if (::setxattr(path.c_str(), key.c_str(), list.data(), list.size(), 0) != 0)
            return std::unexpected(base::error_text(errno));
        return {};
    }

    ImageFacts image(const std::filesystem::path& path) override { return pictures().facts(path); }

    bool cloud_only(const struct stat&) override { return false; }
};

}  // namespace

template <>
std::unique_ptr<FileDetails> built_in<FileDetails>() {
    return std::make_unique<LinuxFileDetails>();
}

}  // namespace mac

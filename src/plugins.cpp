#include "plugins.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "shell/paths.hpp"

namespace plugins {
namespace {

using base::Json;

// A pairing code's part is at most this long.
constexpr std::size_t kMostPart = 128;

bool part_ok(std::string_view part) {
    if (part.empty() || part.size() > kMostPart) return false;
    for (const char c : part) {
        if (!base::text::ascii_letter_or_digit(c) && c != '-' && c != '_') return false;
    }
    return true;
}

}  // namespace

std::expected<std::string, std::string> resource(const std::filesystem::path& relative) {
    auto file = shell::resource(relative);
    if (!file) return std::unexpected(std::move(file.error()));
    auto bytes = base::read_regular(*file);
    if (!bytes)
        return std::unexpected(
            fmt::format(fmt::runtime(kResourceUnread), file->string(), base::error_text(bytes.error())));
    return std::move(*bytes);
}

std::expected<void, int> write_own(const std::filesystem::path& path, std::string_view bytes) {
    if (base::has_nul(path.native())) return std::unexpected(EINVAL);
    base::Fd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (fd.get() < 0) return std::unexpected(errno);
    if (auto written = base::write_all(fd.get(), bytes); !written) return written;
    // The mode a new file was made with is the umask's to narrow, and a file that was there keeps its own.
    if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(errno);
    if (::close(fd.release()) != 0) return std::unexpected(errno);
    return {};
}

std::expected<void, int> into_container(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) return std::unexpected(error.value());
    }
    return write_own(path, bytes);
}

bool pair_ok(std::string_view code) {
    const auto dot = code.find('.');
    if (dot == std::string_view::npos) return false;
    return part_ok(code.substr(0, dot)) && part_ok(code.substr(dot + 1));
}

std::optional<std::vector<Json>> figma_list(const std::filesystem::path& settings) {
    const auto bytes = base::read_regular(settings);
    if (!bytes) return std::nullopt;
    auto parsed = base::json::parse(*bytes);
    if (!parsed) return std::nullopt;
    const Json* list = base::json::member(*parsed, "localFileExtensions");
    if (!list || !list->is_array()) return std::nullopt;
    return list->get<std::vector<Json>>();
}

bool figma_listed(const std::filesystem::path& settings) {
    const auto list = figma_list(settings);
    if (!list) return false;
    for (const Json& entry : *list) {
        const Json* metadata = base::json::member(entry, "fileMetadata");
        if (metadata && base::json::text_at(*metadata, "type") == "manifest" &&
            base::json::text_at(entry, "lastKnownPluginId") == kFigmaPluginId)
            return true;
    }
    return false;
}

}  // namespace plugins

#include "computer/platform/mac/services.hpp"

#include "computer/core/paths.hpp"
#include "mac/nap.hpp"
#include "mac/permissions.hpp"
#include "mac/session.hpp"
#include "mac/trash.hpp"

namespace computer::platform::mac {

namespace {

// "/", "Volumes", the volume, and something on it.
constexpr std::size_t kVolumeItemDepth = 4;

}  // namespace

std::expected<std::filesystem::path, std::string> trash(const std::filesystem::path& item,
                                                        const std::filesystem::path& at) {
    auto moved = ::mac::trash().put(item, at);
    if (!moved) return std::unexpected(moved.error().empty() ? std::string(kNotTrashed) : moved.error());
    if (!*moved) return std::unexpected(std::string(kTrashedSomewhere));
    return std::move(**moved);
}

std::optional<std::string> to_the_trash(const std::filesystem::path& item) {
    auto moved = trash(item);
    if (moved || moved.error() == kTrashedSomewhere) return std::nullopt;
    return std::move(moved.error());
}

std::optional<::mac::Trash::Record> trash_record(const std::filesystem::path& path) {
    return ::mac::trash().record(path);
}

void left_the_trash(const std::filesystem::path& path) {
    ::mac::trash().forget(path);
}

std::optional<std::filesystem::path> found_in_the_trash(const std::filesystem::path& item, std::uint64_t device,
                                                        std::uint64_t inode) {
    return ::mac::trash().find(item, device, inode);
}

std::optional<bool> locked() {
    return ::mac::session().locked();
}

void decline_nap() {
    ::mac::nap().decline(kNapReason);
}

void ask_trusted() {
    ::mac::permissions().ask_trusted();
}

bool a_volume(std::string_view path) {
    const auto parts = components(path);
    return parts.size() >= kVolumeItemDepth && parts[0] == "/" && parts[1] == "Volumes";
}

}  // namespace computer::platform::mac

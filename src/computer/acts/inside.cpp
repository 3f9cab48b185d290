#include "computer/acts/inside.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/kind.hpp"
#include "computer/core/paths.hpp"

namespace computer::acts {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLibrary = "Library";
constexpr std::string_view kCloudStorage = "CloudStorage";
constexpr std::string_view kMobileDocuments = "Mobile Documents";
constexpr std::string_view kICloudDrive = "com~apple~CloudDocs";
constexpr std::string_view kDocuments = "Documents";

// The first `count` components written back as a path.
fs::path joined(const std::vector<std::string_view>& parts, std::size_t count) {
    fs::path path;
    for (std::size_t i = 0; i < count; ++i)
        path /= fs::path{parts[i]};
    return path;
}

// Whether something is at the path itself. A symbolic link counts, even one that leads nowhere: it is not
// a free name to create something under.
bool present(const fs::path& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::string shown_folders(const std::vector<std::string>& granted) {
    std::string shown;
    for (const auto& folder : granted) {
        if (!shown.empty()) shown += ", ";
        shown += tilde(folder);
    }
    return shown;
}

}  // namespace

std::expected<fs::path, std::string> inside(const std::vector<std::string>& granted, std::string_view text,
                                            bool must_exist) {
    // The system would stop reading at a NUL and act on another file than the one checked here.
    if (base::has_nul(text)) return std::unexpected(std::string{kNulInPath});
    const std::string_view written = base::text::trim(text);
    if (written.empty()) return std::unexpected(std::string{kNoPath});
    const std::string full = untilde(written);
    if (!full.starts_with('/')) return std::unexpected(fmt::format(fmt::runtime(kNotFull), written));

    // The nearest part of the path that is there; the names after it are a place to create.
    const auto parts = components(full);
    std::size_t there = parts.size();
    while (there > 1 && !present(joined(parts, there)))
        --there;
    std::error_code error;
    const fs::path existing = fs::canonical(joined(parts, there), error);
    if (error) return std::unexpected(fmt::format(fmt::runtime(kNotReachable), written));
    fs::path path = existing;
    for (std::size_t i = there; i < parts.size(); ++i) {
        // Resolved inside what exists; after a missing part it could only climb out of a granted folder.
        if (parts[i] == "..") return std::unexpected(std::string{kStepsOut});
        path /= fs::path{parts[i]};
    }
    const bool missing = there < parts.size();

    if (private_place(resolved(home()), path))
        return std::unexpected(why("never", fmt::format(fmt::runtime(kPrivate), written, kLibrary)));
    for (std::string_view part : components(path.native()))
        if (part.starts_with('.'))
            return std::unexpected(why("never", fmt::format(fmt::runtime(kHidden), written)));

    for (const auto& folder : granted) {
        if (!below(folder, path.native())) continue;
        if (missing && fs::is_regular_file(existing, error) && edit_in_office::kind_of(existing) == "zip")
            return std::unexpected(fmt::format(fmt::runtime(kInArchive), written, tilde(existing)));
        if (missing && must_exist) return std::unexpected(fmt::format(fmt::runtime(kMissing), written));
        return path;
    }
    return std::unexpected(
        why("not_granted", fmt::format(fmt::runtime(kOutside), written, shown_folders(granted))));
}

bool private_place(const fs::path& home, const fs::path& path) {
    const std::string library = (home / kLibrary).string();
    const auto in_library = below(library, path.native());
    if (!in_library) return false;
    const auto& rest = *in_library;
    if (rest.empty()) return true;
    if (rest[0] == kCloudStorage) return false;
    if (rest[0] == kMobileDocuments) {
        if (rest.size() >= 2 && rest[1] == kICloudDrive) return false;
        if (rest.size() >= 3 && rest[2] == kDocuments) return false;
    }
    return true;
}

std::string leaf_of(const fs::path& path) {
    const auto parts = components(path.native());
    if (parts.empty()) return {};
    const std::string_view last = parts.back();
    if (last == "/" || last == "." || last == "..") return {};
    return base::text::lossy(last);
}

}  // namespace computer::acts

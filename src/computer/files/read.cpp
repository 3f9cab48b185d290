#include "computer/files/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/mac.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kArchiveKind = "zip";
// A cut inside a character leaves at most three of its bytes behind.
constexpr std::size_t kLongestCut = 3;

Json noted(std::string_view note) {
    Json body = Json::object();
    body["note"] = note;
    return body;
}

// Up to `most` bytes from the start of the file; the system's error number when it cannot be read.
std::expected<std::string, int> start_of(const fs::path& path, std::size_t most) {
    auto file = base::open_regular(path);
    if (!file) {
        // Say what is wrong with a folder rather than that it was no regular file.
        std::error_code ignored;
        if (file.error() == EINVAL && fs::is_directory(path, ignored)) return std::unexpected(EISDIR);
        return std::unexpected(file.error());
    }
    return base::read_up_to(file->fd, most);
}

Json cloud_row(const mac::Cloud& cloud) {
    Json row = Json::object();
    row["name"] = cloud.name + "/";
    row["path"] = tilde(cloud.path) + "/";
    row["bytes"] = nullptr;
    return row;
}

}  // namespace

std::expected<Json, std::string> body_of(const fs::path& path, std::string_view name, const fs::path& from) {
    if (acts::kind_of(path) == kArchiveKind)
        return noted(fmt::format(fmt::runtime(kArchiveNote), name, name));
    auto read = start_of(from.empty() ? path : from, kTaken);
    if (!read)
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotReadIt), base::error_text(read.error())));
    const std::string& bytes = *read;
    const std::string no_words = fmt::format(fmt::runtime(kNoWords), name);
    if (bytes.find('\0') != std::string::npos) return noted(no_words);

    const std::string_view shown = std::string_view(bytes).substr(0, kShown);
    const bool goes_on = bytes.size() > kShown;
    const base::text::Prefix prefix = base::text::valid_prefix(shown);
    Json body = Json::object();
    if (prefix.valid == shown.size()) {
        body["text"] = shown;
    } else if (!goes_on || prefix.valid + kLongestCut < kShown) {
        return noted(no_words);
    } else {
        // The cut at the limit split a character: show the words before it.
        body["text"] = shown.substr(0, prefix.valid);
    }
    if (goes_on) body["note"] = kOnlyTheStart;
    return body;
}

std::expected<Json, std::string> read_file(Computer& computer, const std::vector<std::string>& folders,
                                           std::string_view path) {
    auto held = acts::hold(folders, path, true);
    if (!held) return std::unexpected(std::move(held.error()));
    const fs::path* file = &held->path();
    const std::string name = acts::leaf_of(*file);
    // The state is taken before the words: should the file change in between, the read map holds the older
    // digest and a later write is refused, rather than the agent overwriting words it never saw.
    const Json state = acts::file_state(*held);
    auto body = body_of(*file, name, held->at());
    if (!body) return std::unexpected(std::move(body.error()));

    Json answer = Json::object();
    answer["success"] = true;
    answer["receipt"] = fmt::format(fmt::runtime(kRead), name);
    for (auto& [key, value] : body->items())
        answer[key] = std::move(value);
    acts::know(computer, *file, state);
    return acts::with_witness(std::move(answer), {acts::seen(*file, state, nullptr)});
}

std::expected<Json, std::string> list(const fs::path& folder, const fs::path& from) {
    const fs::path home = resolved(computer::home());
    Json items = Json::array();
    for (const auto& cloud : mac::clouds(home, folder)) {
        if (items.size() == kMostListed) break;
        items.push_back(cloud_row(cloud));
    }

    auto listing = base::Folder::open(from.empty() ? folder : from);
    if (!listing)
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotListIt), base::error_text(listing.error())));
    while (items.size() < kMostListed) {
        const auto entry = listing->next();
        if (!entry) break;
        std::string name = base::text::lossy(entry->name);
        if (name.starts_with('.') || acts::private_place(home, folder / entry->name)) continue;
        Json item = Json::object();
        struct stat info;
        if (::fstatat(listing->fd(), entry->name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            item["name"] = std::move(name);
            item["bytes"] = nullptr;
        } else if (S_ISDIR(info.st_mode)) {
            item["name"] = name + "/";
            item["bytes"] = nullptr;
        } else {
            item["name"] = std::move(name);
            item["bytes"] = static_cast<std::uint64_t>(info.st_size);
        }
        items.push_back(std::move(item));
    }

    const std::size_t count = items.size();
    Json answer = Json::object();
    answer["success"] = true;
    answer["items"] = std::move(items);
    answer["receipt"] = fmt::format(fmt::runtime(kListed), count, tilde(folder));
    return answer;
}

}  // namespace computer::files

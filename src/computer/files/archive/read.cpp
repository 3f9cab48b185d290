#include "computer/files/archive/read.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/archive/entries.hpp"
#include "computer/files/archive/paths.hpp"

namespace computer::archive {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kListed =
    "Listed {} items in {} \u2014 inside an archive: Read an entry by its path here; Copy the archive, or an "
    "entry, to a folder to unpack it.";
constexpr std::string_view kAFile = "{} is a file in {}, not a folder \u2014 Read it.";
constexpr std::string_view kNotIn = "{} is not in {}.";
constexpr std::string_view kAFolder = "{} is a folder in {} \u2014 List it.";
constexpr std::string_view kLocked =
    "Nothing was read: {} in {} is encrypted, and wenlox does not open a locked archive.";
// Framed `never`.
constexpr std::string_view kALink = "Nothing was read: {} in {} is a link, and wenlox follows none.";
constexpr std::string_view kLargerThanRead =
    "Nothing was read: {} in {} is larger than wenlox reads from an archive ({} MB) \u2014 Copy it to a "
    "folder, then Read it there.";
constexpr std::string_view kLargerThanSaid = "Nothing was read: {} in {} is larger than its archive says.";
constexpr std::string_view kCannotRead = "Could not read {} in {}: {}";

constexpr std::size_t kChunk = 64 * 1024;
// Room made at once for an entry's bytes: its record may lie, so beyond this the bytes make their own room.
constexpr std::uint64_t kMostReserved = 16 * 1024 * 1024;

struct Opened {
    Reader reader;
    std::vector<Entry> entries;
};

std::expected<Opened, std::string> opened(const fs::path& archive, const fs::path& from) {
    auto reader = open(archive, from);
    if (!reader) return std::unexpected(std::move(reader.error()));
    auto found = entries(*reader, archive);
    if (!found) return std::unexpected(std::move(found.error()));
    return Opened{std::move(*reader), std::move(*found)};
}

Json row(std::string name, const Entry* file) {
    Json row = Json::object();
    row["name"] = std::move(name);
    row["bytes"] = file ? Json(file->size) : Json(nullptr);
    if (file && file->is_link) row["link"] = true;
    return row;
}

}  // namespace

std::expected<Json, std::string> list(const fs::path& archive, std::string_view asked, const fs::path& from) {
    auto inner = inner_name(asked);
    if (!inner) return std::unexpected(std::move(inner.error()));
    auto found = opened(archive, from);
    if (!found) return std::unexpected(std::move(found.error()));
    const auto& all = found->entries;
    const std::string prefix = inner->empty() ? "" : *inner + "/";
    const std::string leaf = acts::leaf_of(archive);

    if (!inner->empty() &&
        std::ranges::none_of(all, [&](const Entry& e) { return e.name.starts_with(prefix); })) {
        const auto named = std::ranges::find(all, *inner, &Entry::name);
        if (named != all.end() && !named->is_dir)
            return std::unexpected(fmt::format(fmt::runtime(kAFile), *inner, leaf));
        if (named == all.end()) return std::unexpected(fmt::format(fmt::runtime(kNotIn), *inner, leaf));
    }

    Json rows = Json::array();
    std::vector<std::string> made;
    for (const Entry& entry : all) {
        if (rows.size() == kMostListed) break;
        if (!entry.name.starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(entry.name).substr(prefix.size());
        const std::size_t slash = rest.find('/');
        const bool folder = slash != std::string_view::npos || entry.is_dir;
        const std::string_view child = rest.substr(0, slash);
        if (child.empty()) continue;
        std::string name = folder ? std::string(child) + "/" : std::string(child);
        if (std::ranges::find(made, name) != made.end()) continue;
        made.push_back(name);
        rows.push_back(row(std::move(name), folder ? nullptr : &entry));
    }

    std::string where = tilde(archive) + "/" + prefix;
    Json answer = Json::object();
    answer["success"] = true;
    const std::size_t count = rows.size();
    answer["items"] = std::move(rows);
    answer["receipt"] = fmt::format(fmt::runtime(kListed), count, where);
    return answer;
}

std::expected<std::string, std::string> entry_bytes(const fs::path& archive, std::string_view asked,
                                                    std::uint64_t limit, const fs::path& from) {
    auto inner = inner_name(asked);
    if (!inner) return std::unexpected(std::move(inner.error()));
    auto found = opened(archive, from);
    if (!found) return std::unexpected(std::move(found.error()));
    const auto& all = found->entries;
    const std::string leaf = acts::leaf_of(archive);

    const auto entry =
        std::ranges::find_if(all, [&](const Entry& e) { return e.name == *inner && !e.is_dir; });
    if (entry == all.end()) {
        const std::string prefix = *inner + "/";
        if (std::ranges::any_of(all, [&](const Entry& e) { return e.name.starts_with(prefix); }))
            return std::unexpected(fmt::format(fmt::runtime(kAFolder), *inner, leaf));
        return std::unexpected(fmt::format(fmt::runtime(kNotIn), *inner, leaf));
    }
    if (entry->is_encrypted) return std::unexpected(fmt::format(fmt::runtime(kLocked), *inner, leaf));
    if (entry->is_link)
        return std::unexpected(acts::why("never", fmt::format(fmt::runtime(kALink), *inner, leaf)));
    if (entry->size > limit)
        return std::unexpected(fmt::format(fmt::runtime(kLargerThanRead), *inner, leaf, limit / 1'048'576));

    auto data = fetch(found->reader, *entry, *inner, archive);
    if (!data) return std::unexpected(std::move(data.error()));
    // One byte past the limit tells data longer than its record from data that merely reaches the limit.
    const std::uint64_t most = limit == UINT64_MAX ? limit : limit + 1;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min({entry->size, limit, kMostReserved})));
    std::array<char, kChunk> chunk;
    while (bytes.size() < most) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), most - bytes.size()));
        const auto got = data->read(chunk.data(), want);
        if (!got) return std::unexpected(fmt::format(fmt::runtime(kCannotRead), *inner, leaf, got.error()));
        if (*got == 0) break;
        bytes.append(chunk.data(), *got);
    }
    if (bytes.size() > limit)
        return std::unexpected(fmt::format(fmt::runtime(kLargerThanSaid), *inner, leaf));
    return bytes;
}

}  // namespace computer::archive

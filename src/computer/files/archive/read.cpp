#include "computer/files/archive/read.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/archive/entries.hpp"
#include "computer/files/archive/paths.hpp"

namespace computer::files::archive {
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
// {} is the system's words.
constexpr std::string_view kNotWritten = "Nothing was read: {}";

constexpr std::size_t kChunk = 64 * 1024;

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
    std::unordered_set<std::string> made;
    for (const Entry& entry : all) {
        if (rows.size() == kMostListed) break;
        if (!entry.name.starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(entry.name).substr(prefix.size());
        const std::size_t slash = rest.find('/');
        const bool folder = slash != std::string_view::npos || entry.is_dir;
        const std::string_view child = rest.substr(0, slash);
        if (child.empty()) continue;
        std::string name = folder ? std::string(child) + "/" : std::string(child);
        if (!made.insert(name).second) continue;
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

namespace {

// The file entry `asked` read from its start in chunks handed to `take`, refused as `entry_bytes` says. The
// data is cut one byte past the recorded size (so an entry that lies about its size costs one byte more than
// it admits), or after `most` bytes when the caller shows no more than that.
using Take = std::function<std::expected<void, std::string>(std::string_view chunk)>;

std::expected<void, std::string> stream(const fs::path& archive, std::string_view asked, std::uint64_t limit,
                                        const fs::path& from, std::optional<std::uint64_t> most,
                                        const Take& take) {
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
    // One byte past the recorded size tells data longer than its record from data that merely fills it.
    const std::uint64_t cut = std::min(entry->size + 1, most.value_or(UINT64_MAX));
    std::array<char, kChunk> chunk;
    for (std::uint64_t got = 0; got < cut;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), cut - got));
        const auto read = data->read(chunk.data(), want);
        if (!read) return std::unexpected(fmt::format(fmt::runtime(kCannotRead), *inner, leaf, read.error()));
        if (*read == 0) break;
        got += *read;
        if (got > entry->size)
            return std::unexpected(fmt::format(fmt::runtime(kLargerThanSaid), *inner, leaf));
        if (auto taken = take({chunk.data(), *read}); !taken) return taken;
    }
    return {};
}

}  // namespace

std::expected<std::string, std::string> entry_bytes(const fs::path& archive, std::string_view asked,
                                                    std::uint64_t limit, const fs::path& from) {
    std::string bytes;
    auto read = stream(archive, asked, limit, from, std::nullopt, [&](std::string_view chunk) {
        bytes.append(chunk);
        return std::expected<void, std::string>{};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return bytes;
}

std::expected<std::uint64_t, std::string> entry_into(const fs::path& archive, std::string_view inner,
                                                     std::uint64_t limit, int into, const fs::path& from,
                                                     std::optional<std::uint64_t> most) {
    std::uint64_t written = 0;
    auto read = stream(archive, inner, limit, from, most, [&](std::string_view chunk) {
        if (auto wrote = base::write_all(into, chunk); !wrote)
            return std::expected<void, std::string>{
                std::unexpected(fmt::format(fmt::runtime(kNotWritten), base::error_text(wrote.error())))};
        written += chunk.size();
        return std::expected<void, std::string>{};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return written;
}

}  // namespace computer::files::archive

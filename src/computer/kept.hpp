// Kept parts of files: what a file holds besides what it says now, an earlier version macOS keeps of it
// (named by the version's id in `part`) or an entry inside a zip archive (a path that goes on past the
// archive's name). A kept part is read from a temporary copy through the reader for its kind, and its bytes
// are handed to the office engine; nothing in it is ever changed.
//
// kept.hpp holds: `version_part`, the hook `names_part` the act table reads, `source`, `Source`, `Named`,
// the office engine's `bytes`, the read from a temporary copy `read`, and the readers of a copy by its kind
// `pdf_at`, `picture_at`, `recording_at`, which this module fills with the PDF and recognition modules' own
// (`pdf::read_at`, `recognise::picture_at`, `recognise::recording_at`).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/hook.hpp"
#include "base/json.hpp"
#include "computer/acts/inside.hpp"
#include "computer/versions.hpp"

namespace computer {
class Computer;
}

namespace computer::kept {

// The most the office engine is sent of a kept part.
inline constexpr std::uint64_t kEngineMost = 52'428'800;
// The most of an archive's entry copied out to be read.
inline constexpr std::uint64_t kMostCopied = 536'870'912;

// {} is the act's path, trimmed.
inline constexpr std::string_view kNoKeptPart = "{} is not an earlier version or an archive's entry.";
inline constexpr std::string_view kNoEarlierInArchive =
    "Nothing was read: an entry inside an archive has no earlier versions; the archive itself may.";
// {} are the kept part's label and the limit in MB.
inline constexpr std::string_view kTooLarge =
    "Nothing was done: {} is larger than the {} MB wenlox works on from a computer.";
// {} are the kept part's label and the system's words.
inline constexpr std::string_view kUnreadable = "Could not read {}: {}";
// {} is the system's words.
inline constexpr std::string_view kNotRead = "Nothing was read: {}";
// {} are the inner path and the archive's name.
inline constexpr std::string_view kEntryLabel = "{} in {}";
// {} are the file's name and when the version was saved.
inline constexpr std::string_view kVersionLabel = "{} as it was saved {}";
inline constexpr std::string_view kArchiveNote =
    "This is inside an archive, where nothing is changed: Copy it to a folder to work on it there.";
inline constexpr std::string_view kVersionNote =
    "This is what the file said then. Restore it with this part to make it the file again; what it is now is "
    "kept as a version first.";

// The version id an act names: its `part`, trimmed, when that is neither empty nor "history".
std::optional<std::string> version_part(const base::Json& arguments);

// Whether a read's arguments name a kept part: a version id, or a path that runs on inside a zip archive
// (also when the guard refuses that archive, so its refusal reaches the agent through `read`). A path that
// names the archive itself is no kept part.
extern base::Hook<bool(const std::vector<std::string>& folders, const base::Json& arguments)> names_part;

// An entry inside an archive: the archive's path as the guard accepted it, and the entry's names joined by
// "/".
struct Entry {
    std::filesystem::path archive;
    std::string inner;
    std::shared_ptr<const acts::Held> held = nullptr;  // the archive as the guard held it, read in its place
    std::filesystem::path read_at() const { return held ? held->at() : archive; }
};
// An earlier version of the file at the path the guard accepted.
struct Earlier {
    std::filesystem::path file;
    versions::Version version;
};

// The name a kept part's copy gets, and how every text names the part.
struct Named {
    std::string leaf;
    std::string label;
};

// Where a kept part comes from.
struct Source {
    std::variant<Entry, Earlier> from;
    Named named() const;
};

// The kept part the act names, or the refusal.
std::expected<Source, std::string> source(const std::vector<std::string>& folders,
                                          const base::Json& arguments);

// A kept part's bytes as the office engine takes them.
struct Bytes {
    std::string path;  // the archive's or the file's path
    std::string leaf;
    std::string bytes;
    std::string label;
};
// Nothing when the act names no kept part (the caller goes on with the file itself); otherwise the part's
// bytes, at most `limit` of them, or the refusal.
std::optional<std::expected<Bytes, std::string>> bytes(const std::vector<std::string>& folders,
                                                       const base::Json& arguments, std::uint64_t limit);

// A reader of a copy at a path, from `offset` where it pages: the answer, or its refusal. The PDF, picture
// and recording modules fill theirs; while one is empty its kinds are not read here.
using Reader = base::Hook<std::expected<base::Json, std::string>(
    Computer& computer, const std::filesystem::path& copy, std::uint64_t offset)>;
extern Reader pdf_at;
extern Reader picture_at;
extern Reader recording_at;

// A read of a kept part: the part copied into a looking folder of its own, read there by the reader for its
// kind and named by its label, without a witness and never entered in the read map (the copy is not the
// member's file); the folder is removed whatever the outcome. A kind whose reader is not built is refused as
// the act named `act` this computer does not perform.
std::expected<base::Json, std::string> read(Computer& computer, const std::vector<std::string>& folders,
                                            const base::Json& arguments, std::string_view act);

}  // namespace computer::kept

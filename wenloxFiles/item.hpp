// The items the system knows a workspace's files and folders by, made afresh from the service's entries:
// their identifiers (a file's "id:" and the service's id, which outlives renames; a folder's, or an id-less
// file's, from the folder map), parents, names, types, capabilities, sizes, dates and versions; the domain's
// root; the service's time stamps `isoDate`; and the numbered names a creation falls back to, `numbered`.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mac/provider.hpp"
#include "wenloxFiles/api.hpp"
#include "wenloxFiles/folders.hpp"

namespace wenloxFiles {

// A file with a service id is known by this and the id.
inline constexpr std::string_view kIdPrefix = "id:";
// The root item's name, and both parts of its version.
inline constexpr std::string_view kRootName = "wenlox";
inline constexpr std::string_view kRootVersion = "root";
// The head of an entry that has none (every folder): what its versions are made of.
inline constexpr std::string_view kFolderHead = "folder";
// The types a folder and any file have, of the type system's.
inline constexpr std::string_view kFolderType = "public.folder";
inline constexpr std::string_view kDataType = "public.data";

// A workspace's fixed top folders may be listed and filled, never renamed, moved or deleted; every other
// entry may also be reparented, renamed and deleted (not trashed: the workspace keeps a Trash of its own,
// reached by deleting).
inline constexpr std::uint32_t kHomeCapabilities = mac::provider::kReading | mac::provider::kWriting;
inline constexpr std::uint32_t kEntryCapabilities = mac::provider::kReading | mac::provider::kWriting |
                                                    mac::provider::kReparenting | mac::provider::kRenaming |
                                                    mac::provider::kDeleting;

using Date = std::chrono::system_clock::time_point;

// One entry of a listing as an item. The identifier and the parent are fixed when it is made (asking the
// folder map); everything else is read from the entry each time it is asked.
class Item {
public:
    Item(Entry entry, Folders& folders);

    // The identifier an entry gets: "id:" and its id for a file that has one, else the folder map's for its
    // path (the root container for the empty path).
    static std::string identifier(const Entry& entry, Folders& folders);

    const Entry& entry() const { return entry_; }
    const std::string& itemIdentifier() const { return identifier_; }
    const std::string& parentItemIdentifier() const { return parent_; }
    std::string filename() const;
    std::string contentType() const;
    std::uint32_t capabilities() const;
    // None for a folder; 0 for a file the service gave no size.
    std::optional<std::int64_t> documentSize() const;
    std::optional<Date> contentModificationDate() const;
    // Content: the entry's bytes version, else its head; metadata: its path, a line feed, its head. The
    // content part goes back to the service as the version a save expects, so it is the service's text alone.
    mac::provider::Version itemVersion() const;

    // All of it, as the framework reads it.
    mac::provider::Item read() const;

private:
    Entry entry_;
    std::string identifier_;
    std::string parent_;
};

// The domain's top folder: "wenlox", its own parent, listed and filled only.
struct RootItem {
    mac::provider::Item read() const;
};

// The type of a file or folder of this name: the folder type, else the type its extension names where that
// is a kind of data, else plain data.
std::string contentType(std::string_view name, bool folder);

// The instant of a service time stamp: the internet date-time form (a full date, "T", a full time, and "Z" or
// a signed hours-and-minutes offset), with every fraction of a second (every "." and the digits after it)
// dropped first. Nothing for any other form.
std::optional<Date> isoDate(std::string_view text);

// The part of a path's last component after its last ".", by the platform's path rules: trailing "/" do not
// count, and a component that begins with its only "." (".profile") has none. "" when there is none.
std::string pathExtension(std::string_view path);
// The path without its extension and the "." before it (and without trailing "/").
std::string deletingPathExtension(std::string_view path);

// The n-th name to try for a new file: the name itself for n up to 1, then "report 2.pdf",
// "archive.tar 3.gz", "Notes 4" (the number before the extension of the whole path, as the platform's rule
// finds it).
std::string numbered(std::string_view name, std::int64_t n);

}  // namespace wenloxFiles

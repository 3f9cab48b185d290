// The identifiers of one workspace's folders. The service knows a folder only by its path, but the system
// must know it by one identifier for its whole life, also after a rename or a move. A folder is known by
// "path:" and its path (its natural identifier) until it moves; then the map remembers where its identifier
// went, and a new folder at the old place gets a "dir:" identifier of its own. Only those exceptions are
// kept, in a small file, so that they outlive the process.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wenloxFiles {

inline constexpr std::string_view kPathPrefix = "path:";
inline constexpr std::string_view kDirPrefix = "dir:";

class Folders {
public:
    // Reads the file; a missing or damaged one starts empty (and is not written now).
    explicit Folders(std::filesystem::path file);

    // The identifier of the folder at a path: the root container for the empty path (the lock and the file
    // untouched), else the identifier kept for it, its natural one, or a new "dir:" one stored at once.
    std::string identifier(std::string_view path);
    // The current path of a folder identifier: "" for the root container; none for one that names no folder.
    std::optional<std::string> path(std::string_view identifier);
    // The folder at `from` (and every folder under it among `among` and those kept) now lives at `to`; each
    // keeps its identifier. The file is written whatever changed.
    void moved(std::string_view from, std::string_view to, const std::vector<std::string>& among);
    // Drops what is kept for identifiers of folders that are gone; writes the file only when that changed.
    void forget(const std::vector<std::string>& identifiers);

    // What is kept: identifier to path.
    std::map<std::string, std::string> elsewhere() const;

private:
    // With the lock held.
    std::string named(std::string_view path);
    void write() const;

    std::filesystem::path file_;
    mutable std::mutex lock_;
    std::map<std::string, std::string> elsewhere_;
};

}  // namespace wenloxFiles

// The computer's own index of the member's files: what the desktop keeps of their names and the words in
// them, so that a search need not open a single file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "mac/installed.hpp"

namespace mac {

struct FileIndex {
    // What a search matches: names alone, or names and the words inside the files.
    enum class By { name, words };

    // What a search found below a folder the index covers.
    struct Indexed {
        // The full paths of the files and folders below it (not the folder itself) whose names hold the
        // query (wherever it stands in them, letter case aside), or with `By::words` whose names or indexed
        // words hold it, as the index finds them and in its order, at most `most`; a few more may come whose
        // names a closer look finds not to hold it. Only what a look through the folder reaches: nothing
        // below a link. The index may still name files that are gone.
        std::vector<std::string> found;
        // The full paths of the files below it that the index leaves out by their names (the desktop's
        // settings name them: backups ending in "~", "*.tmp", "Makefile", …), whatever the query, as a look
        // through their folders finds them, at most `most`: the caller looks at them as its own look would.
        std::vector<std::string> left_out;
        bool operator==(const Indexed&) const = default;
    };

    virtual ~FileIndex() = default;
    // What the index finds of `query` below `folder`. Nothing when no index answers before `clock` reaches
    // `deadline`, or when the index does not cover everything below the folder: a folder there it has not
    // crawled, passed over, holding a folder it leaves out by its name or more than `most` such files, or
    // that changed since.
    virtual std::optional<Indexed> search(const std::filesystem::path& folder, std::string_view query, By by,
                                          std::size_t most, base::Clock& clock, base::Instant deadline) = 0;
};

template <>
std::unique_ptr<FileIndex> built_in<FileIndex>();

inline FileIndex& file_index() {
    return Slot<FileIndex>::get();
}

}  // namespace mac

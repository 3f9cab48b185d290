// The computer's file index as a test sets it: the folders it covers, with the paths it finds in each and
// those it leaves out by name there, and every search it was asked; install it with
// `Faked<mac::FileIndex, FakeFileIndex>` (faked.hpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mac/file_index.hpp"

namespace test_support {

class FakeFileIndex final : public mac::FileIndex {
public:
    struct Asked {
        std::filesystem::path folder;
        std::string query;
        By by;
        std::size_t most;
        base::Instant deadline;
        bool operator==(const Asked&) const = default;
    };

    // What it finds in each folder it covers, whatever the query (the first `most` of them); a folder not
    // here it does not cover.
    std::map<std::filesystem::path, std::vector<std::string>> found;
    // What it leaves out by name in a folder it covers, whatever the query.
    std::map<std::filesystem::path, std::vector<std::string>> left_out;
    std::vector<Asked> asked;

    std::optional<Indexed> search(const std::filesystem::path& folder, std::string_view query, By by,
                                  std::size_t most, base::Clock&, base::Instant deadline) override {
        asked.push_back({folder, std::string(query), by, most, deadline});
        const auto covered = found.find(folder);
        if (covered == found.end()) return std::nullopt;
        const auto& paths = covered->second;
        Indexed indexed{
            .found = std::vector<std::string>(paths.begin(), paths.begin() + std::min(most, paths.size()))};
        if (const auto left = left_out.find(folder); left != left_out.end()) indexed.left_out = left->second;
        return indexed;
    }
};

}  // namespace test_support

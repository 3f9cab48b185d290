// Zip archives treated as folders. The archive module fills `split`; until it is built no path passes
// through an archive.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"

namespace computer::archive {

// A path that passes through a zip archive: the archive's full path and the path inside it.
struct Split {
    std::filesystem::path archive;
    std::string inner;
    bool operator==(const Split&) const = default;
};

// For an act's path text ("~" and "~/" from the home folder) under the granted folders: none when the path
// does not pass through a zip archive, the split when it does, or the refusal.
using Splitting = std::expected<std::optional<Split>, std::string>;
extern base::Hook<Splitting(const std::vector<std::string>& folders, std::string_view path)> split;

}  // namespace computer::archive

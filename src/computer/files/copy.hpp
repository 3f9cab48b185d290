// A folder copied whole, for the copy act and for reading a kept copy: what the agent may see of it, and
// nothing else. Hidden entries, links, anything that is neither file nor folder, and the private places of
// ~/Library are left out.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace computer::files {

// The most entries a folder copy walks, hidden ones and those left out included: a copy stops there, as an
// erase's survey does, and copies nothing.
inline constexpr std::uint64_t kMostCopied = 200'000;

inline constexpr std::string_view kIntoItself = "A folder is not copied into itself.";
// {} is the destination in `~/` form.
inline constexpr std::string_view kFolderExists = "{} already exists \u2014 nothing was copied.";
// The folder's name and `kMostCopied`.
inline constexpr std::string_view kTooManyToCopy =
    "Nothing was copied: {} holds more than {} files and folders, more than wenlox copies at once.";

// Copies the folder `from` to the new folder `to`, depth first, each file with its permission bits (as `cp`
// copies it: a sparse file stays sparse), so nothing is ever overwritten. The copy is made under a hidden name
// of its own beside `to`, noted so that a crash leaves nothing of it, and takes its name only once it is
// whole: a copy stands under its name whole or not at all. The number of files copied, or the refusal of the
// first step that failed (nothing is left of the copy then). `from` and `to` name the two places; where the
// guard held them, the work goes through `from_at` and `to_at` (`Held::at` of the source, `Held::named` of
// the new folder, whose folder must then be there), never through the paths again; below them both trees are
// walked from their tops one name at a time, never through a link, in time that grows with the entries alone
// and with a few open files at any depth.
std::expected<std::uint64_t, std::string> copy_folder(const std::filesystem::path& from,
                                                      const std::filesystem::path& to,
                                                      const std::filesystem::path& from_at = {},
                                                      const std::filesystem::path& to_at = {});

}  // namespace computer::files

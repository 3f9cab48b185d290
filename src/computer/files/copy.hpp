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

inline constexpr std::string_view kIntoItself = "A folder is not copied into itself.";
// {} is the destination in `~/` form.
inline constexpr std::string_view kFolderExists = "{} already exists \u2014 nothing was copied.";

// Copies the folder `from` to the new folder `to`, breadth first, each file with its permission bits and
// made exclusively, so nothing is ever overwritten. The number of files copied, or the refusal of the first
// step that failed (what was copied by then stays). `from` and `to` name the two places; where the guard
// held them, the work goes through `from_at` and `to_at` (`Held::at` of the source, `Held::named` of the new
// folder, whose folder must then be there), never through the paths again; below them both trees are walked
// from their tops one name at a time, never through a link.
std::expected<std::uint64_t, std::string> copy_folder(const std::filesystem::path& from,
                                                      const std::filesystem::path& to,
                                                      const std::filesystem::path& from_at = {},
                                                      const std::filesystem::path& to_at = {});

}  // namespace computer::files

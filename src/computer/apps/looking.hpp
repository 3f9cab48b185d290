// The looking folder: where a copy that is not the member's file (a workspace file fetched, a kept part taken
// out) is laid to be read or drawn, inside the folder where the app that would show it may read files.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/files.hpp"

namespace computer::apps {

// The folder a fetched file is drawn in; {} is a new random UUID.
inline constexpr std::string_view kLooking = "wenlox-see-{}";

// Where a new looking folder for a file of that name goes (it is not made): inside the folder where the
// document app that would show it may read files, when there is such an app and the folder is there, else
// in the member's temporary folder. The system's words when there is no temporary folder to use.
std::expected<std::filesystem::path, std::string> looking_folder(std::string_view name);

// A looking folder made (with its parents) for one act's file of that name; it goes, with everything in it,
// when this ends, and a failure to remove it is ignored. The system's words when it cannot be made.
std::expected<base::Scratch, std::string> make_looking(std::string_view name);

}  // namespace computer::apps

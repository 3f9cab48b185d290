// What the program jobs ask of the Mac itself: where programs are cached, and where a file was downloaded
// from.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace computer::programs::mac {

using namespace std::chrono_literals;

// The longest the where-from reading may take.
inline constexpr auto kWhereFromLimit = 5s;

// The folder the program jobs fetch and unpack into, one folder per source: the program's per-user cache
// folder joined with "programs". The path guard lets no agent there.
std::filesystem::path cache_dir();

// The first web address the file was downloaded from, as the Mac noted it on the file; empty when it noted
// none or could not be asked.
std::string where_from(const std::filesystem::path& file);

}  // namespace computer::programs::mac

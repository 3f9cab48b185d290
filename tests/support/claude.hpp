// A stand-in Claude Code placed where a search looks for one.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using Variables = std::vector<std::pair<std::string, std::string>>;

// Writes an executable at `at` (making its folders, replacing what was there) that runs the stand-in
// tests/stand-ins/claude with these variables set, so each place can answer as a test needs.
std::filesystem::path place_claude(const std::filesystem::path& at, const Variables& variables);

}  // namespace test_support

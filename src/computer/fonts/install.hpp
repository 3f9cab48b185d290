// Installing a font from the workspace into the member's own fonts folder, once the member has signed off the
// card that says what would be installed, from where, to where and what it would replace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/json.hpp"
#include "computer/core/config.hpp"

namespace computer::fonts {

// The most a font fetched from the workspace may hold (64 MiB; exactly that passes).
inline constexpr std::uint64_t kMostFont = 64ull * 1024 * 1024;

// The install's argument `key` (`from`, `workspace`), trimmed; empty when it is missing or no text.
std::string install(const base::Json& act, std::string_view key);

// The workspace path as the card shows it: `from` without its leading "/workspace/" (however often it
// repeats).
std::string source_of(std::string_view from);

// The act `FontInstall`: fetches the font in the act's task, then reads and installs it on the blocking pool.
base::Json installing(const base::http::Client& client, const Pairing& pairing, std::string_view version,
                      const base::Json& act);

// Reads the fetched bytes, draws the card and, when the act's sign-off releases it, installs the font in
// `home` under the last name of `source`. Blocks.
base::Json install_in(const std::filesystem::path& home, const base::Json& act, std::string_view source,
                      std::string_view bytes);

}  // namespace computer::fonts

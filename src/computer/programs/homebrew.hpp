// Asking Homebrew: where its `brew` is, what it has installed, and what it says about a formula or cask
// before the member is asked to approve installing it.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "computer/programs/ready.hpp"

namespace computer::programs {

using namespace std::chrono_literals;

inline constexpr auto kBrewListLimit = 30s;
inline constexpr auto kBrewInfoLimit = 60s;

// The refusals, framed `no_means`; {} is the name asked for.
inline constexpr std::string_view kNoHomebrew =
    "Nothing was installed: Homebrew is not on this computer. Use the program's own download instead.";
inline constexpr std::string_view kUnknownToHomebrew = "Nothing was installed: Homebrew knows no {}.";

// What `from` says of a Homebrew item.
inline constexpr std::string_view kFromHomebrew = "Homebrew";

// The flags that tell Homebrew the kind.
inline constexpr std::string_view kFormula = "--formula";
inline constexpr std::string_view kCask = "--cask";

// Homebrew's `brew` where it is installed on Apple silicon, else where it is installed on an Intel Mac; none
// when neither place has one.
std::optional<std::filesystem::path> brew();

// The names Homebrew has installed of one kind (`flag` is kFormula or kCask), in its order; empty when it
// could not say.
std::vector<std::string> brew_lists(const std::filesystem::path& brew, std::string_view flag);

// The Homebrew item made ready for the member's approval: what Homebrew says of it, with the cache folder
// `folder` as its file and folder. The document it is approved as depends only on the kind and the name
// asked for, so a new version of it keeps the approval's document. The refusal (framed `no_means`) when
// there is no Homebrew or it knows no such item.
std::expected<Ready, std::string> brew_info(std::string_view name, bool cask,
                                            const std::filesystem::path& folder);

}  // namespace computer::programs

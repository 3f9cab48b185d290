// ProgramRead: what is installed on this Mac, so that an agent sees it before it proposes an install or a
// removal. With a `program` argument, the facts of that one program; without, the apps, the program files
// and what Homebrew keeps. Changes nothing and asks the member nothing.
#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace computer::programs {

// The answers' texts: {} is the name asked for; the program, its version and where it is; the counts.
inline constexpr std::string_view kNotInstalled = "{} is not installed here.";
inline constexpr std::string_view kInstalledAt = "{} {} is installed at {}.";
inline constexpr std::string_view kListed = "{} apps, {} program files, {} from Homebrew.";
inline constexpr std::string_view kReadAct = "read";
inline constexpr std::string_view kLookAct = "look";
inline constexpr std::string_view kEverything = "the programs on this computer";
// The processors as the answer names them: the names a download's address uses.
inline constexpr std::string_view kArm = "arm64";
inline constexpr std::string_view kIntel = "x64";

// A processor as the answer names it, from the machine name the system gives (uname's): "arm64" for 64-bit
// Arm, "x64" for 64-bit Intel and AMD, any other as the system names it.
std::string arch_of(std::string_view machine);
// This computer's processor so named, as the system tells it while the program runs.
std::string this_arch();

// ProgramRead's answer to the act's arguments (an object; anything else counts as empty). Blocking: it asks
// Homebrew and may run the seal tools.
base::Json read(const base::Json& arguments);

}  // namespace computer::programs

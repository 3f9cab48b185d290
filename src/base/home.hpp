// The home-folder lookup, and the program's private folders made there.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/files.hpp"

namespace base {

// The user's home folder as the system reports it (HOME, else the password database); nothing when neither
// names one.
std::optional<std::filesystem::path> home_folder();

// The user's login name as the password database gives it; nothing when it gives none.
std::optional<std::string> login_name();

// Makes a private folder of the program's (its settings, its ledger, the share hand-off, what it remembers):
// the folder and whatever of the path to it is missing, each one made with mode 0700 (less the process's
// mask) and flushed into the folder it was made in, so that whichever part of the program makes it first, no
// other user can list it and it survives a power loss. What is there already is left as it is. The step
// that failed ("made" or "flushed") and the system's error number.
std::expected<void, WriteFailure> make_private_folder(const std::filesystem::path& folder);

}  // namespace base

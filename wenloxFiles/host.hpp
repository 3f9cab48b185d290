// Where the desktop program lies, as an extension finds it: the identifier that names its folder and the
// member's real home. One source, compiled into both extensions; the folder itself is named by
// `shell::program_folder`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace wenloxFiles {

// The bundle's `WenloxHostIdentifier`, when it is a text (an empty one included).
inline constexpr std::string_view kHostIdentifierKey = "WenloxHostIdentifier";
// The desktop program's identifier when the bundle names none.
inline constexpr std::string_view kDefaultHostIdentifier = "com.wenlox.desktop";

// The desktop program's bundle identifier, which names its folder: the bundle's `WenloxHostIdentifier` when
// that is a text, else "com.wenlox.desktop". Worked out once per process, at first use (safe when several
// threads ask first at once), and never read again.
const std::string& hostIdentifier();
// The same, worked out afresh from the bundle's values now (what the first use of `hostIdentifier` keeps).
std::string hostIdentifierNow();

// The member's home folder as the user database knows it for this process's real user; the platform's home
// folder when the database has no entry or no home for it.
std::filesystem::path realHome();

}  // namespace wenloxFiles

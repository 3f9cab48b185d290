// The names a page's downloads are saved under in the member's downloads folder: the name the page or its
// server suggests, made a plain file name of bounded length, and numbered " (1)", " (2)"… before its
// extension while a file of that name is there. Compiled into the desktop module too, which saves them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

// The longest name given, in bytes: room is left for a number and for the hidden name a download has while
// it comes.
inline constexpr std::size_t kLongestSavedName = 200;
// The name of a download that suggests none that is left once made safe.
inline constexpr std::string_view kUnnamedDownload = "download";

// The suggested name as a plain file name: its last component ("/" and "\" both end one), control characters
// dropped, white space and leading dots trimmed (never a hidden file, never "." or ".."), cut to
// `kLongestSavedName` bytes at a character's start, keeping its extension; `kUnnamedDownload` when nothing is
// left.
std::string safe_name(std::string_view suggested);

// The name itself for 0, else its stem, " (n)" and its extension ("report (2).pdf", "notes (1)").
std::string numbered_name(std::string_view name, unsigned n);

}  // namespace shell

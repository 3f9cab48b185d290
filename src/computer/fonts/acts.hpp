// The font acts: `FontRead` lists the families installed here or finds the files of one, `FontInstall`
// installs a font from the workspace for the member (install.hpp), `FontRemove` moves the member's own files
// of one family to the Trash. Installing and removing wait for the member's sign-off of a card (cards.hpp);
// only the member's own fonts folder is ever changed.
//
// fonts/ holds: the acts `perform_read`, `perform_remove`, `read`, `remove_in` (acts.hpp); installing
// `installing`, `install_in` (install.hpp); the installed fonts `installed_in`, `others`, `mac::fonts_home`,
// `mac::font_dirs` (installed.hpp); the approval cards `Facts`, `drawing`, `released`, `held_answer`, `done`,
// `doc_of` (cards.hpp); the sfnt reader `info`, `decode`, `Face` (info.hpp) over ranges of a font's bytes
// `Bytes`, `FileBytes`, `SliceBytes` (bytes.hpp).
#pragma once

#include <filesystem>
#include <string_view>

#include "base/json.hpp"

namespace computer::fonts {

inline constexpr std::string_view kFontRead = "FontRead";
inline constexpr std::string_view kFontInstall = "FontInstall";
inline constexpr std::string_view kFontRemove = "FontRemove";

// `FontRead`'s and `FontRemove`'s answers (`FontInstall`'s is `installing`). The act table has already
// refused them while This computer is switched off; the blocking work runs as one job of the blocking pool,
// and a job that does not deliver is answered as an act that could not run.
base::Json perform_read(const base::Json& act);
base::Json perform_remove(const base::Json& act);

// `FontRead` with the act's arguments. Blocks.
base::Json read(const base::Json& arguments);

// `FontRemove` of the family `font` (as the argument came) from the member's folder `home`; the whole act is
// given for its sign-off. Blocks.
base::Json remove_in(const std::filesystem::path& home, const base::Json& act, std::string_view font);

}  // namespace computer::fonts

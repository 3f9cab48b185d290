// The fonts installed on this computer: the folders the system takes them from, whose fonts each holds, and
// one record per usable font file in them. Everything here only reads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace computer::fonts {

// Whose fonts a folder holds, as answers and cards say it.
inline constexpr std::string_view kYours = "yours";
inline constexpr std::string_view kEveryUsers = "every user's";
inline constexpr std::string_view kTheSystems = "the system's";

struct Folder {
    std::filesystem::path path;
    std::string_view whose;
};

// One usable font file of a folder.
struct Installed {
    std::filesystem::path file;
    std::string family;  // never empty
    std::string style;   // empty when the font names none
    std::string_view whose;
};

// Every usable font file of the folders: folder by folder in the order given, and within a folder in the
// order of the file names' bytes. Only the files directly in a folder whose names end in .ttf, .otf or .ttc
// (in any letter case) are looked at; a folder or file that cannot be read, and a file that is no font or
// names no family, is passed over without a word.
std::vector<Installed> installed_in(const std::vector<Folder>& folders);

// The folders of `folders` other than the member's own `home`.
std::vector<Folder> others(const std::vector<Folder>& folders, const std::filesystem::path& home);

namespace mac {

// The member's own fonts folder: the only one ever changed. It need not exist.
std::filesystem::path fonts_home();

// Every fonts folder of this computer with whose fonts it holds, the member's first.
std::vector<Folder> font_dirs();

}  // namespace mac

}  // namespace computer::fonts

// Where the Mac keeps fonts: the member's own folder, then the folders of every user and of the system.
#pragma once

#include <filesystem>
#include <vector>

#include "mac/installed.hpp"

namespace mac {

// Whose fonts a folder holds.
enum class FontOwner { member, every_user, system };

struct FontFolder {
    std::filesystem::path path;
    FontOwner owner = FontOwner::system;
};

struct Fonts {
    virtual ~Fonts() = default;
    // The member's own fonts folder, where a font is installed for them alone; it need not exist.
    virtual std::filesystem::path member_folder() = 0;
    // Every folder the system takes fonts from, in the order it looks: the member's folder first, then the
    // folders of every user, then the system's. A folder here is read as it stands, without its subfolders.
    virtual std::vector<FontFolder> folders() = 0;
};

template <>
std::unique_ptr<Fonts> built_in<Fonts>();

inline Fonts& fonts() {
    return Slot<Fonts>::get();
}

}  // namespace mac

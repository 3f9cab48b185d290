// A Mac's fonts folders and Trash under a temporary folder, the member's at ~/Library/Fonts with the home
// folder set, and fonts written into them, for the font tests.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac/fonts.hpp"
#include "support/fake_trash.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/sfnt.hpp"
#include "support/stand_ins.hpp"

namespace fonts_test {

namespace fs = std::filesystem;

struct FakeFonts final : mac::Fonts {
    FakeFonts(fs::path member, std::vector<mac::FontFolder> folders)
        : member(std::move(member)), all(std::move(folders)) {}
    fs::path member_folder() override { return member; }
    std::vector<mac::FontFolder> folders() override {
        ++asked;
        return all;
    }
    fs::path member;
    std::vector<mac::FontFolder> all;
    int asked = 0;  // how often the folders were asked for
};

using test_support::FakeTrash;

class FontsHome : public testing::Test, protected test_support::GrantedHome {
protected:
    FontsHome() {
        for (const auto& folder : {every_users_, systems_})
            fs::create_directories(folder);
    }

    // Writes a font of the family and style as `name` in the folder, padded with zeros to `size` bytes.
    fs::path font(const fs::path& folder, std::string_view name, std::string_view family,
                  std::string_view style = {}, std::size_t size = 0) const {
        fs::create_directories(folder);
        std::string bytes = test_support::sfnt(test_support::named(family, style));
        if (bytes.size() < size) bytes.resize(size, '\0');
        return test_support::write_file(folder / name, bytes);
    }

    const fs::path mine_ = home_ / "Library" / "Fonts";
    const fs::path every_users_ = root_ / "Library" / "Fonts";
    const fs::path systems_ = root_ / "System" / "Library" / "Fonts";
    const fs::path supplemental_ = systems_ / "Supplemental";
    test_support::Faked<mac::Fonts, FakeFonts> folders_{
        mine_, std::vector<mac::FontFolder>{{mine_, mac::FontOwner::member},
                                            {every_users_, mac::FontOwner::every_user},
                                            {systems_, mac::FontOwner::system},
                                            {supplemental_, mac::FontOwner::system}}};
    test_support::Faked<mac::Trash, FakeTrash> trash_{root_ / "Trash"};
};

}  // namespace fonts_test

#include "computer/fonts/installed.hpp"

#include <gtest/gtest.h>

#include "home.hpp"

namespace computer::fonts {
namespace {

using fonts_test::FontsHome;
namespace fs = std::filesystem;

struct Seen {
    std::string file;
    std::string family;
    std::string style;
    std::string whose;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const std::vector<Installed>& fonts) {
    std::vector<Seen> out;
    for (const auto& font : fonts)
        out.push_back({font.file.filename().string(), font.family, font.style, std::string(font.whose)});
    return out;
}

class Installing : public FontsHome {};

TEST_F(Installing, ListsTheFontFilesOfEachFolderInTheOrderOfTheirNames) {
    font(every_users_, "b.ttf", "Bravo", "Bold");
    font(every_users_, "B.TTF", "Upper");
    font(every_users_, "a.otf", "Alpha");
    font(every_users_, "c.Ttc", "Collection");
    font(every_users_, "d.woff2", "Web");
    font(every_users_, "e.dfont", "Suitcase");
    font(every_users_, "f", "No extension");
    test_support::write_file(every_users_ / "g.ttf", "not a font at all");
    test_support::write_file(every_users_ / "h.ttf",
                             test_support::sfnt({.names = {test_support::windows(2, "Bold")}}));
    fs::create_directory(every_users_ / "i.ttf");
    font(every_users_ / "below", "j.ttf", "Below");
    fs::create_symlink(every_users_ / "a.otf", every_users_ / "k.ttf");
    font(systems_, "a.ttf", "System");

    const auto listed =
        installed_in({{systems_, kTheSystems}, {root_ / "missing", kYours}, {every_users_, kEveryUsers}});
    const std::vector<Seen> expected = {
        {"a.ttf", "System", "", "the system's"},     {"B.TTF", "Upper", "", "every user's"},
        {"a.otf", "Alpha", "", "every user's"},      {"b.ttf", "Bravo", "Bold", "every user's"},
        {"c.Ttc", "Collection", "", "every user's"}, {"k.ttf", "Alpha", "", "every user's"},
    };
    EXPECT_EQ(seen(listed), expected);
    EXPECT_EQ(listed.front().file, systems_ / "a.ttf");
}

TEST_F(Installing, TheFoldersOfTheMacAreTheMembersFirst) {
    const auto folders = mac::font_dirs();
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[0].path, mine_);
    EXPECT_EQ(folders[0].whose, "yours");
    EXPECT_EQ(folders[1].whose, "every user's");
    EXPECT_EQ(folders[2].whose, "the system's");
    EXPECT_EQ(folders[3].whose, "the system's");
    EXPECT_EQ(mac::fonts_home(), mine_);

    const auto rest = others(folders, home_ / "Library" / "." / "Fonts/");
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].path, every_users_);
}

}  // namespace
}  // namespace computer::fonts

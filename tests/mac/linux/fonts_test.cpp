#include "mac/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/stand_ins.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

TEST(LinuxFonts, TheMembersFolderComesFirstThenEveryFolderFontconfigReads) {
    test_support::TempDir dir;
    const test_support::ScopedEnv home{"HOME", dir.path().string()};
    const auto fonts = built_in<Fonts>();

    EXPECT_EQ(fonts->member_folder(), dir.path() / ".local/share/fonts");
    const auto folders = fonts->folders();
    ASSERT_GE(folders.size(), 3u);
    EXPECT_EQ(folders[0].path, fonts->member_folder());
    EXPECT_EQ(folders[0].owner, FontOwner::member);
    EXPECT_EQ(folders[1].path, "/usr/local/share/fonts");
    EXPECT_EQ(folders[1].owner, FontOwner::every_user);

    // The system's folder, then every folder below it in path order: Debian's fonts lie in subfolders.
    const auto system = std::ranges::find(folders, fs::path("/usr/share/fonts"), &FontFolder::path);
    ASSERT_NE(system, folders.end());
    EXPECT_TRUE(std::all_of(folders.begin() + 1, system,
                            [](const FontFolder& folder) { return folder.owner == FontOwner::every_user; }));
    std::vector<fs::path> below;
    for (auto at = system; at != folders.end(); ++at) {
        EXPECT_EQ(at->owner, FontOwner::system) << at->path;
        below.push_back(at->path);
    }
    EXPECT_TRUE(std::ranges::is_sorted(below));
    EXPECT_NE(std::ranges::find(below, fs::path("/usr/share/fonts/truetype/dejavu")), below.end());
}

}  // namespace
}  // namespace mac

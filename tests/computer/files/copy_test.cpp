#include "computer/files/copy.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "support/deep_folder.hpp"
#include "support/stand_ins.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;

class CopyFolder : public testing::Test {
protected:
    test_support::TempDir dir_;
    const fs::path home_ = fs::canonical(dir_.path());
    test_support::ScopedEnv home_env_{"HOME", home_.string()};
};

TEST_F(CopyFolder, CopiesFilesAndFoldersAndLeavesOutWhatTheAgentNeverUses) {
    const fs::path from = home_ / "q3";
    test_support::write_file(from / "deck.txt", "d");
    test_support::write_file(from / "sub" / "deeper" / "notes.txt", "n");
    test_support::write_file(from / ".hidden", "h");
    test_support::write_file(from / ".git" / "config", "g");
    fs::create_symlink(from / "deck.txt", from / "link.txt");
    ::chmod((from / "deck.txt").c_str(), 0700);

    const fs::path to = home_ / "Copies" / "q3";
    EXPECT_EQ(copy_folder(from, to), 2u);
    EXPECT_EQ(test_support::read_file(to / "sub" / "deeper" / "notes.txt"), "n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(to / "link.txt")));
    EXPECT_FALSE(fs::exists(to / ".hidden"));
    EXPECT_FALSE(fs::exists(to / ".git"));
    struct stat info {};
    ASSERT_EQ(::stat((to / "deck.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0100, 0100u);

    EXPECT_EQ(copy_folder(from, to),
              std::unexpected("~/Copies/q3 already exists \u2014 nothing was copied."));
    EXPECT_EQ(copy_folder(from, from / "sub" / "copy"),
              std::unexpected("A folder is not copied into itself."));
    EXPECT_FALSE(fs::exists(from / "sub" / "copy"));
}

TEST_F(CopyFolder, LeavesOutThePrivatePlacesOfLibrary) {
    test_support::write_file(home_ / "Library" / "Preferences" / "p.plist", "p");
    test_support::write_file(home_ / "Library" / "CloudStorage" / "Drive" / "a.txt", "a");
    EXPECT_EQ(copy_folder(home_ / "Library", home_ / "Copy"), 1u);
    EXPECT_TRUE(fs::exists(home_ / "Copy" / "CloudStorage" / "Drive" / "a.txt"));
    EXPECT_FALSE(fs::exists(home_ / "Copy" / "Preferences"));
}

TEST_F(CopyFolder, CopiesAFolderHundredsOfLevelsDeepWithinTheOpenFilesAMacAllows) {
    ASSERT_TRUE(test_support::make_deep(home_ / "deep", 600, "d", "bottom.txt", "bottom"));
    {
        const test_support::FewOpenFiles few{256};
        EXPECT_EQ(copy_folder(home_ / "deep", home_ / "copy"), 1u);
    }
    EXPECT_EQ(test_support::deepest(home_ / "copy", 600, "d", "bottom.txt"), "bottom");
    // Nothing is left beside it under the name it was made under.
    EXPECT_EQ(test_support::names_in(home_), (std::vector<std::string>{"copy", "deep"}));
    for (const char* tree : {"deep", "copy"})
        (void)base::remove_tree(home_ / tree);
}

}  // namespace
}  // namespace computer::files

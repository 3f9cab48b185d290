#include "base/home.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Home, MakesAPrivateFolderAndEveryMissingFolderAboveItPrivateLeavingTheRestAsItIs) {
    test_support::TempDir dir;
    const fs::path shared = dir.path() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const auto before = fs::status(shared).permissions();
    ASSERT_TRUE(base::make_private_folder(shared / "config" / "app" / "share"));
    for (const fs::path& made :
         {shared / "config", shared / "config" / "app", shared / "config" / "app" / "share"})
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
    EXPECT_EQ(fs::status(shared).permissions(), before);
    // There already: nothing to do, and nothing changed.
    ASSERT_TRUE(base::make_private_folder(shared));
    EXPECT_EQ(fs::status(shared).permissions(), before);

    test_support::write_file(dir.path() / "file", "in the way");
    const auto blocked = base::make_private_folder(dir.path() / "file" / "below");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().step, "made");
    EXPECT_EQ(blocked.error().error, ENOTDIR);
}

}  // namespace

#include "base/walk.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "support/deep_folder.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;

TEST(TreeWalk, GivesEveryEntryDepthFirstAndTellsEachFolderItLeaves) {
    test_support::TempDir dir;
    const fs::path top = fs::canonical(dir.path());
    test_support::write_file(top / "a" / "b" / "c.txt", "c");
    fs::create_directory_symlink(top / "a", top / "link");
    const base::Fd root{::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    auto walk = base::Walk::from(root.get());
    ASSERT_TRUE(walk);
    std::vector<std::string> seen;
    for (;;) {
        auto step = walk->next();
        ASSERT_TRUE(step);
        if (!*step) break;
        const bool left = (*step)->kind == base::Walk::Step::Kind::left;
        seen.push_back((left ? "left " : "") + (*step)->name);
        // A link is never entered.
        if (!left && (*step)->name == "link") {
            EXPECT_EQ(walk->enter(), std::unexpected(ENOTDIR));
        } else if (!left && (*step)->type == DT_DIR) {
            ASSERT_TRUE(walk->enter());
        }
    }
    // The top's two entries come in the order the system gives them.
    const std::vector<std::string> a_first{"a", "b", "c.txt", "left b", "left a", "link"};
    const std::vector<std::string> link_first{"link", "a", "b", "c.txt", "left b", "left a"};
    EXPECT_TRUE(seen == a_first || seen == link_first) << testing::PrintToString(seen);
}

TEST(TreeWalk, AFolderMovedFromUnderTheWalkEndsItRatherThanLeadItElsewhere) {
    test_support::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    constexpr int kLevels = 40;
    ASSERT_TRUE(test_support::make_deep(root / "top", kLevels, "d", "leaf.txt", "x"));
    const base::Fd top{::open((root / "top").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    auto walk = base::Walk::from(top.get());
    ASSERT_TRUE(walk);
    for (int level = 0; level < kLevels; ++level) {
        auto step = walk->next();
        ASSERT_TRUE(step && *step);
        ASSERT_TRUE(walk->enter());
    }
    // The second level, with all below it, is moved out of the first while the walk stands at the bottom,
    // far below the folders it holds open.
    fs::rename(root / "top" / "d" / "d", root / "moved");
    int left = 0;
    std::optional<int> ended;
    for (;;) {
        auto step = walk->next();
        if (!step) {
            ended = step.error();
            break;
        }
        if (!*step) break;
        if ((*step)->kind == base::Walk::Step::Kind::left) ++left;
    }
    // It climbs the moved folders, which are still the ones it walked, and stops where ".." leads elsewhere.
    EXPECT_EQ(ended, ESTALE);
    EXPECT_EQ(left, kLevels - 2);
}

}  // namespace

#include "computer/files/replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <string>
#include <thread>
#include <vector>

#include "support/stand_ins.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;

// The file as the path guard holds it, the folder it lies in granted.
acts::Held held(const fs::path& file) {
    return acts::hold({file.parent_path().string()}, file.string(), false).value();
}

TEST(InPlaceReplace, PutsTheBytesInPlaceKeepingModeAndAttributesAndNothingBeside) {
    test_support::TempDir dir;
    const fs::path folder = fs::canonical(dir.path()) / "Documents";
    const fs::path file = test_support::write_file(folder / "plan.docx", "old");
    const fs::path outside = test_support::write_file(dir.path() / "theirs.txt", "theirs");
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    const bool attributes = ::setxattr(file.c_str(), "user.tag", "Red", 3, 0) == 0;
    // A link planted at the name siblings once had is left alone and never written through.
    fs::create_symlink(outside, folder / ".plan.docx.wenlox");

    const auto replaced = replace(lock(file), held(file), "new bytes");
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    EXPECT_EQ(test_support::read_file(file), "new bytes");
    EXPECT_EQ(test_support::read_file(outside), "theirs");
    EXPECT_EQ(test_support::names_in(folder), (std::vector<std::string>{".plan.docx.wenlox", "plan.docx"}));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    if (attributes) {
        char value[8] = {};
        ASSERT_EQ(::getxattr(file.c_str(), "user.tag", value, sizeof value), 3);
        EXPECT_EQ(std::string(value, 3), "Red");
    }
}

TEST(InPlaceReplace, AReplaceThatFailsLeavesTheFileAsItWasAndNothingBeside) {
    test_support::TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    const fs::path file = test_support::write_file(dir / "plan.docx", "old");
    const fs::path gone = dir / "gone.docx";

    // A file gone since it was held is not made anew.
    const auto replaced = replace(lock(gone), held(gone), "new");
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error(), "Could not write it: No such file or directory");
    EXPECT_EQ(test_support::read_file(file), "old");
    EXPECT_EQ(test_support::names_in(dir), std::vector<std::string>{"plan.docx"});
}

TEST(InPlaceReplace, OnePathHasOneLockWhateverWayItIsWritten) {
    test_support::TempDir dir;
    const fs::path file = dir.path() / "plan.docx";
    auto held = lock(file);
    EXPECT_EQ(held.key(), file.string());
    // The same file written another way waits for the same lock: taken from another thread only after this
    // one lets go.
    std::vector<std::string> order;
    {
        std::jthread other{[&] {
            auto again = lock(dir.path() / "." / "plan.docx");
            order.push_back("other");
        }};
        auto unrelated = lock(dir.path() / "other.docx");
        order.push_back("this");
        { auto gone = std::move(held); }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"this", "other"}));
}

}  // namespace
}  // namespace computer::files

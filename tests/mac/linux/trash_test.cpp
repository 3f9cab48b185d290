#include "mac/trash.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/stand_ins.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// The desktop Trash as file managers keep it: an entry in `files`, and beside it an entry in `info` saying
// where it was and when it went.
class DesktopTrash : public ::testing::Test {
protected:
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    test_support::ScopedEnv data_env{"XDG_DATA_HOME", std::nullopt};
    fs::path trash = home.path() / ".local" / "share" / "Trash";
    std::unique_ptr<Trash> system = built_in<Trash>();
};

// The deletion time written, as a time of this day in local time.
std::time_t when_written(const std::string& info) {
    std::smatch found;
    const std::regex date{R"(\nDeletionDate=(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\n)"};
    if (!std::regex_search(info, found, date)) return 0;
    std::tm local{};
    local.tm_year = std::stoi(found[1]) - 1900;
    local.tm_mon = std::stoi(found[2]) - 1;
    local.tm_mday = std::stoi(found[3]);
    local.tm_hour = std::stoi(found[4]);
    local.tm_min = std::stoi(found[5]);
    local.tm_sec = std::stoi(found[6]);
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TEST_F(DesktopTrash, KeepsTwoItemsOfOneNameApartAndRecordsWhereEachWas) {
    const fs::path folder = home.path() / "my docs";
    fs::create_directory(folder);
    const std::string original = (folder / "a b.txt").string();
    const std::string recorded = fmt::format("{}/my%20docs/a%20b.txt", home.path().string());

    const std::time_t before = std::time(nullptr);
    write_file(original, "first");
    const auto first = system->put(original);
    write_file(original, "second");
    const auto second = system->put(original);
    const std::time_t after = std::time(nullptr);

    ASSERT_TRUE(first && *first) << (first ? "" : first.error());
    ASSERT_TRUE(second && *second) << (second ? "" : second.error());
    EXPECT_EQ(**first, trash / "files" / "a b.txt");
    EXPECT_EQ(**second, trash / "files" / "a b.2.txt");
    EXPECT_EQ(read_file(**first), "first");  // the paths given back are the real ones
    EXPECT_EQ(read_file(**second), "second");
    EXPECT_FALSE(fs::exists(original));

    for (const auto* name : {"a b.txt.trashinfo", "a b.2.txt.trashinfo"}) {
        const std::string info = read_file(trash / "info" / name);
        EXPECT_TRUE(info.starts_with(fmt::format("[Trash Info]\nPath={}\nDeletionDate=", recorded))) << info;
        const std::time_t written = when_written(info);
        EXPECT_GE(written, before - 1) << info;
        EXPECT_LE(written, after + 1) << info;
    }
    struct stat made {};
    ASSERT_EQ(stat(trash.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0700u);
}

TEST_F(DesktopTrash, TakesAFolderWholeAndNumbersNamesWithoutAnExtension) {
    const fs::path folder = home.path() / "Project";
    for (int round = 1; round <= 3; ++round) {
        fs::create_directories(folder / "src");
        write_file(folder / "src" / "main.cpp", std::to_string(round));
        const auto moved = system->put(folder.string() + "/");  // a trailing "/" names the folder itself
        ASSERT_TRUE(moved && *moved);
        EXPECT_EQ(**moved, trash / "files" / (round == 1 ? "Project" : fmt::format("Project.{}", round)));
        EXPECT_EQ(read_file(**moved / "src" / "main.cpp"), std::to_string(round));
    }
}

TEST_F(DesktopTrash, CutsANameTooLongForItsEntryBeforeItsExtensionAndRecordsItWhole) {
    // 255 bytes, the longest a name may be, ending in a character of two bytes before the extension.
    const std::string name = std::string(249, 'n') + "\u00e9.txt";
    ASSERT_EQ(name.size(), 255u);
    const std::string original = (home.path() / name).string();
    const std::string recorded = fmt::format("{}/{}%C3%A9.txt", home.path().string(), std::string(249, 'n'));
    for (int round = 1; round <= 2; ++round) {
        write_file(original, std::to_string(round));
        const auto moved = system->put(original);
        ASSERT_TRUE(moved && *moved) << (moved ? "" : moved.error());
        // The name and ".trashinfo" fit in a name; the extension and the number stay, no character is cut.
        const std::string taken = (*moved)->filename().native();
        EXPECT_EQ(taken, std::string(241 - (round == 1 ? 0 : 2), 'n') + (round == 1 ? "" : ".2") + ".txt");
        EXPECT_EQ(read_file(**moved), std::to_string(round));
        EXPECT_TRUE(read_file(trash / "info" / (taken + ".trashinfo"))
                        .starts_with(fmt::format("[Trash Info]\nPath={}\n", recorded)));
    }
}

TEST_F(DesktopTrash, SaysWhyAndLeavesNoEntryWhenNothingWent) {
    const auto missing = system->put(home.path() / "nothing.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_TRUE(!fs::exists(trash / "info") || fs::is_empty(trash / "info"));

    const auto with_nul = system->put(std::string("/tmp/a\0b", 8));
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error(), "Invalid argument");
}

TEST_F(DesktopTrash, UsesTheVolumesOwnTrashForAnItemOnAnotherFileSystem) {
    const fs::path other_root = "/dev/shm";
    struct stat here {
    }, there{};
    if (stat(home.path().c_str(), &here) != 0 || stat(other_root.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev || access(other_root.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system here";

    const fs::path volume_trash = other_root / fmt::format(".Trash-{}", getuid());
    const bool trash_was_there = fs::exists(volume_trash);
    char pattern[] = "/dev/shm/wenlox-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const fs::path item = write_file(folder / "away.txt", "away");

    const auto moved = system->put(item);
    ASSERT_TRUE(moved && *moved) << (moved ? "" : moved.error());
    EXPECT_EQ((*moved)->parent_path(), volume_trash / "files");
    EXPECT_EQ(read_file(**moved), "away");
    const fs::path info = volume_trash / "info" / ((*moved)->filename().string() + ".trashinfo");
    // Within a volume's own Trash the place is written from the volume's top folder.
    EXPECT_TRUE(read_file(info).starts_with(
        fmt::format("[Trash Info]\nPath={}/away.txt\n", folder.filename().string())));

    std::error_code ignored;
    fs::remove(**moved, ignored);
    fs::remove(info, ignored);
    fs::remove(folder, ignored);
    if (!trash_was_there) fs::remove_all(volume_trash, ignored);
}

}  // namespace
}  // namespace mac

#include "wenloxFiles/folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "base/digest.hpp"
#include "base/json.hpp"
#include "mac/provider.hpp"
#include "support/stand_ins.hpp"

namespace wenloxFiles {
namespace {

using Map = std::map<std::string, std::string>;

// The file as the next process would read it.
Map on_disk(const std::filesystem::path& file) {
    const auto json = base::json::parse(test_support::read_file(file));
    Map map;
    if (!json || !json->is_object()) return map;
    for (const auto& [key, value] : json->items())
        map[key] = value.get<std::string>();
    return map;
}

bool is_dir_identifier(const std::string& identifier) {
    if (!identifier.starts_with(kDirPrefix)) return false;
    const auto uuid = identifier.substr(kDirPrefix.size());
    return base::is_uuid(uuid) && uuid.find_first_of("abcdef") == std::string::npos;
}

struct FoldersTest : ::testing::Test {
    test_support::TempDir dir;
    std::filesystem::path file = dir.path() / "w1.folders.json";
};

TEST_F(FoldersTest, AFolderIsKnownByItsPathUntilItMoves) {
    Folders folders{file};
    EXPECT_EQ(folders.identifier("Notes/Plans"), "path:Notes/Plans");
    EXPECT_EQ(folders.path("path:Notes/Plans"), "Notes/Plans");
    EXPECT_EQ(folders.identifier(""), mac::provider::kRootContainer);
    EXPECT_EQ(folders.path(mac::provider::kRootContainer), "");
    EXPECT_EQ(folders.path("id:7f3a"), std::nullopt);
    EXPECT_EQ(folders.path("dir:0C1E7A52-4A0B-4C39-9F00-3B6B2B3C1D7E"), std::nullopt);
    EXPECT_TRUE(folders.elsewhere().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(FoldersTest, IdentifiersFollowAFolderAwayAndBack) {
    const std::vector<std::string> held = {"Archive", "Notes", "Notes/Plans", "Notes2", "Notes2/Old"};
    Folders folders{file};

    // Notes goes into Archive, Plans with it.
    folders.moved("Notes", "Archive/Notes", held);
    const Map moved = {{"path:Notes", "Archive/Notes"}, {"path:Notes/Plans", "Archive/Notes/Plans"}};
    EXPECT_EQ(folders.elsewhere(), moved);
    EXPECT_EQ(on_disk(file), moved);
    EXPECT_EQ(folders.identifier("Archive/Notes"), "path:Notes");
    EXPECT_EQ(folders.identifier("Archive/Notes/Plans"), "path:Notes/Plans");
    EXPECT_EQ(folders.path("path:Notes"), "Archive/Notes");
    // A folder whose name only begins like the one moved stays where it is.
    EXPECT_EQ(folders.identifier("Notes2"), "path:Notes2");
    EXPECT_EQ(folders.identifier("Notes2/Old"), "path:Notes2/Old");

    // A new Notes cannot be path:Notes, which names the folder moved away: it gets its own, stored at once.
    const auto fresh = folders.identifier("Notes");
    EXPECT_TRUE(is_dir_identifier(fresh)) << fresh;
    Map with_fresh = moved;
    with_fresh[fresh] = "Notes";
    EXPECT_EQ(on_disk(file), with_fresh);
    EXPECT_EQ(folders.identifier("Notes"), fresh);
    EXPECT_EQ(folders.path(fresh), "Notes");

    // The new Notes is trashed and forgotten; another folder takes its place meanwhile.
    folders.forget({fresh});
    EXPECT_EQ(on_disk(file), moved);
    const auto claimant = folders.identifier("Notes");
    EXPECT_TRUE(is_dir_identifier(claimant));
    EXPECT_NE(claimant, fresh);

    // The old Notes comes back: both of its entries are dropped, and so is whatever else claimed the place.
    folders.moved("Archive/Notes", "Notes", {"Archive", "Archive/Notes", "Archive/Notes/Plans", "Notes"});
    EXPECT_EQ(folders.elsewhere(), Map{});
    EXPECT_EQ(on_disk(file), Map{});
    EXPECT_EQ(folders.identifier("Notes"), "path:Notes");
    EXPECT_EQ(folders.identifier("Notes/Plans"), "path:Notes/Plans");
    EXPECT_EQ(folders.path(claimant), std::nullopt);

    // A new process reads it back.
    folders.moved("Notes2", "Archive/Notes2", held);
    Folders again{file};
    EXPECT_EQ(again.elsewhere(),
              (Map{{"path:Notes2", "Archive/Notes2"}, {"path:Notes2/Old", "Archive/Notes2/Old"}}));
    EXPECT_EQ(again.path("path:Notes2/Old"), "Archive/Notes2/Old");
}

TEST_F(FoldersTest, AMoveWritesTheFileEvenWhenNothingChanged) {
    Folders folders{file};
    folders.moved("Same", "Same", {"Other"});
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(on_disk(file), Map{});
}

// A listing answered before the move's own answer may already show the folder where it went, and nothing
// where it was: the folder and those in it follow all the same.
TEST_F(FoldersTest, AFolderFollowsAMoveTheListingHeldAlreadyShows) {
    Folders folders{file};
    folders.moved("Docs/old", "Docs/new", {"Docs", "Docs/new", "Docs/new/sub", "Docs/newer"});
    EXPECT_EQ(folders.path("path:Docs/old"), "Docs/new");
    EXPECT_EQ(folders.path("path:Docs/old/sub"), "Docs/new/sub");
    EXPECT_EQ(folders.identifier("Docs/new/sub"), "path:Docs/old/sub");
    EXPECT_EQ(folders.identifier("Docs/newer"), "path:Docs/newer");
}

TEST_F(FoldersTest, ForgettingWhatIsNotKeptLeavesTheFileAlone) {
    test_support::write_file(file, R"({"path:A":"B/A"})");
    ::chmod(file.c_str(), 0400);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    Folders folders{file};
    folders.forget({"path:Unknown", "dir:00000000-0000-4000-8000-000000000000", "id:7"});
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(test_support::read_file(file), R"({"path:A":"B/A"})");

    folders.forget({"path:A"});
    EXPECT_EQ(on_disk(file), Map{});
}

TEST_F(FoldersTest, AMissingOrDamagedFileReadsAsEmpty) {
    for (const std::string damaged : {"", "not json", "[]", R"({"path:A":7})", R"({"path:A":"B/A")"}) {
        test_support::write_file(file, damaged);
        Folders folders{file};
        EXPECT_TRUE(folders.elsewhere().empty()) << damaged;
        EXPECT_EQ(folders.path("path:A"), "A") << damaged;
        EXPECT_EQ(test_support::read_file(file), damaged);
    }
    Folders missing{dir.path() / "none.folders.json"};
    EXPECT_TRUE(missing.elsewhere().empty());
}

}  // namespace
}  // namespace wenloxFiles

#include "computer/files/member.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "computer/core/computer.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::write_file;

// Sets a file's modification time, links not followed.
void touch(const fs::path& path, std::int64_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> entry_names(const Json& entries) {
    std::vector<std::string> found;
    for (const auto& entry : entries)
        found.push_back(entry["name"].get<std::string>());
    return found;
}

// A member's home with Documents granted, This computer switched on.
class MemberList : public testing::Test, protected test_support::GrantedHome {
protected:
    MemberList() : GrantedHome({"Documents"}) { fs::create_directories(home_ / "Elsewhere"); }

    Json list(std::string_view path) const { return computer_list(computer_, path); }
    void grant_home() {
        computer_.update([&](Config& config) { config.folders = {home_.string()}; });
    }
};

TEST_F(MemberList, FoldersComeFirstThenEachGroupByItsLowerCasedName) {
    const fs::path shelf = home_ / "Documents" / "Shelf";
    for (const char* folder : {"Zeta", "alpha", "a.pages", "Tool.app", "Old.KEY"})
        fs::create_directories(shelf / folder);
    write_file(shelf / "b.txt", "twelve bytes");
    write_file(shelf / "A.pdf", "%PDF");
    write_file(shelf / ".hidden", "x");
    touch(shelf / "b.txt", 1'714'557'600);
    touch(shelf / "A.pdf", -86'400);

    const Json answer = list("~/Documents/Shelf");
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const Json& entries = answer["entries"];
    // A folder whose extension is a package's (compared exactly) is one document, listed among the files.
    EXPECT_EQ(entry_names(entries), (std::vector<std::string>{"alpha", "Old.KEY", "Zeta", "a.pages", "A.pdf",
                                                              "b.txt", "Tool.app"}));
    EXPECT_EQ(entries[4].dump(), Json({{"name", "A.pdf"},
                                       {"path", "~/Documents/Shelf/A.pdf"},
                                       {"dir", false},
                                       {"bytes", 4},
                                       {"modified", nullptr}})
                                     .dump());
    EXPECT_EQ(entries[5].dump(), Json({{"name", "b.txt"},
                                       {"path", "~/Documents/Shelf/b.txt"},
                                       {"dir", false},
                                       {"bytes", 12},
                                       {"modified", "2024-05-01T10:00:00Z"}})
                                     .dump());
    EXPECT_EQ(entries[3]["dir"], false);
    EXPECT_EQ(entries[3]["bytes"], nullptr);
    EXPECT_EQ(entries[0]["dir"], true);
    EXPECT_EQ(entries[0]["bytes"], nullptr);
    EXPECT_TRUE(entries[0]["modified"].is_string());
}

TEST_F(MemberList, ShowsOnlyWhatTheAgentCouldReach) {
    const fs::path documents = home_ / "Documents";
    write_file(documents / "inside.txt", "in");
    write_file(documents / ".secret", "s");
    fs::create_directories(documents / "Folder");
    write_file(home_ / "Elsewhere" / "out.txt", "out");
    fs::create_symlink(documents / "inside.txt", documents / "to-file");
    fs::create_symlink(documents / "Folder", documents / "to-folder");
    fs::create_symlink(home_ / "Elsewhere" / "out.txt", documents / "to-outside");
    fs::create_symlink(documents / ".secret", documents / "to-hidden");
    fs::create_symlink(documents / "gone.txt", documents / "dangling");

    const Json answer = list("~/Documents/");
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(entry_names(answer["entries"]),
              (std::vector<std::string>{"Folder", "inside.txt", "to-file", "to-folder"}));
    for (const auto& link : {answer["entries"][2], answer["entries"][3]}) {
        EXPECT_EQ(link["dir"], false);
        EXPECT_EQ(link["bytes"], nullptr);
    }
    EXPECT_EQ(answer["entries"][2]["path"], "~/Documents/to-file");
}

TEST_F(MemberList, TheHomeFolderShowsTheCloudPlacesFirstAndNoLibrary) {
    grant_home();
    for (const char* folder : {"Library/Mobile Documents/com~apple~CloudDocs", "Library/CloudStorage/Dropbox",
                               "Library/CloudStorage/.Hidden", "Library/Preferences", ".config"})
        fs::create_directories(home_ / folder);

    const Json answer = list("~");
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const Json cloud = {{"name", "iCloud Drive"},
                        {"path", "~/Library/Mobile Documents/com~apple~CloudDocs"},
                        {"dir", true},
                        {"bytes", nullptr},
                        {"modified", nullptr}};
    EXPECT_EQ(answer["entries"][0].dump(), cloud.dump());
    EXPECT_EQ(answer["entries"][1]["path"], "~/Library/CloudStorage/Dropbox");
    EXPECT_EQ(answer["entries"][1]["modified"], nullptr);
    EXPECT_EQ(entry_names(answer["entries"]),
              (std::vector<std::string>{"iCloud Drive", "Dropbox", "Documents", "Elsewhere"}));
}

TEST_F(MemberList, StopsReadingTheFolderAtTwoThousandEntries) {
    const fs::path many = home_ / "Documents" / "Many";
    fs::create_directories(many);
    for (int i = 0; i < 2'500; ++i)
        write_file(many / fmt::format("file-{:04}.txt", i), "");
    const Json answer = list("~/Documents/Many");
    ASSERT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["entries"].size(), 2'000u);
}

TEST_F(MemberList, RefusesWithTheSentenceAloneOrOffWhenSwitchedOff) {
    write_file(home_ / "Documents" / "note.txt", "x");
    fs::create_directories(home_ / "Documents" / ".Private");
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {"~/Documents/note.txt", "That is not a folder."},
        {"~/Elsewhere",
         "~/Elsewhere is outside the folders they granted you (~/Documents). Ask them to add it in wenlox's "
         "Settings (This computer)."},
        {"~/Documents/.Private",
         "~/Documents/.Private is a hidden file or folder, which the agent never uses."},
        {" ~/Documents/Gone ", "~/Documents/Gone does not exist."},
        {"", "No path given \u2014 write it from their home, like ~/Documents/Clients/notes.txt."},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(list(path).dump(), Json({{"ok", false}, {"reason", reason}}).dump());
    }

    const fs::path locked = home_ / "Documents" / "Locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::none);
    if (::geteuid() != 0) {
        EXPECT_EQ(list("~/Documents/Locked"),
                  (Json{{"ok", false}, {"reason", "That folder cannot be read."}}));
    }
    fs::permissions(locked, fs::perms::owner_all);

    computer_.update([](Config& config) { config.enabled = false; });
    EXPECT_EQ(list("~/Documents").dump(), Json({{"ok", false}, {"reason", "off"}}).dump());
}

TEST(MemberLeaf, TrimsAGoodNameAndRefusesWhatCannotBeAName) {
    EXPECT_EQ(leaf("  Report.txt \t"), "Report.txt");
    EXPECT_EQ(leaf("Résumé (final) — 2.docx"), "Résumé (final) — 2.docx");
    const std::vector<std::string> refused{"",
                                           "   ",
                                           ".hidden",
                                           " .x",
                                           "a/b",
                                           "a:b",
                                           "a\\b",
                                           std::string("a\x01"
                                                       "b"),
                                           "tab\tinside",
                                           "a\x7f",
                                           "a\u0085b",
                                           std::string("a\0b", 3)};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        const auto clean = leaf(name);
        ASSERT_FALSE(clean);
        EXPECT_EQ(
            clean.error().text,
            "That name cannot be used \u2014 a name has no slash or colon in it, and does not begin with a "
            "dot.");
        EXPECT_EQ(clean.error().word(), "failed");
    }
}

TEST_F(MemberList, AGlanceIsAFilesSizeAndTimeWithoutItsBytes) {
    const fs::path file = write_file(home_ / "Documents" / "a.txt", "hello");
    touch(file, 0);
    fs::create_symlink(file, home_ / "Documents" / "link");
    const Json state = {{"sha256", nullptr}, {"bytes", 5}, {"modified", "1970-01-01T00:00:00Z"}};
    EXPECT_EQ(glance(file)->dump(), state.dump());
    EXPECT_EQ(glance(home_ / "Documents" / "link")->dump(), state.dump());
    for (const auto& none : {home_ / "Documents", home_ / "Documents" / "gone.txt"})
        EXPECT_EQ(glance(none), std::nullopt) << none;
}

TEST_F(MemberList, ACarriedFileIsSeenAtItsNewPlaceWithWhereItCameFrom) {
    const Json state = {{"sha256", nullptr}, {"bytes", 5}, {"modified", nullptr}};
    const Json entry = {
        {"path", "~/Documents/b.txt"}, {"before", state}, {"after", state}, {"from", "~/Documents/a.txt"}};
    EXPECT_EQ(carried(home_ / "Documents" / "a.txt", home_ / "Documents" / "b.txt", state)->dump(),
              entry.dump());
    EXPECT_EQ(carried(home_ / "a", home_ / "b", std::nullopt), std::nullopt);
}

TEST_F(MemberList, OnlyTheHomeFolderAndTheGrantedFoldersThemselvesAreGrantedRoots) {
    fs::create_directories(home_ / "Real");
    fs::create_symlink(home_ / "Real", home_ / "Linked");
    const std::vector<std::string> folders{(home_ / "Documents").string(), "~/Linked"};
    const struct {
        fs::path path;
        bool root;
    } cases[] = {
        {home_, true},
        {home_ / "Documents", true},
        {fs::path{(home_ / "Documents").string() + "/"}, true},
        {home_ / "Real", true},  // granted through a link
        {home_ / "Documents" / "Inside", false},
        {home_ / "Elsewhere", false},
        {root_, false},
    };
    for (const auto& [path, root] : cases)
        EXPECT_EQ(granted_itself(folders, path), root) << path;
}

}  // namespace
}  // namespace computer::files

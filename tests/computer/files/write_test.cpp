#include "computer/files/write.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/files/read.hpp"
#include "support/file_size_limit.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;

using test_support::FileSizeLimit;

// A member's home with Documents granted, and the agent's read map.
class Changing : public testing::Test, protected test_support::GrantedHome {
protected:
    Changing() : GrantedHome({"Documents"}) {}

    fs::path file(std::string_view name, std::string_view bytes) const {
        return test_support::write_file(docs_ / name, bytes);
    }
    Changed write(std::string_view path, std::string_view text) {
        return write_file(computer_, granted_, path, text);
    }
    Changed copy(std::string_view from, std::string_view to) {
        return copy_file(computer_, granted_, from, to);
    }
    Changed move(std::string_view from, std::string_view to) {
        return move_file(computer_, granted_, from, to);
    }
    void read(std::string_view path) { ASSERT_TRUE(read_file(computer_, granted_, path)); }

    const fs::path docs_ = home_ / "Documents";
};

TEST_F(Changing, WritesANewFileAndAgainWithoutARead) {
    auto wrote = write("~/Documents/new/notes.txt", "Hi \U0001F600");
    ASSERT_TRUE(wrote) << wrote.error();
    EXPECT_EQ((*wrote)["receipt"], "Wrote notes.txt (4 characters).");
    EXPECT_EQ((*wrote)["record"], acts::record("wrote", "notes.txt", true));
    const fs::path written = docs_ / "new" / "notes.txt";
    EXPECT_EQ(test_support::read_file(written), "Hi \U0001F600");
    EXPECT_EQ((*wrote)["witness"], Json::array({acts::seen(written, nullptr, acts::file_state(written))}));

    const Json before = acts::file_state(written);
    auto again = write("~/Documents/new/notes.txt", "");  // a missing text is the empty text
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)["receipt"], "Replaced notes.txt (0 characters).");
    EXPECT_EQ((*again)["witness"][0]["before"], before);
    EXPECT_EQ(test_support::read_file(written), "");
}

TEST_F(Changing, ReplacesOnlyAFileTheAgentKnowsAsItIsNow) {
    const fs::path notes = file("notes.txt", "theirs");
    const std::string unread =
        "Nothing written: notes.txt already exists and you have not read it. Read it first, then write the "
        "whole new text.";
    const std::string changed =
        "Nothing written: notes.txt has changed since you last read it \u2014 it was edited outside wenlox. "
        "Read it again, then write the whole new text, keeping what changed.";
    EXPECT_EQ(write("~/Documents/notes.txt", "mine"), std::unexpected(unread));
    EXPECT_EQ(test_support::read_file(notes), "theirs");

    read("~/Documents/notes.txt");
    test_support::write_file(notes, "theirs, edited");
    EXPECT_EQ(write("~/Documents/notes.txt", "mine"), std::unexpected(changed));

    read("~/Documents/notes.txt");
    auto wrote = write("~/Documents/notes.txt", "mine");
    ASSERT_TRUE(wrote) << wrote.error();
    EXPECT_EQ((*wrote)["receipt"], "Replaced notes.txt (4 characters).");
    EXPECT_EQ(test_support::read_file(notes), "mine");
}

TEST_F(Changing, NeverWritesADocumentWholeAndMakesNoFolderForIt) {
    for (const char* path :
         {"~/Documents/a/notes.docx", "~/Documents/b/photo.JPG", "~/Documents/c/bundle.zip"}) {
        EXPECT_EQ(write(path, "x"), std::unexpected(std::string(kOnlyText))) << path;
    }
    for (const char* folder : {"a", "b", "c"})
        EXPECT_FALSE(fs::exists(docs_ / folder)) << folder;
}

TEST_F(Changing, APathEndingInASlashMakesTheFolder) {
    for (int time = 0; time < 2; ++time) {
        auto made = write("~/Documents/q3/drafts/ ", "ignored");
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(*made,
                  acts::ok("Made the folder ~/Documents/q3/drafts/.", acts::record("wrote", "drafts", true)));
    }
    EXPECT_TRUE(fs::is_directory(docs_ / "q3" / "drafts"));
    file("plain", "x");
    EXPECT_EQ(write("~/Documents/plain/", "").error().rfind("Could not make that folder: ", 0), 0u);
}

TEST_F(Changing, ACopyKeepsItsKind) {
    file("a.txt", "a");
    file("README", "r");
    file("A.TXT", "A");
    const struct {
        std::string from;
        std::string to;
        std::string refusal;  // empty: copied
    } cases[] = {
        {"~/Documents/a.txt", "~/Documents/b.md",
         "Nothing was copied: a copy keeps its kind, so its name ends in .txt as the original's does."},
        {"~/Documents/README", "~/Documents/b.txt",
         "Nothing was copied: a copy keeps its kind, so its name ends in no extension as the original's "
         "does."},
        {"~/Documents/A.TXT", "~/Documents/copy.txt", ""},
    };
    for (const auto& c : cases) {
        const auto copied = copy(c.from, c.to);
        if (c.refusal.empty()) {
            EXPECT_TRUE(copied) << c.from << ": " << copied.error();
        } else {
            EXPECT_EQ(copied, std::unexpected(c.refusal)) << c.from;
        }
    }
    EXPECT_FALSE(fs::exists(docs_ / "b.md"));
    EXPECT_EQ(test_support::read_file(docs_ / "copy.txt"), "A");
}

TEST_F(Changing, ACopyIsWitnessedAndKnownWhenItsOriginalWas) {
    const fs::path read_one = file("read.txt", "known");
    file("unread.txt", "unknown");
    read("~/Documents/read.txt");

    auto copied = copy("~/Documents/read.txt", "~/Documents/Copies/");
    ASSERT_TRUE(copied) << copied.error();
    const fs::path copy_path = docs_ / "Copies" / "read.txt";
    EXPECT_EQ((*copied)["receipt"],
              "Copied read.txt to ~/Documents/Copies/read.txt. The original is as it was.");
    EXPECT_EQ((*copied)["record"], acts::record("copied", "read.txt", true));
    Json second = acts::seen(copy_path, nullptr, acts::file_state(copy_path));
    second["from"] = "~/Documents/read.txt";
    EXPECT_EQ((*copied)["witness"],
              Json::array({acts::seen(read_one, acts::file_state(read_one), nullptr), second}));
    EXPECT_TRUE(write("~/Documents/Copies/read.txt", "mine"));

    // An existing folder named without "/" takes the copy under the original's name.
    ASSERT_TRUE(copy("~/Documents/unread.txt", "~/Documents/Copies"));
    EXPECT_FALSE(write("~/Documents/Copies/unread.txt", "mine"));
}

TEST_F(Changing, ACopyNeverOverwrites) {
    file("a.txt", "a");
    const fs::path b = file("b.txt", "b");
    EXPECT_EQ(
        copy("~/Documents/a.txt", "~/Documents/b.txt"),
        std::unexpected("~/Documents/b.txt already exists \u2014 nothing was copied. Give the copy another "
                        "name."));
    EXPECT_EQ(test_support::read_file(b), "b");
    EXPECT_EQ(test_support::read_file(docs_ / "a.txt"), "a");

    // A link that leads nowhere is something there: nothing is made through it.
    fs::create_symlink(docs_ / "made.txt", docs_ / "link.txt");
    EXPECT_FALSE(copy("~/Documents/a.txt", "~/Documents/link.txt"));
    EXPECT_FALSE(fs::exists(docs_ / "made.txt"));
}

TEST_F(Changing, CopiesAFolderWhole) {
    file("q3/deck.txt", "d");
    file("q3/sub/notes.txt", "n");
    auto copied = copy("~/Documents/q3", "~/Documents/Archive/");
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(*copied,
              acts::ok("Copied q3 to ~/Documents/Archive/q3 (2 files).", acts::record("copied", "q3", true)));
    EXPECT_EQ(test_support::read_file(docs_ / "Archive" / "q3" / "sub" / "notes.txt"), "n");
}

TEST_F(Changing, AMoveCarriesWhatTheAgentKnows) {
    const fs::path from = file("a.txt", "a");
    read("~/Documents/a.txt");
    const Json state = acts::file_state(from);
    auto moved = move("~/Documents/a.txt", "~/Documents/done/b.txt");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ((*moved)["receipt"], "Moved a.txt to ~/Documents/done/b.txt.");
    EXPECT_EQ((*moved)["record"], acts::record("moved", "a.txt", true));
    Json entry = acts::seen(docs_ / "done" / "b.txt", state, state);
    entry["from"] = "~/Documents/a.txt";
    EXPECT_EQ((*moved)["witness"], Json::array({entry}));
    EXPECT_TRUE(write("~/Documents/done/b.txt", "mine"));
    EXPECT_FALSE(fs::exists(from));

    // A folder moves without a witness.
    file("q3/x.txt", "x");
    auto folder = move("~/Documents/q3", "~/Documents/q4");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_FALSE(folder->contains("witness"));
}

TEST_F(Changing, OfTwoWritesOfOneNewFileTheLaterIsRefusedAndNothingIsLost) {
    // Another writer (outside this program's per-file lock) makes the same new file between this act's look
    // and its write.
    const fs::path notes = docs_ / "notes.txt";
    base::Replaced racing{write_checked, [&](const fs::path& file) {
                              EXPECT_EQ(file, notes);
                              test_support::write_file(notes, "first");
                          }};
    EXPECT_EQ(write("~/Documents/notes.txt", "second"),
              std::unexpected("Nothing written: notes.txt already exists and you have not read it. Read it "
                              "first, then write the whole new text."));
    EXPECT_EQ(test_support::read_file(notes), "first");
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator{docs_}, fs::directory_iterator{}), 1);
}

TEST_F(Changing, AMoveOntoAFolderGoesInsideOnlyWhenTheSlashSaysSo) {
    file("a.txt", "a");
    fs::create_directories(docs_ / "done");
    EXPECT_EQ(move("~/Documents/a.txt", "~/Documents/done"),
              std::unexpected("~/Documents/done already exists \u2014 nothing was moved."));
    ASSERT_TRUE(move("~/Documents/a.txt", "~/Documents/done/"));
    EXPECT_EQ(test_support::read_file(docs_ / "done" / "a.txt"), "a");
}

TEST_F(Changing, AMoveNeverReplacesAFileMadeAtItsDestinationMeanwhile) {
    const fs::path from = file("a.txt", "mine");
    const fs::path to = docs_ / "b.txt";
    base::Replaced racing{move_checked, [&](const fs::path& destination) {
                              EXPECT_EQ(destination, to);
                              test_support::write_file(destination, "made meanwhile");
                          }};
    EXPECT_EQ(move("~/Documents/a.txt", "~/Documents/b.txt"),
              std::unexpected("~/Documents/b.txt already exists \u2014 nothing was moved."));
    EXPECT_EQ(test_support::read_file(to), "made meanwhile");
    EXPECT_EQ(test_support::read_file(from), "mine");
}

TEST_F(Changing, AWriteThatFailsPartWayLeavesTheOldTextWhole) {
    const std::string old_text(2000, 'o');
    const fs::path a = file("a.txt", old_text);
    read("~/Documents/a.txt");
    const std::string new_text(64 * 1024, 'n');
    {
        const FileSizeLimit full{4096};
        EXPECT_EQ(write("~/Documents/a.txt", new_text),
                  std::unexpected("Could not write it: File too large"));
        EXPECT_EQ(write("~/Documents/b.txt", new_text),
                  std::unexpected("Could not write it: File too large"));
    }
    EXPECT_EQ(test_support::read_file(a), old_text);
    // Nothing half written is left, beside it or at the new name.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(docs_))
        left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{a});

    ASSERT_TRUE(write("~/Documents/a.txt", new_text));
    EXPECT_EQ(test_support::read_file(a), new_text);
}

TEST_F(Changing, AWriteKeepsTheFilesModeAndNeverWritesThroughASecondName) {
    const fs::path outside = test_support::write_file(home_ / "Elsewhere" / "secret.txt", "secret");
    const fs::path linked = docs_ / "linked.txt";
    fs::create_hard_link(outside, linked);
    fs::permissions(linked, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    read("~/Documents/linked.txt");

    ASSERT_TRUE(write("~/Documents/linked.txt", "mine"));
    EXPECT_EQ(test_support::read_file(linked), "mine");
    EXPECT_EQ(test_support::read_file(outside), "secret");
    EXPECT_EQ(fs::status(linked).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Runs `work` on a thread of its own with the credentials of the user `uid` (group `gid`, no other groups),
// as an agent that is not the system's administrator would run: a thread's credentials are its own.
template <class Work>
auto as_user(uid_t uid, gid_t gid, Work work) {
    std::optional<std::invoke_result_t<Work>> result;
    std::thread thread{[&] {
        if (::syscall(SYS_setgroups, 0, nullptr) == 0 && ::syscall(SYS_setresgid, gid, gid, gid) == 0 &&
            ::syscall(SYS_setresuid, uid, uid, uid) == 0)
            result = work();
    }};
    thread.join();
    return result;
}

TEST_F(Changing, AWriteReplacesAFileOnlyWhereWritingInPlaceWouldBeAllowedAndKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "the test plays other users, which only the administrator may";
    constexpr uid_t kAgent = 4711;
    constexpr uid_t kOther = 4712;
    for (const fs::path& folder : {root_, home_})
        fs::permissions(folder, fs::perms::all);
    fs::permissions(docs_, fs::perms::all);
    const fs::path shared = docs_ / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);

    const struct {
        std::string name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::optional<std::string> refused;
    } cases[] = {
        {"own-read-only.txt", kAgent, kAgent, 0444, "Could not write it: Permission denied"},
        {"theirs.txt", kOther, kOther, 0666, std::nullopt},
        {"shared/theirs.txt", kOther, kOther, 0666, std::nullopt},
        {"own-in-their-group.txt", kAgent, kOther, 0664, std::nullopt},
        {"own.txt", kAgent, kAgent, 0640, std::nullopt},
    };
    for (const auto& c : cases) {
        const fs::path path = file(c.name, "old text");
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        read("~/Documents/" + c.name);
        const auto written =
            as_user(kAgent, kAgent, [&] { return write("~/Documents/" + c.name, "new text"); });
        ASSERT_TRUE(written) << c.name;
        if (c.refused) {
            EXPECT_EQ(*written, std::unexpected(*c.refused)) << c.name;
        } else {
            EXPECT_TRUE(*written) << c.name << ": " << written->error();
        }
        EXPECT_EQ(test_support::read_file(path), c.refused ? "old text" : "new text") << c.name;
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.owner) << c.name;
        EXPECT_EQ(info.st_gid, c.group) << c.name;
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name;
    }
    // Nothing is left beside them.
    EXPECT_EQ(test_support::names_in(shared), std::vector<std::string>{"theirs.txt"});
    EXPECT_EQ(test_support::names_in(docs_),
              (std::vector<std::string>{"own-in-their-group.txt", "own-read-only.txt", "own.txt", "shared",
                                        "theirs.txt"}));
}

TEST_F(Changing, NothingIsWrittenWhereNoRegularFileStands) {
    ASSERT_EQ(::mkfifo((docs_ / "pipe.txt").c_str(), 0600), 0);
    fs::create_directories(docs_ / "folder.txt");
    for (const char* name : {"pipe.txt", "folder.txt"}) {
        const std::string path = fmt::format("~/Documents/{}", name);
        EXPECT_EQ(write(path, "words"),
                  std::unexpected(fmt::format("Nothing written: {} is not a regular file.", name)));
    }
    EXPECT_TRUE(fs::is_fifo(docs_ / "pipe.txt"));
    EXPECT_TRUE(fs::is_empty(docs_ / "folder.txt"));
}

TEST_F(Changing, AMoveRefusesWhatTheTrashAndEraseRefuseWithTheirTexts) {
    for (const char* folder : {"Documents/q3", "Projects/app/Tool.app", "Music"})
        fs::create_directories(home_ / folder);
    file(".hidden", "h");
    const std::vector<std::string> granted{home_.string(), (home_ / "Projects").string()};
    const auto framed = [](std::string_view code, std::string text) { return acts::why(code, text); };
    const struct {
        std::string from;
        std::string refusal;
    } cases[] = {
        {"~/Documents", framed("never",
                               "~/Documents is one of their computer's own folders; it stays. What is "
                               "inside it can go.")},
        {"~/Music/", framed("never",
                            "~/Music/ is one of their computer's own folders; it stays. What is inside it "
                            "can go.")},
        {"~/Projects", framed("never", "~/Projects is a folder they granted wenlox; it stays.")},
        {"~", framed("never", "~ is not something wenlox moves or erases.")},
        {"~/Projects/app/Tool.app",
         framed("no_means", "Nothing was done: Tool is a program. Delete program:Tool removes it.")},
        {"~/Documents/.hidden",
         framed("never", "~/Documents/.hidden is a hidden file or folder, which the agent never uses.")},
        {"~/Documents/gone.txt", framed("no_means", "Nothing was done: nothing is at ~/Documents/gone.txt.")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(move_file(computer_, granted, c.from, "~/Documents/q3/"), std::unexpected(c.refusal))
            << c.from;
    }
    EXPECT_TRUE(fs::is_empty(docs_ / "q3"));
    // A folder that holds a granted one stays too.
    EXPECT_EQ(move_file(computer_, {home_.string(), (docs_ / "q3").string()}, "~/Documents", "~/Moved"),
              std::unexpected(framed("never", "~/Documents is a folder they granted wenlox; it stays.")));
}

TEST_F(Changing, AMoveTakesALinkAsItselfNeverWhatItLeadsTo) {
    const fs::path outside = test_support::write_file(home_ / "Elsewhere" / "secret.txt", "secret");
    fs::create_directories(home_ / "Elsewhere" / "folder");
    fs::create_symlink(outside, docs_ / "file-link");
    fs::create_directory_symlink(home_ / "Elsewhere" / "folder", docs_ / "folder-link");
    fs::create_symlink(docs_ / "nowhere", docs_ / "dangling");
    for (const char* name : {"file-link", "folder-link", "dangling"}) {
        const fs::path before = fs::read_symlink(docs_ / name);
        auto moved = move(fmt::format("~/Documents/{}", name), "~/Documents/moved/");
        ASSERT_TRUE(moved) << name << ": " << moved.error();
        EXPECT_FALSE(moved->contains("witness")) << name;
        EXPECT_TRUE(fs::is_symlink(docs_ / "moved" / name)) << name;
        EXPECT_EQ(fs::read_symlink(docs_ / "moved" / name), before) << name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(docs_ / name))) << name;
    }
    EXPECT_EQ(test_support::read_file(outside), "secret");
    EXPECT_TRUE(fs::is_directory(home_ / "Elsewhere" / "folder"));
}

}  // namespace
}  // namespace computer::files

// The file acts through the `wenlox` program itself, against a loopback executor: an erase's card that takes
// nothing aside, even when the program is killed while it is drawn; leftovers of an earlier version put back
// at the next start; two saves of one file; walks below the held folder while a subfolder is swapped for a
// link; a folder served without rename's flags; and a program asked to end while its acts are held.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/xattr.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"
#include "computer/core/executor.hpp"
#include "computer/core/tasks.hpp"
#include "main/run_event.hpp"
#include "support/acts_program.hpp"
#include "support/flagless_mount.hpp"
#include "support/processes.hpp"
#include "support/raw_zip.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::act;
using namespace std::chrono_literals;

// A folder of `count` small files, as a member's project folder.
void fill(const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i)
        test_support::write_file(folder / fmt::format("f{:05}.txt", i), "x");
}

std::size_t entries_below(const fs::path& folder) {
    std::size_t count = 0;
    for (auto entry = fs::directory_iterator(folder); entry != fs::directory_iterator{}; ++entry)
        ++count;
    return count;
}

class ProgramFileActs : public testing::Test {
protected:
    // Serves ~/Cloud without rename's flags (`mount_`), from a folder beside the home; whether this computer
    // could mount it. A test that mounts it ends the program first, with what it held open there.
    bool mount_cloud() {
        fs::create_directories(backing_);
        fs::create_directories(cloud_);
        return mount_.emplace(backing_, cloud_).mounted();
    }

    // A file in ~/Cloud that another user owns, which the program (as the administrator) writes in place,
    // read by the agent first: its old text.
    std::string theirs(const fs::path& file, std::size_t lines) {
        std::string text;
        for (std::size_t i = 0; i < lines; ++i)
            text += fmt::format("old line {:06}\n", i);
        test_support::write_file(file, text);
        EXPECT_EQ(::chown((backing_ / file.lexically_relative(cloud_)).c_str(), kOther, kOther), 0);
        return text;
    }

    // The program, started, reads the file and is handed a write of `text` into it.
    void write_into(const std::string& path, const std::string& text) {
        ASSERT_TRUE(wenlox_.start());
        ASSERT_TRUE(wenlox_.hand({act("ComputerReadFile", "read", {{"path", path}})}));
        EXPECT_EQ(wenlox_.answers({"read"})["read"]["success"], true);
        ASSERT_TRUE(wenlox_.hand({act("ComputerWriteFile", "write", {{"path", path}, {"text", text}})}));
    }

    // Another user's ~/Cloud/Drafts/notes.txt, which the program, started, is killed writing in place once the
    // first piece of its new text is in the file; its old text.
    std::string cut_in_drafts() {
        const std::string old = theirs(cloud_ / "Drafts" / "notes.txt", 20'000);
        const int writing = mount_->hold([](std::string_view path) { return path.ends_with("/notes.txt"); }, 1,
                                         test_support::FlaglessMount::Held::writes);
        write_into("~/Cloud/Drafts/notes.txt", std::string(300'000, 'n'));
        kill_while(writing);
        EXPECT_TRUE(test_support::read_file(backing_ / "Drafts" / "notes.txt") != old);
        return old;
    }

    // Kills the program while the hold holds `count` of its calls, and refuses what it held, as a crash leaves
    // it: a call the file system has taken in ends only once it is answered, and the program with it.
    void kill_while(int held, std::size_t count = 1) {
        ASSERT_TRUE(mount_->await_waiting(held, count)) << wenlox_.said();
        wenlox_.program().started().signal(SIGKILL);
        mount_->refuse(held);
        wenlox_.kill();
    }

    static constexpr uid_t kOther = 4712;
    test_support::ActsProgram wenlox_;
    const fs::path& home_ = wenlox_.home();
    const fs::path cloud_ = home_ / "Cloud";
    const fs::path backing_ = home_.parent_path() / "backing";
    std::optional<test_support::FlaglessMount> mount_;
};

TEST_F(ProgramFileActs, ACardLeavesTheFolderWhereItStandsAndAWriteIntoItMeanwhileLandsThere) {
    const fs::path big = home_ / "Big";
    fill(big, 20'000);
    test_support::Watched surveyed{big, IN_OPEN};
    ASSERT_TRUE(wenlox_.start());
    ASSERT_TRUE(wenlox_.hand({act("ComputerErase", "card", {{"path", "~/Big"}})}));

    // While its card is drawn the folder stays where the member keeps it, and the agent's next act writes
    // into it there.
    ASSERT_TRUE(surveyed.await());
    EXPECT_TRUE(fs::is_directory(big));
    ASSERT_TRUE(wenlox_.hand({act("ComputerWriteFile", "write", {{"path", "~/Big/new.txt"}, {"text", "new"}})}));
    auto answers = wenlox_.answers({"card", "write"});
    EXPECT_EQ(answers["card"]["error"], "held") << answers["card"];
    EXPECT_EQ(answers["write"]["success"], true) << answers["write"];
    EXPECT_EQ(entries_below(big), 20'001u);
    EXPECT_EQ(test_support::read_file(big / "new.txt"), "new");
    EXPECT_EQ(test_support::left_aside(home_), std::vector<std::string>{});
}

TEST_F(ProgramFileActs, AKillWhileACardIsDrawnHidesNothingAndAStartPutsBackWhatAnEarlierVersionHeldAside) {
    const fs::path big = home_ / "Big";
    fill(big, 5'000);
    const fs::path docs = home_ / "Documents";
    test_support::left_by_an_earlier_version(docs);

    test_support::Watched surveyed{big, IN_OPEN};
    ASSERT_TRUE(wenlox_.start());
    ASSERT_TRUE(wenlox_.hand({act("ComputerErase", "card", {{"path", "~/Big"}})}));
    ASSERT_TRUE(surveyed.await());
    wenlox_.kill();
    EXPECT_FALSE(wenlox_.answered("card"));

    ASSERT_TRUE(wenlox_.start());
    EXPECT_TRUE(test_support::eventually([&] { return fs::exists(docs / "Taken (put back)" / "b.txt"); }))
        << wenlox_.said();
    EXPECT_EQ(entries_below(big), 5'000u);
    EXPECT_EQ(test_support::read_file(docs / "Report" / "a.txt"), "a");
    EXPECT_EQ(test_support::read_file(docs / "Taken" / "new.txt"), "made since");
    EXPECT_EQ(test_support::names_in(docs), (std::vector<std::string>{"Report", "Taken", "Taken (put back)"}));
    EXPECT_EQ(test_support::left_aside(home_), std::vector<std::string>{});
}

TEST_F(ProgramFileActs, OfTwoSavesOfOneFileTheOneThatSaysSavedIsTheOneInPlace) {
    const std::string first(50'000, 'a');
    const std::string second(50'000, 'b');
    // The first save's file comes only once the second has asked for its own; the second's comes cut short,
    // once the first has answered.
    std::mutex mutex;
    std::condition_variable changed;
    bool second_asked = false;
    bool first_answered = false;
    const auto wait_for = [&](const bool& flag) {
        std::unique_lock lock{mutex};
        return changed.wait_for(lock, 60s, [&] { return flag; });
    };
    wenlox_.executor().answer(
        "GET", std::string(computer::kFilePath), [&](const test_support::Recorded& request) -> test_support::Reply {
            const bool is_first = request.query.find("first") != std::string::npos;
            if (is_first) {
                (void)wait_for(second_asked);
                return {.body = first, .content_type = "application/octet-stream"};
            }
            {
                std::lock_guard hold{mutex};
                second_asked = true;
            }
            changed.notify_all();
            (void)wait_for(first_answered);
            return {.body = second,
                    .content_type = "application/octet-stream",
                    .ending = test_support::Reply::Ending::cut};
        });
    const auto save = [](std::string_view call, std::string_view from) {
        return act("ComputerSaveFile", call, {{"from", from}, {"to", "~/out.txt"}, {"workspace", "ws-1"}});
    };
    ASSERT_TRUE(wenlox_.start());
    ASSERT_TRUE(wenlox_.hand({save("first", "/workspace/first.txt")}));
    ASSERT_TRUE(wenlox_.hand({save("second", "/workspace/second.txt")}));
    (void)wenlox_.answers({"first"});
    {
        std::lock_guard hold{mutex};
        first_answered = true;
    }
    changed.notify_all();
    auto answers = wenlox_.answers({"first", "second"});

    EXPECT_EQ(answers["first"]["success"], true) << answers["first"];
    EXPECT_EQ(answers["second"]["success"], false) << answers["second"];
    EXPECT_EQ(test_support::read_file(home_ / "out.txt"), first);
    EXPECT_EQ(test_support::left_aside(home_), std::vector<std::string>{});
}

TEST_F(ProgramFileActs, WalksBelowTheHeldFolderNeverFollowASubfolderSwappedForALink) {
    // The member's folder, whose subfolder is swapped for a link to outside and back, again and again, while
    // it is copied, packed, searched, and an archive is unpacked below a folder swapped the same way.
    const fs::path outside = home_.parent_path() / "outside";
    for (int i = 0; i < 20; ++i) {
        test_support::write_file(home_ / "src" / "sub" / fmt::format("plain-{}.txt", i), "plain words");
        test_support::write_file(outside / fmt::format("secret-{}.txt", i), "SECRET words");
    }
    std::vector<test_support::RawEntry> entries;
    for (int i = 0; i < 300; ++i)
        entries.push_back({.name = fmt::format("sub/e-{:03}.txt", i), .data = "unpacked"});
    test_support::write_raw_zip(home_ / "arch.zip", entries);
    const fs::path landing = home_.parent_path() / "landing";
    fs::create_directories(landing);

    std::atomic<bool> swapping = true;
    std::atomic<int> round = 0;
    std::jthread swapper{[&] {
        const auto swap = [&](const fs::path& folder, const fs::path& to) {
            const fs::path real = fs::path(folder) += ".real";
            if (::rename(folder.c_str(), real.c_str()) != 0) return;
            (void)::symlink(to.c_str(), folder.c_str());
            std::this_thread::yield();
            (void)::unlink(folder.c_str());
            (void)::rename(real.c_str(), folder.c_str());
        };
        while (swapping) {
            swap(home_ / "src" / "sub", outside);
            swap(home_ / "unpacked" / fmt::format("u-{}", round.load()) / "arch" / "sub", landing);
        }
    }};

    ASSERT_TRUE(wenlox_.start());
    // At most this many rounds, and no new round once this much real time has passed: a busy machine runs
    // fewer.
    constexpr int kRounds = 100;
    constexpr auto kLoopTime = 60s;
    const auto began = std::chrono::steady_clock::now();
    for (int n = 0; n < kRounds && std::chrono::steady_clock::now() - began < kLoopTime; ++n) {
        round = n;
        const std::string tag = std::to_string(n);
        ASSERT_TRUE(wenlox_.hand({
            act("ComputerCopy", "copy-" + tag, {{"from", "~/src"}, {"to", "~/copies/c-" + tag}}),
            act("ComputerCopy", "pack-" + tag, {{"from", "~/src"}, {"to", "~/zips/z-" + tag + ".zip"}}),
            act("ComputerFind", "find-" + tag, {{"path", "~/src"}, {"query", "SECRET"}}),
            act("ComputerCopy", "unpack-" + tag, {{"from", "~/arch.zip"}, {"to", "~/unpacked/u-" + tag + "/"}}),
        }));
        const auto answers = wenlox_.answers({"copy-" + tag, "pack-" + tag, "find-" + tag, "unpack-" + tag});
        for (const auto& item : answers.at("find-" + tag).value("items", Json::array()))
            EXPECT_EQ(item["path"].get<std::string>().find("secret"), std::string::npos) << item;
    }
    swapping = false;
    swapper.join();

    // Nothing from outside was copied or packed, and nothing was written outside.
    EXPECT_TRUE(fs::is_empty(landing));
    for (const auto& entry : fs::recursive_directory_iterator(home_ / "copies"))
        EXPECT_EQ(entry.path().filename().native().find("secret"), std::string::npos) << entry.path();
    for (const auto& entry : fs::directory_iterator(home_ / "zips"))
        EXPECT_EQ(test_support::read_file(entry.path()).find("secret"), std::string::npos) << entry.path();
}

TEST_F(ProgramFileActs, NewFilesErasesMovesAndRestoresWorkWhereRenameTakesNoFlags) {
    if (!mount_cloud()) GTEST_SKIP() << "This computer cannot mount a FUSE file system.";
    const fs::path& cloud = cloud_;
    test_support::write_file(cloud / "old.txt", "old");
    test_support::write_file(cloud / "gone.txt", "gone");
    test_support::write_file(cloud / "folder" / "inner.txt", "inner");
    test_support::write_file(cloud / "trashed.txt", "trashed");
    test_support::write_file(cloud / "moving.txt", "moving");
    // As NFS and CIFS folders do, the folder refuses a rename that must not replace.
    ASSERT_EQ(::renameat2(AT_FDCWD, (cloud / "old.txt").c_str(), AT_FDCWD, (cloud / "other.txt").c_str(),
                          RENAME_NOREPLACE),
              -1);
    ASSERT_EQ(errno, EINVAL);
    wenlox_.executor().answer(
        "GET", std::string(computer::kFilePath),
        test_support::Reply{.body = "from the workspace", .content_type = "application/octet-stream"});

    ASSERT_TRUE(wenlox_.start());
    const Json none = {{"approvals", Json::array()}};
    ASSERT_TRUE(wenlox_.hand({
        act("ComputerWriteFile", "new", {{"path", "~/Cloud/new.txt"}, {"text", "fresh"}}),
        act("ComputerReadFile", "read", {{"path", "~/Cloud/old.txt"}}),
        act("ComputerErase", "erase-file", {{"path", "~/Cloud/gone.txt"}}, none),
        act("ComputerErase", "erase-folder", {{"path", "~/Cloud/folder"}}, none),
        act("ComputerTrash", "trash", {{"path", "~/Cloud/trashed.txt"}}),
        act("ComputerMove", "move", {{"from", "~/Cloud/moving.txt"}, {"to", "~/Cloud/moved.txt"}}),
        act("ComputerSaveFile", "save", {{"from", "/workspace/s.txt"}, {"to", "~/Cloud/saved.txt"}, {"workspace", "w"}}),
    }));
    auto first = wenlox_.answers({"new", "read", "erase-file", "erase-folder", "trash", "move", "save"});
    for (const auto& [call, answer] : first)
        EXPECT_EQ(answer["success"], true) << call << ": " << answer;
    ASSERT_TRUE(wenlox_.hand({
        act("ComputerWriteFile", "replace", {{"path", "~/Cloud/old.txt"}, {"text", "replaced"}}),
        act("ComputerRestore", "restore", {{"path", "~/Cloud/trashed.txt"}}),
    }));
    for (const auto& [call, answer] : wenlox_.answers({"replace", "restore"}))
        EXPECT_EQ(answer["success"], true) << call << ": " << answer;

    EXPECT_EQ(test_support::read_file(cloud / "new.txt"), "fresh");
    EXPECT_EQ(test_support::read_file(cloud / "old.txt"), "replaced");
    EXPECT_EQ(test_support::read_file(cloud / "trashed.txt"), "trashed");
    EXPECT_EQ(test_support::read_file(cloud / "moved.txt"), "moving");
    EXPECT_EQ(test_support::read_file(cloud / "saved.txt"), "from the workspace");
    EXPECT_EQ(test_support::names_in(cloud),
              (std::vector<std::string>{fmt::format(".Trash-{}", ::getuid()), "moved.txt", "new.txt", "old.txt",
                                        "saved.txt", "trashed.txt"}));
    EXPECT_EQ(test_support::left_aside(cloud), std::vector<std::string>{});
    EXPECT_TRUE(wenlox_.end());
}

TEST_F(ProgramFileActs, AskedToEndItBeginsNoWaitingActAndWhatItCutsOffLeavesNothingAsideOnceStartedAgain) {
    if (!mount_cloud()) GTEST_SKIP() << "This computer cannot mount a FUSE file system.";
    const fs::path& cloud = cloud_;
    test_support::FlaglessMount& mount = *mount_;
    fill(cloud / "Doomed", 3);
    fill(home_ / "Big", 3);
    // Reads of these files wait until the test lets them go, as reads from a stalled server do; so does the
    // survey of an item an erase has taken aside.
    const int reads = mount.hold([](std::string_view path) { return path.starts_with("/held-"); });
    const int taken = mount.hold([](std::string_view path) { return path.starts_with("/.wenlox-erasing-"); });

    // The erase and the reads take every place for acts; a card and a write wait behind them.
    std::vector<Json> acts{
        act("ComputerErase", "erase", {{"path", "~/Cloud/Doomed"}}, {{"approvals", Json::array()}})};
    std::vector<std::string> read_calls;
    for (std::size_t i = 1; i < computer::tasks::kMostActs; ++i) {
        const std::string name = fmt::format("held-{}.txt", i);
        test_support::write_file(cloud / name, "held");
        read_calls.push_back(fmt::format("read-{}", i));
        acts.push_back(act("ComputerReadFile", read_calls.back(), {{"path", "~/Cloud/" + name}}));
    }
    acts.push_back(act("ComputerErase", "card", {{"path", "~/Big"}}));
    acts.push_back(act("ComputerWriteFile", "write", {{"path", "~/new.txt"}, {"text", "new"}}));

    ASSERT_TRUE(wenlox_.start());
    ASSERT_TRUE(wenlox_.hand(acts));
    ASSERT_TRUE(mount.await_waiting(reads, read_calls.size())) << wenlox_.said();
    ASSERT_TRUE(mount.await_waiting(taken, 1)) << wenlox_.said();
    ASSERT_TRUE(wenlox_.ask_to_end()) << wenlox_.said();

    // The reads under way go on and are answered, freeing their places, yet nothing waiting takes one.
    mount.let_go(reads);
    EXPECT_EQ(wenlox_.answers({read_calls.front()})[read_calls.front()]["success"], true);
    // The erase is still held when the program's time to end runs out: it ends without it (its thread,
    // waiting on the mount, ends as the hold is let go).
    EXPECT_TRUE(test_support::eventually([&] {
        return wenlox_.said().find(wenlox::kLeftUnanswered) != std::string::npos;
    })) << wenlox_.said();
    mount.let_go(taken);
    EXPECT_TRUE(test_support::ends(wenlox_.program().started())) << wenlox_.said();
    for (const std::string call : {"erase", "card", "write"})
        EXPECT_FALSE(wenlox_.answered(call)) << call << "\n" << wenlox_.said();
    EXPECT_FALSE(fs::exists(home_ / "new.txt"));
    EXPECT_EQ(entries_below(home_ / "Big"), 3u);

    // What the erase had taken aside goes back where it stood at the next start.
    ASSERT_TRUE(wenlox_.start());
    EXPECT_TRUE(test_support::eventually([&] {
        return fs::exists(cloud / "Doomed") && test_support::left_aside(cloud).empty();
    })) << wenlox_.said();
    EXPECT_EQ(entries_below(cloud / "Doomed"), 3u);
    EXPECT_EQ(test_support::left_aside(home_), std::vector<std::string>{});
    EXPECT_TRUE(wenlox_.end());
}

// A file a Linux browser saved tells where it came from and the comment a file manager gave it, in the
// attributes those write (user.xdg.*), and a read gives them as the details a Mac's would.
TEST_F(ProgramFileActs, AReadGivesTheAddressAndCommentLinuxBrowsersAndFileManagersNote) {
    const fs::path report = test_support::write_file(home_ / "report.txt", "the report");
    const auto note = [&](const char* name, std::string_view value) {
        return ::setxattr(report.c_str(), name, value.data(), value.size(), 0) == 0;
    };
    if (!note("user.xdg.origin.url", "https://example.com/report.txt"))
        GTEST_SKIP() << "the home's file system keeps no extended attributes";
    ASSERT_TRUE(note("user.xdg.referrer.url", "https://example.com/reports"));
    ASSERT_TRUE(note("user.xdg.comment", "for the Q3 review"));
    ASSERT_TRUE(wenlox_.start());
    ASSERT_TRUE(wenlox_.hand({act("ComputerReadFile", "read", {{"path", "~/report.txt"}})}));
    const Json read = wenlox_.answers({"read"}).at("read");
    EXPECT_EQ(read.value("details", Json()),
              (Json{{"comment", "for the Q3 review"},
                    {"came_from", {"https://example.com/report.txt", "https://example.com/reports"}}}))
        << read.dump();
    EXPECT_TRUE(wenlox_.end());
}

TEST_F(ProgramFileActs, AKillWhileTheOldTextIsCopiedAsideLeavesTheFileWholeAtTheNextStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "the test plays another user's file, which only the administrator may";
    if (!mount_cloud()) GTEST_SKIP() << "This computer cannot mount a FUSE file system.";
    const std::string old = theirs(cloud_ / "notes.txt", 20'000);
    // The new text's sibling is written whole; the copy of the old text beside it is cut at its first write.
    const int copying = mount_->hold([](std::string_view path) { return path.starts_with("/.notes.txt.wenlox-"); },
                                     1, test_support::FlaglessMount::Held::writes);
    write_into("~/Cloud/notes.txt", "new text");
    kill_while(copying);

    ASSERT_TRUE(wenlox_.start());
    EXPECT_TRUE(test_support::eventually([&] { return test_support::left_aside(cloud_).empty(); })) << wenlox_.said();
    EXPECT_EQ(test_support::read_file(cloud_ / "notes.txt"), old);
    EXPECT_EQ(test_support::names_in(cloud_), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(wenlox_.end());
}

TEST_F(ProgramFileActs, AFileSavedAfterACrashStaysAndItsOldTextWaitsBesideItUnderAPlainName) {
    if (::geteuid() != 0) GTEST_SKIP() << "the test plays another user's file, which only the administrator may";
    if (!mount_cloud()) GTEST_SKIP() << "This computer cannot mount a FUSE file system.";
    const std::string old = theirs(cloud_ / "notes.txt", 20'000);
    // Cut as it begins to write the file in place, its old text kept whole beside it.
    const int writing = mount_->hold([](std::string_view path) { return path == "/notes.txt"; }, 0,
                                     test_support::FlaglessMount::Held::writes);
    write_into("~/Cloud/notes.txt", std::string(100'000, 'n'));
    kill_while(writing);
    // The member saves their own text there before the program starts again.
    const std::string saved = "what the member wrote after wenlox had ended\n";
    test_support::write_file(backing_ / "notes.txt", saved);

    ASSERT_TRUE(wenlox_.start());
    EXPECT_EQ(test_support::read_file(cloud_ / "notes.txt"), saved);
    EXPECT_EQ(test_support::read_file(cloud_ / "notes (before the agent's change).txt"), old);
    EXPECT_EQ(test_support::names_in(cloud_),
              (std::vector<std::string>{"notes (before the agent's change).txt", "notes.txt"}));
    EXPECT_NE(wenlox_.said().find("[wenlox] ~/Cloud/notes.txt was being written in place when wenlox ended and "
                                  "has changed since; its text from before wenlox's change is beside it as notes "
                                  "(before the agent's change).txt\n"),
              std::string::npos)
        << wenlox_.said();
    EXPECT_TRUE(wenlox_.end());
}

TEST_F(ProgramFileActs, AFileCutByACrashIsMadeWholeAgainInItsFolderRenamedMeanwhile) {
    if (::geteuid() != 0) GTEST_SKIP() << "the test plays another user's file, which only the administrator may";
    if (!mount_cloud()) GTEST_SKIP() << "This computer cannot mount a FUSE file system.";
    std::string old;
    ASSERT_NO_FATAL_FAILURE(old = cut_in_drafts());
    // The member renames the folder before the program starts again.
    fs::rename(backing_ / "Drafts", backing_ / "Kept drafts");

    ASSERT_TRUE(wenlox_.start());
    EXPECT_TRUE(test_support::eventually([&] {
        return test_support::left_aside(cloud_).empty() &&
               test_support::read_file(cloud_ / "Kept drafts" / "notes.txt") == old;
    })) << wenlox_.said();
    EXPECT_EQ(test_support::names_in(cloud_ / "Kept drafts"), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(wenlox_.end());
}

TEST_F(ProgramFileActs, AKillInsideAPieceAndAgainInsideTheNextStartsWriteBackLeavesTheOldTextWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "the test plays another user's file, which only the administrator may";
    if (!mount_cloud()) GTEST_SKIP() << "This computer cannot mount a FUSE file system.";
    const std::string old = theirs(cloud_ / "notes.txt", 20'000);
    // Killed in the middle of a write into the file, once two have landed: half of that one is in the file.
    const auto notes = [](std::string_view path) { return path == "/notes.txt"; };
    const int writing = mount_->hold(notes, 2, test_support::FlaglessMount::Held::torn_writes);
    write_into("~/Cloud/notes.txt", std::string(400'000, 'n'));
    kill_while(writing);
    ASSERT_TRUE(test_support::read_file(backing_ / "notes.txt") != old);
    // The next start writes the old text back, and is killed in the middle of its second write.
    const int writing_back = mount_->hold(notes, 1, test_support::FlaglessMount::Held::torn_writes);
    ASSERT_TRUE(wenlox_.launch());
    kill_while(writing_back);

    ASSERT_TRUE(wenlox_.start());
    EXPECT_TRUE(test_support::read_file(cloud_ / "notes.txt") == old) << wenlox_.said();
    EXPECT_EQ(test_support::names_in(cloud_), std::vector<std::string>{"notes.txt"});
    EXPECT_NE(
        wenlox_.said().find("[wenlox] ~/Cloud/notes.txt was being written in place when wenlox ended; its "
                            "old text is back\n"),
        std::string::npos)
        << wenlox_.said();
    EXPECT_TRUE(wenlox_.end());
}

TEST_F(ProgramFileActs, AFileCutByACrashIsMadeWholeAgainOnADiskThatCameBackUnderAnotherNumber) {
    if (::geteuid() != 0) GTEST_SKIP() << "the test plays another user's file, which only the administrator may";
    if (!mount_cloud()) GTEST_SKIP() << "This computer cannot mount a FUSE file system.";
    std::string old;
    ASSERT_NO_FATAL_FAILURE(old = cut_in_drafts());
    // The disk is unplugged and plugged in again, the number it had taken by another meanwhile.
    struct stat was {};
    ASSERT_EQ(::stat((cloud_ / "Drafts").c_str(), &was), 0);
    mount_.reset();
    const fs::path spare = home_.parent_path() / "spare";
    fs::create_directories(spare / "backing");
    fs::create_directories(spare / "mount");
    const test_support::FlaglessMount other{spare / "backing", spare / "mount"};
    ASSERT_TRUE(other.mounted() && mount_cloud());
    struct stat is {};
    ASSERT_EQ(::stat((cloud_ / "Drafts").c_str(), &is), 0);
    ASSERT_NE(is.st_dev, was.st_dev);

    ASSERT_TRUE(wenlox_.start());
    EXPECT_TRUE(test_support::eventually([&] {
        return test_support::left_aside(cloud_).empty() &&
               test_support::read_file(cloud_ / "Drafts" / "notes.txt") == old;
    })) << wenlox_.said();
    EXPECT_EQ(test_support::names_in(cloud_ / "Drafts"), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(wenlox_.end());
}

TEST_F(ProgramFileActs, ACopyCutByACrashLeavesNothingUnderItsNameAfterTheNextStart) {
    if (!mount_cloud()) GTEST_SKIP() << "This computer cannot mount a FUSE file system.";
    test_support::write_file(cloud_ / "film.mov", std::string(1'048'576, 'f'));
    for (int i = 0; i < 3; ++i)
        test_support::write_file(cloud_ / "Project" / fmt::format("part-{}.txt", i), std::string(200'000, 'p'));
    test_support::write_raw_zip(cloud_ / "arch.zip", {{.name = "inner/big.txt", .data = std::string(200'000, 'z')}});
    // Each copy, unpacking and packing is cut at its first write.
    const int copying = mount_->hold([](std::string_view path) { return path.find("copy") != std::string_view::npos; },
                                     0, test_support::FlaglessMount::Held::writes);
    ASSERT_TRUE(wenlox_.start());
    ASSERT_TRUE(wenlox_.hand({
        act("ComputerCopy", "file", {{"from", "~/Cloud/film.mov"}, {"to", "~/Cloud/film copy.mov"}}),
        act("ComputerCopy", "folder", {{"from", "~/Cloud/Project"}, {"to", "~/Cloud/Project copy"}}),
        act("ComputerCopy", "unpack", {{"from", "~/Cloud/arch.zip"}, {"to", "~/Cloud/unpacked copy/"}}),
        act("ComputerCopy", "pack", {{"from", "~/Cloud/Project"}, {"to", "~/Cloud/packed copy.zip"}}),
    }));
    kill_while(copying, 4);

    ASSERT_TRUE(wenlox_.start());
    EXPECT_TRUE(test_support::eventually([&] { return test_support::left_aside(cloud_).empty(); }))
        << test_support::left_aside(cloud_).front() << "\n" << wenlox_.said();
    EXPECT_EQ(test_support::names_in(cloud_), (std::vector<std::string>{"Project", "arch.zip", "film.mov",
                                                                         "unpacked copy"}));
    EXPECT_TRUE(fs::is_empty(cloud_ / "unpacked copy"));
    EXPECT_TRUE(wenlox_.end());
}

TEST_F(ProgramFileActs, TheFirstActsAreAnsweredWhileWhatACrashLeftOfAnEraseIsStillRemoved) {
    if (!mount_cloud()) GTEST_SKIP() << "This computer cannot mount a FUSE file system.";
    fill(cloud_ / "Doomed", 20);
    // An erase approved and confirmed, cut as it deletes what it held.
    const auto removing = [](std::string_view path) { return path.starts_with("/.wenlox-erased-"); };
    const int first = mount_->hold(removing);
    ASSERT_TRUE(wenlox_.start());
    ASSERT_TRUE(wenlox_.hand(
        {act("ComputerErase", "erase", {{"path", "~/Cloud/Doomed"}}, {{"approvals", Json::array()}})}));
    kill_while(first);

    // What is left of it is removed beside the first acts, which are answered meanwhile.
    const int again = mount_->hold(removing);
    test_support::write_file(home_ / "a.txt", "a");
    ASSERT_TRUE(wenlox_.start());
    ASSERT_TRUE(wenlox_.hand({act("ComputerReadFile", "read", {{"path", "~/a.txt"}})}));
    EXPECT_EQ(wenlox_.answers({"read"})["read"]["success"], true);
    EXPECT_TRUE(mount_->await_waiting(again, 1)) << wenlox_.said();
    mount_->let_go(again);
    EXPECT_TRUE(test_support::eventually([&] { return test_support::left_aside(cloud_).empty(); }))
        << wenlox_.said();
    EXPECT_TRUE(test_support::names_in(cloud_).empty());
    EXPECT_TRUE(wenlox_.end());
}

// A tmpfs of its own, mounted where the system lets this process mount one, unmounted when this goes.
class SmallVolume {
public:
    SmallVolume(const fs::path& at, std::string_view size) : at_(at) {
        fs::create_directories(at_);
        if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, fmt::format("size={}", size).c_str()) == 0)
            mounted_ = true;
        else
            refused_ = base::error_text(errno);
    }
    ~SmallVolume() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& refused() const { return refused_; }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string refused_;
};

TEST_F(ProgramFileActs, ASparseFileIsCopiedAsItsDataAndACopyWithoutRoomIsRefusedBeforeItBegins) {
    const SmallVolume small{home_ / "Small", "16m"};
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here: " << small.refused();
    // A disk image of 1 GiB that holds 8 KiB, and a file of 32 MiB of data.
    constexpr off_t kImage = 1'073'741'824;
    {
        base::Fd image{::open((home_ / "disk.img").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
        ASSERT_EQ(::ftruncate(image.get(), kImage), 0);
        ASSERT_EQ(::pwrite(image.get(), std::string(4096, 'a').data(), 4096, 0), 4096);
        ASSERT_EQ(::pwrite(image.get(), std::string(4096, 'b').data(), 4096, kImage / 2), 4096);
    }
    test_support::write_file(home_ / "dense.bin", std::string(32 * 1'048'576, 'd'));

    ASSERT_TRUE(wenlox_.start());
    ASSERT_TRUE(wenlox_.hand({
        act("ComputerCopy", "sparse", {{"from", "~/disk.img"}, {"to", "~/Small/disk.img"}}),
        act("ComputerCopy", "dense", {{"from", "~/dense.bin"}, {"to", "~/Small/dense.bin"}}),
    }));
    auto answers = wenlox_.answers({"sparse", "dense"});
    EXPECT_EQ(answers["sparse"]["success"], true) << answers["sparse"];
    struct stat copied {};
    ASSERT_EQ(::stat((home_ / "Small" / "disk.img").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_size, kImage);
    EXPECT_LE(copied.st_blocks * 512, 64 * 1024);
    {
        base::Fd copy{::open((home_ / "Small" / "disk.img").c_str(), O_RDONLY | O_CLOEXEC)};
        std::string piece(4096, '\0');
        ASSERT_EQ(::pread(copy.get(), piece.data(), piece.size(), kImage / 2), 4096);
        EXPECT_EQ(piece, std::string(4096, 'b'));
        ASSERT_EQ(::pread(copy.get(), piece.data(), piece.size(), kImage / 4), 4096);
        EXPECT_EQ(piece, std::string(4096, '\0'));
    }
    EXPECT_EQ(answers["dense"]["receipt"], "Could not copy it: No space left on device") << answers["dense"];
    EXPECT_EQ(test_support::names_in(home_ / "Small"), std::vector<std::string>{"disk.img"});
    EXPECT_TRUE(wenlox_.end());
}

TEST_F(ProgramFileActs, AFileWithTheLongestNameGoesToTheTrashAndComesBack) {
    const std::string name = std::string(251, 'n') + ".txt";
    test_support::write_file(home_ / "Documents" / name, "the longest name");
    ASSERT_TRUE(wenlox_.start());
    ASSERT_TRUE(wenlox_.hand({act("ComputerTrash", "trash", {{"path", "~/Documents/" + name}})}));
    EXPECT_EQ(wenlox_.answers({"trash"})["trash"]["success"], true) << wenlox_.answers({"trash"})["trash"];
    EXPECT_FALSE(fs::exists(home_ / "Documents" / name));
    ASSERT_TRUE(wenlox_.hand({act("ComputerRestore", "restore", {{"path", "~/Documents/" + name}})}));
    EXPECT_EQ(wenlox_.answers({"restore"})["restore"]["success"], true) << wenlox_.answers({"restore"})["restore"];
    EXPECT_EQ(test_support::read_file(home_ / "Documents" / name), "the longest name");
    EXPECT_TRUE(wenlox_.end());
}

}  // namespace

// The file acts through the `wenlox` program itself, against a loopback executor: an erase's card that takes
// nothing aside, even when the program is killed while it is drawn; leftovers of an earlier version put back
// at the next start; two saves of one file; walks below the held folder while a subfolder is swapped for a
// link; a folder served without rename's flags; and a program asked to end while its acts are held.
#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/xattr.h>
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

std::size_t entries_in(const fs::path& folder) {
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
        const fs::path backing = home_.parent_path() / "backing";
        fs::create_directories(backing);
        fs::create_directories(cloud_);
        return mount_.emplace(backing, cloud_).mounted();
    }

    test_support::ActsProgram wenlox_;
    const fs::path& home_ = wenlox_.home();
    const fs::path cloud_ = home_ / "Cloud";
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
    EXPECT_EQ(entries_in(big), 20'001u);
    EXPECT_EQ(test_support::read_file(big / "new.txt"), "new");
    EXPECT_EQ(test_support::left_aside(home_), std::vector<std::string>{});
}

TEST_F(ProgramFileActs, AKillWhileACardIsDrawnHidesNothingAndAStartPutsBackWhatAnEarlierVersionHeldAside) {
    const fs::path big = home_ / "Big";
    fill(big, 5'000);
    // An earlier version took items aside for cards never approved, and ended before it put them back.
    const fs::path docs = home_ / "Documents";
    test_support::write_file(docs / fmt::format(".wenlox-erase-{}", base::uuid4()) / "Report" / "a.txt", "a");
    test_support::write_file(docs / fmt::format(".wenlox-erase-{}", base::uuid4()) / "Taken" / "b.txt", "b");
    test_support::write_file(docs / "Taken" / "new.txt", "made since");

    test_support::Watched surveyed{big, IN_OPEN};
    ASSERT_TRUE(wenlox_.start());
    ASSERT_TRUE(wenlox_.hand({act("ComputerErase", "card", {{"path", "~/Big"}})}));
    ASSERT_TRUE(surveyed.await());
    wenlox_.kill();
    EXPECT_FALSE(wenlox_.answered("card"));

    ASSERT_TRUE(wenlox_.start());
    EXPECT_TRUE(test_support::eventually([&] { return fs::exists(docs / "Taken (put back)" / "b.txt"); }))
        << wenlox_.said();
    EXPECT_EQ(entries_in(big), 5'000u);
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
    EXPECT_EQ(entries_in(home_ / "Big"), 3u);

    // What the erase had taken aside goes back where it stood at the next start.
    ASSERT_TRUE(wenlox_.start());
    EXPECT_TRUE(test_support::eventually([&] {
        return fs::exists(cloud / "Doomed") && test_support::left_aside(cloud).empty();
    })) << wenlox_.said();
    EXPECT_EQ(entries_in(cloud / "Doomed"), 3u);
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

}  // namespace

#include "computer/files/trash.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/files/erase.hpp"
#include "computer/files/read.hpp"
#include "computer/files/target.hpp"
#include "support/fake_trash.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The path of the item `target` holds, or its refusal.
std::expected<fs::path, std::string> target_path(const std::vector<std::string>& folders,
                                                 std::string_view path) {
    auto item = target(folders, path);
    if (!item) return std::unexpected(std::move(item.error()));
    return item->path();
}

// A member's home with Documents and a project folder granted, and a Trash of the test's own.
class Trashing : public testing::Test, protected test_support::GrantedHome {
protected:
    Trashing() : GrantedHome({"", "Projects"}) {
        for (const char* folder : {"Documents/Clients", "Music", "Projects/app/Tool.app", "Desktop"})
            fs::create_directories(home_ / folder);
    }

    fs::path file(std::string_view name, std::string_view bytes = "x") const {
        return test_support::write_file(home_ / name, bytes);
    }
    std::expected<Json, std::string> trash(std::string_view path) {
        return files::trash(computer_, granted_, path);
    }
    std::expected<Json, std::string> restore(std::string_view path) {
        return files::restore(computer_, granted_, path);
    }
    std::vector<Trashed> pairs() const { return ledger(computer_.path()); }

    test_support::Faked<::mac::Trash, test_support::FakeTrash> bin_{root_ / "Trash"};
};

TEST_F(Trashing, TakesOnlyWhatTheAgentMayMoveOrErase) {
    file("Documents/a.txt");
    file("Documents/.secret");
    fs::create_symlink(home_ / "nowhere", home_ / "Documents" / "dangling");
    auto framed = [](std::string_view code, std::string text) {
        return std::unexpected(acts::why(code, text));
    };
    const struct {
        std::string path;
        std::expected<fs::path, std::string> target;
    } cases[] = {
        {" ~/Documents/a.txt// ", home_ / "Documents" / "a.txt"},
        {"~/Documents/dangling", home_ / "Documents" / "dangling"},  // a link is an item of its own
        {"~/Projects/app", home_ / "Projects" / "app"},
        {"a.txt", framed("never", "a.txt is not something wenlox moves or erases.")},
        {"~/Documents/..", framed("never", "~/Documents/.. is not something wenlox moves or erases.")},
        {"/", framed("never", "/ is not something wenlox moves or erases.")},
        {"~/Documents/.secret",
         framed("never", "~/Documents/.secret is a hidden file or folder, which the agent never uses.")},
        {"~/Documents/gone.txt", framed("no_means", "Nothing was done: nothing is at ~/Documents/gone.txt.")},
        {"~/Projects", framed("never", "~/Projects is a folder they granted wenlox; it stays.")},
        {"~/Documents", framed("never",
                               "~/Documents is one of their computer's own folders; it stays. What is "
                               "inside it can go.")},
        {"~/Music/", framed("never",
                            "~/Music/ is one of their computer's own folders; it stays. What is inside "
                            "it can go.")},
        {"~/Documents/Clients", home_ / "Documents" / "Clients"},
        {"~/Projects/app/Tool.app",
         framed("no_means", "Nothing was done: Tool is a program. Delete program:Tool removes it.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(target_path(granted_, c.path), c.target) << c.path;
}

TEST_F(Trashing, TheGrantedFoldersWhatHoldsThemAndHomeStay) {
    const std::vector<std::string> granted{root_.string(), (home_ / "Projects" / "app").string()};
    for (const std::string& path :
         std::vector<std::string>{"~/Projects/app", "~/Projects", root_.string() + "/home"})
        EXPECT_EQ(target_path(granted, path),
                  std::unexpected(acts::why("never", path + " is a folder they granted wenlox; it stays.")));
}

TEST_F(Trashing, TrashThenRestorePutsTheFileBackAndDropsItsPair) {
    const fs::path a = file("Documents/a.txt", "words");
    ASSERT_TRUE(read_file(computer_, granted_, "~/Documents/a.txt"));
    struct stat info;
    ASSERT_EQ(::lstat(a.c_str(), &info), 0);

    auto trashed = trash("~/Documents/a.txt/");
    ASSERT_TRUE(trashed) << trashed.error();
    Json gone = acts::seen(a, nullptr, nullptr);
    gone["gone"] = true;
    EXPECT_EQ(*trashed,
              acts::with_witness(acts::ok("Moved a.txt to the Trash. Restore ~/Documents/a.txt puts it "
                                          "back.",
                                          acts::record("trashed", "a.txt", true)),
                                 {gone}));
    // The row says what the item is besides its name in the Trash: the file, and what the Trash wrote of it.
    const Mark mark{info.st_dev, info.st_ino, a.string(), "1"};
    EXPECT_EQ(pairs(),
              (std::vector<Trashed>{{"~/Documents/a.txt", (root_ / "Trash" / "a.txt").string(), mark}}));
    EXPECT_EQ(test_support::read_file(computer_.path().parent_path() / "trashed.json"),
              fmt::format(R"([["~/Documents/a.txt","{}",{{"device":{},"inode":{},"from":"{}","when":"1"}}]])",
                          (root_ / "Trash" / "a.txt").string(), info.st_dev, info.st_ino, a.string()));
    EXPECT_EQ(computer_.read().find(a.string()), std::nullopt);

    auto restored = restore(" ~/Documents/a.txt ");
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored,
              acts::ok("Put a.txt back at ~/Documents/a.txt.", acts::record("restored", "a.txt", true)));
    EXPECT_EQ(test_support::read_file(a), "words");
    EXPECT_TRUE(pairs().empty());
    EXPECT_EQ(bin_->forgotten, std::vector<fs::path>{root_ / "Trash" / "a.txt"});
    EXPECT_EQ(restore("~/Documents/a.txt"),
              std::unexpected(acts::why("no_means",
                                        "Nothing was restored: wenlox did not move ~/Documents/a.txt "
                                        "to the Trash, or it has left it. If it is there, they put "
                                        "it back from the Trash themselves.")));
}

TEST_F(Trashing, ARestoreOntoATakenPlaceLeavesTheItemInTheTrash) {
    const fs::path a = file("Documents/a.txt", "trashed");
    ASSERT_TRUE(trash("~/Documents/a.txt"));
    test_support::write_file(a, "new");

    EXPECT_EQ(restore("~/Documents/a.txt"),
              std::unexpected("Nothing was restored: something is at ~/Documents/a.txt already."));
    EXPECT_EQ(test_support::read_file(a), "new");
    EXPECT_EQ(test_support::read_file(root_ / "Trash" / "a.txt"), "trashed");
    EXPECT_EQ(pairs().size(), 1u);

    // Once the place is free again, and its folder gone too, it goes back.
    fs::remove_all(home_ / "Documents");
    ASSERT_TRUE(restore("~/Documents/a.txt"));
    EXPECT_EQ(test_support::read_file(a), "trashed");
}

TEST_F(Trashing, TheTrashsRefusalIsTheAnswer) {
    const fs::path a = file("Documents/a.txt");
    bin_->refuses[a] = "The volume is read-only.";
    EXPECT_EQ(trash("~/Documents/a.txt"), std::unexpected("Nothing was deleted: The volume is read-only."));
    EXPECT_TRUE(pairs().empty());
}

TEST_F(Trashing, TheLedgerKeepsTheNewest500) {
    // 500 trashed before; the 501st drops the oldest.
    Json full = Json::array();
    for (int n = 0; n < 500; ++n)
        full.push_back(Json::array({fmt::format("~/Documents/{}.txt", n), fmt::format("/Trash/{}.txt", n)}));
    test_support::write_file(computer_.path().parent_path() / "trashed.json", full.dump());
    file("Documents/500.txt");
    ASSERT_TRUE(trash("~/Documents/500.txt"));

    const auto kept = pairs();
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept.front().was, "~/Documents/1.txt");
    EXPECT_EQ(kept.back().was, "~/Documents/500.txt");
    EXPECT_EQ(kept.back().now, (root_ / "Trash" / "500.txt").string());
}

TEST_F(Trashing, TwoThreadsTrashingAtOnceLoseNoPair) {
    constexpr int kEach = 20;
    for (const char* side : {"left", "right"})
        for (int n = 0; n < kEach; ++n)
            file(fmt::format("Documents/{}/{}.txt", side, n));
    // The Trash this build has, in a data folder of the test's own.
    test_support::ScopedEnv data{"XDG_DATA_HOME", (root_ / "data").string()};
    ::mac::Installed<::mac::Trash> linux_trash{::mac::built_in<::mac::Trash>()};
    std::vector<std::jthread> threads;
    for (const char* side : {"left", "right"}) {
        threads.emplace_back([this, side] {
            for (int n = 0; n < kEach; ++n)
                EXPECT_TRUE(trash(fmt::format("~/Documents/{}/{}.txt", side, n)));
        });
    }
    threads.clear();
    EXPECT_EQ(pairs().size(), 2u * kEach);
}

TEST_F(Trashing, AnUnreadableLedgerIsEmptyAndAForgetOfNothingWritesNothing) {
    const fs::path written = test_support::write_file(computer_.path().parent_path() / "trashed.json",
                                                      R"([["~/a","/t/a"],["~/b"],7,["~/c","/t/c"]])");
    EXPECT_EQ(pairs(), (std::vector<Trashed>{{"~/a", "/t/a"}, {"~/c", "/t/c"}}));
    forget(computer_.path(), "~/z");
    EXPECT_EQ(test_support::read_file(written), R"([["~/a","/t/a"],["~/b"],7,["~/c","/t/c"]])");
    test_support::write_file(written, "not json");
    EXPECT_TRUE(pairs().empty());
}

TEST_F(Trashing, TheDispatcherPerformsEachFileActWithItsArguments) {
    computer_.update([&](Config& config) {
        config.enabled = true;
        config.folders = granted_;
    });
    const auto receipt = [&](std::string name, Json arguments, Json approvals = nullptr) {
        Json act = {{"name", std::move(name)}, {"arguments", std::move(arguments)}};
        if (!approvals.is_null()) act["approvals"] = std::move(approvals);
        return agent::perform(computer_, act)["receipt"];
    };
    EXPECT_EQ(receipt("ComputerWriteFile", {{"path", "~/Documents/a.txt"}, {"text", "abc"}}),
              "Wrote a.txt (3 characters).");
    EXPECT_EQ(receipt("ComputerCopy", {{"from", "~/Documents/a.txt"}, {"to", "~/Documents/b.txt"}}),
              "Copied a.txt to ~/Documents/b.txt. The original is as it was.");
    EXPECT_EQ(receipt("ComputerMove", {{"from", "~/Documents/b.txt"}, {"to", "~/Documents/c.txt"}}),
              "Moved b.txt to ~/Documents/c.txt.");
    EXPECT_EQ(receipt("ComputerTrash", {{"path", "~/Documents/c.txt"}}),
              "Moved c.txt to the Trash. Restore ~/Documents/c.txt puts it back.");
    EXPECT_EQ(receipt("ComputerRestore", {{"path", "~/Documents/c.txt"}}),
              "Put c.txt back at ~/Documents/c.txt.");
    EXPECT_EQ(receipt("ComputerErase", {{"path", "~/Documents/c.txt"}}),
              "Deleting c.txt for good waits for the member's approval; nothing was changed.");
    EXPECT_EQ(receipt("ComputerErase", {{"path", "~/Documents/c.txt"}}, Json::array()),
              "Deleted c.txt for good (1 files, 1 MB).");
    EXPECT_EQ(test_support::read_file(home_ / "Documents" / "a.txt"), "abc");
}

TEST_F(Trashing, EveryFileActCoversAFolderGrantedThroughALink) {
    fs::create_directory_symlink(home_ / "Documents", root_ / "docs-link");
    computer_.update([&](Config& config) {
        config.enabled = true;
        config.folders = {(root_ / "docs-link").string()};
    });
    file("Documents/Clients/a.txt", "abc");
    const struct {
        std::string act;
        Json arguments;
        std::string receipt;
    } rows[] = {
        {"ComputerFiles", {{"path", "~/Documents/Clients"}}, "Listed 1 items in ~/Documents/Clients."},
        {"ComputerReadFile", {{"path", root_.string() + "/docs-link/Clients/a.txt"}}, "Read a.txt."},
        {"ComputerWriteFile",
         {{"path", "~/Documents/Clients/a.txt"}, {"text", "abcd"}},
         "Replaced a.txt (4 characters)."},
        {"ComputerCopy",
         {{"from", "~/Documents/Clients/a.txt"}, {"to", "~/Documents/b.txt"}},
         "Copied a.txt to ~/Documents/b.txt. The original is as it was."},
        {"ComputerMove",
         {{"from", "~/Documents/b.txt"}, {"to", "~/Documents/Clients/c.txt"}},
         "Moved b.txt to ~/Documents/Clients/c.txt."},
        {"ComputerTrash",
         {{"path", "~/Documents/Clients/c.txt"}},
         "Moved c.txt to the Trash. Restore ~/Documents/Clients/c.txt puts it back."},
        {"ComputerRestore",
         {{"path", "~/Documents/Clients/c.txt"}},
         "Put c.txt back at ~/Documents/Clients/c.txt."},
        {"ComputerErase",
         {{"path", "~/Documents/Clients/c.txt"}},
         "Deleting c.txt for good waits for the member's approval; nothing was changed."},
    };
    for (const auto& row : rows) {
        const Json act = {{"name", row.act}, {"arguments", row.arguments}};
        EXPECT_EQ(agent::perform(computer_, act)["receipt"], row.receipt) << row.act;
    }
}

// The Trash this build has, in a data folder of the test's own.
class InTheDesktopTrash : public Trashing {
protected:
    fs::path in_trash(std::string_view name) const { return trash_ / "files" / name; }
    fs::path info_of(std::string_view name) const {
        return trash_ / "info" / (std::string(name) + ".trashinfo");
    }
    // The member empties the Trash.
    void empty() const {
        for (const char* part : {"files", "info"})
            for (const auto& entry : fs::directory_iterator(trash_ / part))
                fs::remove_all(entry.path());
    }

    test_support::ScopedEnv data_{"XDG_DATA_HOME", (root_ / "data").string()};
    const fs::path trash_ = root_ / "data" / "Trash";
    ::mac::Installed<::mac::Trash> linux_trash_{::mac::built_in<::mac::Trash>()};
};

TEST_F(InTheDesktopTrash, ANameTheTrashGivesOutAgainNamesNothingTheAgentTrashed) {
    file("Documents/a.txt", "the agent's");
    ASSERT_TRUE(trash("~/Documents/a.txt"));
    empty();
    // The member's own file, from a folder they never granted, takes the same name in the Trash.
    const fs::path own = test_support::write_file(root_ / "Private" / "a.txt", "their own");
    const auto put = ::mac::trash().put(own);
    ASSERT_TRUE(put && *put);
    ASSERT_EQ(**put, in_trash("a.txt"));

    EXPECT_EQ(restore("~/Documents/a.txt"),
              std::unexpected(acts::why("no_means",
                                        "Nothing was restored: wenlox did not move ~/Documents/a.txt "
                                        "to the Trash, or it has left it. If it is there, they put "
                                        "it back from the Trash themselves.")));
    Json act = {{"name", "ComputerErase"}, {"approvals", Json::array()}};
    EXPECT_EQ(erase(computer_, act, granted_, "~/Documents/a.txt"),
              std::unexpected(acts::why("no_means", "Nothing was done: nothing is at ~/Documents/a.txt.")));
    EXPECT_EQ(test_support::read_file(in_trash("a.txt")), "their own");
    EXPECT_TRUE(fs::exists(info_of("a.txt")));
    EXPECT_FALSE(fs::exists(home_ / "Documents" / "a.txt"));
}

TEST_F(InTheDesktopTrash, WhatLeavesTheTrashTakesItsEntryAlong) {
    file("Documents/a.txt", "back");
    file("Documents/b.txt", "gone");
    ASSERT_TRUE(trash("~/Documents/a.txt"));
    ASSERT_TRUE(trash("~/Documents/b.txt"));
    ASSERT_TRUE(fs::exists(info_of("a.txt")));
    ASSERT_TRUE(fs::exists(info_of("b.txt")));

    ASSERT_TRUE(restore("~/Documents/a.txt"));
    Json act = {{"name", "ComputerErase"}, {"approvals", Json::array()}};
    auto erased = erase(computer_, act, granted_, "~/Documents/b.txt");
    ASSERT_TRUE(erased) << erased.error();
    EXPECT_EQ((*erased)["receipt"], "Deleted b.txt for good (1 files, 1 MB).");

    EXPECT_EQ(test_support::read_file(home_ / "Documents" / "a.txt"), "back");
    EXPECT_TRUE(fs::is_empty(trash_ / "files"));
    EXPECT_TRUE(fs::is_empty(trash_ / "info"));
    EXPECT_TRUE(pairs().empty());
}

TEST_F(Trashing, ARestoreGoesOnlyWhereTheGuardLetsTheAgentNow) {
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    const auto outside_text = [](std::string_view path, std::string_view folders) {
        return std::unexpected(acts::why(
            "not_granted", fmt::format("{} is outside the folders they granted you ({}). Ask them to add it "
                                       "in wenlox's Settings (This computer).",
                                       path, folders)));
    };
    // Its folder swapped for a link that leads outside the grant.
    file("Documents/Clients/a.txt", "trashed");
    ASSERT_TRUE(trash("~/Documents/Clients/a.txt"));
    fs::rename(home_ / "Documents" / "Clients", home_ / "Documents" / "Clients-aside");
    fs::create_directory_symlink(outside, home_ / "Documents" / "Clients");
    EXPECT_EQ(restore("~/Documents/Clients/a.txt"),
              outside_text("~/Documents/Clients/a.txt", "~/, ~/Projects"));
    EXPECT_TRUE(fs::is_empty(outside));

    // Its folder taken back.
    file("Projects/b.txt", "trashed");
    ASSERT_TRUE(trash("~/Projects/b.txt"));
    EXPECT_EQ(files::restore(computer_, {(home_ / "Documents").string()}, "~/Projects/b.txt"),
              outside_text("~/Projects/b.txt", "~/Documents"));
    EXPECT_FALSE(fs::exists(home_ / "Projects" / "b.txt"));

    EXPECT_EQ(test_support::read_file(root_ / "Trash" / "a.txt"), "trashed");
    EXPECT_EQ(test_support::read_file(root_ / "Trash" / "b.txt"), "trashed");
    EXPECT_EQ(pairs().size(), 2u);
}

TEST_F(Trashing, ARowThatDoesNotSayWhatItsItemIsIsNeverActedOn) {
    const fs::path there = test_support::write_file(root_ / "Trash" / "a.txt", "whose?");
    test_support::write_file(computer_.path().parent_path() / "trashed.json",
                             R"([["~/Documents/a.txt",")" + there.string() + R"("]])");
    EXPECT_FALSE(restore("~/Documents/a.txt"));
    Json act = {{"name", "ComputerErase"}, {"approvals", Json::array()}};
    EXPECT_FALSE(erase(computer_, act, granted_, "~/Documents/a.txt"));
    EXPECT_EQ(test_support::read_file(there), "whose?");
    EXPECT_FALSE(fs::exists(home_ / "Documents" / "a.txt"));
}

}  // namespace
}  // namespace computer::files

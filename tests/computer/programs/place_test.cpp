#include "computer/programs/place.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/hook.hpp"
#include "base/tools.hpp"
#include "computer/details/mac.hpp"
#include "computer/programs/ready.hpp"
#include "computer/programs/unpack.hpp"
#include "mac/trash.hpp"
#include "mac/workspace.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/programs.hpp"
#include "support/stand_ins.hpp"

namespace computer::programs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::write_file;

// A placement's refusal.
std::expected<base::Json, std::string> refused(std::string text) {
    return std::unexpected(std::move(text));
}

// A Trash that says no.
struct RefusingTrash final : ::mac::Trash {
    std::expected<std::optional<fs::path>, std::string> put(const fs::path&, const fs::path&) override {
        return std::unexpected("The volume is read-only.");
    }
    std::optional<Record> record(const fs::path&) override { return std::nullopt; }
    void forget(const fs::path&) override {}
    std::optional<fs::path> find(const fs::path&, std::uint64_t, std::uint64_t) override { return std::nullopt; }
};

const signoffs::Facts kPlaceEditor{.program = "Editor",
                              .developer = "Maker Name",
                              .team = "ABCDE12345",
                              .version = "2.1",
                              .where = "~/Applications/Editor.app",
                              .form = "app"};

// Every user's apps folder and the member's home under the test's own folder, the desktop Trash in its data
// folder, `ditto` played by the stand-in that copies, and no app running unless the test says so.
class Placing : public testing::Test {
protected:
    Placing() { fs::create_directories(everyones_); }

    // A prepared app bundle in the cache, whose executable says `says`.
    fs::path app(std::string_view says) const {
        const fs::path bundle = root_ / "cache/unpacked/Editor.app";
        write_file(bundle / "Contents/MacOS/Editor", says);
        return bundle;
    }
    fs::path staging(const fs::path& home, std::string_view name) const {
        return home / fmt::format(".wenlox-{}-{}", ::getpid(), name);
    }
    // What the desktop Trash holds.
    std::vector<std::string> trashed() const {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it{root_ / "data/Trash/files", error}, end; !error && it != end; ++it)
            names.push_back(it->path().filename().string());
        return names;
    }

    test_support::TempDir temp_;
    const fs::path root_ = fs::canonical(temp_.path());
    const fs::path everyones_ = root_ / "Applications";
    ScopedEnv home_{"HOME", (root_ / "home").string()};
    ScopedEnv data_{"XDG_DATA_HOME", (root_ / "data").string()};
    base::Replaced<fs::path()> apps_{applications, [this] { return everyones_; }};
    base::tools::Pointed ditto_{"ditto", test_support::stand_in("ditto")};
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace_;
    base::ManualClock clock_;
};

TEST_F(Placing, AnAppGoesInPlaceUnderItsNameWithTheQuarantineMark) {
    clock_.set_wall(base::WallTime{std::chrono::seconds{0x65a1b2c3}});
    const auto placed = place_app(app("new"), kPlaceEditor, clock_);

    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(
        base::json::compact(*placed),
        R"({"success":true,"receipt":"Installed Editor 2.1 by Maker Name at ~/Applications/Editor.app. )"
        R"(If macOS asks about it when it first opens, that answer is theirs, and so is any sign-in.",)"
        R"("record":{"act":"installed","subject":"Editor","changed":true},"program":"Editor"})");
    EXPECT_EQ(read_file(everyones_ / "Editor.app/Contents/MacOS/Editor"), "new");
    EXPECT_EQ(details::mac::xattr::get(everyones_ / "Editor.app", details::mac::kQuarantine),
              "0181;65a1b2c3;wenlox;");
    // Nothing but the app is left: no probe, no staging copy.
    EXPECT_EQ(std::distance(fs::directory_iterator{everyones_}, fs::directory_iterator{}), 1);
    EXPECT_TRUE(fs::exists(root_ / "cache/unpacked/Editor.app"));

    EXPECT_EQ(quarantine_value(base::WallTime{std::chrono::seconds{-5}}), "0181;0;wenlox;");
}

TEST_F(Placing, WithoutRightsToEveryUsersFolderAppsGoToTheMembersOwnMadeOnFirstUse) {
    {
        // Below a regular file nothing can be made, not even by root.
        write_file(root_ / "file", "");
        base::Replaced<fs::path()> blocked{applications, [this] { return root_ / "file/Applications"; }};
        EXPECT_EQ(apps_home(), root_ / "home/Applications");
        EXPECT_FALSE(fs::exists(root_ / "home/Applications"));

        ASSERT_TRUE(place_app(app("new"), kPlaceEditor, clock_));
        EXPECT_EQ(read_file(root_ / "home/Applications/Editor.app/Contents/MacOS/Editor"), "new");
    }

    // Where it may write, the probe it made is gone again.
    EXPECT_EQ(apps_home(), everyones_);
    EXPECT_TRUE(fs::is_empty(everyones_));
}

TEST_F(Placing, AnOlderCopyGoesToTheTrashAndTheReceiptSaysUpdated) {
    write_file(everyones_ / "Editor.app/Contents/MacOS/Editor", "old");
    // What an earlier attempt left under the staging name is not copied into.
    write_file(staging(everyones_, "Editor.app") / "stale", "left over");
    signoffs::Facts facts = kPlaceEditor;
    facts.replaces = "Editor 1.0 by Maker Name";

    const auto placed = place_app(app("new"), facts, clock_);

    ASSERT_TRUE(placed) << placed.error();
    EXPECT_TRUE(std::string{(*placed)["receipt"]}.starts_with("Updated Editor 2.1 by Maker Name at "))
        << *placed;
    EXPECT_EQ(read_file(everyones_ / "Editor.app/Contents/MacOS/Editor"), "new");
    EXPECT_FALSE(fs::exists(everyones_ / "Editor.app/stale"));
    EXPECT_FALSE(fs::exists(everyones_ / "Editor.app/Editor.app"));
    EXPECT_EQ(trashed(), std::vector<std::string>{"Editor.app"});
    EXPECT_EQ(read_file(root_ / "data/Trash/files/Editor.app/Contents/MacOS/Editor"), "old");
}

TEST_F(Placing, ARunningOlderCopyIsRefusedBeforeAnythingIsCopied) {
    write_file(everyones_ / "Editor.app/Contents/MacOS/Editor", "old");
    workspace_->apps = {
        {.bundle = "/elsewhere/EDITOR.app", .shown = "Text Editor", .pid = 42, .regular = true}};

    EXPECT_EQ(
        place_app(app("new"), {.program = "Editor Pro"}, clock_),
        refused("\x1f"
                "busy\x1f"
                "Editor Pro is open, so nothing was changed. Close it first (Close, by its name), then do "
                "this again."));
    EXPECT_EQ(read_file(everyones_ / "Editor.app/Contents/MacOS/Editor"), "old");
    EXPECT_FALSE(fs::exists(staging(everyones_, "Editor.app")));

    // With nothing there to replace, a running app of that name is no hindrance.
    fs::remove_all(everyones_ / "Editor.app");
    EXPECT_TRUE(place_app(app("new"), {.program = "Editor"}, clock_));
}

TEST_F(Placing, IsOpenComparesEachNameOfEachRunningAppWithoutAsciiCase) {
    workspace_->apps = {
        {.bundle = "/Applications/Editor.app",
         .executable = "/x/editor-bin",
         .shown = "Editor \u00c9",
         .regular = true},
        {.bundle = "/Applications/Agent.app", .pid = 7},  // no Dock icon: not an app the member runs
    };
    struct Case {
        std::vector<std::string> names;
        bool open;
    };
    const std::vector<Case> cases = {
        {{"editor"}, true},
        {{"x", "EDITOR-BIN"}, true},
        {{"editor \u00c9"}, true},
        {{"editor \u00e9"}, false},
        {{"Edito"}, false},
        {{"Agent"}, false},
        {{}, false},
        {{""}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_open(c.names), c.open) << (c.names.empty() ? "none" : c.names.front());
}

TEST_F(Placing, AFailedStepLeavesTheOlderCopyAndNoStagingCopy) {
    write_file(everyones_ / "Editor.app/Contents/MacOS/Editor", "old");
    {
        test_support::Faked<::mac::Trash, RefusingTrash> refusing;
        EXPECT_EQ(place_app(app("new"), kPlaceEditor, clock_),
                  refused("Nothing was installed: the version there could not go to the Trash (The volume is "
                          "read-only.)."));
    }
    {
        test_support::StandIn failing{{"ditto"}};
        failing.answer({{.exit = 1, .err = "ditto: No space left on device"}});
        EXPECT_EQ(place_app(app("new"), kPlaceEditor, clock_),
                  refused("Nothing was installed: it could not be copied into place."));
    }
    EXPECT_EQ(read_file(everyones_ / "Editor.app/Contents/MacOS/Editor"), "old");
    EXPECT_FALSE(fs::exists(staging(everyones_, "Editor.app")));
    EXPECT_EQ(trashed(), std::vector<std::string>{});
}

TEST_F(Placing, AProgramFileIsPlacedExecutableForEveryone) {
    const fs::path file = write_file(root_ / "home/Downloads/tool", test_support::kProgramFile);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // A broken link under the name stands there too, and goes to the Trash.
    fs::create_directories(root_ / "home/.local/bin");
    fs::create_symlink(root_ / "gone", root_ / "home/.local/bin/tool");
    const signoffs::Facts facts{.program = "tool", .developer = "Maker Name", .where = "~/.local/bin/tool"};

    const auto placed = place_file(file, facts, "tool", doc_of(sha_of_file(file)));

    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(base::json::compact(*placed),
              R"({"success":true,"receipt":"Installed tool by Maker Name at ~/.local/bin/tool.",)"
              R"("record":{"act":"installed","subject":"tool","changed":true},"program":"tool"})");
    const fs::path target = root_ / "home/.local/bin/tool";
    EXPECT_EQ(read_file(target), test_support::kProgramFile);
    EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0755));
    EXPECT_EQ(trashed(), std::vector<std::string>{"tool"});
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(staging(root_ / "home/.local/bin", "tool")));
}

TEST_F(Placing, AProgramFileChangedAfterItsCardIsNotPlaced) {
    const fs::path file = write_file(root_ / "home/Downloads/tool", test_support::kProgramFile);
    const std::string approved = doc_of(sha_of_file(file));
    write_file(file, test_support::kProgramFile + " and more");

    EXPECT_EQ(
        place_file(file, {.program = "tool"}, "tool", approved),
        refused("\x1fnever\x1fNothing was installed: tool changed after it was checked. Say so in a line."));
    EXPECT_TRUE(fs::is_empty(root_ / "home/.local/bin"));
}

TEST_F(Placing, AFolderThatCannotBeMadeIsSaid) {
    write_file(root_ / "home", "a file where the home folder should be");
    EXPECT_EQ(place_file(root_ / "tool", {.program = "tool"}, "tool"),
              refused("Nothing was installed: ~/.local/bin could not be made (Not a directory)."));
}

}  // namespace
}  // namespace computer::programs

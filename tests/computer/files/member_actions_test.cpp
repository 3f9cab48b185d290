#include "computer/files/member_actions.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/dispatch.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/computer.hpp"
#include "computer/files/trash.hpp"
#include "shell/headless.hpp"
#include "support/fake_app.hpp"
#include "support/fake_trash.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using test_support::read_file;
using test_support::write_file;

constexpr std::string_view kNameRule =
    "That name cannot be used \u2014 a name has no slash or colon in it, and does not begin with a dot.";

// Every item under a folder, with what it is: a file's bytes, a link's target, or a folder.
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> items;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink())
            items[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            items[name] = "/";
        else
            items[name] = read_file(entry.path());
    }
    return items;
}

// The refusal's sentence as the page shows it, or the outcome's path when it was done.
std::string said(const MemberOutcome& outcome) {
    if (outcome) return "done: " + outcome->path;
    EXPECT_EQ(outcome.error().word(), "failed");
    return acts::plain(outcome.error().text).text;
}

// A member's home, granted whole, with a project folder granted of its own; This computer switched on, and
// a Trash of the test's own.
class MemberActions : public testing::Test {
protected:
    MemberActions() {
        for (const char* folder : {"Documents/Box/Inner", "Documents/Empty", "Projects/app"})
            fs::create_directories(home_ / folder);
        write_file(home_ / "Documents" / "a.txt", "a");
        write_file(home_ / "Documents" / "b.txt", "b");
        write_file(home_ / "Documents" / "Box" / "a.txt", "box a");
        write_file(root_ / "Outside" / "o.txt", "o");
        computer_->update([&](Config& config) {
            config.enabled = true;
            config.folders = {home_.string(), (home_ / "Projects").string()};
            config.machine = "m1";
        });
    }

    std::vector<std::string> folders() const { return computer_->snapshot().folders; }
    fs::path doc(std::string_view name) const { return home_ / "Documents" / name; }
    std::string outside(std::string_view path) const {
        return fmt::format(
            "{} is outside the folders they granted you (~/, ~/Projects). Ask them to add it in wenlox's "
            "Settings (This computer).",
            path);
    }

    test_support::TempDir dir_;
    const fs::path root_ = fs::canonical(dir_.path());
    const fs::path home_ = root_ / "home";
    test_support::ScopedEnv home_env_{"HOME", home_.string()};
    std::shared_ptr<Computer> computer_ =
        std::make_shared<Computer>(root_ / "config" / "computer.json", Config{});
    test_support::Faked<::mac::Trash, test_support::FakeTrash> bin_{root_ / "Trash"};
};

TEST_F(MemberActions, BadInputChangesNothingAndSaysWhy) {
    fs::create_symlink(doc("a.txt"), doc(".link"));
    const std::string out = (root_ / "Outside" / "o.txt").string();
    const std::string out_folder = (root_ / "Outside").string();
    const auto all = folders();
    using namespace acts;
    const struct {
        std::string what;
        std::function<MemberOutcome()> act;
        std::string reason;
    } cases[] = {
        {"rename a granted folder", [&] { return rename_for_member(all, "~/Projects", "P"); },
         "That is a folder you granted wenlox \u2014 it is renamed in this computer's own file browser."},
        {"rename the home folder", [&] { return rename_for_member(all, "~", "Home"); },
         "That is a folder you granted wenlox \u2014 it is renamed in this computer's own file browser."},
        {"rename onto a name taken", [&] { return rename_for_member(all, "~/Documents/a.txt", " b.txt "); },
         "~/Documents/b.txt is already there \u2014 nothing was renamed."},
        {"rename to a name with a slash", [&] { return rename_for_member(all, "~/Documents/a.txt", "x/y"); },
         std::string(kNameRule)},
        {"rename a hidden link", [&] { return rename_for_member(all, "~/Documents/.link", "seen"); },
         "~/Documents/.link is a hidden file or folder, which the agent never uses."},
        {"rename outside the grant", [&] { return rename_for_member(all, out, "p.txt"); }, outside(out)},
        {"rename what is not there", [&] { return rename_for_member(all, "~/Documents/gone.txt", "g.txt"); },
         "~/Documents/gone.txt does not exist."},
        {"move a granted folder", [&] { return move_for_member(all, "~/Projects", "~/Documents"); },
         "That is a folder you granted wenlox \u2014 it is moved in this computer's own file browser."},
        {"move the home folder", [&] { return move_for_member(all, "~/", "~/Documents"); },
         "That is a folder you granted wenlox \u2014 it is moved in this computer's own file browser."},
        {"move what has no last component", [&] { return move_for_member({"/"}, "/", "~/Documents"); },
         "That is a folder you granted wenlox \u2014 it is moved in this computer's own file browser."},
        {"move a folder into itself",
         [&] { return move_for_member(all, "~/Documents/Box", "~/Documents/Box/"); },
         "A folder cannot be moved into itself."},
        {"move a folder into its sub-folder",
         [&] { return move_for_member(all, "~/Documents/Box", "~/Documents/Box/Inner"); },
         "A folder cannot be moved into itself."},
        {"move a file into its own folder",
         [&] { return move_for_member(all, "~/Documents/a.txt", "~/Documents"); },
         "It is already in that folder."},
        {"move onto a name taken",
         [&] { return move_for_member(all, "~/Documents/a.txt", "~/Documents/Box"); },
         "~/Documents/Box/a.txt is already there \u2014 nothing was moved."},
        {"move into a file", [&] { return move_for_member(all, "~/Documents/a.txt", "~/Documents/b.txt"); },
         "That is not a folder."},
        {"move out of the grant", [&] { return move_for_member(all, "~/Documents/a.txt", out_folder); },
         outside(out_folder)},
        {"trash a granted folder", [&] { return trash_for_member(all, "~/Projects/"); },
         "That is a folder you granted wenlox \u2014 it is not moved to the Trash from here."},
        {"trash the home folder", [&] { return trash_for_member(all, home_.string()); },
         "That is a folder you granted wenlox \u2014 it is not moved to the Trash from here."},
        {"a new folder whose name is taken", [&] { return new_folder_for_member(all, "~/Documents", "Box"); },
         "~/Documents/Box is already there."},
        {"a new folder in a file", [&] { return new_folder_for_member(all, "~/Documents/a.txt", "New"); },
         "That is not a folder."},
        {"a new folder with a dot", [&] { return new_folder_for_member(all, "~/Documents", ".New"); },
         std::string(kNameRule)},
        {"a new folder outside the grant", [&] { return new_folder_for_member(all, out_folder, "New"); },
         outside(out_folder)},
    };
    const auto before = tree(root_);
    for (const auto& [what, act, reason] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(said(act()), reason);
    }
    EXPECT_EQ(tree(root_), before);
}

TEST_F(MemberActions, ANameTakenAfterTheLookIsNeverReplaced) {
    fs::create_directories(doc("Later"));
    base::Replaced made{placing, [](const fs::path& to) { write_file(to, "theirs"); }};
    EXPECT_EQ(said(rename_for_member(folders(), "~/Documents/a.txt", "new.txt")),
              "~/Documents/new.txt is already there \u2014 nothing was renamed.");
    EXPECT_EQ(said(move_for_member(folders(), "~/Documents/b.txt", "~/Documents/Later")),
              "~/Documents/Later/b.txt is already there \u2014 nothing was moved.");
    EXPECT_EQ(read_file(doc("new.txt")), "theirs");
    EXPECT_EQ(read_file(doc("Later/b.txt")), "theirs");
    EXPECT_EQ(read_file(doc("a.txt")), "a");
    EXPECT_EQ(read_file(doc("b.txt")), "b");
}

TEST_F(MemberActions, OnlyTheItemItselfMayStandAtItsNewName) {
    // Another name of the very file (as a volume that ignores letter case gives): the rename goes ahead.
    fs::create_hard_link(doc("a.txt"), doc("same.txt"));
    EXPECT_EQ(said(rename_for_member(folders(), "~/Documents/a.txt", "same.txt")),
              "done: ~/Documents/same.txt");
    EXPECT_EQ(said(rename_for_member(folders(), "~/Documents/b.txt", "b.txt")), "done: ~/Documents/b.txt");
    // A link at the new name is a file of its own, even one that leads to the item.
    fs::create_symlink(doc("b.txt"), doc("to-b"));
    EXPECT_EQ(said(rename_for_member(folders(), "~/Documents/b.txt", "to-b")),
              "~/Documents/to-b is already there \u2014 nothing was renamed.");
    EXPECT_TRUE(fs::is_symlink(doc("to-b")));
    EXPECT_EQ(read_file(doc("b.txt")), "b");
}

TEST_F(MemberActions, EachActionSaysWhereTheItemIsAndWhatFileItCarried) {
    struct ::stat info;
    ASSERT_EQ(::stat(doc("a.txt").c_str(), &info), 0);
    const Json state = {{"sha256", nullptr}, {"bytes", 1}, {"modified", base::utc(info.st_mtim.tv_sec)}};

    auto renamed = rename_for_member(folders(), "~/Documents/a.txt", "Renamed.txt");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->path, "~/Documents/Renamed.txt");
    EXPECT_EQ(renamed->entry->dump(), Json({{"path", "~/Documents/Renamed.txt"},
                                            {"before", state},
                                            {"after", state},
                                            {"from", "~/Documents/a.txt"}})
                                          .dump());
    EXPECT_EQ(read_file(doc("Renamed.txt")), "a");

    auto moved = move_for_member(folders(), "~/Documents/Renamed.txt", "~/Documents/Empty");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->path, "~/Documents/Empty/Renamed.txt");
    EXPECT_EQ((*moved->entry)["from"], "~/Documents/Renamed.txt");

    auto trashed = trash_for_member(folders(), "~/Documents/Empty/Renamed.txt");
    ASSERT_TRUE(trashed);
    EXPECT_EQ(trashed->path, "~/Documents/Empty/Renamed.txt");
    EXPECT_EQ(trashed->entry->dump(), Json({{"path", "~/Documents/Empty/Renamed.txt"},
                                            {"before", state},
                                            {"after", nullptr},
                                            {"gone", true}})
                                          .dump());
    EXPECT_EQ(bin_->taken, std::vector<fs::path>{doc("Empty/Renamed.txt")});
    // The member's own trashing is none of the agent's: its ledger stays empty.
    EXPECT_TRUE(ledger(computer_->path()).empty());

    // Folders (a document package among them) change, but carry no file to record.
    fs::create_directories(doc("Deck.key"));
    for (auto outcome : {new_folder_for_member(folders(), "~/Documents/", " New "),
                         rename_for_member(folders(), "~/Documents/Box", "Crate"),
                         move_for_member(folders(), "~/Documents/Crate", "~/Documents/New"),
                         trash_for_member(folders(), "~/Documents/Deck.key")}) {
        ASSERT_TRUE(outcome) << outcome.error().text;
        EXPECT_EQ(outcome->entry, std::nullopt) << outcome->path;
    }
    EXPECT_EQ(read_file(doc("New/Crate/a.txt")), "box a");
    EXPECT_FALSE(fs::exists(doc("Deck.key")));
}

TEST_F(MemberActions, ALinkIsRenamedMovedAndTrashedAsItself) {
    fs::create_symlink(doc("a.txt"), doc("to-a"));
    ASSERT_TRUE(rename_for_member(folders(), "~/Documents/to-a", "link"));
    ASSERT_TRUE(move_for_member(folders(), "~/Documents/link", "~/Documents/Empty"));
    EXPECT_TRUE(fs::is_symlink(doc("Empty/link")));
    ASSERT_TRUE(trash_for_member(folders(), "~/Documents/Empty/link"));
    EXPECT_EQ(bin_->taken, std::vector<fs::path>{doc("Empty/link")});
    EXPECT_EQ(read_file(doc("a.txt")), "a");
}

TEST_F(MemberActions, OfSeveralPathsTheOneOutsideIsRefusedAndTheOthersGo) {
    test_support::FakeApp app{test_support::FakeApp::Answer::yes};
    const std::string out = (root_ / "Outside" / "o.txt").string();
    const Json moved = computer_move(app, *computer_, {"~/Documents/a.txt", out, "~/Documents/b.txt"},
                                     "~/Documents/Empty", std::nullopt);
    EXPECT_EQ(moved.dump(), Json({{"ok", true},
                                  {"moved",
                                   {{{"from", "~/Documents/a.txt"}, {"path", "~/Documents/Empty/a.txt"}},
                                    {{"from", "~/Documents/b.txt"}, {"path", "~/Documents/Empty/b.txt"}}}},
                                  {"refused", {{{"path", out}, {"why", "failed"}, {"reason", outside(out)}}}},
                                  {"into", "~/Documents/Empty"}})
                                .dump());

    const Json trashed = computer_trash(
        app, *computer_, {"~/Documents/Empty/a.txt", out, "~/Documents/Empty/b.txt"}, std::nullopt);
    EXPECT_EQ(trashed.dump(),
              Json({{"ok", true},
                    {"trashed", {"~/Documents/Empty/a.txt", "~/Documents/Empty/b.txt"}},
                    {"refused", {{{"path", out}, {"why", "failed"}, {"reason", outside(out)}}}}})
                  .dump());
    EXPECT_EQ(read_file(root_ / "Outside" / "o.txt"), "o");
}

TEST_F(MemberActions, TheTrashQuestionNamesOneItemOrCountsThemAndGoesNoFurtherThanTwoHundred) {
    test_support::FakeApp app{test_support::FakeApp::Answer::yes};
    EXPECT_EQ(computer_trash(app, *computer_, {"~/Documents/Box/"}, "w1").dump(),
              Json({{"ok", true}, {"trashed", {"~/Documents/Box/"}}, {"refused", Json::array()}}).dump());
    ASSERT_EQ(app.questions().size(), 1u);
    const shell::Question asked = app.questions()[0];
    EXPECT_EQ(asked.title, "Move \u201cBox\u201d to the Trash?");
    EXPECT_EQ(asked.message,
              "It leaves its folder on this computer and goes to the Trash, where you can take it back out. "
              "Nothing "
              "is deleted.");
    EXPECT_EQ(asked.yes, "Move to Trash");
    EXPECT_EQ(asked.no, "Cancel");

    std::vector<std::string> paths;
    for (int i = 0; i < 250; ++i)
        paths.push_back(write_file(home_ / "Many" / fmt::format("{:03}.txt", i), "x").string());
    const Json answer = computer_trash(app, *computer_, paths, std::nullopt);
    EXPECT_EQ(app.questions().back().title, "Move 200 items to the Trash?");
    EXPECT_EQ(answer["trashed"].size(), 200u);
    EXPECT_EQ(answer["trashed"].back(), paths[199]);
    EXPECT_EQ(test_support::names_in(home_ / "Many").size(), 50u);

    // Nothing to trash asks nothing.
    EXPECT_EQ(computer_trash(app, *computer_, {}, std::nullopt).dump(),
              Json({{"ok", true}, {"trashed", Json::array()}, {"refused", Json::array()}}).dump());
    EXPECT_EQ(app.questions().size(), 2u);
}

TEST_F(MemberActions, ATrashQuestionLeftUnansweredIsCancelAndMovesNothing) {
    test_support::FakeApp app{test_support::FakeApp::Answer::never};
    base::ManualClock clock;
    auto answer = std::async(std::launch::async, [&] {
        return computer_trash(app, *computer_, {"~/Documents/a.txt", "~/Documents/b.txt"}, std::nullopt,
                              clock);
    });
    ASSERT_TRUE(app.await_questions(1));
    ASSERT_TRUE(clock.await_waiting(1));
    clock.advance(119s);
    EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout);
    clock.advance(1s);
    EXPECT_EQ(
        answer.get().dump(),
        Json({{"ok", true}, {"trashed", Json::array()}, {"refused", Json::array()}, {"cancelled", true}})
            .dump());
    EXPECT_EQ(app.questions()[0].title, "Move 2 items to the Trash?");
    EXPECT_TRUE(bin_->taken.empty());
    EXPECT_EQ(read_file(doc("a.txt")), "a");
}

TEST_F(MemberActions, AMoveWithoutADestinationAsksForOne) {
    test_support::FakeApp app;
    const Json cancelled =
        Json({{"ok", true}, {"moved", Json::array()}, {"refused", Json::array()}, {"cancelled", true}});
    EXPECT_EQ(computer_move(app, *computer_, {"~/Documents/a.txt"}, std::nullopt, std::nullopt).dump(),
              cancelled.dump());
    EXPECT_EQ(computer_move(app, *computer_, {"~/Documents/a.txt"}, " \t", std::nullopt).dump(),
              cancelled.dump());
    EXPECT_EQ(read_file(doc("a.txt")), "a");

    app.chooser = [&] { return std::optional{doc("Empty")}; };
    const Json moved = computer_move(app, *computer_, {"~/Documents/a.txt"}, "", std::nullopt);
    EXPECT_EQ(moved["moved"][0]["path"], "~/Documents/Empty/a.txt");
    EXPECT_EQ(moved["into"], "~/Documents/Empty");
}

TEST_F(MemberActions, WithNobodyAtTheScreenAMoveWithoutADestinationAndATrashAreCancelled) {
    shell::Headless app;
    EXPECT_EQ(computer_move(app, *computer_, {"~/Documents/a.txt"}, std::nullopt, std::nullopt)["cancelled"],
              true);
    EXPECT_EQ(computer_trash(app, *computer_, {"~/Documents/a.txt"}, std::nullopt)["cancelled"], true);
    EXPECT_EQ(read_file(doc("a.txt")), "a");
    EXPECT_TRUE(bin_->taken.empty());
}

TEST_F(MemberActions, SwitchedOffEachCommandSaysSoAndAsksNothing) {
    computer_->update([](Config& config) { config.enabled = false; });
    test_support::FakeApp app{test_support::FakeApp::Answer::yes};
    int chosen = 0;
    app.chooser = [&] {
        ++chosen;
        return std::optional{doc("Empty")};
    };
    const std::string off = Json({{"ok", false},
                                  {"why", "failed"},
                                  {"reason", "Switch on This computer in the wenlox app first."}})
                                .dump();
    EXPECT_EQ(computer_new_folder(*computer_, "~/Documents", "New").dump(), off);
    EXPECT_EQ(computer_rename(*computer_, "~/Documents/a.txt", "c.txt", std::nullopt).dump(), off);
    EXPECT_EQ(computer_move(app, *computer_, {"~/Documents/a.txt"}, std::nullopt, std::nullopt).dump(), off);
    EXPECT_EQ(computer_trash(app, *computer_, {"~/Documents/a.txt"}, std::nullopt).dump(), off);
    EXPECT_EQ(chosen, 0);
    EXPECT_TRUE(app.questions().empty());
    EXPECT_EQ(read_file(doc("a.txt")), "a");
}

TEST_F(MemberActions, TheSixCommandsAnswerThroughThePageBridge) {
    test_support::FakeApp app{test_support::FakeApp::Answer::yes};
    app.handle_commands(commands::handler(app));
    app.manage(computer_);

    const auto listed = app.call("main", "computer_list", {{"path", "~/Documents/Box"}});
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ((*listed)["entries"].size(), 2u);
    EXPECT_EQ(app.call("main", "computer_new_folder", {{"parent", "~/Documents"}, {"name", "New"}}),
              (Json{{"ok", true}, {"path", "~/Documents/New"}}));
    EXPECT_EQ(app.call("main", "computer_rename", {{"path", "~/Documents/New"}, {"name", "Newer"}}),
              (Json{{"ok", true}, {"path", "~/Documents/Newer"}}));
    const auto moved =
        app.call("main", "computer_move", {{"paths", {"~/Documents/a.txt"}}, {"to", "~/Documents/Newer"}});
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ((*moved)["moved"][0]["path"], "~/Documents/Newer/a.txt");
    const auto trashed = app.call("main", "computer_trash", {{"paths", {"~/Documents/Newer"}}});
    ASSERT_TRUE(trashed) << trashed.error();
    EXPECT_EQ((*trashed)["trashed"], Json({"~/Documents/Newer"}));
    EXPECT_FALSE(fs::exists(doc("Newer")));
}

}  // namespace
}  // namespace computer::files

// The member's openings from the page: a home with a granted Documents folder, a recording opener, a fake
// workspace that says which app opens what, and an application whose file chooser the test plays.
#include "commands/openings.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "computer/apps/opening.hpp"
#include "computer/core/computer.hpp"
#include "computer/frame.hpp"
#include "computer/workspace/edit_file.hpp"
#include "support/fake_app.hpp"
#include "support/fake_opener.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::write_file;

const fs::path kTextEdit = "/Applications/TextEdit.app";

Json refusal(std::string_view why, std::string_view reason) {
    return Json{{"ok", false}, {"why", why}, {"reason", reason}};
}

class ForMember : public testing::Test, protected test_support::GrantedHome {
protected:
    ForMember() : GrantedHome({"Documents"}) {
        write_file(documents / "notes.txt", "bytes");
        write_file(documents / "Plan.pages" / "Index.zip", "zip");
        fs::create_directories(documents / "Photos");
        write_file(documents / "setup.pkg", "pkg");
        write_file(documents / "run.txt", "#!/bin/sh\n");
        fs::permissions(documents / "run.txt", fs::perms::owner_exec, fs::perm_options::add);
        write_file(home_ / "outside.txt", "x");
        workspace->types = {{"txt", "public.plain-text"}};
        workspace->default_for_file = {{documents / "notes.txt", kTextEdit}};
        workspace->default_for_type = {{"public.plain-text", kTextEdit}};
    }

    void switch_off() {
        computer_.update([](Config& config) { config.enabled = false; });
    }
    std::string at(std::string_view name) const { return (documents / name).string(); }
    Json open_file(std::string_view name, std::optional<std::string_view> app = std::nullopt) {
        return commands::computer_open_file(handle, computer_, at(name), app);
    }

    const fs::path documents = home_ / "Documents";
    test_support::Faked<::mac::Opener, test_support::FakeOpener> opener;
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    test_support::FakeApp handle;
    int ours = 0;
    base::Replaced<void()> frame{frame::ours, [this] { ++ours; }};
};

TEST_F(ForMember, RevealShowsAGrantedItemInTheFileManager) {
    EXPECT_EQ(commands::computer_reveal(computer_, at("notes.txt")), (Json{{"ok", true}}));
    EXPECT_EQ(commands::computer_reveal(computer_, "~/Documents"), (Json{{"ok", true}}));
    EXPECT_EQ(opener->revealed(), (std::vector<fs::path>{documents / "notes.txt", documents}));
    // Marked as the program's own before and after each.
    EXPECT_EQ(ours, 4);
    EXPECT_TRUE(opener->opened().empty());
}

TEST_F(ForMember, RevealAnswersItsFailuresAsTheMembersRefusals) {
    // The guard's sentence, without the frame that carries its code to the agent.
    EXPECT_EQ(
        commands::computer_reveal(computer_, "~/outside.txt"),
        refusal("failed",
                "~/outside.txt is outside the folders they granted you (~/Documents). Ask them to add it in "
                "wenlox's Settings (This computer)."));
    EXPECT_EQ(commands::computer_reveal(computer_, "~/Documents/gone.txt"),
              refusal("failed", "~/Documents/gone.txt does not exist."));

    opener->failing = ::mac::OpenFailure{::mac::OpenFailure::Kind::ended_in_failure, "no file manager"};
    EXPECT_EQ(commands::computer_reveal(computer_, at("notes.txt")),
              refusal("failed", std::string(apps::kFinderCouldNotShow)));
    opener->failing =
        ::mac::OpenFailure{::mac::OpenFailure::Kind::did_not_start, "The name is not activatable"};
    EXPECT_EQ(commands::computer_reveal(computer_, at("notes.txt")),
              refusal("failed", "The name is not activatable"));

    switch_off();
    EXPECT_EQ(commands::computer_reveal(computer_, at("notes.txt")),
              refusal("failed", "Switch on This computer in the wenlox app first."));
    EXPECT_EQ(opener->revealed().size(), 2u);
}

TEST_F(ForMember, OpenersAnswerWhileOffAndOutsideTheGrant) {
    switch_off();
    const Json any = commands::computer_openers((home_ / "outside.txt").string());
    EXPECT_EQ(any["ok"], true);
    EXPECT_TRUE(any["apps"].is_array());
    EXPECT_EQ(commands::computer_openers("/nowhere/README"), (Json{{"ok", true}, {"apps", Json::array()}}));
}

TEST_F(ForMember, AFileOpensInFrontWithTheAppChosen) {
    const struct {
        std::optional<std::string_view> app;
        std::optional<std::string> handed;
        std::string shown;
    } cases[] = {
        {std::nullopt, std::nullopt, "TextEdit"},
        {"  \t", std::nullopt, "TextEdit"},
        {" Preview ", "Preview", "Preview"},
        {"Other", "Other", "Other"},
        {"/Applications/Mousepad.app", "/Applications/Mousepad.app", "Mousepad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app.value_or("(none)"));
        EXPECT_EQ(open_file("notes.txt", c.app),
                  (Json{{"ok", true}, {"name", "notes.txt"}, {"app", c.shown}}));
        EXPECT_EQ(opener->opened().back(),
                  (::mac::Open{.what = documents / "notes.txt", .app = c.handed, .background = false}));
    }
    EXPECT_TRUE(handle.file_choices().empty());
}

TEST_F(ForMember, OtherAsksTheMemberToPickAnApp) {
    EXPECT_EQ(open_file("notes.txt", "other"), refusal("cancelled", "No app was chosen."));
    EXPECT_TRUE(opener->opened().empty());
    ASSERT_EQ(handle.file_choices().size(), 1u);
    const shell::FileChoice shown = handle.file_choices()[0];
    EXPECT_EQ(shown.title, std::nullopt);
    EXPECT_EQ(shown.start, fs::path{"/Applications"});
    ASSERT_TRUE(shown.filter);
    EXPECT_EQ(shown.filter->name, "Applications");
    EXPECT_EQ(shown.filter->extensions, std::vector<std::string>{"app"});

    handle.file_chooser = [](const shell::FileChoice&) { return fs::path{"/Applications/Gedit.app"}; };
    EXPECT_EQ(open_file("notes.txt", "other"), (Json{{"ok", true}, {"name", "notes.txt"}, {"app", "Gedit"}}));
    EXPECT_EQ(opener->opened().back().app, "/Applications/Gedit.app");
}

TEST_F(ForMember, OnlyFilesAndDocumentPackagesOpen) {
    EXPECT_EQ(open_file("Plan.pages"), (Json{{"ok", true}, {"name", "Plan.pages"}, {"app", ""}}));
    EXPECT_EQ(open_file("Photos"), refusal("failed", "That is a folder, not a file."));
    EXPECT_EQ(open_file("run.txt"),
              refusal("failed", "That file can run as a program, so wenlox does not open it."));
    EXPECT_EQ(open_file("setup.pkg")["why"], "guarded");
    EXPECT_EQ(commands::computer_open_file(handle, computer_, "~/Documents/gone.txt", std::nullopt),
              refusal("failed", "~/Documents/gone.txt does not exist."));
    EXPECT_EQ(opener->opened().size(), 1u);
}

TEST_F(ForMember, AnOpeningThatFailsSaysWhichWay) {
    opener->failing_apps = {"Other"};
    EXPECT_EQ(
        open_file("notes.txt", "Other"),
        refusal("failed", "Other could not open it \u2014 it may not be on this computer by that name."));
    opener->failing = ::mac::OpenFailure{::mac::OpenFailure::Kind::ended_in_failure, "no handler"};
    EXPECT_EQ(open_file("notes.txt"), refusal("failed", "It could not be opened."));
    opener->failing =
        ::mac::OpenFailure{::mac::OpenFailure::Kind::did_not_start, "Failed to execute child process"};
    EXPECT_EQ(open_file("notes.txt"), refusal("failed", "Failed to execute child process"));
}

TEST_F(ForMember, WhileOffNothingIsAskedOrOpened) {
    switch_off();
    EXPECT_EQ(open_file("notes.txt", "other"),
              refusal("failed", "Switch on This computer in the wenlox app first."));
    EXPECT_EQ(commands::open_app(computer_, "Calculator"),
              refusal("off", "Switch on This computer in the wenlox app first."));
    EXPECT_TRUE(handle.file_choices().empty());
    EXPECT_TRUE(opener->opened().empty());
}

TEST_F(ForMember, AnAppOpensByItsNameAlone) {
    EXPECT_EQ(commands::computer_open_app(computer_, " Calculator "),
              (Json{{"ok", true}, {"name", "Calculator"}}));
    EXPECT_EQ(opener->opened().back(), (::mac::Open{.app = "Calculator", .background = false}));

    EXPECT_EQ(commands::open_app(computer_, "/Applications/Calculator.app"),
              refusal("failed", "Name the app by its name alone. Nothing was opened."));
    opener->failing_apps = {"Nothing"};
    EXPECT_EQ(commands::open_app(computer_, "Nothing"), refusal("failed", "Nothing could not be opened."));
    EXPECT_EQ(opener->opened().size(), 2u);
}

TEST_F(ForMember, AnAppKeptAwayIsRefusedWithItsReason) {
    computer_.update([](Config& config) { config.never_apps = {"Slack"}; });
    // The frame that carries the code to the agent becomes the page's `why`.
    EXPECT_EQ(commands::open_app(computer_, "slack"),
              refusal("not_granted", "They keep wenlox out of slack. Nothing was done there."));
    EXPECT_TRUE(opener->opened().empty());
}

TEST_F(ForMember, ThePagesAppBecomesAChoice) {
    using workspace::Choice;
    EXPECT_EQ(workspace::chosen_app(handle, "other"), Choice{.kind = Choice::Kind::none});
    EXPECT_EQ(workspace::chosen_app(handle, " "), Choice{});
    EXPECT_EQ(workspace::chosen_app(handle, std::nullopt), Choice{});
    EXPECT_EQ(workspace::chosen_app(handle, "Other"), (Choice{.kind = Choice::Kind::app, .app = "Other"}));
}

}  // namespace
}  // namespace computer

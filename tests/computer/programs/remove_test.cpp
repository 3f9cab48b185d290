#include "computer/programs/remove.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/tools.hpp"
#include "computer/programs/homebrew.hpp"
#include "computer/programs/ready.hpp"
#include "computer/signoffs/signoffs.hpp"
#include "home.hpp"
#include "mac/trash.hpp"
#include "support/fake_trash.hpp"
#include "support/faked.hpp"
#include "support/programs.hpp"

namespace computer::programs {

// Found in its own namespace, so a failing comparison shows which place was found.
void PrintTo(const Found& found, std::ostream* out) {
    if (const auto* app = std::get_if<Found::App>(&found.is)) *out << "App{" << app->path << "}";
    if (const auto* file = std::get_if<Found::ProgramFile>(&found.is))
        *out << "ProgramFile{" << file->path << "}";
    if (const auto* brew = std::get_if<Found::Brew>(&found.is))
        *out << "Brew{" << brew->name << ", cask " << brew->cask << "}";
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_view_literals;
using base::Json;
using test_support::Answer;
using test_support::compact;
using test_support::ScopedEnv;
using test_support::signed_off;
using test_support::write_file;

// Removals on a job list of the test's own, on a manual clock; Homebrew (where a test puts it) at the place
// an Intel Mac keeps it, with what it has installed.
class RemovingPrograms : public programs_test::Home {
protected:
    RemovingPrograms() {
        tools_.answer({{.when = {"-dvv"}, .err = std::string{programs_test::kAuthority}},
                       {.when = {"CFBundleShortVersionString"}, .out = "2.1\n"}});
    }

    static Json act(std::string_view program, std::optional<Json> signoff = {}) {
        Json act = {{"name", "ProgramRemove"}, {"arguments", {{"program", program}}}};
        if (signoff) act["signoff"] = *signoff;
        return act;
    }
    Json removed(const Json& act) { return remove(act, means_); }
    // The answer of a removal through Homebrew: the run is quick, and once its outcome is in the job the
    // act's next look finds it.
    Json removed_through_homebrew(const Json& act, std::string_view name) {
        auto answer = std::async(std::launch::async, [&] { return removed(act); });
        const std::string key = std::string{kRemoveKey} + std::string{name};
        for (auto until = std::chrono::steady_clock::now() + 20s;
             answer.wait_for(5ms) != std::future_status::ready && std::chrono::steady_clock::now() < until;) {
            const auto state = jobs_.state_of(test_support::job_of(jobs_, key));
            if (state && std::holds_alternative<State::Answered>(state->is) && clock_.waiting() > 0)
                clock_.advance(kLookAgain);
        }
        return answer.get();
    }
    void homebrew_has(std::string formulae, std::string casks) {
        formulae_.emplace("STAND_IN_FORMULAE", std::move(formulae));
        casks_.emplace("STAND_IN_CASKS", std::move(casks));
    }

    base::ManualClock clock_;
    Jobs jobs_{clock_};
    Means means_{.jobs = jobs_};
    base::tools::Pointed brew_{"brew-local", test_support::stand_in("brew")};
    ScopedEnv runs_{"STAND_IN_RUNS", (root_ / "runs").string()};
    std::optional<ScopedEnv> formulae_, casks_;
};

TEST_F(RemovingPrograms, FindsWhatANameStandsFor) {
    for (const auto& app : {everyones_ / "Foo.app", home_ / "Applications/Foo.app",
                            home_ / "Applications/Bar.app", everyones_ / "Big Editor.app"})
        fs::create_directories(app);
    write_file(files_ / "tool", "");
    fs::create_symlink(root_ / "gone", files_ / "left");
    homebrew_has("tool\nwget\n", "big-editor\nzed\n");

    const std::vector<std::pair<std::string, std::optional<Found>>> cases = {
        {" FOO.app.app ", Found{Found::App{everyones_ / "Foo.app"}}},
        {"foo", Found{Found::App{everyones_ / "Foo.app"}}},
        {"bar", Found{Found::App{home_ / "Applications/Bar.app"}}},
        {"FOO.APP", std::nullopt},  // only ".app" as written is cut off
        {"Big Editor", Found{Found::Brew{"big-editor", true}}},
        {"tool", Found{Found::ProgramFile{files_ / "tool"}}},
        {"left", Found{Found::ProgramFile{files_ / "left"}}},
        {"WGET", Found{Found::Brew{"wget", false}}},
        {"Zed", Found{Found::Brew{"zed", true}}},
        {"nothing", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, found] : cases)
        EXPECT_EQ(find(name), found) << name;
}

TEST_F(RemovingPrograms, AnAppGoesToTheTrashOnceSignedOffAndNeverWhileItRuns) {
    write_file(everyones_ / "Editor.app/Contents/MacOS/Editor", "app");
    const auto running = [this] {
        workspace_->apps = {
            {.bundle = everyones_ / "Editor.app", .shown = "Editor", .pid = 9, .regular = true}};
    };
    running();
    const Json busy = removed(act("editor"));
    EXPECT_EQ(
        busy["receipt"],
        "Editor is open, so nothing was changed. Close it first (Close, by its name), then do this again.");
    EXPECT_EQ(busy["record"]["reason"], "busy");

    workspace_->apps.clear();
    const Json held = removed(act("editor"));
    const std::string where = (everyones_ / "Editor.app").string();
    EXPECT_EQ(
        held["held"]["drawing"],
        R"({"class":["removes"],"developer":"Maker Name","form":"app","press":{"kind":"program",)"
        R"("label":"Remove Editor"},"program":"Editor","site":"Editor","size":"1 MB","stays":"Goes to the )"
        R"(Trash, where it can be put back. Its settings and data stay.","team":"ABCDE12345",)"
        R"("version":"2.1","where":")" +
            where + R"("})");
    EXPECT_EQ(held["held"]["doc"], doc_of(signoffs::sha256_hex(where)));

    // Opened again as the sign-off comes: looked at once more after the release, and the sign-off is spent.
    running();
    workspace_->unseen = 1;
    EXPECT_EQ(removed(act("editor", signed_off(held, "remove-editor-1")))["record"]["reason"], "busy");
    workspace_->apps.clear();
    EXPECT_EQ(removed(act("editor", signed_off(held, "remove-editor-1")))["error"], "held");

    EXPECT_EQ(
        compact(removed(act("editor", signed_off(held, "remove-editor-2")))),
        R"({"success":true,"receipt":"Removed Editor to the Trash, where it can be put back. Its settings )"
        R"(and data stay on the computer.","record":{"act":"removed","subject":"Editor","changed":true},)"
        R"("program":"Editor"})");
    EXPECT_EQ(trashed(), std::vector<std::string>{"Editor.app"});
}

TEST_F(RemovingPrograms, MacOsOwnAppsAndWenloxItselfAreRefusedBeforeAnyCard) {
    fs::create_directories(everyones_ / "Safari.app");
    fs::create_directories(everyones_ / "Wenlox Helper.app");
    tools_.answer({{.when = {"Safari.app"}, .err = "Safari.app: accepted\n  source=Apple System \n"}});
    const std::pair<std::string, std::string> cases[] = {
        {"Safari", "Safari is part of macOS, and is never removed."},
        {"wenlox helper", "wenlox does not remove itself; that is the member's own to do."},
    };
    for (const auto& [name, receipt] : cases) {
        const Json refused = removed(act(name));
        EXPECT_EQ(refused["receipt"], receipt) << name;
        EXPECT_EQ(refused["record"]["reason"], "never") << name;
        EXPECT_FALSE(refused.contains("held")) << name;
    }
}

TEST_F(RemovingPrograms, AProgramFileLinkGoesToTheTrashItselfAndItsCardNamesWhoMadeWhatItLeadsTo) {
    const fs::path real = write_file(root_ / "real/tool-1.0", "program");
    fs::create_directories(files_);
    fs::create_symlink(real, files_ / "tool");
    tools_.answer({{.when = {"-dvv", "tool-1.0"}, .err = std::string{programs_test::kAuthority}}});

    const Json held = removed(act("tool"));
    EXPECT_EQ(
        held["held"]["drawing"],
        R"({"class":["removes"],"developer":"Maker Name","form":"program file","press":)"
        R"({"kind":"program","label":"Remove tool"},"program":"tool","site":"tool","stays":"Goes to the )"
        R"(Trash, where it can be put back. Its settings and data stay.","team":"ABCDE12345",)"
        R"("where":"~/.local/bin/tool"})");
    EXPECT_EQ(removed(act("tool", signed_off(held, "remove-tool")))["record"]["act"], "removed");
    EXPECT_EQ(trashed(), std::vector<std::string>{"tool"});
    EXPECT_TRUE(fs::is_symlink(root_ / "data/Trash/files/tool"));
    EXPECT_TRUE(fs::exists(real));
}

TEST_F(RemovingPrograms, ATrashThatRefusesLeavesTheFileAndSaysAnAdministratorMayBeNeeded) {
    write_file(files_ / "tool", "program");
    const Json held = removed(act("tool"));
    test_support::Faked<::mac::Trash, test_support::FakeTrash> refusing{root_ / "trash"};
    refusing->refuses[files_ / "tool"] = "The volume is read-only.";
    const Json refused = removed(act("tool", signed_off(held, "remove-refused")));
    EXPECT_EQ(refused["receipt"],
              "tool could not be moved to the Trash (The volume is read-only.); moving it may need an "
              "administrator, which is theirs to do. Say so in a line.");
    EXPECT_EQ(refused["record"]["reason"], "never");
    EXPECT_TRUE(fs::exists(files_ / "tool"));
}

TEST_F(RemovingPrograms, NothingFoundIsASuccessThatRemovedNothing) {
    EXPECT_EQ(compact(removed(act("  Gone  "))),
              R"({"success":true,"receipt":"Gone is not installed here, so nothing was removed.",)"
              R"("record":{"act":"remove","subject":"Gone","changed":false},"installed":false})");
}

TEST_F(RemovingPrograms, AnAppHomebrewInstalledAsACaskIsUninstalledThroughHomebrew) {
    fs::create_directories(everyones_ / "Big Editor.app");
    homebrew_has("", "big-editor\n");
    const Json held = removed(act("Big Editor.app"));
    EXPECT_EQ(
        held["held"]["drawing"],
        R"({"class":["removes"],"form":"Homebrew cask","press":{"kind":"program","label":)"
        R"("Remove big-editor"},"program":"big-editor","site":"big-editor","stays":"Homebrew removes it; )"
        R"(it does not go to the Trash.","where":"Homebrew"})");

    EXPECT_EQ(compact(removed_through_homebrew(act("Big Editor.app", signed_off(held, "remove-cask")),
                                               "big-editor")),
              R"({"success":true,"receipt":"Removed big-editor through Homebrew.","record":{"act":"removed",)"
              R"("subject":"big-editor","changed":true},"program":"big-editor"})");
    EXPECT_EQ(test_support::read_file(root_ / "runs"), "uninstall\0--cask\0big-editor\0\n"sv);
    EXPECT_TRUE(jobs_.jobs().list.empty());
    EXPECT_TRUE(fs::exists(everyones_ / "Big Editor.app"));
}

TEST_F(RemovingPrograms, AFailingUninstallShowsItsLastThreeErrorLinesOnOneLine) {
    // A formula asked for in capitals, Homebrew only where an Intel Mac keeps it.
    homebrew_has("wget\n", "");
    ScopedEnv exit{"STAND_IN_RUN_EXIT", "1"};
    ScopedEnv err{"STAND_IN_RUN_ERR", "==> Uninstalling\\nError: wget is needed by curl\\n\\nRefusing.\\n"};
    const Json held = removed(act("WGET"));
    EXPECT_EQ(compact(removed_through_homebrew(act("WGET", signed_off(held, "remove-wget")), "wget")),
              R"({"success":false,"receipt":"Homebrew did not finish wget: Error: wget is needed by curl  )"
              R"(Refusing.","record":{"act":"refused","subject":"","changed":false}})");
    EXPECT_EQ(test_support::read_file(root_ / "runs"), "uninstall\0wget\0\n"sv);
}

}  // namespace
}  // namespace computer::programs

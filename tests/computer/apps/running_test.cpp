#include "computer/apps/running.hpp"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "computer/acts/answers.hpp"
#include "computer/core/computer.hpp"
#include "computer/platform/open.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer::apps {
namespace {

namespace fs = std::filesystem;
using platform::Open;

TEST(Running, NamesAnOpenAppByItsFirstNameAndKeepsEachNameOnce) {
    struct Case {
        Open open;
        std::optional<Running> running;
    };
    const Case cases[] = {
        {{.name = "Pages",
          .shown = "Pages",
          .executable = "Pages",
          .category = "productivity",
          .pid = 4,
          .active = true},
         Running{.name = "Pages",
                 .process = "Pages",
                 .names = {"Pages"},
                 .category = "productivity",
                 .pid = 4,
                 .active = true}},
        {{.name = "Visual Studio Code", .shown = "Code", .executable = "Electron", .pid = 5},
         Running{.name = "Visual Studio Code",
                 .process = "Electron",
                 .names = {"Visual Studio Code", "Code", "Electron"},
                 .pid = 5}},
        {{.shown = "Preview", .pid = 6},
         Running{.name = "Preview", .process = "Preview", .names = {"Preview"}, .pid = 6}},
        {{.name = "Tool", .pid = 7}, Running{.name = "Tool", .process = "Tool", .names = {"Tool"}, .pid = 7}},
        {{.pid = 8}, std::nullopt},
        // Bundle Alpha.app, shown name Beta, executable Gamma.
        {{.name = "Alpha", .shown = "Beta", .executable = "Gamma", .pid = 9},
         Running{.name = "Alpha", .process = "Gamma", .names = {"Alpha", "Beta", "Gamma"}, .pid = 9}},
        // Names that differ only in case are two names.
        {{.shown = "Notes", .executable = "notes", .pid = 10},
         Running{.name = "Notes", .process = "notes", .names = {"Notes", "notes"}, .pid = 10}},
        // No process of the Mac has such an id; cut to 32 bits it would name another.
        {{.name = "Far", .pid = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1}, std::nullopt},
        {{.name = "Near", .pid = std::numeric_limits<std::int32_t>::max()},
         Running{.name = "Near",
                 .process = "Near",
                 .names = {"Near"},
                 .pid = std::numeric_limits<std::int32_t>::max()}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Running::of(c.open), c.running) << c.open.pid;
}

TEST(Running, AreTheOpenAppsWithANameInTheSystemsOrder) {
    test_support::Faked<mac::Workspace, test_support::FakeWorkspace> workspace;
    workspace->apps = {
        {.bundle = "/Applications/Pages.app", .shown = "Pages", .pid = 4, .regular = true},
        {.executable = "/usr/libexec/helper", .pid = 5},  // no Dock presence
        {.pid = 6, .regular = true},                      // no name at all
        {.executable = "/opt/Tool", .pid = 7, .active = true, .regular = true},
    };
    const auto apps = running();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, "Pages");
    EXPECT_EQ(apps[1].name, "Tool");
    EXPECT_TRUE(apps[1].active);
}

TEST(Pick, PrefersAMainNameAndOtherwiseAnyNameWithoutRegardToCase) {
    const std::vector<Running> apps = {
        {.name = "Code Helper", .names = {"Code Helper", "Code"}, .pid = 1},
        {.name = "Visual Studio Code", .names = {"Visual Studio Code", "Code"}, .pid = 2},
        {.name = "code", .names = {"code"}, .pid = 3},
        {.name = "Électron", .names = {"Électron"}, .pid = 4},
    };
    const std::pair<std::string_view, std::optional<std::int32_t>> cases[] = {
        {"Code", 3},
        {" visual studio code\t", 2},
        {"CODE HELPER", 1},
        {"Électron", 4},
        {"électron", std::nullopt},  // only ASCII letters are compared without regard to case
        {"Keynote", std::nullopt},
        {"Cod", std::nullopt},
        {"  ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, pid] : cases) {
        const auto picked = pick(apps, name);
        EXPECT_EQ(picked ? std::optional{picked->pid} : std::nullopt, pid) << name;
    }
    const std::vector<Running> no_main = {{.name = "Code Helper", .names = {"Code Helper", "Code"}, .pid = 1},
                                          {.name = "Tool", .names = {"Tool", "Code"}, .pid = 2}};
    EXPECT_EQ(pick(no_main, "code")->pid, 1);
}

class WindowApp : public ::testing::Test {
protected:
    WindowApp() {
        workspace->apps = {
            ::mac::RunningApp{.bundle = fs::path{"/Applications/Alpha.app"},
                              .executable = fs::path{"/Applications/Alpha.app/Contents/MacOS/Gamma"},
                              .shown = "Beta",
                              .pid = 5,
                              .active = true,
                              .regular = true},
            ::mac::RunningApp{.bundle = fs::path{"/Applications/Forge.app"},
                              .shown = "Forge",
                              .category = "public.app-category.developer-tools",
                              .pid = 6,
                              .regular = true},
            // Answers to "Shell" as well as to "bash".
            ::mac::RunningApp{.bundle = fs::path{"/Applications/Shell.app"},
                              .executable = fs::path{"/usr/bin/bash"},
                              .pid = 7,
                              .regular = true},
            ::mac::RunningApp{.shown = "Slack", .pid = 8, .regular = true},
            // Nothing to call it by.
            ::mac::RunningApp{.pid = 9, .regular = true},
        };
    }

    Config config() const {
        Config made;
        made.enabled = true;
        made.never_apps = {" SLACK ", "Secret Diary"};
        return made;
    }

    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", config()};
};

TEST_F(WindowApp, FindsTheRunningAppOrNothingAfterTheRules) {
    const struct {
        std::string name;
        std::optional<std::int32_t> pid;  // none: no app
    } found[] = {{"Beta", 5}, {" gamma ", 5}, {"Preview", std::nullopt}};
    for (const auto& c : found) {
        const auto app = window_app(computer, c.name);
        ASSERT_TRUE(app.has_value()) << c.name << ": " << app.error();
        EXPECT_EQ(*app ? std::optional{(*app)->pid} : std::nullopt, c.pid) << c.name;
    }
    const auto alpha = window_app(computer, "alpha");
    ASSERT_TRUE(alpha && *alpha);
    EXPECT_EQ((*alpha)->names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(apps::running().size(), 4u);

    const struct {
        std::string name;
        std::string receipt;
        std::string reason;  // empty: none
    } refused[] = {
        {" \t ", "Name the app.", ""},
        {"Forge",
         "Forge runs code, and is never available to the agent: code is run by a coding agent its member "
         "runs.",
         "never"},
        // Refused by its executable's name, under its own.
        {"Shell", "Shell is never available to the agent.", "never"},
        {"slack", "They keep wenlox out of Slack. Nothing was done there.", "not_granted"},
        // Not running: the asked name is what the rules see and what the refusal says.
        {" secret diary ", "They keep wenlox out of secret diary. Nothing was done there.", "not_granted"},
        {"Terminal", "Terminal is never available to the agent.", "never"},
    };
    for (const auto& c : refused) {
        const auto app = window_app(computer, c.name);
        ASSERT_FALSE(app.has_value()) << c.name;
        const auto answer = acts::fail(app.error());
        EXPECT_EQ(answer["receipt"], c.receipt) << c.name;
        EXPECT_EQ(answer["record"].value("reason", ""), c.reason) << c.name;
    }
}

TEST_F(WindowApp, EnsureAppRefusesWhetherItRunsOrNot) {
    EXPECT_EQ(ensure_app(computer, "  "), "Name the app.");
    EXPECT_EQ(ensure_app(computer, "Pages"), std::nullopt);
    EXPECT_EQ(ensure_app(computer, "Slack"),
              acts::why("not_granted", "They keep wenlox out of Slack. Nothing was done there."));
    // The refusal says the name as it was passed.
    EXPECT_EQ(ensure_app(computer, " iTerm2 "),
              acts::why("never", " iTerm2  is never available to the agent."));
}

TEST(RunningAppsOnThisBuild, NoAppRuns) {
    test_support::TempDir dir;
    Config config;
    config.enabled = true;
    Computer computer{dir.path() / "computer.json", config};
    EXPECT_TRUE(running().empty());
    EXPECT_EQ(window_app(computer, "Finder"), Found{std::nullopt});
}

}  // namespace
}  // namespace computer::apps

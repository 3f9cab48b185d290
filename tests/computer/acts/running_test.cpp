#include "computer/acts/running.hpp"

#include <gtest/gtest.h>

#include "computer/platform/open.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"

namespace computer::acts {
namespace {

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
        {"  ", std::nullopt},
    };
    for (const auto& [name, pid] : cases) {
        const auto picked = pick(apps, name);
        EXPECT_EQ(picked ? std::optional{picked->pid} : std::nullopt, pid) << name;
    }
    const std::vector<Running> no_main = {{.name = "Code Helper", .names = {"Code Helper", "Code"}, .pid = 1},
                                          {.name = "Tool", .names = {"Tool", "Code"}, .pid = 2}};
    EXPECT_EQ(pick(no_main, "code")->pid, 1);
}

}  // namespace
}  // namespace computer::acts

#include "computer/apps/open_apps.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "plugins/mac.hpp"
#include "support/fake_ax.hpp"
#include "support/fake_permissions.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer::apps {
namespace {

namespace fs = std::filesystem;
using base::Json;

// One running app: its name, whether it is in front, its category and its windows' titles.
struct App {
    std::string name;
    bool active = false;
    std::vector<std::string> titles = {};
    std::string category = {};
};

std::vector<std::string> numbered(std::string_view stem, int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i)
        out.push_back(fmt::format("{}{}", stem, i));
    return out;
}

// Figma's settings with open tabs and closed ones (newest first), each a design file keyed by its title.
Json figma_settings(const std::vector<std::string>& open, const std::vector<std::string>& closed) {
    const auto tab = [](const std::string& title) {
        return Json{{"editorType", "design"}, {"title", title}, {"path", "/design/K" + title + "/" + title}};
    };
    Json tabs = Json::array();
    for (const auto& title : open)
        tabs.push_back(tab(title));
    Json history = Json::array();
    for (std::size_t i = 0; i < closed.size(); ++i) {
        Json one = tab(closed[i]);
        one["dateClosed"] = 9'000'000 - static_cast<std::int64_t>(i) * 1'000;
        history.push_back(std::move(one));
    }
    return {{"windows", {{{"tabs", std::move(tabs)}}}}, {"sharedTabHistory", std::move(history)}};
}

// The files as the answer lists them.
std::string listed(const std::vector<std::string>& titles) {
    std::string out;
    for (const auto& title : titles)
        out += fmt::format(R"({}{{"name":"{}","link":"https://www.figma.com/design/K{}/{}"}})",
                           out.empty() ? "" : ",", title, title, title);
    return "[" + out + "]";
}

std::string named(const std::vector<std::string>& titles) {
    std::string out;
    for (const auto& title : titles)
        out += fmt::format(R"({}{{"name":"{}"}})", out.empty() ? "" : ",", title);
    return "[" + out + "]";
}

class OpenApps : public ::testing::Test {
protected:
    void runs(const std::vector<App>& apps) {
        std::int64_t pid = 100;
        for (const auto& app : apps) {
            workspace->apps.push_back(
                ::mac::RunningApp{.bundle = fs::path{"/Applications"} / (app.name + ".app"),
                                  .shown = app.name,
                                  .category = app.category,
                                  .pid = ++pid,
                                  .active = app.active,
                                  .regular = true});
            Json windows = Json::array();
            for (const auto& title : app.titles)
                windows.push_back(
                    {{"AXRole", "AXWindow"}, {"AXSubrole", "AXStandardWindow"}, {"AXTitle", title}});
            ax->add_app(pid, test_support::tree({{"AXRole", "AXApplication"}, {"AXWindows", windows}}));
        }
    }
    void browsers(const std::vector<std::string>& names) {
        for (const auto& name : names)
            workspace->for_links.push_back(fs::path{"/Applications"} / (name + ".app"));
    }
    void figma(const Json& settings) {
        const fs::path file = plugins::mac::figma_settings(home.path());
        fs::create_directories(file.parent_path());
        test_support::write_file(file, settings.dump());
    }
    std::string answer(bool trusted, std::vector<std::string> never_apps = {}) {
        ::mac::Installed<::mac::Permissions> permissions{
            std::make_unique<test_support::FakePermissions>(trusted, false)};
        Config config;
        config.enabled = true;
        config.never_apps = std::move(never_apps);
        Computer computer{dir.path() / "computer.json", config};
        return base::json::compact(apps(computer)).value();
    }

    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    test_support::Faked<::mac::Accessibility, test_support::FakeAccessibility> ax;
    test_support::TempDir dir;
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
};

constexpr std::string_view kListed = "Listed the open apps and the files open in each.";

TEST_F(OpenApps, WindowTitlesAreAnAppsFilesTrimmedOnceEachAndAtMostTwenty) {
    runs({{.name = "Editor", .active = true, .titles = {"Report", " Report ", ""}},
          {.name = "Writer", .titles = numbered("Doc", 25)}});
    EXPECT_EQ(answer(true), fmt::format(R"({{"success":true,"apps":[)"
                                        R"({{"name":"Editor","front":true,"files":[{{"name":"Report"}}]}},)"
                                        R"({{"name":"Writer","front":false,"files":{}}}],)"
                                        R"("front":"Editor","receipt":"{}"}})",
                                        named(numbered("Doc", 20)), kListed));
}

TEST_F(OpenApps, BrowsersExcludedAppsAndTheMissingAccessibilityAreSaid) {
    const struct {
        const char* what;
        std::vector<App> apps;
        bool trusted;
        std::vector<std::string> never_apps;
        std::string expected;
    } cases[] = {
        {"two browsers, one sentence",
         {{.name = "Safari", .titles = {"News"}}, {.name = "Firefox", .active = true, .titles = {"Mail"}}},
         true,
         {},
         R"({"success":true,"apps":[{"name":"Safari","front":false,"files":[]},)"
         R"({"name":"Firefox","front":true,"files":[]}],"front":"Firefox",)"
         R"("receipt":"Listed the open apps and the files open in each. A browser's tabs are not listed here."})"},
        {"an excluded app is named with its front flag and no files",
         {{.name = "Slack", .active = true, .titles = {"general"}}},
         true,
         {"Slack"},
         R"({"success":true,"apps":[{"name":"Slack","front":true,"files":[]}],"front":"Slack",)"
         R"("receipt":"Listed the open apps and the files open in each."})"},
        {"without Accessibility an app's files are not listed",
         {{.name = "Editor", .titles = {"Report"}}},
         false,
         {},
         R"({"success":true,"apps":[{"name":"Editor","front":false,"files":[]}],"front":"",)"
         R"("receipt":"Listed the open apps and the files open in each. The desktop's accessibility bus does )"
         R"(not answer, so the files open in apps other than Figma are not listed."})"},
        {"nothing running",
         {},
         true,
         {},
         R"({"success":true,"apps":[],"front":"","receipt":"Listed the open apps and the files open in each."})"},
    };
    for (const auto& c : cases) {
        workspace->apps.clear();
        workspace->for_links.clear();
        browsers({"Safari", "Firefox"});
        runs(c.apps);
        EXPECT_EQ(answer(c.trusted, c.never_apps), c.expected) << c.what;
    }
}

TEST_F(OpenApps, FigmaListsTheFilesItsSettingsKnow) {
    figma(figma_settings({"Plan", "Map"}, {"Old"}));
    runs({{.name = "Figma", .active = true, .titles = {"Plan \u2013 Figma"}}});
    EXPECT_EQ(answer(true),
              fmt::format(R"({{"success":true,"apps":[{{"name":"Figma","front":true,"files":{},)"
                          R"("recent":{}}}],"front":"Figma","receipt":"{}"}})",
                          listed({"Plan", "Map"}), listed({"Old"}), kListed));
}

TEST_F(OpenApps, AClosedFigmaAddsItsRecentFilesUnlessKeptOut) {
    figma(figma_settings(numbered("Open", 25), numbered("Closed", 10)));
    std::vector<std::string> recent = numbered("Open", 25);
    for (const auto& one : numbered("Closed", 5))
        recent.push_back(one);
    EXPECT_EQ(answer(true),
              fmt::format(R"({{"success":true,"apps":[{{"name":"Figma","running":false,)"
                          R"("recent":{}}}],"front":"","receipt":"{} Figma is not open: its recent )"
                          R"(files are listed, and each opens by its link (ComputerOpen), which )"
                          R"(starts Figma."}})",
                          listed(recent), kListed));
    EXPECT_EQ(answer(true, {"Figma"}),
              fmt::format(R"({{"success":true,"apps":[],"front":"","receipt":"{}"}})", kListed));
}

TEST_F(OpenApps, WithoutAccessibilityABrowserAndFigmaNeedNoSentenceOfIt) {
    figma(figma_settings({"Plan"}, {}));
    browsers({"Safari"});
    runs({{.name = "Safari", .titles = {"News"}}, {.name = "Figma", .active = true}});
    EXPECT_EQ(answer(false),
              fmt::format(R"({{"success":true,"apps":[{{"name":"Safari","front":false,"files":[]}},)"
                          R"({{"name":"Figma","front":true,"files":{},"recent":[]}}],"front":"Figma",)"
                          R"("receipt":"{} A browser's tabs are not listed here."}})",
                          listed({"Plan"}), kListed));
}

TEST_F(OpenApps, IsTheActThisBuildAnswers) {
    runs({{.name = "Editor", .active = true, .titles = {"Report"}}});
    Config config;
    config.enabled = true;
    Computer computer{dir.path() / "computer.json", config};
    const Json answer = agent::perform(computer, {{"name", "ComputerApps"}, {"call_id", "a"}});
    // This build is given no Accessibility: apps are named without their files.
    EXPECT_EQ(answer["apps"], Json::parse(R"([{"name":"Editor","front":true,"files":[]}])"));
    EXPECT_NE(answer["receipt"].get<std::string>().find("accessibility bus does not answer"),
              std::string::npos);
}

}  // namespace
}  // namespace computer::apps

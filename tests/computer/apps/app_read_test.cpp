#include "computer/apps/app_read.hpp"

#include <string>

#include <gtest/gtest.h>

#include "computer/acts/answers.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "support/fake_ax.hpp"
#include "support/fake_panels.hpp"
#include "support/fake_permissions.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer::apps {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::int64_t kReadPid = 7;

Json buttons(int count) {
    Json kids = Json::array();
    for (int i = 0; i < count; ++i)
        kids.push_back({{"AXRole", "AXButton"}, {"AXTitle", "B" + std::to_string(i)}});
    return kids;
}

// The app Editor with a File menu and whatever windows a test gives it.
Json editor(Json windows) {
    const Json file_menu = {{"AXRole", "AXMenu"},
                            {"AXChildren",
                             {{{"AXRole", "AXMenuItem"}, {"AXTitle", "New"}, {"AXEnabled", true}},
                              {{"AXRole", "AXMenuItem"}, {"AXTitle", "Open\u2026"}, {"AXEnabled", true}},
                              {{"AXRole", "AXMenuItem"}, {"AXTitle", "Close"}, {"AXEnabled", true}}}}};
    Json app = {{"AXRole", "AXApplication"},
                {"AXMenuBar",
                 {{"AXRole", "AXMenuBar"},
                  {"AXChildren",
                   {{{"AXRole", "AXMenuBarItem"}, {"AXTitle", "Apple"}},
                    {{"AXRole", "AXMenuBarItem"}, {"AXTitle", "File"}, {"AXChildren", {file_menu}}}}}}}};
    if (!windows.empty()) app["AXWindows"] = std::move(windows);
    return app;
}

class AppRead : public ::testing::Test {
protected:
    AppRead() {
        workspace->apps = {::mac::RunningApp{.bundle = fs::path{"/Applications/Editor.app"},
                                             .shown = "Editor",
                                             .pid = kReadPid,
                                             .active = true,
                                             .regular = true}};
    }
    void shows(Json windows) { ax->add_app(kReadPid, test_support::tree(editor(std::move(windows)))); }
    Config config() const {
        Config made;
        made.enabled = true;
        made.never_apps = {"Slack"};
        return made;
    }

    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    test_support::Faked<::mac::Accessibility, test_support::FakeAccessibility> ax;
    ::mac::Installed<::mac::Permissions> permissions{
        std::make_unique<test_support::FakePermissions>(true, true)};
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", config()};
};

TEST_F(AppRead, ABlankMenuReadsTheWindow) {
    shows(Json::array({{{"AXRole", "AXWindow"}, {"AXTitle", "Draft"}, {"AXChildren", buttons(2)}}}));
    const auto answer = app_read(computer, " editor ", " \t");
    ASSERT_TRUE(answer) << answer.error();
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer->items())
        keys.push_back(key);
    // The reader's keys as it gave them, then the two of the act.
    EXPECT_EQ(keys, (std::vector<std::string>{"window", "elements", "menus", "success", "receipt"}));
    EXPECT_EQ((*answer)["receipt"], "Read 2 controls in Editor's window \u201cDraft\u201d.");
    EXPECT_EQ((*answer)["elements"][1]["name"], "B1");
}

TEST_F(AppRead, TheReceiptSaysWhatWasRead) {
    const struct {
        Json windows;
        std::string menu;
        std::string receipt;
    } cases[] = {
        {Json::array({{{"AXRole", "AXWindow"}, {"AXChildren", buttons(5)}}}), "",
         "Read 5 controls in Editor's window \u201c\u201d."},
        {Json::array({{{"AXRole", "AXWindow"}, {"AXTitle", "Empty"}}}), "",
         "Read 0 controls in Editor's window \u201cEmpty\u201d."},
        {Json::array(), "", "Editor has no window open. Its menus are read one at a time (`menu`)."},
        {Json::array(), " File ", "Read 3 items in Editor's File menu."},
    };
    for (const auto& c : cases) {
        test_support::Faked<::mac::Accessibility, test_support::FakeAccessibility> fresh;
        fresh->add_app(kReadPid, test_support::tree(editor(c.windows)));
        const auto answer = app_read(computer, "Editor", c.menu);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ((*answer)["success"], true) << c.receipt;
        EXPECT_EQ((*answer)["receipt"], c.receipt);
    }
}

// An app that keeps its controls from assistive tools (one of an older toolkit without the accessibility
// bridge) gives no tree at all, while the window list shows its windows: the agent is told its controls
// cannot be read, not that it has no window, and is given the windows the list knows.
TEST_F(AppRead, AnAppThatGivesNoTreeIsToldAsSuchWithTheWindowsItHas) {
    ax->add_app(kReadPid, test_support::tree(Json{{"AXRole", "AXApplication"}}));
    test_support::Faked<::mac::WindowList, test_support::FakeWindowList> list;
    const auto window = [](std::int64_t pid, std::int64_t layer, std::string title, double x) {
        return ::mac::WindowInfo{.owner = "Editor",
                                 .pid = pid,
                                 .layer = layer,
                                 .x = x,
                                 .y = 40,
                                 .width = 640,
                                 .height = 480,
                                 .number = 100 + static_cast<std::int64_t>(x),
                                 .title = title,
                                 .on_screen = true};
    };
    list->windows = {window(kReadPid, 0, "Home", 10), window(99, 0, "Another app's", 20),
                     window(kReadPid, 3, "A panel of its", 30), window(kReadPid, 0, "Downloads", 50)};

    const auto answer = app_read(computer, "Editor", "");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["success"], true);
    EXPECT_EQ(
        (*answer)["receipt"],
        "Editor's controls cannot be read: it does not give them to assistive tools, so none of them can be "
        "pressed or set. It has 2 windows open: \u201cHome\u201d, \u201cDownloads\u201d. AppSee shows what "
        "is in them.");
    EXPECT_EQ((*answer)["window"], "Home");
    EXPECT_EQ((*answer)["elements"], Json::array());
    EXPECT_EQ((*answer)["controls_readable"], false);
    EXPECT_EQ((*answer)["windows"],
              Json::parse(R"([{"title":"Home","x":10.0,"y":40.0,"width":640.0,"height":480.0},)"
                          R"({"title":"Downloads","x":50.0,"y":40.0,"width":640.0,"height":480.0}])"));

    // With no window on screen either, it has none open: the list tells the truth of that too.
    list->windows = {window(99, 0, "Another app's", 20)};
    EXPECT_EQ((*app_read(computer, "Editor", ""))["receipt"],
              "Editor has no window open. Its menus are read one at a time (`menu`).");
}

TEST_F(AppRead, RefusalsAndReaderFailures) {
    shows(Json::array());
    const struct {
        std::string app, menu;
        bool trusted;
        std::string receipt;
        std::string reason;  // empty: none
    } cases[] = {
        {"  ", "", true, "Name the app.", ""},
        {"Preview", "", true, "Could not read Preview: Preview is not open.", ""},
        {" Preview ", "File", true, "Could not read Preview: Preview is not open.", ""},
        {"Editor", "Nope", true, "Could not read Editor: no menu \u201cNope\u201d \u2014 its menus are File.",
         ""},
        // Kept out, though it does not even run, and before the permission is looked at.
        {" slack ", "", false, "They keep wenlox out of slack. Nothing was done there.", "not_granted"},
        {"Terminal", "", true, "Terminal is never available to the agent.", "never"},
        {"Editor", "", false,
         "Nothing was done: this needs the desktop's accessibility bus, which does not answer on this "
         "computer \u2014 tell them so in one line.",
         "accessibility"},
    };
    for (const auto& c : cases) {
        ::mac::Installed<::mac::Permissions> trust{
            std::make_unique<test_support::FakePermissions>(c.trusted, true)};
        const auto answer = app_read(computer, c.app, c.menu);
        ASSERT_FALSE(answer) << c.app;
        const Json failed = acts::fail(answer.error());
        EXPECT_EQ(failed["receipt"], c.receipt) << c.app;
        EXPECT_EQ(failed["record"].value("reason", ""), c.reason) << c.app;
    }
    ::mac::Installed<::mac::Permissions> untrusted{
        std::make_unique<test_support::FakePermissions>(false, true)};
    EXPECT_EQ(app_read(computer, "Editor", ""),
              std::unexpected(acts::why(
                  "accessibility",
                  "The desktop's accessibility bus does not answer, so wenlox cannot reach other apps.")));
}

TEST_F(AppRead, TheDispatcherPerformsIt) {
    shows(Json::array());
    const Json answer =
        agent::perform(computer, {{"name", "AppRead"}, {"arguments", {{"app", "Editor"}, {"menu", "File"}}}});
    EXPECT_EQ(answer["receipt"], "Read 3 items in Editor's File menu.");
    EXPECT_EQ(answer["items"][0]["ref"], "menu:File > New");
}

}  // namespace
}  // namespace computer::apps

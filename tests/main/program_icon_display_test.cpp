// The real program's menu-bar icon on the test's X server, seen from the bar's side of the session bus as a
// desktop's StatusNotifierWatcher (status-notifier-watcher) sees it: the program starts hidden, a middle
// click on its item (SecondaryActivate) opens the glance panel at the top right of the screen, "Open wenlox"
// chosen from its menu (a dbusmenu "clicked" event) shows the main window, and under a window manager the
// panel, showing the start page's offline view for the web app out of reach, hides on a click elsewhere (its
// picture kept in the build's folder `screenshots`, glance-offline.png), and the main window stays drawn
// under the question its menu asks, and after it. The program runs as on a member's desktop, without the
// tests' session's word to WebKit about how to draw. While a question waits the icon and its menu are sent
// only as they change, and a bar that turned the icon away is offered it again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "computer/core/switching.hpp"
#include "computer/relay.hpp"
#include "desktop/glance.hpp"
#include "desktop/menu_bar.hpp"
#include "shell/display.hpp"
#include "support/desktop_home.hpp"
#include "support/paired_program.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "support/status_icon.hpp"
#include "support/window_manager.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A pattern for xdotool's search that matches the text itself, its question mark included.
std::string exactly(std::string_view text) {
    std::string pattern;
    for (const char c : text) {
        if (std::string_view(".?*+()[]{}^$|\\").contains(c)) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The window's picture (the whole screen's for "root") into the file.
bool picture(const std::string& window, const fs::path& file) {
    return test_support::desktop_tool("import", {"-window", window, file.string()}).ok();
}

// The window's id in xdotool's geometry of it ("Window 123…").
std::string window_of(const std::string& geometry) {
    const auto at = geometry.find("Window ");
    if (at == std::string::npos) return {};
    return geometry.substr(at + 7, geometry.find('\n', at) - at - 7);
}

// Whether two pictures show the same, pixel for pixel.
bool same(const fs::path& one, const fs::path& other) {
    const auto said = base::proc::run({.program = "/usr/bin/compare",
                                       .args = {"-metric", "AE", one.string(), other.string(), "null:"},
                                       .limit = 30s});
    return said.ok();
}

// Whether the window shows what the picture shows, a moment later: its page has settled.
bool still(const std::string& window, const fs::path& picture_of_it) {
    const fs::path again = picture_of_it.parent_path() / ("again-" + picture_of_it.filename().string());
    const bool settled = picture(window, again) && same(picture_of_it, again);
    fs::remove(again);
    return settled;
}

// Whether the picture shows a page drawn: neither a window left blank nor one all one colour.
bool lit(const fs::path& picture) {
    const auto said = test_support::desktop_tool(
        "convert",
        {picture.string(), "-colorspace", "Gray", "-format", "%[fx:int(1000*standard_deviation)]", "info:"});
    return said.ok() && !said.out.empty() && std::stoi(said.out) > 20;
}

// The visible window named "wenlox" whose size ends in `size` ("380x540"; "x860" for the main window, which a
// window manager narrows by its border on a screen as wide as the window), once there is one: its xdotool
// geometry.
std::string shown_window(std::string_view size) {
    std::string geometry;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until;) {
        const auto found =
            test_support::desktop_tool("xdotool", {"search", "--onlyvisible", "--name", "^wenlox$"});
        std::size_t at = 0;
        for (std::size_t end; (end = found.out.find('\n', at)) != std::string::npos; at = end + 1) {
            geometry =
                test_support::desktop_tool("xdotool", {"getwindowgeometry", found.out.substr(at, end - at)})
                    .out;
            if (geometry.find(std::string(size) + "\n") != std::string::npos) return geometry;
        }
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

// The visible windows, a line each with its name and geometry: what a test that missed one saw instead.
std::string visible_windows() {
    const auto found = test_support::desktop_tool("xdotool", {"search", "--onlyvisible", "--name", "."});
    std::string seen = "\nvisible:";
    std::size_t at = 0;
    for (std::size_t end; (end = found.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string id = found.out.substr(at, end - at);
        seen += "\n  " + test_support::desktop_tool("xdotool", {"getwindowname", id}).out +
                test_support::desktop_tool("xdotool", {"getwindowgeometry", id}).out;
    }
    return seen;
}

// The program and a StatusNotifierWatcher on the session bus, the program started hidden (`up`); once its
// icon registered, the icon as the watcher holds it.
class ProgramIcon : public ::testing::Test {
protected:
    // The desktop's watcher, on the session bus once this returns.
    void start_watcher() {
        auto started = base::proc::start({.program = "/usr/bin/status-notifier-watcher"});
        ASSERT_TRUE(started.has_value()) << started.error();
        watcher = std::move(*started);
        ASSERT_TRUE(test_support::desktop_tool(
                        "gdbus", {"wait", "--session", "--timeout", "20", "org.kde.StatusNotifierWatcher"})
                        .ok());
    }

    void up() {
        ASSERT_NO_FATAL_FAILURE(start_watcher());
        // As a member's desktop has it, without the tests' session's word to WebKit about DMA-BUF buffers.
        auto program = base::proc::start({.program = "/usr/bin/env",
                                          .args = {"-u", "WEBKIT_DISABLE_DMABUF_RENDERER",
                                                   test_support::tool("wenlox").string(), "--hidden"},
                                          .env = {test_support::without_leak_look()}});
        ASSERT_TRUE(program.has_value()) << program.error();
        wenlox = std::move(*program);

        icon = test_support::StatusIcon::held(60s);
        ASSERT_TRUE(icon.has_value()) << "the icon never registered";
        ASSERT_FALSE(icon->rows().empty());
    }

    void TearDown() override {
        if (wenlox.pid() > 0) {
            wenlox.signal(SIGTERM);
            for (const auto until = std::chrono::steady_clock::now() + 60s;
                 !wenlox.ended() && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(20ms);
        }
        if (watcher.pid() > 0) watcher.end();
    }

    // The middle click on the icon, with the pointer on the screen's left.
    bool middle_click() {
        return test_support::desktop_tool("xdotool", {"mousemove", "20", "500"}).ok() &&
               !test_support::session_call({"--dest", icon->name(), "--object-path", icon->path(), "--method",
                                            "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0"})
                    .empty();
    }

    // The menu's row of that title chosen.
    bool choose(std::string_view title) { return icon->choose(title); }
    bool open_wenlox() { return choose(desktop::resident::kOpenTitle); }

    base::proc::Started watcher;
    base::proc::Started wenlox;
    std::optional<test_support::StatusIcon> icon;
};

TEST_F(ProgramIcon, AMiddleClickOpensTheGlancePanelAndOpenWenloxShowsTheMainWindow) {
    ASSERT_NO_FATAL_FAILURE(up());
    // The menu's rows, and no other: the middle click's target is none of them.
    const auto rows = icon->rows();
    ASSERT_EQ(rows.size(), desktop::resident::menu(false, std::nullopt, true, true).size());
    EXPECT_TRUE(test_support::labelled(rows[0], desktop::resident::kOpenTitle)) << rows[0];

    // The panel comes at the screen's top right, 6 points inside it (1280 − 6 − 380 across, 6 down).
    ASSERT_TRUE(middle_click());
    const std::string panel = shown_window("380x540");
    EXPECT_NE(panel.find("Position: 894,6"), std::string::npos) << panel << visible_windows();

    // "Open wenlox" chosen: the main window comes up.
    EXPECT_TRUE(open_wenlox());
    EXPECT_FALSE(shown_window("1280x860").empty()) << "the main window never came up" << visible_windows();
}

// The main window under a question, and after it: drawn whole all along, with nothing of the question left on
// it once it is answered (kept in the build's folder `screenshots`: question-before.png, question-up.png and
// question-after.png).
TEST_F(ProgramIcon, TheMainWindowStaysDrawnUnderAQuestionAndAfterIt) {
    ASSERT_NO_FATAL_FAILURE(up());
    const test_support::WindowManager manager;
    ASSERT_TRUE(manager.up());
    ASSERT_TRUE(open_wenlox());
    const std::string geometry = shown_window("x860");
    ASSERT_FALSE(geometry.empty()) << "the main window never came up" << visible_windows();
    const std::string main = window_of(geometry);
    // The start page, drawn and still: its offline view, the web app being out of reach.
    const fs::path before = test_support::screenshots() / "question-before.png";
    ASSERT_TRUE(test_support::eventually(
        [&] { return picture(main, before) && lit(before) && still(main, before); }));

    // Switching This computer on asks first.
    ASSERT_TRUE(choose(desktop::resident::kComputerTitle));
    const auto asked = test_support::found_windows(
        {"--onlyvisible", "--name", "^" + exactly(computer::kConsentTitle) + "$"});
    ASSERT_TRUE(asked.ok()) << asked.why << asked.err;
    const std::string question = asked.out.substr(0, asked.out.find('\n'));
    const fs::path up = test_support::screenshots() / "question-up.png";
    EXPECT_TRUE(test_support::eventually([&] { return picture("root", up) && lit(up); }));

    // Answered with Escape: the question goes, and the main window is as it was before it.
    ASSERT_TRUE(
        test_support::desktop_tool("xdotool", {"windowactivate", "--sync", question, "key", "Escape"}).ok());
    EXPECT_TRUE(test_support::eventually([&] {
        return !test_support::desktop_tool("xdotool",
                                           {"search", "--onlyvisible", "--name", "^Let your wenlox"})
                    .ok();
    }));
    const fs::path after = test_support::screenshots() / "question-after.png";
    EXPECT_TRUE(test_support::eventually([&] { return picture(main, after) && same(before, after); }))
        << "the main window kept something of the question";
}

// Under a window manager, the panel hides once a click into another window takes the focus from it.
TEST_F(ProgramIcon, TheGlancePanelHidesWhenAClickElsewhereTakesTheFocus) {
    ASSERT_NO_FATAL_FAILURE(up());
    const test_support::WindowManager manager;
    ASSERT_TRUE(manager.up());
    ASSERT_TRUE(open_wenlox());
    const std::string main = shown_window("x860");
    ASSERT_FALSE(main.empty()) << "the main window never came up" << visible_windows();
    // The window manager gives the main window the focus some time after it is shown; a panel shown before
    // that would lose the focus to it, and hide, as it should.
    EXPECT_TRUE(test_support::eventually([&] {
        return test_support::desktop_tool("xdotool", {"getactivewindow"}).out == window_of(main) + "\n";
    })) << "the main window never took the focus";
    ASSERT_TRUE(middle_click());
    const std::string panel = shown_window("380x540");
    ASSERT_FALSE(panel.empty()) << "the panel never came" << visible_windows();
    const std::string id = window_of(panel);
    // Its page is out of reach here: the start page's own offline view stands in for it.
    const fs::path offline = test_support::screenshots() / "glance-offline.png";
    EXPECT_TRUE(test_support::eventually([&] { return picture(id, offline) && lit(offline); }));

    // A click into the main window, away from the panel.
    ASSERT_TRUE(
        test_support::desktop_tool("xdotool", {"mousemove", "--sync", "200", "600", "click", "1"}).ok());
    EXPECT_TRUE(test_support::eventually([&] {
        return !test_support::desktop_tool("xdotool", {"search", "--onlyvisible", "--name", "^wenlox$"})
                    .out.contains(id);
    })) << "the panel stayed";
}

// The signals the bar's side hears from the item's owner over `span`: gdbus monitor's lines.
std::string signals_over(const std::string& owner, std::chrono::seconds span) {
    return base::proc::run({.program = "/usr/bin/gdbus",
                            .args = {"monitor", "--session", "--dest", owner},
                            .limit = span})
        .out;
}

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t found = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++found;
    return found;
}

// While an act waits on the member's answer the icon pulses: a new picture at most once a pulse step, never
// the same one again, and the menu, which does not change, is never sent again.
TEST_F(ProgramIcon, WhileAQuestionWaitsTheIconAndMenuAreSentOnlyAsTheyChange) {
    ASSERT_NO_FATAL_FAILURE(start_watcher());
    // A relay to a server the member has not allowed: the question stays on screen, and the act with it.
    test_support::PairedProgram program;
    program.executor().hand_out(
        base::Json::array({{{"name", "Relay"},
                            {"call_id", "r-1"},
                            {"nonce", "n-1"},
                            {"by", "Ada"},
                            {"arguments", {{"url", "http://127.0.0.1:9/mcp"}, {"method", "POST"}}}}}));
    ASSERT_TRUE(program.start({test_support::without_leak_look()}));
    const auto held = test_support::StatusIcon::held(60s);
    ASSERT_TRUE(held.has_value()) << "the icon never registered";
    const auto asked = test_support::found_windows(
        {"--onlyvisible", "--name",
         "^" + exactly(fmt::format(fmt::runtime(computer::relay::kQuestionTitle), "127.0.0.1:9")) + "$"});
    ASSERT_TRUE(asked.ok()) << "the question never came: " << asked.why << asked.err;

    constexpr auto kHeard = 10s;
    const std::string heard = signals_over(held->name(), kHeard);
    const std::size_t pictures = count(heard, "org.kde.StatusNotifierItem.NewIcon");
    EXPECT_GT(pictures, 0u) << heard;
    EXPECT_LE(pictures, static_cast<std::size_t>(kHeard / desktop::resident::kPulseStep) + 1) << heard;
    EXPECT_EQ(count(heard, "com.canonical.dbusmenu.LayoutUpdated"), 0u) << heard;
    EXPECT_EQ(count(heard, "com.canonical.dbusmenu.ItemsPropertiesUpdated"), 0u) << heard;
}

// A bar that turns the icon away twice, as one whose own connection to the bus was not ready: the icon is
// offered again until it is taken, and that is said once.
TEST_F(ProgramIcon, AnIconTheBarTurnedAwayIsOfferedAgainAndThatIsSaidOnce) {
    constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
    auto started = base::proc::start(
        {.program = "/usr/bin/python3",
         .args = {"-m", "dbusmock", "--session", kWatcher, "/StatusNotifierWatcher", kWatcher}});
    ASSERT_TRUE(started.has_value()) << started.error();
    watcher = std::move(*started);
    ASSERT_TRUE(test_support::desktop_tool("gdbus", {"wait", "--session", "--timeout", "20", kWatcher}).ok());
    const auto mock = [&](std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"--dest", kWatcher, "--object-path", "/StatusNotifierWatcher", "--method"});
        return test_support::session_call(std::move(args));
    };
    ASSERT_FALSE(mock({"org.freedesktop.DBus.Mock.AddProperties", kWatcher,
                       "{'IsStatusNotifierHostRegistered': <true>, 'ProtocolVersion': <0>, "
                       "'RegisteredStatusNotifierItems': <@as []>}"})
                     .empty());
    ASSERT_FALSE(
        mock({"org.freedesktop.DBus.Mock.AddMethod", kWatcher, "RegisterStatusNotifierItem", "s", "",
              fmt::format("self.turned = getattr(self, 'turned', 0) + 1\n"
                          "if self.turned <= 2:\n"
                          "    raise dbus.exceptions.DBusException('not now', name='org.kde.Error')\n"
                          "self.Set('{0}', 'RegisteredStatusNotifierItems', dbus.Array([args[0]], "
                          "signature='s'))\n"
                          "self.EmitSignal('{0}', 'StatusNotifierItemRegistered', 's', [args[0]])",
                          kWatcher)})
            .empty());

    auto program = base::proc::start({.program = test_support::tool("wenlox"),
                                      .args = {"--hidden"},
                                      .env = {test_support::without_leak_look()}});
    ASSERT_TRUE(program.has_value()) << program.error();
    wenlox = std::move(*program);
    std::size_t offered = 0;
    for (const auto until = std::chrono::steady_clock::now() + 90s;
         offered < 3 && std::chrono::steady_clock::now() < until;) {
        // "([(uint64 1797391507, [<'/org/ayatana/NotificationItem/wenlox'>]), (1797391517, [<'…'>])],)"
        offered =
            count(mock({"org.freedesktop.DBus.Mock.GetMethodCalls", "RegisterStatusNotifierItem"}), "[<'");
        if (offered < 3) std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(offered, 3u) << "the icon was not offered again";
    // The item as this watcher keeps it: as the program registered it, its object's path perhaps alone.
    EXPECT_TRUE(test_support::eventually([&] {
        return test_support::session_call({"--dest", kWatcher, "--object-path", "/StatusNotifierWatcher",
                                           "--method", "org.freedesktop.DBus.Properties.Get", kWatcher,
                                           "RegisteredStatusNotifierItems"})
            .contains("'");
    })) << "the icon was never taken";

    wenlox.signal(SIGTERM);
    EXPECT_TRUE(test_support::ends(wenlox).has_value());
    // What it said, without waiting on what it started and still holds its standard error.
    std::string said;
    ::fcntl(wenlox.errors.get(), F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t got; (got = ::read(wenlox.errors.get(), buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    EXPECT_EQ(count(said, fmt::format(fmt::runtime(shell::kIconOfferedAgain), shell::kIconRegisterWait)), 1u)
        << said;
}

}  // namespace

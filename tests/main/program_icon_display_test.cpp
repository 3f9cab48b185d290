// The real program's menu-bar icon on the test's X server, seen from the bar's side of the session bus as a
// desktop's StatusNotifierWatcher (status-notifier-watcher) sees it: the program starts hidden, a middle
// click on its item (SecondaryActivate) opens the glance panel at the top right of the screen, and "Open
// wenlox" chosen from its menu (a dbusmenu "clicked" event) shows the main window.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "desktop/glance.hpp"
#include "desktop/menu_bar.hpp"
#include "support/desktop_home.hpp"
#include "support/stand_ins.hpp"

namespace {

using namespace std::chrono_literals;

// A session bus call through gdbus: its printed answer, empty when it failed.
std::string bus_call(std::vector<std::string> args) {
    args.insert(args.begin(), {"call", "--session"});
    const auto ran = test_support::desktop_tool("gdbus", std::move(args));
    return ran.ok() ? ran.out : std::string();
}

// The text between the first `open` after `from` and the next `close`; empty when there is none.
std::string between(const std::string& text, std::string_view open, std::string_view close,
                    std::size_t from = 0) {
    const auto start = text.find(open, from);
    if (start == std::string::npos) return {};
    const auto end = text.find(close, start + open.size());
    if (end == std::string::npos) return {};
    return text.substr(start + open.size(), end - start - open.size());
}

// The visible window named "wenlox" of `size` ("380x540"), once there is one: its xdotool geometry.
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
            if (geometry.find(std::string("Geometry: ") + std::string(size)) != std::string::npos)
                return geometry;
        }
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

TEST(ProgramIcon, AMiddleClickOpensTheGlancePanelAndOpenWenloxShowsTheMainWindow) {
    auto watcher = base::proc::start({.program = "/usr/bin/status-notifier-watcher"});
    ASSERT_TRUE(watcher.has_value()) << watcher.error();
    ASSERT_TRUE(test_support::desktop_tool(
                    "gdbus", {"wait", "--session", "--timeout", "20", "org.kde.StatusNotifierWatcher"})
                    .ok());

    // Without LeakSanitizer's look at the end, whose tracer cannot stop GTK's and WebKit's threads.
    const char* asan = std::getenv("ASAN_OPTIONS");
    auto program = base::proc::start(
        {.program = test_support::tool("wenlox"),
         .args = {"--hidden"},
         .env = {{"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0"}}});
    ASSERT_TRUE(program.has_value()) << program.error();

    // The item the watcher holds: "(<[':1.4/org/ayatana/NotificationItem/…']>,)", its path perhaps left out.
    std::string item;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         item.empty() && std::chrono::steady_clock::now() < until;) {
        item = between(bus_call({"--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                                 "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                                 "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"}),
                       "'", "'");
        if (item.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(item.empty()) << "the icon never registered";
    const auto slash = item.find('/');
    const std::string name = item.substr(0, slash);
    // Without a path, the item is where Ayatana puts its items: under its id.
    const std::string path = slash == std::string::npos
                                 ? fmt::format("/org/ayatana/NotificationItem/{}", resident::kIconId)
                                 : item.substr(slash);
    const std::string menu =
        between(bus_call({"--dest", name, "--object-path", path, "--method",
                          "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"}),
                "objectpath '", "'");
    ASSERT_FALSE(menu.empty()) << item;
    const std::string layout = bus_call({"--dest", name, "--object-path", menu, "--method",
                                         "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "[]"});
    // The menu's rows, and no other: the middle click's target is none of them.
    std::vector<std::string> rows;
    for (std::size_t at = 0; (at = layout.find("<(", at)) != std::string::npos; ++at)
        rows.push_back(layout.substr(at, layout.find(")>", at) - at));
    ASSERT_EQ(rows.size(), resident::menu(false, std::nullopt, true).size()) << layout;
    EXPECT_NE(rows[0].find(fmt::format("'label': <'{}'>", resident::kOpenTitle)), std::string::npos)
        << layout;

    // The middle click, with the pointer on the screen's left: the panel comes at the screen's top right, 6
    // points inside it (1280 − 6 − 380 across, 6 down).
    ASSERT_TRUE(test_support::desktop_tool("xdotool", {"mousemove", "20", "500"}).ok());
    EXPECT_FALSE(bus_call({"--dest", name, "--object-path", path, "--method",
                           "org.kde.StatusNotifierItem.SecondaryActivate", "0", "0"})
                     .empty());
    const std::string panel = shown_window("380x540");
    EXPECT_NE(panel.find("Position: 894,6"), std::string::npos) << panel;

    // "Open wenlox" chosen: the main window comes up.
    const std::string id = between(rows[0], "<(", ",");
    EXPECT_FALSE(bus_call({"--dest", name, "--object-path", menu, "--method", "com.canonical.dbusmenu.Event",
                           id, "clicked", "<''>", "0"})
                     .empty());
    EXPECT_FALSE(shown_window("1280x860").empty()) << "the main window never came up";

    program->signal(SIGTERM);
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !program->ended() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    watcher->end();
}

}  // namespace

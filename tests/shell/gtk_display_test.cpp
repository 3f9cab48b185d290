// The desktop module as the program loads it, under the test's X server: a window of the application drawn
// on it, and its page calling through the bridge.
#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/executable.hpp"
#include "base/files.hpp"
#include "base/proc.hpp"
#include "computer/core/switching.hpp"
#include "desktop/window.hpp"
#include "main/display.hpp"
#include "shell/acl.hpp"
#include "shell/headless.hpp"
#include "shell/scheme_handler.hpp"
#include "support/desktop_home.hpp"
#include "support/display_module.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace shell {
namespace {

std::shared_ptr<Display> opened() {
    return test_support::opened_display();
}

using test_support::desktop_tool;
using test_support::give_up_later;

// Runs `app` with one window made from `settings`; once it is made, `member` acts on it from a thread of its
// own, as the member would through the window system, and ends the run. The code the run ended with: 2 when
// it was given up on.
int with_window(Headless& app, WindowSettings settings,
                const std::function<void(const std::shared_ptr<Window>&)>& member) {
    std::jthread acting;
    const guint guard = give_up_later(app);
    const auto ended = app.run(
        [&](App& shown) -> Result<void> {
            auto made = shown.build_window(std::move(settings));
            if (!made) return std::unexpected(made.error());
            acting = std::jthread([&member, window = *made] { member(window); });
            return {};
        },
        nullptr, nullptr);
    acting = {};
    if (ended.code != 2) g_source_remove(guard);
    return ended.code;
}

// The first window of what `xdotool search` printed.
std::string first_window(const base::proc::Result& found) {
    return found.out.substr(0, found.out.find('\n'));
}

std::shared_ptr<const acl::Table> allowing_ping_and_seen() {
    constexpr std::array<std::string_view, 3> commands{"ping", "seen", "refused"};
    acl::Manifests manifests = acl::framework();
    manifests[std::string(acl::kAppManifest)] = acl::manifest_of(commands);
    std::vector<acl::Grant> grants{
        acl::Grant{.name = "page",
                   .windows = {"main"},
                   .webviews = {"main"},
                   .local = true,
                   .remotes = {},
                   .permissions = {"allow-ping", "allow-seen", "core:window:default"},
                   .except = {}}};
    auto table = acl::resolve(manifests, grants);
    EXPECT_TRUE(table.has_value()) << table.error();
    return std::make_shared<const acl::Table>(table.value_or(acl::Table{}));
}

// The page asks in turn: an allowed call, a refused one, a garbled message, an oversized one, and what a
// frame of another origin sees of the bridge; then it reports all of it through the bridge.
constexpr std::string_view kPage = R"html(<!doctype html>
<html><head><title>bridge</title></head><body>
<iframe id="other"></iframe>
<script>
var report = {};
var bridge = window.__WENLOX__;
function failed(key) { return function (error) { report[key] = String(error); }; }
function raw(text) {
  return new Promise(function (resolve) {
    document.addEventListener("wenlox:reply", function on(event) {
      var answer = JSON.parse(event.detail);
      if (answer.id !== null) return;
      document.removeEventListener("wenlox:reply", on);
      resolve(answer.error);
    });
    document.dispatchEvent(new CustomEvent("wenlox:call", { detail: text }));
  });
}
bridge.invoke("ping", { n: 2 })
  .then(function (value) { report.ping = value; }, failed("ping"))
  .then(function () { return bridge.invoke("refused", {}).then(function () { report.refused = "ran"; }, failed("refused")); })
  .then(function () { return raw("{not json").then(function (error) { report.garbled = error; }); })
  .then(function () {
    var pad = new Array(9 * 1024 * 1024 + 1).join("a");
    return bridge.invoke("ping", { pad: pad }).then(function () { report.big = "ran"; }, failed("big"));
  })
  .then(function () {
    return new Promise(function (resolve) {
      window.addEventListener("message", function (event) { report.frame = event.data; resolve(); });
      document.getElementById("other").src = "FRAME";
    });
  })
  .then(function () {
    report.window = {};
    var asked = ["inner_size", "is_visible", "is_maximized", "is_resizable", "title", "scale_factor",
                 "current_monitor", "activity_name", "get_all_windows"];
    return asked.reduce(function (before, command) {
      return before.then(function () {
        return bridge.invoke("plugin:window|" + command, {}).then(
          function (value) { report.window[command] = value; },
          function (error) { report.window[command] = "failed: " + error; });
      });
    }, Promise.resolve());
  })
  .then(function () { bridge.invoke("seen", report); });
</script></body></html>
)html";

constexpr std::string_view kFrame = R"html(<!doctype html><script>
var handlers = window.webkit && window.webkit.messageHandlers;
parent.postMessage(JSON.stringify({ page: typeof window.__WENLOX__, handler: !!(handlers && handlers.wenlox) }), "*");
</script>)html";

TEST(GtkDisplay, AWindowShowsItsPageWhoseCallsGoThroughTheBridgeAlone) {
    auto display = opened();
    ASSERT_TRUE(display) << "the desktop module did not open the display";

    httplib::Server other;
    other.Get("/frame", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(kFrame), "text/html");
    });
    const int port = other.bind_to_any_port("127.0.0.1");
    std::jthread serving([&] { other.listen_after_bind(); });

    std::string page(kPage);
    page.replace(page.find("FRAME"), 5, "http://127.0.0.1:" + std::to_string(port) + "/frame");
    display->serve([page](std::string_view path) -> std::optional<std::string> {
        if (path != "/bridge.html") return std::nullopt;
        return page;
    });

    Headless app(allowing_ping_and_seen(), Headless::Main::run, {}, display);
    base::Json seen;
    std::string pinged_from;
    std::string hints;
    app.handle_commands([&](Call& call) {
        if (call.command == "ping") {
            pinged_from = call.page;
            const auto& given = std::get<base::Json>(call.arguments);
            (void)call.answer.ok(base::Json{{"pong", given.value("n", 0) * 2}});
            return true;
        }
        if (call.command == "seen") {
            seen = std::get<base::Json>(call.arguments);
            hints = base::proc::run({.program = "/usr/bin/xprop",
                                     .args = {"-name", "bridge test", "WM_NORMAL_HINTS"},
                                     .limit = std::chrono::seconds(10)})
                        .out;
            (void)call.answer.ok(nullptr);
            app.exit(0);
            return true;
        }
        return false;
    });
    const guint guard = give_up_later(app);
    const auto ended = app.run(
        [](App& app) -> Result<void> {
            auto made = app.build_window(WindowSettings{.label = "main",
                                                        .address = std::string(kBuiltInPages) + "bridge.html",
                                                        .title = "bridge test",
                                                        .width = 1280,
                                                        .height = 860,
                                                        .min_width = 380,
                                                        .min_height = 480});
            if (!made) return std::unexpected(made.error());
            return {};
        },
        nullptr, nullptr);
    if (ended.code != 2) g_source_remove(guard);
    other.stop();

    ASSERT_EQ(ended.code, 0) << "the page never reported";
    EXPECT_EQ(seen["ping"], base::Json({{"pong", 4}}));
    EXPECT_EQ(pinged_from, std::string(kBuiltInPages) + "bridge.html");
    EXPECT_EQ(seen["refused"], "Command refused not allowed by ACL");
    EXPECT_EQ(seen["garbled"], kMessageGarbled);
    EXPECT_EQ(seen["big"], kMessageTooLong);
    EXPECT_EQ(seen["frame"], R"({"page":"undefined","handler":false})");
    EXPECT_NE(hints.find("minimum size: 380 by 480"), std::string::npos) << hints;
    // The window's questions, answered by the window system.
    EXPECT_EQ(seen["window"],
              base::Json::parse(R"({"inner_size": {"width": 1280, "height": 860}, "is_visible": true,
                                    "is_maximized": false, "is_resizable": true, "title": "bridge test",
                                    "scale_factor": 1,
                                    "current_monitor": {"name": "screen", "size": {"width": 1280, "height": 1024},
                                                        "position": {"x": 0, "y": 0}, "scaleFactor": 1},
                                    "activity_name": null, "get_all_windows": ["main"]})"));
}

// A web page that cannot be reached gives way to the built-in start page, told which page that was; the page
// here reports where it stands.
TEST(GtkDisplay, AnUnreachablePageGivesWayToTheStartPage) {
    auto display = opened();
    ASSERT_TRUE(display) << "the desktop module did not open the display";
    display->serve([](std::string_view path) -> std::optional<std::string> {
        if (path != "/index.html") return std::nullopt;
        return "<!doctype html><script>window.__WENLOX__.invoke('seen', {at: location.href});</script>";
    });
    Headless app(allowing_ping_and_seen(), Headless::Main::run, {}, display);
    std::string at;
    app.handle_commands([&](Call& call) {
        if (call.command != "seen") return false;
        at = std::get<base::Json>(call.arguments).value("at", "");
        (void)call.answer.ok(nullptr);
        app.exit(0);
        return true;
    });
    const guint guard = give_up_later(app);
    const auto ended = app.run(
        [](App& shown) -> Result<void> {
            auto made = shown.build_window(WindowSettings{.label = "main",
                                                          .address = "https://unreachable.invalid/glance?from=bar",
                                                          .title = "unreachable test"});
            if (!made) return std::unexpected(made.error());
            return {};
        },
        nullptr, nullptr);
    if (ended.code != 2) g_source_remove(guard);
    ASSERT_EQ(ended.code, 0) << "the start page never came";
    EXPECT_EQ(at, std::string(kBuiltInPages) + std::string(kUnreachedPage) +
                      "https%3A%2F%2Funreachable.invalid%2Fglance%3Ffrom%3Dbar");
}

// A window resized and moved by the window system (here xdotool) answers with what it now is.
TEST(GtkDisplay, AWindowAnswersWithWhatTheWindowSystemMadeOfIt) {
    auto display = opened();
    ASSERT_TRUE(display) << "the desktop module did not open the display";
    Headless app(nullptr, Headless::Main::run, {}, display);
    std::optional<Size> inner;
    std::optional<Position> outer;
    std::optional<bool> visible;
    const int ended = with_window(
        app,
        WindowSettings{
            .label = "main", .address = "about:blank", .title = "placed test", .width = 640, .height = 480},
        [&](const std::shared_ptr<Window>& window) {
            const auto moved = desktop_tool(
                "xdotool", {"search", "--sync", "--onlyvisible", "--name", "^placed test$", "windowsize",
                            "--sync", "900", "700", "windowmove", "--sync", "120", "80"});
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (moved.ok() && std::chrono::steady_clock::now() < until) {
                inner = window->inner_size().value_or(Size{});
                outer = window->outer_position().value_or(Position{});
                if (inner == Size{900, 700} && outer == Position{120, 80}) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            visible = window->visible().value_or(false);
            app.exit(0);
        });
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(inner, std::optional<Size>(Size{900, 700}));
    EXPECT_EQ(outer, std::optional<Position>(Position{120, 80}));
    EXPECT_EQ(visible, std::optional<bool>(true));
}

// The main window folded to its compact shape, computed for the test's screen (1280 × 1024), and back.
TEST(GtkDisplay, TheMainWindowFoldsToItsCompactShapeAndBack) {
    auto display = opened();
    ASSERT_TRUE(display) << "the desktop module did not open the display";
    Headless app(nullptr, Headless::Main::run, {}, display);
    desktop::window::manage(app);
    std::string compact;
    std::string full;
    base::Json folded;
    base::Json unfolded;
    const int ended =
        with_window(app,
                    WindowSettings{.label = std::string(desktop::window::kMain),
                                   .address = "about:blank",
                                   .title = "shape test",
                                   .width = 1280,
                                   .height = 860,
                                   .min_width = 380,
                                   .min_height = 480},
                    [&](const std::shared_ptr<Window>&) {
                        const auto found = desktop_tool(
                            "xdotool", {"search", "--sync", "--onlyvisible", "--name", "^shape test$"});
                        const std::string id = first_window(found);
                        // The shape as the X server has it, once it is `wanted`.
                        const auto settled = [&](std::string_view wanted) {
                            std::string got;
                            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                            while (std::chrono::steady_clock::now() < until) {
                                got = desktop_tool("xdotool", {"getwindowgeometry", id}).out;
                                if (got.find(wanted) != std::string::npos) break;
                                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                            }
                            return got;
                        };
                        (void)settled("Geometry: 1280x860");
                        folded = desktop::window::window_compact(app);
                        compact = settled("Geometry: 400x860");
                        unfolded = desktop::window::window_full(app);
                        full = settled("Geometry: 1280x860");
                        app.exit(found.ok() ? 0 : 1);
                    });
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(folded, base::Json::parse(R"({"ok": true, "compact": true, "pinned": false})"));
    // 400 wide, its height kept, 12 from the screen's right edge: 1280 - 12 - 400.
    EXPECT_NE(compact.find("Position: 868,0"), std::string::npos) << compact;
    EXPECT_NE(compact.find("Geometry: 400x860"), std::string::npos) << compact;
    EXPECT_EQ(unfolded, base::Json::parse(R"({"ok": true, "compact": false, "pinned": false})"));
    EXPECT_NE(full.find("Position: 0,0"), std::string::npos) << full;
    EXPECT_NE(full.find("Geometry: 1280x860"), std::string::npos) << full;
}

// A utility panel (the glance panel is one) asks the window manager for no task-list button and no place in
// the pager, and Escape hides it; a window of the page's background shows that colour, not white, before the
// page draws: a page of nothing at all is never drawn over it.
TEST(GtkDisplay, AUtilityPanelIsKeptOffTheTaskListAndEscapeHidesIt) {
    auto display = opened();
    ASSERT_TRUE(display) << "the desktop module did not open the display";
    Headless app(nullptr, Headless::Main::run, {}, display);
    std::string type;
    std::string state;
    std::string colour;
    std::optional<bool> visible_after;
    const int ended = with_window(
        app,
        WindowSettings{.label = "panel",
                       .address = "about:blank",
                       .title = "panel test",
                       .width = 380,
                       .height = 540,
                       .utility = true,
                       .background_light = "#faf8f5",
                       .background_dark = "#151413"},
        [&](const std::shared_ptr<Window>& window) {
            const auto found =
                desktop_tool("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^panel test$"});
            const std::string id = first_window(found);
            type = desktop_tool("xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"}).out;
            // The hints GTK keeps while it is withdrawn or mapped alike.
            state = desktop_tool("xprop", {"-id", id, "_NET_WM_STATE"}).out;
            // The middle of the window, once drawn: about:blank paints nothing over the background.
            test_support::eventually([&] {
                colour =
                    desktop_tool("import", {"-window", id, "-format", "%[pixel:p{190,270}]", "info:"}).out;
                return colour == "srgb(250,248,245)";
            });
            (void)desktop_tool("xdotool", {"windowfocus", "--sync", id});
            (void)desktop_tool("xdotool", {"key", "--window", id, "Escape"});
            test_support::eventually([&] { return !window->visible().value_or(true); });
            visible_after = window->visible().value_or(true);
            app.exit(found.ok() ? 0 : 1);
        });
    EXPECT_EQ(ended, 0);
    EXPECT_NE(type.find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << type;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << state;
    EXPECT_EQ(colour, "srgb(250,248,245)");
    EXPECT_EQ(visible_after, false);
}

// The consent question on the display, its default button pressed with the keyboard. The dialog is captured
// by its window id into the build folder, to be looked at.
TEST(GtkDisplay, TheConsentQuestionsDefaultButtonPressedAnswersYes) {
    auto display = opened();
    ASSERT_TRUE(display) << "the desktop module did not open the display";
    Headless app(nullptr, Headless::Main::run, {}, display);
    auto [sender, receiver] = base::one_shot<bool>();
    std::optional<bool> answer;
    base::proc::Result pressed;
    std::string title;
    std::string colours;
    const std::filesystem::path capture =
        test_support::tool("wenlox").parent_path() / "captures" / "consent.png";
    std::jthread member;
    const auto ended = app.run(
        [&](App& shown) -> Result<void> {
            shown.show_question(Question{.title = std::string(computer::kConsentTitle),
                                         .message = std::string(computer::kConsentMessage),
                                         .yes = std::string(computer::kConsentYes),
                                         .no = std::string(computer::kConsentNo)},
                                std::move(sender));
            member = std::jthread([&] {
                // The member finds the dialog, looks at it, focuses it and presses Return, its default
                // button.
                const auto found = desktop_tool(
                    "xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Let your wenlox"});
                const std::string window = first_window(found);
                title = desktop_tool("xprop", {"-id", window, "_NET_WM_NAME"}).out;
                std::filesystem::create_directories(capture.parent_path());
                if (desktop_tool("import", {"-window", window, capture.string()}).ok())
                    colours = desktop_tool("identify", {"-format", "%k", capture.string()}).out;
                pressed = desktop_tool("xdotool", {"windowfocus", "--sync", window, "key", "Return"});
                if (!found.ok() || !pressed.ok()) {
                    app.exit(1);
                    return;
                }
                answer = receiver.wait();
                app.exit(0);
            });
            return {};
        },
        nullptr, nullptr);
    member.join();
    EXPECT_EQ(ended.code, 0);
    EXPECT_TRUE(pressed.ok()) << pressed.why << pressed.err;
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_EQ(title, fmt::format("_NET_WM_NAME(UTF8_STRING) = \"{}\"\n", computer::kConsentTitle));
    // Not one flat colour: its texts and buttons are drawn.
    EXPECT_GT(std::atoi(colours.c_str()), 2) << colours;
}

// Iterates the main loop until `done` holds (wakes come from the GLib loop's own events and from whoever
// changes what `done` reads); false when a minute passed first.
bool spin_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, TRUE);
    return done();
}

// A window closed while its download runs: the download stops there and nothing of it is left, and nothing
// of it reaches back into the window that is gone.
TEST(GtkDisplay, AWindowClosedWhileItsDownloadRunsLeavesNothingBehind) {
    auto display = opened();
    ASSERT_TRUE(display) << "the desktop module did not open the display";
    const std::filesystem::path downloads = std::filesystem::path(std::getenv("HOME")) / "Downloads";
    constexpr std::size_t kPiece = 1 << 20;
    constexpr std::size_t kWhole = 64 * kPiece;
    std::mutex mutex;
    std::condition_variable released;
    bool let_go = false;
    std::atomic<bool> begun{false};
    std::atomic<bool> cut{false};
    std::atomic<bool> sent{false};
    const auto wake = [] { g_main_context_wakeup(nullptr); };
    httplib::Server server;
    server.Get("/slow.bin", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Disposition", "attachment; filename=\"slow.bin\"");
        response.set_content_provider(kWhole, "application/octet-stream",
                                      [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset > 0) {
                                              std::unique_lock hold{mutex};
                                              released.wait(hold, [&] { return let_go; });
                                          }
                                          const std::string piece(kPiece, 's');
                                          if (!sink.write(piece.data(), piece.size())) {
                                              cut = true;
                                              wake();
                                              return false;
                                          }
                                          if (offset == 0) begun = true;
                                          if (offset + kPiece >= kWhole) sent = true;
                                          wake();
                                          return true;
                                      });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::jthread serving([&] { server.listen_after_bind(); });
    const std::string page =
        fmt::format(R"html(<!doctype html><iframe src="http://127.0.0.1:{}/slow.bin"></iframe>)html", port);
    display->serve([page](std::string_view path) -> std::optional<std::string> {
        if (path != "/slow.html") return std::nullopt;
        return page;
    });

    int told = 0;
    auto surface =
        display->make_window(WindowSettings{.label = "main",
                                            .address = std::string(kBuiltInPages) + "slow.html",
                                            .title = "download test",
                                            .on_download =
                                                [&](const Download& download) {
                                                    if (download.stage == Download::Stage::finished) ++told;
                                                    return true;
                                                }},
                             SurfaceHooks{});
    const auto coming = [&] {
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(downloads, missing))
            if (entry.path().filename().string().starts_with(".slow.bin.")) return true;
        return false;
    };
    ASSERT_TRUE(spin_until([&] { return begun && coming(); })) << "the download never began";

    surface.reset();
    {
        std::lock_guard hold{mutex};
        let_go = true;
    }
    released.notify_all();
    EXPECT_TRUE(spin_until([&] { return cut || sent; }));
    server.stop();
    EXPECT_TRUE(cut) << "the download went on without its window";
    EXPECT_EQ(told, 0);
    std::error_code missing;
    EXPECT_TRUE(std::filesystem::is_empty(downloads, missing));
}

// A session bus call through gdbus: its printed answer, empty when it failed.
std::string bus_call(std::vector<std::string> args) {
    args.insert(args.begin(), {"call", "--session"});
    const auto ran = base::proc::run(
        {.program = "/usr/bin/gdbus", .args = std::move(args), .limit = std::chrono::seconds(10)});
    return ran.ok() ? ran.out : std::string();
}

TEST(GtkDisplay, TheIconRegistersWithTheWatcherAndItsMenuItemsAreChosenOverTheBus) {
    auto watcher = base::proc::start({.program = "/usr/bin/status-notifier-watcher"});
    ASSERT_TRUE(watcher.has_value()) << watcher.error();
    ASSERT_TRUE(
        base::proc::run({.program = "/usr/bin/gdbus",
                         .args = {"wait", "--session", "--timeout", "20", "org.kde.StatusNotifierWatcher"},
                         .limit = std::chrono::seconds(30)})
            .ok());

    auto display = opened();
    ASSERT_TRUE(display) << "the desktop module did not open the display";
    Headless app(nullptr, Headless::Main::run, {}, display);
    std::string chosen;
    std::string layout;
    std::string registered;
    std::jthread member;
    const guint guard = give_up_later(app);
    const auto ended = app.run(
        [&](App& shown) -> Result<void> {
            auto made = shown.build_tray(TraySettings{
                .id = "wenlox-test",
                .icon = Image{.width = 2, .height = 2, .rgba = std::vector<std::uint8_t>(16, 200)},
                .title = "3",
                .tooltip = "wenlox",
                .menu = {MenuItem{.kind = MenuItem::Kind::item, .id = "open", .title = "Open wenlox"},
                         MenuItem{.kind = MenuItem::Kind::check,
                                  .id = "pin",
                                  .title = "Keep on top",
                                  .checked = true},
                         MenuItem{.kind = MenuItem::Kind::separator}},
                .on_menu = [&](std::string_view item) {
                    chosen = item;
                    app.exit(0);
                }});
            if (!made) return std::unexpected(made.error());
            member = std::jthread([&] {
                // The bar's side: the item the watcher holds, its menu's layout, and a click on an item.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (std::chrono::steady_clock::now() < until) {
                    registered =
                        bus_call({"--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                                  "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                                  "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
                    if (registered.find("'") != std::string::npos) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                // "(<[':1.4']>,)": the item's bus name, perhaps with its path; without one, the path is
                // where Ayatana puts its items.
                const auto quote = registered.find("'");
                const auto end = registered.find("'", quote + 1);
                if (quote == std::string::npos || end == std::string::npos) {
                    app.exit(1);
                    return;
                }
                const std::string item = registered.substr(quote + 1, end - quote - 1);
                const auto slash = item.find('/');
                const std::string name = item.substr(0, slash);
                const std::string path = slash == std::string::npos
                                             ? "/org/ayatana/NotificationItem/wenlox_test"
                                             : item.substr(slash);
                const std::string menu =
                    bus_call({"--dest", name, "--object-path", path, "--method",
                              "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"});
                const auto menu_start = menu.find("objectpath '");
                if (menu_start == std::string::npos) {
                    app.exit(1);
                    return;
                }
                const auto menu_end = menu.find("'", menu_start + 12);
                const std::string menu_path = menu.substr(menu_start + 12, menu_end - menu_start - 12);
                layout = bus_call({"--dest", name, "--object-path", menu_path, "--method",
                                   "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "[]"});
                // The item's id stands just before its properties: "(5, {'label': <'Open wenlox'>".
                const auto label = layout.find("<'Open wenlox'>");
                const auto open = layout.rfind('(', label);
                if (label == std::string::npos || open == std::string::npos) {
                    app.exit(1);
                    return;
                }
                const std::string id = layout.substr(open + 1, layout.find(',', open) - open - 1);
                (void)bus_call({"--dest", name, "--object-path", menu_path, "--method",
                                "com.canonical.dbusmenu.Event", id, "clicked", "<''>", "0"});
            });
            return {};
        },
        nullptr, nullptr);
    member.join();
    if (ended.code != 2) g_source_remove(guard);
    watcher->end();
    EXPECT_EQ(ended.code, 0) << registered << layout;
    EXPECT_NE(layout.find("'toggle-type': <'checkmark'>"), std::string::npos) << layout;
    EXPECT_NE(layout.find("'toggle-state': <1>"), std::string::npos) << layout;
    EXPECT_EQ(chosen, "open");
    EXPECT_EQ(app.trays_on_screen(), std::optional<bool>(true));
}

TEST(GtkDisplay, WithoutAWatcherTheIconIsNotOnScreen) {
    auto display = opened();
    ASSERT_TRUE(display) << "the desktop module did not open the display";
    Headless app(nullptr, Headless::Main::run, {}, display);
    const auto ended = app.run(
        [&](App& shown) -> Result<void> {
            auto made = shown.build_tray(TraySettings{
                .id = "wenlox-test",
                .icon = Image{.width = 2, .height = 2, .rgba = std::vector<std::uint8_t>(16, 200)},
                .tooltip = "wenlox"});
            if (!made) return std::unexpected(made.error());
            // After the icon is drawn: posted from another thread, after the drawing's job.
            std::jthread([&] { app.run_on_main([&] { app.exit(0); }); }).join();
            return {};
        },
        nullptr, nullptr);
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(app.trays_on_screen(), std::optional<bool>(false));
}

// The link scheme's handler entry in the session's temporary home, and the default the display keeps for it.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path home_folder(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? std::filesystem::path(value) : std::filesystem::path();
}

TEST(SchemeHandler, TheEntryStartsThisExecutableWithTheLinkAndBecomesTheDefault) {
    auto display = opened();
    ASSERT_TRUE(display) << "the desktop module did not open the display";
    const auto program = base::executable();
    ASSERT_TRUE(program.has_value());
    // Listed in the application menu, with the program's icon.
    EXPECT_EQ(handler_entry("/opt/my apps/wenlox", "wenlox", "com.wenlox.desktop"),
              "[Desktop Entry]\nType=Application\nName=wenlox\n"
              "Comment=Your wenlox workspace, and your agent on this computer\nIcon=com.wenlox.desktop\n"
              "Exec=\"/opt/my apps/wenlox\" %u\nTerminal=false\nCategories=Office;Network;\n"
              "MimeType=x-scheme-handler/wenlox;\n");

    const std::filesystem::path entry =
        home_folder("XDG_DATA_HOME") / "applications" / "com.wenlox.scheme-test.desktop";
    // An entry another executable left is written anew.
    std::filesystem::create_directories(entry.parent_path());
    ASSERT_TRUE(base::replace_file(entry, handler_entry("/elsewhere/wenlox", "wenloxtest", "com.wenlox.scheme-test")).has_value());

    ASSERT_TRUE(keep_scheme_handler("com.wenlox.scheme-test", "wenloxtest", *display).has_value());
    EXPECT_EQ(read(entry), handler_entry(*program, "wenloxtest", "com.wenlox.scheme-test"));
    EXPECT_NE(read(home_folder("XDG_CONFIG_HOME") / "mimeapps.list")
                  .find("x-scheme-handler/wenloxtest=com.wenlox.scheme-test.desktop"),
              std::string::npos);
}

TEST(SchemeHandler, AnotherHandlerSetStaysTheDefault) {
    auto display = opened();
    ASSERT_TRUE(display) << "the desktop module did not open the display";
    const std::filesystem::path config = home_folder("XDG_CONFIG_HOME");
    const std::filesystem::path other =
        home_folder("XDG_DATA_HOME") / "applications" / "other-browser.desktop";
    std::filesystem::create_directories(other.parent_path());
    ASSERT_TRUE(base::replace_file(other,
                                   "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\n"
                                   "MimeType=x-scheme-handler/wenloxother;\n")
                    .has_value());
    ASSERT_TRUE(
        base::replace_file(config / "mimeapps.list",
                           "[Default Applications]\nx-scheme-handler/wenloxother=other-browser.desktop\n")
            .has_value());

    ASSERT_TRUE(keep_scheme_handler("com.wenlox.scheme-test", "wenloxother", *display).has_value());
    const std::string list = read(config / "mimeapps.list");
    EXPECT_NE(list.find("x-scheme-handler/wenloxother=other-browser.desktop"), std::string::npos) << list;
    EXPECT_EQ(list.find("com.wenlox.scheme-test"), std::string::npos) << list;
}

}  // namespace
}  // namespace shell

// The program's page commands and the desktop behind them, reached from a page of the main window on the
// test's X server as the program wires them: the page calls through the bridge and hears the program's
// events, a link it opens in a new window goes to the member's browser, its downloads are told to it and
// shown in the file manager, and its notifications come back to it when clicked. The desktop's other side
// stands in the temporary home and on the private session bus: a stand-in browser made the default web
// handler, python3-dbusmock's file manager and notification server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/executable.hpp"
#include "base/proc.hpp"
#include "commands/dispatch.hpp"
#include "commands/table.hpp"
#include "desktop/downloads.hpp"
#include "desktop/links.hpp"
#include "desktop/login.hpp"
#include "desktop/notify.hpp"
#include "desktop/window.hpp"
#include "mac/notifications.hpp"
#include "mac/opener.hpp"
#include "shell/acl.hpp"
#include "shell/autostart.hpp"
#include "support/desktop_home.hpp"
#include "support/display_module.hpp"
#include "support/file_manager.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "wenlox/build.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;

constexpr std::string_view kTitle = "pages test";

// Every page starts with the bridge and `tell`, through which it reports what it got to the test.
constexpr std::string_view kHead = R"html(<!doctype html><html><head><title>pages</title></head><body>
<script>
var bridge = window.__WENLOX__;
function tell(what, value) { return bridge.invoke("seen", { what: what, value: value === undefined ? null : value }); }
function failed(what) { return function (error) { tell(what, "failed: " + error); }; }
// A page saves a file of its own as the built-in pages can: from a blob of it (the web view downloads
// nothing over their scheme itself). `saving` gives the path each blob's address was made from.
var saving = {};
function save(path) {
  return fetch(path).then(function (response) { return response.blob(); }).then(function (blob) {
    var link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = path.slice(path.lastIndexOf("/") + 1);
    saving[link.href] = path;
    document.body.appendChild(link);
    link.click();
  });
}
</script>
)html";

// The pages, by path.
const std::map<std::string, std::string, std::less<>> kPages = {
    {"/login.html", R"html(<script>
bridge.invoke("resident_set_login", { enabled: true }).then(function (value) { tell("login", value); }, failed("login"));
</script>)html"},
    // The whole window is the link.
    {"/link.html", R"html(<a target="_blank" href="https://browse.example/a?b=1"
  style="position: fixed; inset: 0; display: block; background: #cde">out</a>
<script>tell("ready");</script>)html"},
    {"/download.html", R"html(<script>
bridge.listen("download-done", function (event) {
  tell("download-done", Object.assign({ from: saving[event.payload.url] }, event.payload))
    .then(function () { return bridge.invoke("download_reveal", { id: event.payload.id }); })
    .then(function (value) { tell("revealed", value); }, failed("revealed"));
});
save(location.hash.slice(1));
</script>)html"},
    // Hidden frames of another origin (its address after the #) fetch two files the member has too; once
    // the test says go, the page's own files are saved, each once the one before has ended, the notes twice,
    // and the ends are told.
    {"/downloads.html", R"html(<script>
function fetchIn(address) {
  var frame = document.createElement("iframe");
  frame.style.display = "none";
  frame.src = address;
  document.body.appendChild(frame);
}
var files = ["/files/notes.txt", "/files/notes.txt", "/files/report.pdf", "/files/big.bin"];
var done = [];
bridge.listen("download-done", function (event) {
  done.push(Object.assign({ from: saving[event.payload.url] }, event.payload));
  if (done.length < files.length) save(files[done.length]);
  else tell("downloads", done);
});
bridge.listen("go", function () { save(files[0]); });
var other = location.hash.slice(1);
fetchIn(other + "/notes.txt");
fetchIn(other + "/report.pdf");
</script>)html"},
    // Two links to other sites, to be followed in the window itself, each half the window: on the left one
    // that cannot be reached, on the right one that is (its address after the #) and redirects. Each ping
    // is answered under the name it carries.
    {"/leave.html", R"html(<a href="https://browse.example/a?b=1"
  style="position: fixed; left: 0; top: 0; width: 50%; height: 100%; display: block; background: #cde">away</a>
<a id="moved"
  style="position: fixed; right: 0; top: 0; width: 50%; height: 100%; display: block; background: #dec">moved</a>
<script>
document.getElementById("moved").href = location.hash.slice(1);
bridge.listen("ping", function (event) { tell(event.payload, location.href); });
tell("ready");
</script>)html"},
    {"/ping.html", R"html(<script>
bridge.listen("ping", function () { tell("pong", location.href); });
tell("ready");
</script>)html"},
    {"/notify.html", R"html(<script>
bridge.listen("notify-open", function (event) { tell("notify-open", event.payload); });
bridge.invoke("notify", { title: "Brief ready", body: "Your brief is back", tag: "brief:1", open: { lane: "brief" } })
  .then(function (value) { tell("notify", value); }, failed("notify"));
</script>)html"},
};

// Files the built-in pages save, by path, served as they are.
const std::map<std::string, std::string, std::less<>> kFiles = {
    {"/files/notes.txt", "the page's notes\n"},
    {"/files/report.txt", "the quarter's figures\n"},
    {"/files/report.pdf", "%PDF-1.4 the page's report\n"},
    {"/files/big.bin", std::string(64 * 1024, 'b')},
};

// The most a download of the test's windows may be: big.bin is more.
constexpr std::uint64_t kMostDownload = 16 * 1024;

// The program's command table and its bodies, granted to the built-in pages of the main window, beside the
// test's own `seen`.
std::shared_ptr<const acl::Table> program_commands_and_seen() {
    std::vector<std::string_view> names{"seen"};
    for (const auto& row : commands::table())
        names.push_back(row.name);
    acl::Manifests manifests = acl::framework();
    manifests[std::string(acl::kAppManifest)] = acl::manifest_of(names);
    std::vector<std::string> allowed{"allow-seen", "core:event:default"};
    for (const auto name : {"resident_set_login", "download_reveal", "notify"}) {
        std::string permission = std::string("allow-") + name;
        std::replace(permission.begin(), permission.end(), '_', '-');
        allowed.push_back(permission);
    }
    auto table = acl::resolve(manifests, {acl::Grant{.name = "pages",
                                                     .windows = {std::string(desktop::window::kMain)},
                                                     .webviews = {std::string(desktop::window::kMain)},
                                                     .local = true,
                                                     .remotes = {},
                                                     .permissions = allowed,
                                                     .except = {}}});
    EXPECT_TRUE(table.has_value()) << table.error();
    return std::make_shared<const acl::Table>(table.value_or(acl::Table{}));
}

class PagesOnADisplay : public ::testing::Test {
protected:
    PagesOnADisplay() {
        // Laid before GIO first reads the home's apps.
        home_.entry("wenlox-test-browser", "Stand-in Browser", "browser", "%u",
                    "x-scheme-handler/http;x-scheme-handler/https;");
        home_.defaults({{"x-scheme-handler/http", "wenlox-test-browser.desktop"},
                        {"x-scheme-handler/https", "wenlox-test-browser.desktop"}});
        display_ = test_support::opened_display();
        app_ = std::make_unique<shell::Headless>(program_commands_and_seen(), shell::Headless::Main::run,
                                                 std::vector<std::string>{std::string(shell::kStartHidden)},
                                                 display_);
        desktop::downloads::manage(*app_);
        app_->manage(std::make_shared<desktop::notify::Notify>());
        desktop::notify::init(*app_);
        app_->handle_commands([this](shell::Call& call) {
            if (call.command != "seen") return commands::handle(*app_, call);
            const auto& given = std::get<Json>(call.arguments);
            {
                std::lock_guard hold{mutex_};
                seen_[given.value("what", "")] = given.value("value", Json());
            }
            told_.notify_all();
            (void)call.answer.ok(nullptr);
            return true;
        });
    }

    // Runs the application with the main window on the page at `path` (its address fragment `fragment`),
    // shown or hidden, and `member` on a thread of its own meanwhile; the run ends with what `member`
    // returns.
    int run(std::string path, bool visible, const std::function<int()>& member,
            const std::string& fragment = "") {
        if (!display_) {
            ADD_FAILURE() << "the desktop module did not open the display";
            return -1;
        }
        display_->serve([](std::string_view asked) -> std::optional<std::string> {
            if (const auto file = kFiles.find(asked); file != kFiles.end()) return file->second;
            const auto page = kPages.find(asked);
            if (page == kPages.end()) return std::nullopt;
            return std::string(kHead) + page->second + "</body></html>";
        });
        shell::Headless& app = *app_;
        std::jthread doing;
        const guint guard = test_support::give_up_later(app);
        const auto ended = app.run(
            [&](shell::App& shown) -> shell::Result<void> {
                auto made = shown.build_window(shell::WindowSettings{
                    .label = std::string(desktop::window::kMain),
                    .address = std::string(shell::kBuiltInPages) + path.substr(1) +
                               (fragment.empty() ? "" : "#" + fragment),
                    .title = std::string(kTitle),
                    .width = 800,
                    .height = 600,
                    .visible = visible,
                    .on_new_window =
                        [](std::string_view address) { return desktop::links::new_window(address); },
                    .on_navigate = [](std::string_view address) { return desktop::links::navigate(address); },
                    .on_download =
                        [this, &app](const shell::Download& download) {
                            const bool allowed = desktop::downloads::on_download(app, download);
                            if (download.stage == shell::Download::Stage::requested) {
                                std::lock_guard hold{mutex_};
                                asked_.emplace_back(download.url, allowed);
                                told_.notify_all();
                            }
                            return allowed;
                        },
                    .most_download = kMostDownload,
                });
                if (!made) return std::unexpected(made.error());
                if (also_) {
                    auto other = shown.build_window(*also_);
                    if (!other) return std::unexpected(other.error());
                }
                doing = std::jthread([&] { app.exit(member()); });
                return {};
            },
            nullptr, nullptr);
        doing = {};
        if (ended.code != 2) g_source_remove(guard);
        return ended.code;
    }

    // What the page told of `what`, once it did (nothing after a minute).
    std::optional<Json> seen(const std::string& what) {
        std::unique_lock hold{mutex_};
        if (!told_.wait_for(hold, 60s, [&] { return seen_.contains(what); })) return std::nullopt;
        return seen_[what];
    }

    // What the page told under `what` when pinged with it, pinged again until it tells (nothing after a
    // minute): a window that refuses a navigation stops what its page was doing, a ping's answer with it.
    std::optional<Json> pinged(const std::string& what) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        std::unique_lock hold{mutex_};
        do {
            hold.unlock();
            (void)app_->emit("ping", Json(what));
            hold.lock();
            if (told_.wait_for(hold, 2s, [&] { return seen_.contains(what); })) return seen_[what];
        } while (std::chrono::steady_clock::now() < until);
        return std::nullopt;
    }

    // The downloads the window's handler was asked about, each with its answer, once there are `count`.
    std::vector<std::pair<std::string, bool>> asked(std::size_t count) {
        std::unique_lock hold{mutex_};
        told_.wait_for(hold, 60s, [&] { return asked_.size() >= count; });
        return asked_;
    }

    // The visible windows with a name, as xdotool finds them.
    static std::size_t windows_shown() {
        const auto found = test_support::desktop_tool("xdotool", {"search", "--onlyvisible", "--name", "."});
        return static_cast<std::size_t>(std::count(found.out.begin(), found.out.end(), '\n'));
    }

    test_support::DesktopHome home_;
    mac::Installed<mac::Opener> opener_{mac::desktop_opener()};
    mac::Installed<mac::Notifications> center_{mac::built_in<mac::Notifications>()};
    std::shared_ptr<shell::Display> display_;
    std::unique_ptr<shell::Headless> app_;
    std::mutex mutex_;
    std::condition_variable told_;
    std::map<std::string, Json> seen_;
    std::vector<std::pair<std::string, bool>> asked_;
    // A second window the run makes beside the main one.
    std::optional<shell::WindowSettings> also_;
};

// The page turns the login item on; the program asks first, and the member's default button says yes.
TEST_F(PagesOnADisplay, TurningTheLoginItemOnWritesTheAutostartEntryOnceTheMemberSaysYes) {
    base::proc::Result pressed;
    base::proc::Result found;
    const int code = run("/login.html", true, [&] {
        // The title up to its closing question mark, which a pattern would read as its own.
        const std::string_view title = desktop::resident::kLoginTitle;
        found = test_support::found_windows(
            {"--onlyvisible", "--name", fmt::format("^{}", title.substr(0, title.size() - 1))});
        if (!found.ok()) return 1;
        const std::string dialog = found.out.substr(0, found.out.find('\n'));
        pressed = test_support::desktop_tool("xdotool", {"windowfocus", "--sync", dialog, "key", "Return"});
        return seen("login") ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(found.ok()) << found.why << found.err;
    EXPECT_TRUE(pressed.ok()) << pressed.why << pressed.err;
    EXPECT_EQ(seen("login"), std::optional<Json>(Json{{"login", true}}));
    const auto entry = static_cast<shell::DesktopAutostart&>(app_->autostart()).entry();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(*entry,
              home_.home() / ".config" / "autostart" / (std::string(build::kIdentifier) + ".desktop"));
    const auto program = base::executable();
    ASSERT_TRUE(program.has_value());
    EXPECT_NE(test_support::read_file(*entry).find(fmt::format("\nExec={} {}\n",
                                                               shell::exec_argument(program->string()),
                                                               shell::exec_argument(shell::kStartHidden))),
              std::string::npos)
        << test_support::read_file(*entry);
}

// The member clicks a link the page opens in a new window: the home's default browser gets its address, and
// the program opens no window of its own.
TEST_F(PagesOnADisplay, ALinkForANewWindowGoesToTheMembersBrowserAndOpensNoWindow) {
    std::size_t before = 0;
    std::size_t after = 0;
    std::vector<std::string> started;
    const int code = run("/link.html", true, [&] {
        if (!seen("ready")) return 1;
        const auto found =
            test_support::found_windows({"--onlyvisible", "--name", fmt::format("^{}$", kTitle)});
        const std::string window = found.out.substr(0, found.out.find('\n'));
        before = windows_shown();
        if (!test_support::desktop_tool("xdotool",
                                        {"mousemove", "--window", window, "200", "200", "click", "1"})
                 .ok())
            return 1;
        started = home_.started(1);
        after = windows_shown();
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(started, std::vector<std::string>{"browser https://browse.example/a?b=1"});
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(after, 1u);
}

// A file the page downloads is told to it, and the page's ask to see it reaches the file manager.
TEST_F(PagesOnADisplay, ADownloadIsToldToThePageAndRevealedInTheFileManager) {
    const test_support::MockFileManager files;

    std::optional<Json> done;
    std::optional<Json> revealed;
    const int code = run(
        "/download.html", true,
        [&] {
            done = seen("download-done");
            revealed = seen("revealed");
            return revealed ? 0 : 1;
        },
        "/files/report.txt");
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE((*done)["url"].get<std::string>().starts_with("blob:" + std::string(shell::kBuiltInPages)))
        << (*done)["url"];
    EXPECT_EQ((*done)["from"], "/files/report.txt");
    EXPECT_EQ((*done)["ok"], true);
    EXPECT_EQ((*done)["id"], "s1");
    EXPECT_EQ((*done)["name"], "report.txt");
    EXPECT_EQ(revealed, std::optional<Json>(Json(nullptr)));
    const auto calls = files.calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].first.size(), 1u);
    const std::string uri = calls[0].first[0];
    EXPECT_EQ(uri, "file://" + (home_.home() / "Downloads" / "report.txt").string());
    EXPECT_EQ(test_support::read_file(uri.substr(7)), "the quarter's figures\n");
}

// Frames of another origin may not download at all; the page's own files come beside the member's under
// names of their own, and one past the bound leaves nothing: the member's files stay byte for byte.
TEST_F(PagesOnADisplay, DownloadsNeverReplaceOrRemoveTheMembersFiles) {
    const fs::path downloads = home_.home() / "Downloads";
    test_support::write_file(downloads / "notes.txt", "the member's own notes\n");
    test_support::write_file(downloads / "report.pdf", "%PDF-1.4 the member's own report\n");
    httplib::Server other;
    for (const std::string name : {"/notes.txt", "/report.pdf"})
        other.Get(name, [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("Content-Disposition",
                                "attachment; filename=\"" + request.path.substr(1) + "\"");
            response.set_content("another site's bytes\n", "application/octet-stream");
        });
    const int port = other.bind_to_any_port("127.0.0.1");
    std::jthread serving([&] { other.listen_after_bind(); });
    const std::string foreign = fmt::format("http://127.0.0.1:{}", port);

    std::vector<std::pair<std::string, bool>> refused;
    std::optional<Json> done;
    const int code = run(
        "/downloads.html", true,
        [&] {
            refused = asked(2);
            if (refused.size() < 2) return 1;
            (void)app_->emit("go", nullptr);
            done = seen("downloads");
            return done ? 0 : 1;
        },
        foreign);
    other.stop();
    EXPECT_EQ(code, 0);
    std::ranges::sort(refused);
    EXPECT_EQ(refused, (std::vector<std::pair<std::string, bool>>{{foreign + "/notes.txt", false},
                                                                  {foreign + "/report.pdf", false}}));
    ASSERT_TRUE(done.has_value());
    std::vector<std::string> told;
    for (const auto& each : *done)
        told.push_back(fmt::format("{} {}", each["from"].get<std::string>(),
                                   each["ok"] ? each["name"].get<std::string>() : "failed"));
    std::ranges::sort(told);
    EXPECT_EQ(told, (std::vector<std::string>{"/files/big.bin failed", "/files/notes.txt notes (1).txt",
                                              "/files/notes.txt notes (2).txt",
                                              "/files/report.pdf report (1).pdf"}));
    std::vector<std::string> there;
    for (const auto& entry : fs::directory_iterator(downloads))
        there.push_back(entry.path().filename().string());
    std::ranges::sort(there);
    EXPECT_EQ(there, (std::vector<std::string>{"notes (1).txt", "notes (2).txt", "notes.txt",
                                               "report (1).pdf", "report.pdf"}));
    EXPECT_EQ(test_support::read_file(downloads / "notes.txt"), "the member's own notes\n");
    EXPECT_EQ(test_support::read_file(downloads / "report.pdf"), "%PDF-1.4 the member's own report\n");
    EXPECT_EQ(test_support::read_file(downloads / "notes (2).txt"), "the page's notes\n");
    EXPECT_EQ(test_support::read_file(downloads / "report (1).pdf"), "%PDF-1.4 the page's report\n");
}

// The member follows links of the page to other sites, one that cannot be reached and one that redirects:
// the home's default browser gets each address (the redirected one where it ended), and the window stays on
// its page, which still hears the program.
TEST_F(PagesOnADisplay, ALinkOutOfTheProgramsPagesGoesToTheBrowserAndTheWindowStays) {
    httplib::Server other;
    other.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/there?c=2");
    });
    other.Get("/there", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<!doctype html><title>there</title>", "text/html");
    });
    const int port = other.bind_to_any_port("127.0.0.1");
    std::jthread serving([&] { other.listen_after_bind(); });
    const std::string there = fmt::format("http://127.0.0.1:{}", port);

    std::vector<std::string> started;
    std::vector<std::optional<Json>> pongs;
    const int code = run(
        "/leave.html", true,
        [&] {
            if (!seen("ready")) return 1;
            const auto found =
                test_support::found_windows({"--onlyvisible", "--name", fmt::format("^{}$", kTitle)});
            const std::string window = found.out.substr(0, found.out.find('\n'));
            for (const std::string x : {"200", "600"}) {
                if (!test_support::desktop_tool("xdotool",
                                                {"mousemove", "--window", window, x, "300", "click", "1"})
                         .ok())
                    return 1;
                started = home_.started(pongs.size() + 1);
                pongs.push_back(pinged(fmt::format("pong {}", pongs.size() + 1)));
            }
            return 0;
        },
        there + "/moved");
    other.stop();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(started, (std::vector<std::string>{"browser https://browse.example/a?b=1",
                                                 "browser " + there + "/there?c=2"}));
    const std::optional<Json> stayed(
        Json(std::string(shell::kBuiltInPages) + "leave.html#" + there + "/moved"));
    EXPECT_EQ(pongs, (std::vector<std::optional<Json>>{stayed, stayed}));
}

// A window that shows a page of another site (the test's second window follows any link) hears none of the
// program's events, which the program's own page hears.
TEST_F(PagesOnADisplay, APageOfAnotherOriginHearsNoEvent) {
    httplib::Server other;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> heard;
    bool ready = false;
    bool after = false;
    other.Get("/page.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"html(<!doctype html><html><head><title>other</title></head><body><script>
var heard = false;
window.__WENLOX__.listen("ping", function () { heard = true; });
fetch("/ready").then(function () { return fetch("/after"); })
  .then(function () { return fetch("/heard?" + heard); });
</script></body></html>)html",
                             "text/html");
    });
    const auto note = [&](const std::function<void()>& change) {
        std::lock_guard hold{mutex};
        change();
        changed.notify_all();
    };
    other.Get("/ready", [&](const httplib::Request&, httplib::Response& response) {
        note([&] { ready = true; });
        response.set_content("", "text/plain");
    });
    // Held until the program's own page heard the event, which went to every window at once.
    other.Get("/after", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock hold{mutex};
        changed.wait_for(hold, 60s, [&] { return after; });
        response.set_content("", "text/plain");
    });
    other.Get("/heard", [&](const httplib::Request& request, httplib::Response& response) {
        note([&] { heard = request.target.substr(request.target.find('?') + 1); });
        response.set_content("", "text/plain");
    });
    const int port = other.bind_to_any_port("127.0.0.1");
    std::jthread serving([&] { other.listen_after_bind(); });
    also_ = shell::WindowSettings{.label = "other",
                                  .address = fmt::format("http://127.0.0.1:{}/page.html", port),
                                  .title = "other page"};

    std::optional<Json> pong;
    const int code = run("/ping.html", true, [&] {
        if (!seen("ready")) return 1;
        {
            std::unique_lock hold{mutex};
            if (!changed.wait_for(hold, 60s, [&] { return ready; })) return 1;
        }
        (void)app_->emit("ping", nullptr);
        pong = seen("pong");
        note([&] { after = true; });
        std::unique_lock hold{mutex};
        return changed.wait_for(hold, 60s, [&] { return heard.has_value(); }) ? 0 : 1;
    });
    other.stop();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pong, std::optional<Json>(Json(std::string(shell::kBuiltInPages) + "ping.html")));
    EXPECT_EQ(heard, std::optional<std::string>("false"));
}

// A notification of the page's, while the main window is hidden, is posted to the desktop's notification
// server; the member's click on it brings the window up and tells the page.
TEST_F(PagesOnADisplay, ANotificationClickedShowsTheWindowAndTellsThePage) {
    auto server = base::proc::start({.program = "/usr/bin/python3",
                                     .args = {"-m", "dbusmock", "--session", "-t", "notification_daemon"}});
    ASSERT_TRUE(server.has_value()) << server.error();
    ASSERT_TRUE(test_support::desktop_tool(
                    "gdbus", {"wait", "--session", "--timeout", "20", "org.freedesktop.Notifications"})
                    .ok());
    const auto mock = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"call", "--session", "--dest", "org.freedesktop.Notifications",
                                   "--object-path", "/org/freedesktop/Notifications", "--method"});
        return test_support::desktop_tool("gdbus", std::move(args)).out;
    };

    std::optional<Json> posted;
    std::string recorded;
    bool hidden_before = false;
    std::optional<Json> opened;
    base::proc::Result shown;
    const int code = run("/notify.html", false, [&] {
        posted = seen("notify");
        // The post reaches the server from the notification center's own thread, after the page's answer.
        for (const auto until = std::chrono::steady_clock::now() + 20s;
             recorded.find("'Brief ready'") == std::string::npos && std::chrono::steady_clock::now() < until;)
            recorded = mock({"org.freedesktop.DBus.Mock.GetMethodCalls", "Notify"});
        hidden_before = !test_support::desktop_tool(
                             "xdotool", {"search", "--onlyvisible", "--name", fmt::format("^{}$", kTitle)})
                             .ok();
        (void)mock({"org.freedesktop.DBus.Mock.EmitSignal", "org.freedesktop.Notifications", "ActionInvoked",
                    "us", "[<uint32 1>, <'default'>]"});
        opened = seen("notify-open");
        shown = test_support::found_windows({"--onlyvisible", "--name", fmt::format("^{}$", kTitle)});
        return 0;
    });
    server->end();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(posted, std::optional<Json>(Json{{"shown", true}}));
    EXPECT_NE(recorded.find("'Brief ready'"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("'Your brief is back'"), std::string::npos) << recorded;
    EXPECT_TRUE(hidden_before);
    EXPECT_EQ(opened, std::optional<Json>(Json{{"tag", "brief:1"}, {"open", {{"lane", "brief"}}}}));
    EXPECT_TRUE(shown.ok()) << "the main window never came up: " << shown.why << shown.err;
}

}  // namespace

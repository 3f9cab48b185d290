// The program's test build whose web app is this test's loopback HTTPS server (tests/test-builds/), on the
// test's X server: the start page forwards to the web app, whose page reaches the bridge and is captured; the
// same page over plain HTTP is not shown but sent to the member's browser; switching This computer on asks
// the member's consent and the page then pairs it; a link opened through GIO reaches the page once; an update
// of the web app's feed installs where the program runs from a release of its own, and the program starts
// again into it; the tray offers the restart only where the update can be installed, and says why an install
// failed, or how to update, in a dialog when the member chose the item and in a notification when nobody did.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/proc.hpp"
#include "computer/core/switching.hpp"
#include "desktop/menu_bar.hpp"
#include "desktop/update.hpp"
#include "mac/accessibility.hpp"
#include "shell/acl.hpp"
#include "shell/release.hpp"
#include "support/desktop_home.hpp"
#include "support/notification_server.hpp"
#include "support/processes.hpp"
#include "support/session_bus.hpp"
#include "support/stand_ins.hpp"
#include "support/status_icon.hpp"
#include "support/window_manager.hpp"
#include "test_paths.hpp"
#include "wenlox/build.hpp"

namespace {

base::proc::Result x(std::string_view program, std::vector<std::string> args) {
    return test_support::desktop_tool(program, std::move(args), std::chrono::seconds(60));
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;

// What the page tells the test (POST /report, {"kind", "value"}), and the steps it waits for until the test
// says go (POST /go/<step>, answered with the text the test gives).
class Reports {
public:
    void add(const Json& report) {
        std::lock_guard hold{mutex_};
        reports_.emplace_back(report.value("kind", ""), report.value("value", Json()));
        changed_.notify_all();
    }
    // The `nth` report of the kind (the first unless said), waited for up to two minutes.
    std::optional<Json> wait(const std::string& kind, std::size_t nth = 1) {
        std::unique_lock lock{mutex_};
        std::optional<Json> found;
        changed_.wait_for(lock, 120s, [&] {
            std::size_t seen = 0;
            for (const auto& [each, value] : reports_)
                if (each == kind && ++seen == nth) found = value;
            return found.has_value();
        });
        return found;
    }
    std::vector<std::pair<std::string, Json>> all() const {
        std::lock_guard hold{mutex_};
        return reports_;
    }
    // Blocks the page's request until the test lets the step go, with the test's answer.
    std::string held(const std::string& step) {
        std::unique_lock lock{mutex_};
        changed_.wait_for(lock, 120s, [&] { return ending_ || gone_.contains(step); });
        const auto given = gone_.find(step);
        return given == gone_.end() ? std::string() : given->second;
    }
    void go(const std::string& step, std::string answer = {}) {
        std::lock_guard hold{mutex_};
        gone_[step] = std::move(answer);
        changed_.notify_all();
    }
    void end() {
        std::lock_guard hold{mutex_};
        ending_ = true;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, Json>> reports_;
    std::map<std::string, std::string> gone_;
    bool ending_ = false;
};

// The web app's page: a painted body, `report`, `call` (a bridge call's outcome as {ok, value} or
// {ok, error}) and `held` (a step the test lets go), then the test's own script.
std::string page(std::string_view script) {
    return fmt::format(R"html(<!doctype html>
<html><head><title>web app</title>
<style>html, body {{ margin: 0; height: 100%; background: #2a6f97; color: #ffffff; font: 48px sans-serif; overflow: hidden; }}</style>
</head><body><h1>The web app</h1><script>
var bridge = window.__WENLOX__;
function report(kind, value) {{
  return fetch("/report", {{ method: "POST", body: JSON.stringify({{ kind: kind, value: value === undefined ? null : value }}) }});
}}
function call(command, args) {{
  return bridge.invoke(command, args).then(
    function (value) {{ return {{ ok: true, value: value }}; }},
    function (error) {{ return {{ ok: false, error: String(error) }}; }});
}}
function held(step) {{
  return fetch("/go/" + step, {{ method: "POST" }}).then(function (answer) {{ return answer.text(); }});
}}
{}
</script></body></html>
)html",
                       script);
}

// The web app: an HTTPS server on the loopback port the test build names, with a certificate made now for
// the web app's host bare and with www, which the test build's desktop module alone trusts; and a plain HTTP
// server of the same page on a free port.
class WebApp {
public:
    // `more` adds routes of the test's own to the HTTPS server.
    explicit WebApp(std::string script, const std::function<void(httplib::Server&)>& more = nullptr)
        : page_(page(script)) {
        const fs::path key = folder_.path() / "web-app.key";
        const auto made = base::proc::run(
            {.program = "/usr/bin/openssl",
             .args = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", key.string(), "-out", WENLOX_WEB_APP_CERTIFICATE, "-days", "2", "-subj",
                      "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,DNS:www.localhost"},
             .limit = 60s});
        EXPECT_TRUE(made.ok()) << made.why << made.err;
        secure_ = std::make_unique<httplib::SSLServer>(WENLOX_WEB_APP_CERTIFICATE, key.c_str());
        EXPECT_TRUE(secure_->is_valid());
        routes(*secure_);
        // The service's side of pairing: the web app hands the page the executor token and API origin.
        secure_->Post("/api/computer/pair", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(Json{{"token", "wx_paired-by-test"},
                                      {"api", fmt::format("https://localhost:{}", WENLOX_WEB_APP_PORT)},
                                      {"user", "ann@example.com"}}
                                     .dump(),
                                 "application/json");
        });
        if (more) more(*secure_);
        listening_ = secure_->bind_to_port("127.0.0.1", WENLOX_WEB_APP_PORT);
        routes(plain_);
        plain_port_ = plain_.bind_to_any_port("127.0.0.1");
        serving_ = std::jthread([this] { secure_->listen_after_bind(); });
        serving_plain_ = std::jthread([this] { plain_.listen_after_bind(); });
    }
    ~WebApp() {
        reports.end();
        secure_->stop();
        plain_.stop();
    }

    // Whether the build's port was free to listen on.
    bool listening() const { return listening_; }
    std::string plain_address() const { return fmt::format("http://www.localhost:{}/desktop", plain_port_); }

    Reports reports;

private:
    void routes(httplib::Server& server) {
        // The start page's probe: any answer will do.
        server.Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("web app", "text/plain");
        });
        server.Get("/desktop", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(page_, "text/html");
        });
        server.Post("/report", [this](const httplib::Request& request, httplib::Response& response) {
            reports.add(Json::parse(request.body, nullptr, false));
            response.set_content("{}", "application/json");
        });
        server.Post(R"(/go/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
            response.set_content(reports.held(request.matches[1]), "text/plain");
        });
    }

    const std::string page_;
    test_support::TempDir folder_;
    std::unique_ptr<httplib::SSLServer> secure_;
    httplib::Server plain_;
    bool listening_ = false;
    int plain_port_ = 0;
    std::jthread serving_;
    std::jthread serving_plain_;
};

// The test build of the program, started on the display and asked to end (SIGTERM) when this goes. In a build
// with the sanitizers it runs without LeakSanitizer's look at the end, whose tracer cannot stop the threads
// GTK and WebKit start.
class Program {
public:
    explicit Program(const fs::path& program = WENLOX_WEB_APP_PROGRAM, std::vector<std::string> args = {}) {
        auto started = base::proc::start(
            {.program = program, .args = std::move(args), .env = {test_support::without_leak_look()}});
        EXPECT_TRUE(started.has_value()) << started.error();
        if (started) started_ = std::move(*started);
    }
    ~Program() {
        started_.signal(SIGTERM);
        for (const auto until = std::chrono::steady_clock::now() + 60s;
             !started_.ended() && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(20ms);
        // What it said, for a test that failed.
        if (!::testing::Test::HasFailure()) return;
        // Without waiting: a process it started could still hold the pipe.
        ::fcntl(started_.errors.get(), F_SETFL, O_NONBLOCK);
        std::string said;
        char buffer[4096];
        for (ssize_t got; (got = ::read(started_.errors.get(), buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(got));
        std::cerr << "The program said:\n" << said;
    }

    pid_t pid() const { return started_.pid(); }
    bool running() { return !started_.ended(); }

    // The main window's id, once it is on screen.
    std::string window() {
        const auto found = test_support::found_windows({"--onlyvisible", "--name", "^wenlox$"});
        return found.ok() ? found.out.substr(0, found.out.find('\n')) : std::string();
    }

private:
    base::proc::Started started_;
};

fs::path capture(std::string_view name) {
    const fs::path file = test_support::tool("wenlox").parent_path() / "captures" / name;
    fs::create_directories(file.parent_path());
    return file;
}

// The colour of a pixel of a PNG ("#2A6F97"), through ImageMagick.
std::string pixel(const fs::path& png, int left, int top) {
    const auto told =
        x("convert", {png.string(), "-crop", fmt::format("1x1+{}+{}", left, top), "-depth", "8", "txt:-"});
    const auto hash = told.out.find('#', told.out.find('\n'));
    return hash == std::string::npos ? std::string() : told.out.substr(hash, 7);
}

// The page over HTTPS on the www form of the web app's host reports what it got of the bridge and waits;
// once captured it goes over to the bare host, and then asks for the same page over plain HTTP, which the
// window does not show: it goes to the member's browser.
constexpr std::string_view kReaches = R"js(
if (location.protocol === "http:") {
  call("computer_status", {}).then(function (outcome) { return report("plain", outcome); });
} else if (location.hostname === "localhost") {
  call("computer_status", {})
    .then(function (outcome) { return report("bare", outcome); })
    .then(function () { return held("plain"); })
    .then(function (address) {
      location.href = address;
      // The window stops the navigation it refuses, and with it what the page was fetching: ask again.
      var stayed = function () { return held("stayed").catch(stayed); };
      return stayed();
    })
    .then(function () { return report("stayed", location.href); });
} else {
  call("computer_status", {})
    .then(function (outcome) { return report("computer_status", outcome); })
    .then(function () { return call("resident_open", {}); })
    .then(function (outcome) { return report("resident_open", outcome); })
    .then(function () { return report("loaded", location.href); })
    .then(function () { return held("bare"); })
    .then(function (address) { location.href = address; });
}
)js";

TEST(ProgramWebApp, TheStartPageForwardsToTheWebAppWhosePageReachesTheBridgeOverHttpsAlone) {
    test_support::DesktopHome home;
    home.entry("wenlox-test-browser", "Stand-in Browser", "browser", "%u",
               "x-scheme-handler/http;x-scheme-handler/https;");
    home.defaults({{"x-scheme-handler/http", "wenlox-test-browser.desktop"},
                   {"x-scheme-handler/https", "wenlox-test-browser.desktop"}});
    WebApp app{std::string(kReaches)};
    ASSERT_TRUE(app.listening()) << "port " << WENLOX_WEB_APP_PORT << " is taken: configure the build with "
                                 << "another -DWENLOX_WEB_APP_PORT";
    Program program;
    const std::string window = program.window();
    ASSERT_FALSE(window.empty());

    const auto status = app.reports.wait("computer_status");
    ASSERT_TRUE(status.has_value()) << "the web app's page never reported";
    EXPECT_EQ((*status)["ok"], true) << status->dump();
    EXPECT_EQ((*status)["value"]["supported"], true) << status->dump();
    EXPECT_EQ((*status)["value"]["paired"], nullptr) << status->dump();
    const auto resident = app.reports.wait("resident_open");
    ASSERT_TRUE(resident.has_value());
    EXPECT_EQ(*resident, (Json{{"ok", false}, {"error", "Command resident_open not allowed by ACL"}}));
    const auto loaded = app.reports.wait("loaded");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, fmt::format("https://www.localhost:{}/desktop", WENLOX_WEB_APP_PORT));

    // The web app's page, painted, captured by the window's id; the capture stays to be looked at.
    const fs::path shot = capture("web-app.png");
    bool painted = false;
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         !painted && std::chrono::steady_clock::now() < until;) {
        painted = x("import", {"-window", window, shot.string()}).ok() && pixel(shot, 1277, 857) == "#2A6F97";
        if (!painted) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(painted) << pixel(shot, 1277, 857);
    EXPECT_EQ(x("identify", {"-format", "%wx%h", shot.string()}).out, "1280x860");
    EXPECT_GT(std::atoi(x("identify", {"-format", "%k", shot.string()}).out.c_str()), 2);

    // The bare host reaches the web app too, and its page the bridge.
    app.reports.go("bare", fmt::format("https://localhost:{}/desktop", WENLOX_WEB_APP_PORT));
    const auto bare = app.reports.wait("bare");
    ASSERT_TRUE(bare.has_value()) << "the page on the bare host never reported";
    EXPECT_EQ((*bare)["ok"], true) << bare->dump();
    EXPECT_EQ((*bare)["value"]["supported"], true) << bare->dump();

    // The same page over plain HTTP is no page of the web app's: the member's browser gets it, and the
    // window stays where it was.
    app.reports.go("plain", app.plain_address());
    EXPECT_EQ(home.started(1), std::vector<std::string>{"browser " + app.plain_address()});
    app.reports.go("stayed");
    const auto stayed = app.reports.wait("stayed");
    ASSERT_TRUE(stayed.has_value()) << "the page on the bare host went away";
    EXPECT_EQ(*stayed, fmt::format("https://localhost:{}/desktop", WENLOX_WEB_APP_PORT));
    for (const auto& [kind, value] : app.reports.all())
        EXPECT_NE(kind, "plain") << value.dump();
}

// What the window of a program whose texts include `title` shows, read on the accessibility bus: each
// element's role and name; a label's name is its whole text (its value is read only in part).
struct ShownElement {
    std::string role, name;
};
std::vector<ShownElement> shown_in(pid_t program, std::string_view title) {
    const auto read = [](const mac::Held& element, std::string_view name) -> std::optional<mac::Value> {
        return element ? element->attribute(name) : std::nullopt;
    };
    const auto text = [&](const mac::Held& element, std::string_view name) {
        const auto value = read(element, name);
        const auto* said = value ? std::get_if<std::string>(&*value) : nullptr;
        return said ? *said : std::string();
    };
    const auto list = [&](const mac::Held& element, std::string_view name) {
        const auto value = read(element, name);
        const auto* elements = value ? std::get_if<mac::Elements>(&*value) : nullptr;
        return elements ? *elements : mac::Elements{};
    };
    for (const auto& window : list(mac::accessibility().application(program), "AXWindows")) {
        std::vector<ShownElement> shown;
        for (mac::Elements level{window}; !level.empty();) {
            mac::Elements next;
            for (const auto& element : level) {
                shown.push_back({text(element, "AXRole"), text(element, "AXTitle")});
                for (const auto& child : list(element, "AXChildren"))
                    next.push_back(child);
            }
            level = std::move(next);
        }
        if (std::ranges::find(shown, title, &ShownElement::name) != shown.end()) return shown;
    }
    return {};
}

// The texts (labels) of that window.
std::vector<std::string> texts_of(pid_t program, std::string_view title) {
    std::vector<std::string> texts;
    for (auto& each : shown_in(program, title))
        if (each.role == "AXStaticText") texts.push_back(std::move(each.name));
    return texts;
}

// Switched on from the page, then paired with what the service hands the page.
constexpr std::string_view kSwitchesOn = R"js(
call("computer_set_enabled", { enabled: true })
  .then(function (outcome) { return report("enabled", outcome); })
  .then(function () { return fetch("/api/computer/pair", { method: "POST" }); })
  .then(function (answer) { return answer.json(); })
  .then(function (pairing) { return call("computer_pair", pairing); })
  .then(function (outcome) { return report("paired", outcome); })
  .then(function () { return call("computer_status", {}); })
  .then(function (outcome) { return report("status", outcome); });
)js";

TEST(ProgramWebApp, SwitchingOnFromThePageAsksConsentAndThePagePairsThisComputer) {
    WebApp app{std::string(kSwitchesOn)};
    ASSERT_TRUE(app.listening()) << "port " << WENLOX_WEB_APP_PORT << " is taken";
    Program program;
    ASSERT_FALSE(program.window().empty());

    const auto found = test_support::found_windows({"--onlyvisible", "--name", "^Let your wenlox"});
    ASSERT_TRUE(found.ok()) << "no consent question";
    const std::string dialog = found.out.substr(0, found.out.find('\n'));
    EXPECT_EQ(x("xprop", {"-id", dialog, "_NET_WM_NAME"}).out,
              fmt::format("_NET_WM_NAME(UTF8_STRING) = \"{}\"\n", computer::kConsentTitle));
    const auto texts = texts_of(program.pid(), computer::kConsentTitle);
    // Both texts shown whole, each a text of its own.
    for (const std::string_view shown : {computer::kConsentTitle, computer::kConsentMessage})
        EXPECT_NE(std::ranges::find(texts, shown), texts.end()) << shown << " in " << Json(texts).dump();
    const fs::path shot = capture("web-app-consent.png");
    EXPECT_TRUE(x("import", {"-window", dialog, shot.string()}).ok());
    EXPECT_GT(std::atoi(x("identify", {"-format", "%k", shot.string()}).out.c_str()), 2);
    // Return presses its default button.
    EXPECT_TRUE(x("xdotool", {"windowfocus", "--sync", dialog, "key", "Return"}).ok());
    // Let in, This computer offers to open at login: the member closes that question.
    const auto offer = test_support::found_windows({"--onlyvisible", "--name", "^Open wenlox when"});
    ASSERT_TRUE(offer.ok()) << "no login offer";
    EXPECT_TRUE(
        x("xdotool", {"windowfocus", "--sync", offer.out.substr(0, offer.out.find('\n')), "key", "Escape"})
            .ok());

    const auto enabled = app.reports.wait("enabled");
    ASSERT_TRUE(enabled.has_value());
    EXPECT_EQ(*enabled, (Json{{"ok", true}, {"value", {{"enabled", true}}}}));
    const auto paired = app.reports.wait("paired");
    ASSERT_TRUE(paired.has_value());
    EXPECT_EQ(*paired, (Json{{"ok", true}, {"value", {{"ok", true}}}}));
    const auto status = app.reports.wait("status");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ((*status)["value"]["paired"], "ann@example.com") << status->dump();
    EXPECT_EQ((*status)["value"]["enabled"], true) << status->dump();
    const Json stored = Json::parse(
        test_support::read_file(test_support::under("XDG_CONFIG_HOME", "com.wenlox.desktop/computer.json")),
        nullptr, false);
    EXPECT_EQ(stored.value("pairing", Json()),
              (Json{{"token", "wx_paired-by-test"},
                    {"api", fmt::format("https://localhost:{}", WENLOX_WEB_APP_PORT)},
                    {"user", "ann@example.com"}}))
        << stored.dump();
}

// The page counts the deep links it is told of; once the test has seen one, it makes one more call through
// the bridge (after which a second event, were there one, would have come) and reports the count.
constexpr std::string_view kListens = R"js(
var links = [];
bridge.listen("deep-link", function (event) {
  links.push(event.payload);
  report("deep-link", event.payload);
});
report("listening")
  .then(function () { return held("count"); })
  .then(function () { return call("computer_status", {}); })
  .then(function () { return report("count", links); });
)js";

TEST(ProgramWebApp, ALinkOpenedThroughGioReachesThePageOnce) {
    WebApp app{std::string(kListens)};
    ASSERT_TRUE(app.listening()) << "port " << WENLOX_WEB_APP_PORT << " is taken";
    Program program;
    ASSERT_FALSE(program.window().empty());
    ASSERT_TRUE(app.reports.wait("listening").has_value()) << "the web app's page never reported";

    EXPECT_TRUE(x("sh", {"-c", "exec gio open 'wenlox://auth/session?browser=Chrome' >/dev/null 2>&1"}).ok());
    const auto link = app.reports.wait("deep-link");
    ASSERT_TRUE(link.has_value()) << "no deep-link event";
    EXPECT_EQ(*link, "wenlox://auth/session?browser=Chrome");
    app.reports.go("count");
    const auto count = app.reports.wait("count");
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, Json::array({"wenlox://auth/session?browser=Chrome"}));
    EXPECT_NE(test_support::read_file(test_support::under("XDG_CONFIG_HOME", "com.wenlox.desktop/links.json"))
                  .find("\"browser\": \"Chrome\""),
              std::string::npos);
}

// The page checks for an update and asks for the restart, round after round as the test lets it; a page
// that loads anew says so first.
constexpr std::string_view kUpdates = R"js(
function round(n) {
  return held("check" + n)
    .then(function () { return call("update_check", {}); })
    .then(function (outcome) { return report("checked" + n, outcome); })
    .then(function () { return held("restart" + n); })
    .then(function () { return call("update_restart", {}); })
    .then(function (outcome) { return report("restarted" + n, outcome); })
    .then(function () { return round(n + 1); });
}
report("started", location.href).then(function () { return round(1); });
)js";

// A release of the test build laid in a folder: the program, its modules and resources, and its manifest.
void lay_release(const fs::path& folder, std::string_view version) {
    const fs::path built = fs::path(WENLOX_WEB_APP_PROGRAM).parent_path();
    fs::create_directories(folder);
    fs::copy_file(built / "wenlox", folder / "wenlox");
    for (const auto& entry : fs::directory_iterator(built))
        if (entry.path().extension() == ".so") fs::copy_file(entry.path(), folder / entry.path().filename());
    fs::copy(built / "resources", folder / "resources", fs::copy_options::recursive);
    test_support::write_file(folder / "release.json", fmt::format(R"({{"version": "{}"}})", version));
}

// What lies in a folder, by name, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

ino_t inode_of(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The window of the title on the display, once there is one: its id.
std::string window_named(std::string_view title) {
    const auto found = test_support::found_windows({"--name", fmt::format("^{}$", title)});
    return found.ok() ? found.out.substr(0, found.out.find('\n')) : std::string();
}

// Signs the package as releases are signed, with the test build's key, naming the version.
void sign(const fs::path& package, std::string_view version) {
    const auto signed_package =
        base::proc::run({.program = "/usr/bin/minisign",
                         .args = {"-S", "-s", WENLOX_WEB_APP_UPDATE_KEY, "-m", package.string(), "-x",
                                  package.string() + ".minisig", "-t",
                                  fmt::format("timestamp:1 file:{} version:{} platform:linux-x86_64",
                                              package.filename().string(), version)},
                         .limit = 60s});
    ASSERT_TRUE(signed_package.ok()) << signed_package.why << signed_package.err;
}

// A package of the version in the folder, signed as releases are, one of whose entries would lie outside the
// release: refused by every install.
fs::path package_leaving_the_release(const fs::path& folder, std::string_view version) {
    const fs::path package = folder / fmt::format("wenlox-{}.tar.gz", version);
    const auto made = base::proc::run(
        {.program = "/usr/bin/python3",
         .args = {"-c",
                  "import io, sys, tarfile\n"
                  "with tarfile.open(sys.argv[1], 'w:gz', format=tarfile.USTAR_FORMAT) as t:\n"
                  "    i = tarfile.TarInfo('../outside'); i.size = 1; t.addfile(i, io.BytesIO(b'x'))\n",
                  package.string()},
         .limit = 60s});
    EXPECT_TRUE(made.ok()) << made.why << made.err;
    sign(package, version);
    return package;
}

// The web app's feed of releases (GET /download/latest.json) and its packages (GET /download/<name>): it
// announces the signed package it was last told to, from the folder the packages lie in.
class Feed {
public:
    explicit Feed(fs::path folder) : folder_(std::move(folder)) {}

    void announce(const fs::path& package, std::string version) {
        std::lock_guard hold{mutex_};
        package_ = package.filename().string();
        version_ = std::move(version);
    }
    // How often the package of that name was fetched.
    int fetched(const fs::path& package) const {
        std::lock_guard hold{mutex_};
        const auto found = fetched_.find(package.filename().string());
        return found == fetched_.end() ? 0 : found->second;
    }

    void routes(httplib::Server& server) {
        server.Get("/download/latest.json", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard hold{mutex_};
            Json feed{
                {"version", version_}, {"notes", "A test release"}, {"pub_date", "2026-12-01T00:00:00Z"}};
            feed["platforms"]["linux-x86_64"] = Json{
                {"signature", test_support::read_file(folder_ / (package_ + ".minisig"))},
                {"url", fmt::format("https://www.localhost:{}/download/{}", WENLOX_WEB_APP_PORT, package_)}};
            response.set_content(feed.dump(), "application/json");
        });
        server.Get(R"(/download/(wenlox-[0-9.]+\.tar\.gz))",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       const std::string name = request.matches[1];
                       {
                           std::lock_guard hold{mutex_};
                           ++fetched_[name];
                       }
                       response.set_content(test_support::read_file(folder_ / name), "application/gzip");
                   });
    }

private:
    const fs::path folder_;
    mutable std::mutex mutex_;
    std::string package_, version_;
    std::map<std::string, int> fetched_;
};

// The program runs from a release of its own in a folder of the member's, and the web app's feed announces
// newer releases signed with the test build's key: the first package holds an entry that would lie outside
// the release, and is refused while the program runs on, the member told so; the second, this build's
// release labelled 99.0.1 as a packager that did not read the program's own version made them, installs,
// and the program starts again from the same folder, now the new release. It still runs this build's
// version, and the feed goes on announcing the same package: it is not installed again. What an install
// killed midway left beside the release is gone once the program started.
TEST(ProgramWebApp, AnUpdateInstallsWhereTheProgramRunsFromItsOwnReleaseAndItStartsAgainIntoIt) {
    test_support::TempDir temp;
    const fs::path release = temp.path() / "apps" / "wenlox";
    lay_release(release, build::kVersion);
    const fs::path left = release.parent_path() / ".wenlox.new-0badf00d";
    test_support::write_file(left / "wenlox", "half unpacked");
    const fs::path next = temp.path() / "next";
    lay_release(next, "99.0.1");
    test_support::write_file(next / "new-release.txt", "99.0.1");

    // The packager names no version the release's program does not carry.
    const fs::path good = temp.path() / "wenlox-99.0.1.tar.gz";
    const auto refused =
        base::proc::run({.program = WENLOX_SOURCE "/scripts/package",
                         .args = {"--release", next.string(), "--key", WENLOX_WEB_APP_UPDATE_KEY, "--version",
                                  "99.0.1", good.string()},
                         .limit = 300s});
    EXPECT_EQ(refused.end, base::proc::Result::End::exited);
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, fmt::format("package: the release's program is version {}, not 99.0.1; a package "
                                       "names the version its program carries\n",
                                       build::kVersion));
    EXPECT_FALSE(fs::exists(good));
    // Packed and signed as it would have been without that look.
    const auto packed =
        base::proc::run({.program = "/usr/bin/tar",
                         .args = {"--format=ustar", "--owner=0", "--group=0", "--numeric-owner", "-C",
                                  next.string(), "-czf", good.string(), "."},
                         .limit = 300s});
    ASSERT_TRUE(packed.ok()) << packed.why << packed.err;
    ASSERT_NO_FATAL_FAILURE(sign(good, "99.0.1"));
    const fs::path bad = package_leaving_the_release(temp.path(), "99.0.0");

    // The feed announces the bad release, then the good one for good.
    Feed feed{temp.path()};
    feed.announce(bad, "99.0.0");
    WebApp app{std::string(kUpdates), [&](httplib::Server& server) { feed.routes(server); }};
    ASSERT_TRUE(app.listening()) << "port " << WENLOX_WEB_APP_PORT << " is taken";
    Program program{release / "wenlox"};
    ASSERT_TRUE(app.reports.wait("started").has_value()) << "the web app's page never reported";
    const ino_t old_program = inode_of(release / "wenlox");
    EXPECT_TRUE(test_support::eventually([&] { return !fs::exists(left); }))
        << "what an install killed midway left is still beside the release";

    app.reports.go("check1");
    EXPECT_EQ(app.reports.wait("checked1"), std::optional<Json>(Json{{"ok", true}, {"value", "99.0.0"}}));
    app.reports.go("restart1");
    EXPECT_EQ(app.reports.wait("restarted1"),
              std::optional<Json>(Json{
                  {"ok", false}, {"error", "the package's entry ../outside would lie outside the release"}}));
    // The old release is as it was, nothing is left beside it, and the program runs on.
    EXPECT_EQ(names_in(release.parent_path()), std::vector<std::string>{"wenlox"});
    EXPECT_EQ(inode_of(release / "wenlox"), old_program);
    EXPECT_FALSE(fs::exists(release.parent_path().parent_path() / "outside"));
    // The member is told, in a dialog of the program's own, whose picture stays to be looked at.
    std::string dialog;
    EXPECT_TRUE(test_support::eventually([&] {
        return !(dialog = window_named("wenlox could not be updated")).empty();
    })) << "no dialog told the member";
    if (!dialog.empty()) {
        const fs::path shot = capture("update-failed.png");
        EXPECT_TRUE(test_support::eventually([&] {
            return x("import", {"-window", dialog, shot.string()}).ok();
        }));
    }

    feed.announce(good, "99.0.1");
    app.reports.go("check2");
    EXPECT_EQ(app.reports.wait("checked2"), std::optional<Json>(Json{{"ok", true}, {"value", "99.0.1"}}));
    app.reports.go("restart2");
    // The program ends and starts again: the page loads anew.
    ASSERT_TRUE(app.reports.wait("started", 2).has_value()) << "the program did not start again";
    EXPECT_EQ(test_support::read_file(release / "new-release.txt"), "99.0.1");
    EXPECT_NE(test_support::read_file(release / "release.json").find("\"99.0.1\""), std::string::npos);
    EXPECT_EQ(names_in(release.parent_path()), std::vector<std::string>{"wenlox"});
    // The same process now runs the program the new release holds.
    EXPECT_NE(inode_of(release / "wenlox"), old_program);
    EXPECT_EQ(inode_of(fs::path("/proc") / std::to_string(program.pid()) / "exe"),
              inode_of(release / "wenlox"));

    // Started again, the page checks at once (its steps were let go before): the feed's package, installed
    // already, is neither fetched nor offered again, and a restart finds nothing waiting.
    EXPECT_EQ(app.reports.wait("checked1", 2), std::optional<Json>(Json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(app.reports.wait("restarted1", 2),
              std::optional<Json>(Json{{"ok", false}, {"error", "no update is waiting"}}));
    EXPECT_EQ(app.reports.wait("checked2", 2), std::optional<Json>(Json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(feed.fetched(good), 1);
}

// The page checks for an update each time the test lets it.
constexpr std::string_view kChecks = R"js(
function round(n) {
  return held("check" + n)
    .then(function () { return call("update_check", {}); })
    .then(function (outcome) { return report("checked" + n, outcome); })
    .then(function () { return round(n + 1); });
}
report("started", location.href).then(function () { return round(1); });
)js";

// A desktop's bar beside the program: the watcher that holds its icon.
base::proc::Started status_bar() {
    auto started = base::proc::start({.program = "/usr/bin/status-notifier-watcher"});
    EXPECT_TRUE(started.has_value()) << started.error();
    EXPECT_TRUE(x("gdbus", {"wait", "--session", "--timeout", "30", "org.kde.StatusNotifierWatcher"}).ok());
    return started ? std::move(*started) : base::proc::Started{};
}

// The icon's menu drawn as the bar draws it, pictured into the captures.
void picture_menu(const test_support::StatusIcon& icon, std::string_view name) {
    auto drawn = icon.drawn();
    ASSERT_TRUE(drawn.has_value()) << "the bar could not draw the menu";
    const fs::path shot = capture(name);
    EXPECT_TRUE(x("import", {"-window", "root", "-crop", "560x320+720+0", shot.string()}).ok());
    drawn->end();
}

// The dialog of that title, once it is on screen: in front, with the focus, as the window manager gives it to
// a window the member asked for; pictured with the screen into the captures. Its window's id (empty when it
// never came).
std::string dialog_in_front(std::string_view title, std::string_view picture) {
    std::string dialog;
    EXPECT_TRUE(test_support::eventually([&] { return !(dialog = window_named(title)).empty(); }))
        << "no dialog " << title;
    if (dialog.empty()) return dialog;
    const auto focused = [&] { return x("xdotool", {"getactivewindow"}).out == dialog + "\n"; };
    EXPECT_TRUE(test_support::eventually(focused)) << "the dialog " << title << " has not the focus";
    EXPECT_TRUE(x("import", {"-window", "root", capture(picture).string()}).ok());
    return dialog;
}

// What the member meets choosing the tray's update item. Where the program may replace its release, the item
// restarts into the update its own check found; chosen with a package that cannot be installed, a dialog says
// why, and the item goes with the update. Where it may not (its manifest gone), the update the page finds
// next is offered with an item that says how to update instead, and chosen shows how in a dialog. Nothing is
// installed either way. The menus and dialogs are pictured into the build's folder `captures`
// (update-menu-restart.png, update-not-installed.png, update-menu-how.png, update-how.png).
TEST(ProgramWebApp, TheTraysUpdateItemRestartsOnlyWhereTheUpdateCanBeInstalledAndTellsWhyOrHowOtherwise) {
    test_support::TempDir temp;
    const fs::path release = temp.path() / "apps" / "wenlox";
    lay_release(release, build::kVersion);
    const fs::path bad = package_leaving_the_release(temp.path(), "99.0.0");
    const fs::path good = package_leaving_the_release(temp.path(), "99.0.1");
    Feed feed{temp.path()};
    feed.announce(bad, "99.0.0");
    WebApp app{std::string(kChecks), [&](httplib::Server& server) { feed.routes(server); }};
    ASSERT_TRUE(app.listening()) << "port " << WENLOX_WEB_APP_PORT << " is taken";
    auto bar = status_bar();
    const test_support::WindowManager manager;
    ASSERT_TRUE(manager.up());
    Program program{release / "wenlox"};
    ASSERT_TRUE(app.reports.wait("started").has_value()) << "the web app's page never reported";
    const auto icon = test_support::StatusIcon::held(60s);
    ASSERT_TRUE(icon.has_value()) << "the icon never registered";
    const ino_t old_program = inode_of(release / "wenlox");
    const auto untouched = [&] {
        EXPECT_EQ(names_in(release.parent_path()), std::vector<std::string>{"wenlox"});
        EXPECT_EQ(inode_of(release / "wenlox"), old_program);
        EXPECT_FALSE(fs::exists(release.parent_path().parent_path() / "outside"));
    };

    // Found by the program's own first check: the next is an hour later.
    const std::string restart = fmt::format(fmt::runtime(desktop::resident::kUpdateTitle), "99.0.0");
    ASSERT_FALSE(icon->row(restart, desktop::update::kFirstCheck + 60s).empty())
        << "no restart offered: " << Json(icon->rows()).dump();
    ASSERT_NO_FATAL_FAILURE(picture_menu(*icon, "update-menu-restart.png"));
    ASSERT_TRUE(icon->choose(restart));
    const std::string failed =
        dialog_in_front(desktop::update::kNotInstalledTitle, "update-not-installed.png");
    const auto said = texts_of(program.pid(), desktop::update::kNotInstalledTitle);
    EXPECT_NE(
        std::ranges::find(said, fmt::format(fmt::runtime(desktop::update::kNotInstalled), "99.0.0",
                                            "the package's entry ../outside would lie outside the release")),
        said.end())
        << Json(said).dump();
    untouched();
    if (!failed.empty()) {
        EXPECT_TRUE(x("xdotool", {"windowfocus", "--sync", failed, "key", "Return"}).ok());
    }
    // The update went with the failed install, and its item with it once the member has read why.
    EXPECT_TRUE(test_support::eventually([&] { return icon->row(restart, 0s).empty(); }))
        << Json(icon->rows()).dump();

    // Without its manifest the release is no longer one of the program's own packages, which it may replace:
    // the next update is offered as one to update by hand.
    fs::remove(release / "release.json");
    feed.announce(good, "99.0.1");
    app.reports.go("check1");
    EXPECT_EQ(app.reports.wait("checked1"), std::optional<Json>(Json{{"ok", true}, {"value", "99.0.1"}}));
    const std::string how = fmt::format(fmt::runtime(desktop::resident::kUpdateHowTitle), "99.0.1");
    ASSERT_FALSE(icon->row(how).empty()) << "no word of how to update: " << Json(icon->rows()).dump();
    EXPECT_TRUE(icon->row(fmt::format(fmt::runtime(desktop::resident::kUpdateTitle), "99.0.1"), 0s).empty());
    ASSERT_NO_FATAL_FAILURE(picture_menu(*icon, "update-menu-how.png"));
    ASSERT_TRUE(icon->choose(how));
    dialog_in_front(desktop::resident::kUpdateHowHeading, "update-how.png");
    const auto told = texts_of(program.pid(), desktop::resident::kUpdateHowHeading);
    EXPECT_NE(std::ranges::find(told, shell::release::kNotReplaceable), told.end()) << Json(told).dump();
    untouched();
}

// An update nobody asked for (the program hidden since it started, the update found by the program's own
// check) that cannot be installed is told in a notification, and no dialog takes the focus. The desktop's own
// notification server draws it, pictured into the build's folder `captures` (update-idle-notice.png): the
// title and the reason, and no button to open anything, as there is nothing to open.
TEST(ProgramWebApp, AnIdleRestartThatCannotInstallIsToldInANotification) {
    constexpr const char* kNoticeServer = "/usr/lib/notification-daemon/notification-daemon";
    if (!fs::exists(kNoticeServer)) GTEST_SKIP() << "no notification-daemon here (scripts/deps installs it)";
    test_support::TempDir temp;
    const fs::path release = temp.path() / "apps" / "wenlox";
    lay_release(release, build::kVersion);
    Feed feed{temp.path()};
    feed.announce(package_leaving_the_release(temp.path(), "99.0.0"), "99.0.0");
    WebApp app{R"js(report("started", location.href);)js",
               [&](httplib::Server& server) { feed.routes(server); }};
    ASSERT_TRUE(app.listening()) << "port " << WENLOX_WEB_APP_PORT << " is taken";
    auto notices = base::proc::start({.program = kNoticeServer});
    ASSERT_TRUE(notices.has_value()) << notices.error();
    ASSERT_TRUE(test_support::eventually(
        [] { return test_support::name_owned(test_support::NotificationServer::kName); }));
    Program program{release / "wenlox", {"--hidden"}};

    // Its first check, then a minute hidden: the restart is tried then.
    std::string bubble;
    for (const auto until = std::chrono::steady_clock::now() + desktop::update::kFirstCheck +
                            desktop::resident::kIdleRestart + 90s;
         bubble.empty() && std::chrono::steady_clock::now() < until;) {
        const auto found = x("xdotool", {"search", "--onlyvisible", "--class", "^notification-daemon$"});
        bubble = found.ok() ? found.out.substr(0, found.out.find('\n')) : std::string();
        if (bubble.empty()) std::this_thread::sleep_for(200ms);
    }
    ASSERT_FALSE(bubble.empty()) << "the member was not told";
    std::vector<ShownElement> shown;
    EXPECT_TRUE(test_support::eventually(
        [&] { return !(shown = shown_in(notices->pid(), desktop::update::kNotInstalledTitle)).empty(); }));
    const std::string why = fmt::format(fmt::runtime(desktop::update::kNotInstalled), "99.0.0",
                                        "the package's entry ../outside would lie outside the release");
    EXPECT_NE(std::ranges::find(shown, why, &ShownElement::name), shown.end());
    // The bubble's own close button aside, no button: libnotify's default action would be one named "Open".
    const auto open_button = [](const ShownElement& each) {
        return each.role == "AXButton" && each.name == "Open";
    };
    EXPECT_TRUE(std::ranges::none_of(shown, open_button)) << "a button that opens nothing is offered";
    EXPECT_TRUE(x("import", {"-window", bubble, capture("update-idle-notice.png").string()}).ok());
    // Looked for once: the dialog would have come with the notification.
    EXPECT_EQ(
        x("xdotool", {"search", "--name", fmt::format("^{}$", desktop::update::kNotInstalledTitle)}).out, "")
        << "a dialog came too";
    EXPECT_EQ(names_in(release.parent_path()), std::vector<std::string>{"wenlox"});
    EXPECT_TRUE(program.running());
}

}  // namespace

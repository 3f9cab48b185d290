// The program's test build whose web app is this test's loopback HTTPS server (tests/test-builds/), on the
// test's X server: the start page forwards to the web app, whose page reaches the bridge and is captured; the
// same page over plain HTTP is refused; switching This computer on asks the member's consent and the page
// then pairs it; a link opened through GIO reaches the page once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "mac/accessibility.hpp"
#include "shell/acl.hpp"
#include "support/desktop_home.hpp"
#include "support/stand_ins.hpp"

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
    // The first report of the kind, waited for up to a minute.
    std::optional<Json> wait(const std::string& kind) {
        std::unique_lock lock{mutex_};
        std::optional<Json> found;
        changed_.wait_for(lock, 60s, [&] {
            const auto first = std::ranges::find(reports_, kind, &std::pair<std::string, Json>::first);
            if (first != reports_.end()) found = first->second;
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
    explicit WebApp(std::string script) : page_(page(script)) {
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
    Program() {
        const char* given = std::getenv("ASAN_OPTIONS");
        auto started =
            base::proc::start({.program = WENLOX_WEB_APP_PROGRAM,
                               .env = {{"ASAN_OPTIONS", std::string(given ? given : "") + (given ? ":" : "") +
                                                            "detect_leaks=0"}}});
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

    // The main window's id, once it is on screen.
    std::string window() {
        const auto found = x("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^wenlox$"});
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
// once captured it goes over to the bare host, and then to the same page over plain HTTP, which is refused.
constexpr std::string_view kReaches = R"js(
if (location.protocol === "http:") {
  call("computer_status", {}).then(function (outcome) { return report("plain", outcome); });
} else if (location.hostname === "localhost") {
  call("computer_status", {})
    .then(function (outcome) { return report("bare", outcome); })
    .then(function () { return held("plain"); })
    .then(function (address) { location.href = address; });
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

    // The same page over plain HTTP: the bridge is offered, but the permission check refuses it.
    app.reports.go("plain", app.plain_address());
    const auto plain = app.reports.wait("plain");
    ASSERT_TRUE(plain.has_value()) << "the page over plain HTTP never reported";
    EXPECT_EQ(*plain, (Json{{"ok", false},
                            {"error", fmt::format(fmt::runtime(acl::kNotAllowed), "computer_status")}}));
}

// The texts of the program's window whose texts include `title`, read on the accessibility bus: each
// label's name, which is its whole text (its value is read only in part).
std::vector<std::string> texts_of(pid_t program, std::string_view title) {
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
        std::vector<std::string> texts;
        for (mac::Elements level{window}; !level.empty();) {
            mac::Elements next;
            for (const auto& element : level) {
                if (text(element, "AXRole") == "AXStaticText") texts.push_back(text(element, "AXTitle"));
                for (const auto& child : list(element, "AXChildren"))
                    next.push_back(child);
            }
            level = std::move(next);
        }
        if (std::ranges::find(texts, title) != texts.end()) return texts;
    }
    return {};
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

    const auto found = x("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Let your wenlox"});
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
    const auto offer = x("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Open wenlox when"});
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

}  // namespace

// The real program on the test's X server: started hidden it maps no window; a second launch ends well and
// shows the main window (its title, size and least size); a link of its scheme opened through GIO arrives as
// a second launch too and is handed to the page's side. The processes its pages run in hold none of its
// descriptors, its connection to the service among them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "main/display.hpp"
#include "support/desktop_home.hpp"
#include "support/paired_program.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program's environment beside the test's: without LeakSanitizer's look at the end.
std::vector<std::pair<std::string, std::string>> program_env(
    std::vector<std::pair<std::string, std::string>> env = {}) {
    env.push_back(test_support::without_leak_look());
    return env;
}

TEST(ProgramOnADisplay, HiddenItMapsNoWindowAndAnOpenedLinkShowsTheMainWindow) {
    auto started = base::proc::start(
        {.program = test_support::tool("wenlox"), .args = {"--hidden"}, .env = program_env()});
    ASSERT_TRUE(started.has_value()) << started.error();
    const fs::path entry = test_support::under("XDG_DATA_HOME", "applications/com.wenlox.desktop.desktop");
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !fs::exists(entry) && std::chrono::steady_clock::now() < until && !started->ended();)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(entry)) << "the program never kept its link handler";
    EXPECT_FALSE(
        test_support::desktop_tool("xdotool", {"search", "--onlyvisible", "--name", "^wenlox$"}).ok())
        << "a window is mapped";

    // A second launch hands over to the first and ends well; the first shows its main window.
    const auto second =
        base::proc::run({.program = test_support::tool("wenlox"), .limit = 60s, .env = program_env()});
    EXPECT_TRUE(second.ok()) << second.why << second.err;

    // The launch gio starts outlives gio, and says its lines into gio's output, a pipe closed once gio ends.
    const auto opened = test_support::desktop_tool("gio", {"open", "wenlox://auth/session?browser=Chrome"});
    EXPECT_TRUE(opened.ok()) << opened.why << opened.err;
    const auto found = test_support::found_windows({"--onlyvisible", "--name", "^wenlox$"});
    ASSERT_TRUE(found.ok()) << found.why << found.err;
    const std::string window = found.out.substr(0, found.out.find('\n'));
    EXPECT_NE(test_support::desktop_tool("xprop", {"-id", window, "WM_NORMAL_HINTS"})
                  .out.find("minimum size: 380 by 480"),
              std::string::npos);
    const auto info = test_support::desktop_tool("xwininfo", {"-id", window}).out;
    EXPECT_NE(info.find("Width: 1280"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 860"), std::string::npos) << info;

    const fs::path links = test_support::under("XDG_CONFIG_HOME", "com.wenlox.desktop/links.json");
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         test_support::read_file(links).find("Chrome") == std::string::npos &&
         std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(test_support::read_file(links).find("\"browser\": \"Chrome\""), std::string::npos)
        << test_support::read_file(links);

    started->signal(SIGTERM);
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !started->ended() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    const auto ended = started->ended();
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(ended->exited && ended->code == 0);
}

// Whether a process below `pid` (its children, theirs, …) runs WebKit's web process, sandboxed or not.
bool runs_web_process(pid_t pid) {
    std::error_code failed;
    for (const auto& task :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", failed)) {
        std::istringstream children(test_support::read_file(task.path() / "children"));
        for (pid_t child = 0; children >> child;) {
            if (test_support::read_file(fs::path("/proc") / std::to_string(child) / "cmdline")
                    .find("WebKitWebProcess") != std::string::npos)
                return true;
            if (runs_web_process(child)) return true;
        }
    }
    return false;
}

// The accessibility bus named by a socket at the machine's root: as root, a sandbox that bound that folder
// would make its mount points on the machine itself.
TEST(ProgramOnADisplay, ItsPagesLeaveNothingOnTheMachinesRoot) {
    ASSERT_FALSE(fs::exists("/.flatpak-info")) << "left by an earlier run";
    auto started =
        base::proc::start({.program = test_support::tool("wenlox"),
                           .env = program_env({{"AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent"}})});
    ASSERT_TRUE(started.has_value()) << started.error();
    const auto found = test_support::found_windows({"--onlyvisible", "--name", "^wenlox$"});
    ASSERT_TRUE(found.ok()) << found.why << found.err;
    bool web = false;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !(web = runs_web_process(started->pid())) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(web) << "no web process started";
    started->signal(SIGTERM);
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !started->ended() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(started->errors.get(), buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    EXPECT_FALSE(fs::exists("/.flatpak-info"));
    // As root the pages run without the sandbox, and the program says so once.
    if (::geteuid() == 0) {
        EXPECT_NE(said.find(fmt::format(fmt::runtime(wenlox::kNoSandbox), wenlox::kRunsAsRoot)),
                  std::string::npos)
            << said;
    }
}

// The program paired with a service that keeps its connections open, started hidden and then shown by a
// second launch once it polls: the processes its pages run in, started while the connection to the service
// is open, and whatever else runs below the program then, hold none of its descriptors but what they were
// handed.
TEST(ProgramOnADisplay, TheProcessesBelowItHoldNoneOfItsDescriptors) {
    test_support::PairedProgram program{test_support::Executor::Connections::kept};
    ASSERT_TRUE(program.start(program_env(), std::nullopt, {"--hidden"}));
    const pid_t pid = program.started().pid();
    ASSERT_TRUE(test_support::eventually([&] { return !program.executor().requests().empty(); }))
        << "the program never polled";

    auto env = program_env();
    for (auto& variable : program.environment())
        env.push_back(std::move(variable));
    const auto second = base::proc::run({.program = test_support::tool("wenlox"), .limit = 60s, .env = env});
    EXPECT_TRUE(second.ok()) << second.why << second.err;
    const auto named = [](pid_t child, std::string_view name) {
        return test_support::read_file(fs::path("/proc") / std::to_string(child) / "cmdline").find(name) !=
               std::string::npos;
    };
    const auto below = [&](std::string_view name) {
        return std::ranges::any_of(test_support::running_below(pid),
                                   [&](pid_t child) { return named(child, name); });
    };
    EXPECT_TRUE(test_support::eventually([&] {
        return below("WebKitWebProcess") && below("WebKitNetworkProcess");
    })) << "no page processes started";

    for (const pid_t child : test_support::running_below(pid)) {
        auto shared = test_support::shared_descriptors(pid, child);
        // JavaScriptCore opens the random device, and WebKit's memory pressure monitor the kernel's memory
        // counters (the machine's and its cgroup's), without close-on-exec, on threads of WebKit's own that run
        // beside its starting of processes (which find them open as it found them): they carry nothing of the
        // program's.
        std::erase_if(shared, [](const std::string& held) {
            const std::string_view path = std::string_view{held}.substr(held.find(' ') + 1);
            return path == "/dev/urandom" || path == "/proc/meminfo" || path == "/proc/zoneinfo" ||
                   (path.starts_with("/proc/") && path.ends_with("/cgroup")) || path.starts_with("/sys/fs/cgroup/");
        });
        EXPECT_EQ(shared, std::vector<std::string>{})
            << test_support::read_file(fs::path("/proc") / std::to_string(child) / "cmdline");
    }
}

// The colour of a pixel of a PNG ("#FAF8F5"), through ImageMagick.
std::string pixel(const fs::path& png, int left, int top) {
    const auto told = test_support::desktop_tool(
        "convert", {png.string(), "-crop", fmt::format("1x1+{}+{}", left, top), "-depth", "8", "txt:-"});
    // After the header line: "0,0: (250,248,245)  #FAF8F5  srgb(250,248,245)".
    const auto hash = told.out.find('#', told.out.find('\n'));
    return hash == std::string::npos ? std::string() : told.out.substr(hash, 7);
}

// The start page, whose web app cannot be reached from the test's machine: the main window is captured by its
// id once the page painted its wordmark, and the capture stays in the build folder to be looked at.
TEST(ProgramOnADisplay, TheMainWindowShowsTheStartPage) {
    auto started = base::proc::start({.program = test_support::tool("wenlox"), .env = program_env()});
    ASSERT_TRUE(started.has_value()) << started.error();
    const auto found = test_support::found_windows({"--onlyvisible", "--name", "^wenlox$"});
    ASSERT_TRUE(found.ok()) << found.why << found.err;
    const std::string window = found.out.substr(0, found.out.find('\n'));
    const fs::path capture = test_support::tool("wenlox").parent_path() / "captures" / "start-page.png";
    fs::create_directories(capture.parent_path());
    std::string corner;
    std::string centre;
    // Painted: the page's background at a corner and the wordmark's darker strokes somewhere about the
    // centre.
    const auto painted = [&] {
        if (!test_support::desktop_tool("import", {"-window", window, capture.string()}).ok()) return false;
        corner = pixel(capture, 2, 2);
        if (corner != "#FAF8F5") return false;
        const auto dark =
            test_support::desktop_tool("convert", {capture.string(), "-crop", "120x40+580+352", "-colorspace",
                                                   "Gray", "-format", "%[fx:minima]", "info:"});
        centre = dark.out;
        return dark.ok() && !dark.out.empty() && std::stod(dark.out) < 0.6;
    };
    bool shown = false;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !(shown = painted()) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(shown) << "corner " << corner << ", darkest at the centre " << centre;
    const auto size = test_support::desktop_tool("identify", {"-format", "%wx%h", capture.string()});
    EXPECT_EQ(size.out, "1280x860");
    for (const auto& [left, top] : {std::pair{2, 2}, {1277, 2}, {2, 857}, {1277, 857}})
        EXPECT_EQ(pixel(capture, left, top), "#FAF8F5") << left << "," << top;
    started->signal(SIGTERM);
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !started->ended() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
}

}  // namespace

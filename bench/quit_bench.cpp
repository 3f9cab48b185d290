// How long Quit takes on a desktop: `wenlox` paired with a loopback service that holds its long poll open, as
// the service does, and serves two workspaces whose folders the program mounts, started on the tests' display
// session with what a desktop runs beside it (a window manager, a bar that holds its icon, a notification
// server); once both folders are mounted, its icon is held and its window has drawn its page, it is asked to
// quit, by its icon's menu (Quit) and by SIGTERM in turn, and timed from the asking to its end. Beside it the
// same program, folders and service with no display named: the headless end. Several rounds, all in the one
// display session and beside the one desktop; the medians. The goal: a desktop's Quit ends the program within
// half a second.
//
// Stopped midway (Ctrl-C, SIGTERM, a hang-up), it ends what it started before it ends: the program is asked to
// quit and then ended with everything it started (each run's is followed as a family, base/family.hpp: the
// folders' hosts included), a folder still mounted is unmounted, and the desktop beside it is ended.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/family.hpp"
#include "base/proc.hpp"
#include "computer/core/config.hpp"
#include "desktop/menu_bar.hpp"
#include "display_session.hpp"
#include "medians.hpp"
#include "support/executor.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRounds = 5;
constexpr auto kUpLimit = 120s;
constexpr auto kEndLimit = 60s;
// Once up, the program is left this long before it is asked to quit: what it starts beside itself settles.
constexpr auto kSettle = 2s;
constexpr double kMostMs = 500;
// Beside the program in the folder laid for it: its modules, its tools and its resources.
constexpr const char* kBeside[] = {"wenlox-desktop.so", "wenlox-gtk.so",      "wenlox-media.so",
                                   "wenlox-records.so", "wenlox-finder",      "wenlox-share",
                                   "wenlox-key",        "wenlox-media-worker"};
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// The long poll's answer: this much white space, a byte every so often, before it says there is no act; it
// ends within the program's own limit for a poll.
constexpr std::size_t kPollBytes = 300;
constexpr auto kPollPace = 100ms;
// Once stopped, how long the program is given to quit by itself before it and its family are ended.
constexpr auto kStopGrace = 10s;

// Set once a signal asks the run to stop; every wait looks at it.
std::atomic<bool> stopping{false};

// The signals that stop a run, blocked in every thread (before the first starts) and taken by one of its own.
sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int one : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, one);
    return set;
}

std::jthread watch_for_stop() {
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return std::jthread{[set](std::stop_token stop) {
        const timespec tick{0, 100'000'000};
        while (!stop.stop_requested())
            if (::sigtimedwait(&set, nullptr, &tick) > 0) {
                stopping = true;
                return;
            }
    }};
}

// Sleeps, unless the run was asked to stop; whether it may go on.
bool rest(std::chrono::milliseconds span) {
    for (const auto until = std::chrono::steady_clock::now() + span;
         !stopping && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(20ms, span));
    return !stopping;
}

std::string read_all(const fs::path& file) {
    std::ifstream in{file};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A session bus call through gdbus: what it printed, empty when it failed.
std::string bus_call(std::vector<std::string> args) {
    args.insert(args.begin(), {"call", "--session"});
    const auto ran = base::proc::run({.program = "/usr/bin/gdbus", .args = std::move(args), .limit = 10s});
    return ran.ok() ? ran.out : std::string();
}

// The text between the first `open` and the next `close` after it; empty when there is none.
std::string between(const std::string& text, std::string_view open, std::string_view close) {
    const auto start = text.find(open);
    if (start == std::string::npos) return {};
    const auto end = text.find(close, start + open.size());
    return end == std::string::npos ? std::string()
                                    : text.substr(start + open.size(), end - start - open.size());
}

// The program's workspace folders that are mounted.
std::vector<std::string> mounts_of(const fs::path& home) {
    const std::string prefix = (home / "wenlox").string() + "/";
    std::vector<std::string> points;
    std::ifstream mounts{"/proc/self/mounts"};
    for (std::string device, point, rest; mounts >> device >> point && std::getline(mounts, rest);)
        if (point.starts_with(prefix)) points.push_back(point);
    return points;
}

int mounted(const fs::path& home) {
    return static_cast<int>(mounts_of(home).size());
}

// What a run leaves once it was stopped: the program asked to quit and given a while, then ended with its
// family (the folders' hosts among them), and any folder still mounted unmounted.
void end_run(base::proc::Started& program, base::proc::Family& family, const fs::path& home) {
    program.signal(SIGTERM);
    for (const auto until = std::chrono::steady_clock::now() + kStopGrace;
         (!program.ended() || mounted(home) > 0) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    family.look();
    family.signal(SIGKILL);
    program.end();
    for (const auto& point : mounts_of(home))
        (void)base::proc::run({.program = "/usr/bin/fusermount3", .args = {"-u", "-z", point}, .limit = 10s});
    for (const auto until = std::chrono::steady_clock::now() + kStopGrace;
         family.alive() && std::chrono::steady_clock::now() < until;) {
        base::proc::reap_orphans();
        family.look();
        std::this_thread::sleep_for(20ms);
    }
}

// The program laid in a folder of its own, as built, but for the workspace folders' host: the one that takes
// the loopback service's origin.
bool lay(const fs::path& folder) {
    const fs::path built = fs::path(WENLOX_PROGRAM).parent_path();
    std::error_code failed;
    fs::create_directories(folder, failed);
    const auto link = [&](const fs::path& from, const fs::path& to) {
        fs::create_hard_link(from, to, failed);
        if (failed) fs::copy_file(from, to, failed);
        return !failed;
    };
    if (!link(WENLOX_PROGRAM, folder / "wenlox") || !link(WENLOX_FILES_HOST, folder / "wenlox-files"))
        return false;
    for (const char* name : kBeside)
        if (fs::exists(built / name) && !link(built / name, folder / name)) return false;
    fs::create_directory_symlink(built / "resources", folder / "resources", failed);
    return !failed;
}

// The program's icon as the bar holds it: its bus name and its menu's path, and the Quit row's id; nothing
// until the bar holds it.
struct Icon {
    std::string name, menu, quit;
};
std::optional<Icon> held_icon() {
    const std::string held =
        between(bus_call({"--dest", kWatcher, "--object-path", "/StatusNotifierWatcher", "--method",
                          "org.freedesktop.DBus.Properties.Get", kWatcher, "RegisteredStatusNotifierItems"}),
                "'", "'");
    if (held.empty()) return std::nullopt;
    Icon icon;
    const auto slash = held.find('/');
    icon.name = held.substr(0, slash);
    const std::string path =
        slash == std::string::npos ? "/org/ayatana/NotificationItem/wenlox" : held.substr(slash);
    icon.menu =
        between(bus_call({"--dest", icon.name, "--object-path", path, "--method",
                          "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"}),
                "objectpath '", "'");
    if (icon.menu.empty()) return std::nullopt;
    const std::string layout = bus_call({"--dest", icon.name, "--object-path", icon.menu, "--method",
                                         "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "[]"});
    const auto quit = layout.find(fmt::format("'label': <'{}'>", desktop::resident::kQuitTitle));
    if (quit == std::string::npos) return std::nullopt;
    const auto row = layout.rfind("<(", quit);
    if (row == std::string::npos) return std::nullopt;
    icon.quit = layout.substr(row + 2, layout.find(',', row) - row - 2);
    return icon;
}

enum class Mode { tray, signal, headless };

std::optional<double> quit_once(const fs::path& folder, const fs::path& home, const std::string& api,
                                Mode mode) {
    const fs::path said = home / "said.log";
    std::vector<std::pair<std::string, std::string>> env{{"WENLOX_FILES_ORIGIN", api}};
    if (mode == Mode::headless) env.insert(env.end(), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    // As a member's desktop draws it, without the session's word to WebKit about its buffers.
    if (mode != Mode::headless) env.emplace_back("WEBKIT_DISABLE_DMABUF_RENDERER", "");
    // Everything the run starts carries its mark, and is followed as its family until it has all ended.
    base::proc::Family family{"WENLOX_QUIT_BENCH_RUN=" + base::uuid4()};
    auto started = base::proc::start(
        {.program = "/bin/sh",
         .args = {"-c", "exec \"$0\" 2>\"$1\"", (folder / "wenlox").string(), said.string()},
         .env = std::move(env),
         .family = &family});
    if (!started) {
        std::fprintf(stderr, "wenlox did not start: %s\n", started.error().c_str());
        return std::nullopt;
    }
    std::optional<Icon> icon;
    const auto up = [&] {
        if (mounted(home) < 2) return false;
        if (mode == Mode::headless) return true;
        if (read_all(said).find("main: first frame") == std::string::npos) return false;
        return (icon = held_icon()).has_value();
    };
    const auto until = std::chrono::steady_clock::now() + kUpLimit;
    while (!stopping && !up() && !started->ended() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    if (stopping || !up() || !rest(kSettle)) {
        if (!stopping)
            std::fprintf(stderr, "wenlox did not come up (%d folders mounted):\n%s\n", mounted(home),
                         read_all(said).c_str());
        end_run(*started, family, home);
        return std::nullopt;
    }

    const auto asked = std::chrono::steady_clock::now();
    if (mode == Mode::tray) {
        const auto ran = base::proc::run(
            {.program = "/usr/bin/gdbus",
             .args = {"call", "--session", "--dest", icon->name, "--object-path", icon->menu, "--method",
                      "com.canonical.dbusmenu.Event", icon->quit, "clicked", "<''>", "0"},
             .limit = 10s});
        if (!ran.ok()) {
            std::fprintf(stderr, "Quit could not be chosen: %s\n", ran.err.c_str());
            end_run(*started, family, home);
            return std::nullopt;
        }
    } else {
        ::kill(started->pid(), SIGTERM);
    }
    std::optional<base::proc::Ended> ended;
    while (!(ended = started->ended()) && std::chrono::steady_clock::now() - asked < kEndLimit)
        std::this_thread::sleep_for(1ms);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    if (!ended || !ended->exited || ended->code != 0) {
        std::fprintf(stderr, "wenlox did not end well:\n%s\n", read_all(said).c_str());
        end_run(*started, family, home);
        return std::nullopt;
    }
    // Its folders' hosts end once unmounted; the next run mounts them again.
    for (const auto gone = std::chrono::steady_clock::now() + kEndLimit;
         !stopping && mounted(home) > 0 && std::chrono::steady_clock::now() < gone;)
        std::this_thread::sleep_for(20ms);
    if (stopping) {
        end_run(*started, family, home);
        return std::nullopt;
    }
    return ms;
}

}  // namespace

int main(int, char** argv) {
    if (!bench::on_display(WENLOX_DESKTOP_SESSION, argv)) return 1;
    // Before any thread: the stop signals are taken by the run's own watch.
    const std::jthread watch = watch_for_stop();
    base::proc::adopt_orphans();
    const fs::path home = std::getenv("HOME");
    const fs::path folder = home / "program";
    if (!lay(folder)) {
        std::fprintf(stderr, "the program could not be laid in %s\n", folder.c_str());
        return 1;
    }

    // The desktop beside it.
    std::vector<base::proc::Started> desktop;
    for (std::vector<std::string> command :
         {std::vector<std::string>{"/usr/bin/openbox"},
          std::vector<std::string>{"/usr/bin/status-notifier-watcher"},
          std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--session", "-t",
                                   "notification_daemon"}}) {
        const std::string program = command.front();
        command.erase(command.begin());
        auto started = base::proc::start({.program = program, .args = std::move(command)});
        if (!started) {
            std::fprintf(stderr, "%s did not start: %s\n", program.c_str(), started.error().c_str());
            return 1;
        }
        desktop.push_back(std::move(*started));
    }
    for (const char* name : {kWatcher, "org.freedesktop.Notifications"})
        if (!base::proc::run({.program = "/usr/bin/gdbus",
                              .args = {"wait", "--session", "--timeout", "30", name},
                              .limit = 40s})
                 .ok()) {
            std::fprintf(stderr, "%s never came on the bus\n", name);
            return 1;
        }

    // The service: two workspaces, each listing nothing yet, and a long poll kept open as the service keeps it,
    // a byte at a time: held without an answer, a poll kept one of the loopback service's few threads after
    // its program had gone, and the runs after it waited for one, ever longer.
    test_support::Executor executor;
    executor.answer("GET", "/api/executor/workspaces",
                    test_support::Reply{
                        .body = R"({"workspaces":[{"id":"w1","name":"Team"},{"id":"w2","name":"Design"}]})"});
    executor.answer("GET", "/api/executor/files", test_support::Reply{.body = R"({"tag":"t1","items":[]})"});
    executor.answer("GET", std::string{test_support::Executor::kActs},
                    test_support::Reply{.body = std::string(kPollBytes, ' ') + R"({"acts":[]})",
                                        .trickle = kPollPace});
    computer::Config config;
    config.schema = 1;
    config.enabled = true;
    config.machine = "m-1";
    config.folders = {home.string()};
    config.pairing = computer::Pairing{.token = "wx_token", .api = executor.api(), .user = "member"};
    const fs::path settings = home / ".config" / std::string(computer::kIdentifier) / "computer.json";
    fs::create_directories(settings.parent_path());
    test_support::write_file(settings, *computer::serialise(config));

    // However the rounds end, nothing of the desktop beside them is left.
    const auto end_desktop = [&] {
        executor.release();
        for (auto& started : desktop)
            bench::end_gently(started);
    };
    std::vector<double> tray, signalled, headless;
    for (int round = 0; round < kRounds; ++round) {
        std::optional<double> by_tray, by_signal, without;
        if (!stopping) by_tray = quit_once(folder, home, executor.api(), Mode::tray);
        if (!stopping && by_tray) by_signal = quit_once(folder, home, executor.api(), Mode::signal);
        if (!stopping && by_signal) without = quit_once(folder, home, executor.api(), Mode::headless);
        if (!by_tray || !by_signal || !without) {
            end_desktop();
            if (stopping) std::fprintf(stderr, "stopped: the program, its folders and the desktop are ended\n");
            return stopping ? 130 : 1;
        }
        std::printf("round %d: Quit on a desktop %.0f ms, SIGTERM on a desktop %.0f ms, headless %.0f ms\n",
                    round + 1, *by_tray, *by_signal, *without);
        std::fflush(stdout);
        tray.push_back(*by_tray);
        signalled.push_back(*by_signal);
        headless.push_back(*without);
    }
    end_desktop();

    const double ms = std::max(bench::median(tray), bench::median(signalled));
    const double anchor = bench::median(headless);
    std::printf(
        "quit on a desktop %.0f ms (Quit %.0f ms, SIGTERM %.0f ms), headless %.0f ms, two workspace folders "
        "mounted, ratio %.2f (goal: under %.0f ms on a desktop): %s\n",
        ms, bench::median(tray), bench::median(signalled), anchor, ms / anchor, kMostMs,
        ms < kMostMs ? "met" : "missed");
    return 0;
}

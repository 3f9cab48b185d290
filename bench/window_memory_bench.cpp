// What a window made and ended keeps: a window of the program's own making (the shell's, drawn by the desktop
// module on the display, showing the program's start page) made and closed 200 times, as the member closes
// one, each once its page has loaded, and the process's resident size after each; beside bare GTK windows
// holding a WebKitGTK web view that shows the same page, made and ended as many times (the anchor,
// bench/bare_windows.cpp: what GTK and WebKit keep themselves). Both run in the same display session (the
// tests' wrapper, which this starts around itself when no display is named), with the allocator kept as the
// program keeps it. The figure is the resident growth a window over the last 150 windows, the first 50 left
// to warm what is kept once for all; the goal: ours keeps at most 16 KiB a window more than the bare windows
// do.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/memory.hpp"
#include "base/proc.hpp"
#include "context/assets.hpp"
#include "display_session.hpp"
#include "mac/linux/x11.hpp"
#include "peak_memory.hpp"
#include "shell/acl.hpp"
#include "shell/display.hpp"
#include "shell/headless.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int kWindows = 200;
constexpr int kWarming = 50;
constexpr double kMostAboveKib = 16;
// The allocator's arenas, as the program allows them (main.cpp).
constexpr std::size_t kArenas = 2;
constexpr auto kWindowLimit = 60s;
constexpr std::string_view kLabel = "window";
// Said by each page once it has loaded.
constexpr std::string_view kSeen =
    "window.addEventListener(\"load\", function () { window.__WENLOX__.invoke(\"seen\", {}); });";

// The growth a window over the windows after the warming ones, in KiB.
double per_window(const std::vector<long>& resident) {
    return static_cast<double>(resident.back() - resident[kWarming - 1]) /
           static_cast<double>(resident.size() - kWarming);
}

// Only the page's one command, from the windows of that label.
std::shared_ptr<const acl::Table> allowing_seen() {
    constexpr std::array<std::string_view, 1> commands{"seen"};
    acl::Manifests manifests = acl::framework();
    manifests[std::string(acl::kAppManifest)] = acl::manifest_of(commands);
    const std::vector<acl::Grant> grants{acl::Grant{.name = "page",
                                                    .windows = {std::string(kLabel)},
                                                    .webviews = {std::string(kLabel)},
                                                    .local = true,
                                                    .remotes = {},
                                                    .permissions = {"allow-seen"},
                                                    .except = {}}};
    auto table = acl::resolve(manifests, grants);
    if (!table) return nullptr;
    return std::make_shared<const acl::Table>(std::move(*table));
}

// The program's own windows, made and ended in turn: the resident size after each; nothing when one did not
// come or go.
std::optional<std::vector<long>> ours() {
    void* module = ::dlopen(WENLOX_GTK_MODULE, RTLD_NOW | RTLD_LOCAL);
    auto open = module ? reinterpret_cast<shell::OpenDisplay>(::dlsym(module, shell::kOpenDisplay)) : nullptr;
    std::string why;
    std::shared_ptr<shell::Display> display{open ? open(::geteuid() != 0, &why) : nullptr};
    if (!display) {
        std::fprintf(stderr, "the desktop module did not open the display: %s\n", why.c_str());
        return std::nullopt;
    }
    // The program's own start page, as its windows show it where the web app cannot be reached.
    display->serve([assets = context::embedded()](std::string_view path) { return assets.get(path); });
    shell::Headless app(allowing_seen(), shell::Headless::Main::run, {}, display);

    std::mutex mutex;
    std::condition_variable changed;
    int seen = 0;
    app.handle_commands([&](shell::Call& call) {
        if (call.command != "seen") return false;
        (void)call.answer.ok(nullptr);
        {
            std::lock_guard hold{mutex};
            ++seen;
        }
        changed.notify_all();
        return true;
    });
    // Until the jobs posted to the main thread before it have run.
    const auto settled = [&] {
        auto [sender, receiver] = base::one_shot<bool>();
        app.run_on_main([sender] { (void)sender.send(true); });
        return receiver.wait().value_or(false);
    };

    std::vector<long> resident;
    bool failed = false;
    std::jthread driver;
    const auto ended = app.run(
        [&](shell::App&) -> shell::Result<void> {
            driver = std::jthread([&] {
                for (int made = 0; made < kWindows && !failed; ++made) {
                    const auto built =
                        app.build_window({.label = std::string(kLabel),
                                          .address = std::string(shell::kBuiltInPages) + "index.html",
                                          .title = std::string(kLabel),
                                          .width = 380,
                                          .height = 540,
                                          .init_scripts = {std::string(kSeen)}});
                    std::unique_lock hold{mutex};
                    if (!built || !changed.wait_for(hold, kWindowLimit, [&] { return seen > made; })) {
                        std::fprintf(stderr, "window %d never told it was there\n", made);
                        failed = true;
                        break;
                    }
                    hold.unlock();
                    // Closed as the member closes it, through the window manager's close message.
                    bool asked = false;
                    for (const auto& client : mac::x11::clients())
                        if (client.pid == ::getpid() && client.title == kLabel)
                            asked = mac::x11::close(client.id);
                    const auto until = std::chrono::steady_clock::now() + kWindowLimit;
                    while (asked && app.window(std::string(kLabel)) &&
                           std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(2ms);
                    if (!asked || app.window(std::string(kLabel))) {
                        std::fprintf(stderr, "window %d did not close\n", made);
                        failed = true;
                        break;
                    }
                    // Its surface goes on the main thread, after the close was handled; then what that let
                    // go.
                    settled();
                    settled();
                    resident.push_back(bench::resident_kib());
                }
                app.exit(failed ? 1 : 0);
            });
            return {};
        },
        nullptr, nullptr);
    driver = {};
    if (ended.code != 0 || failed) return std::nullopt;
    return resident;
}

// The bare windows: the resident size after each; nothing when the anchor did not run through.
std::optional<std::vector<long>> bare() {
    const auto page = context::embedded().get("/index.html");
    if (!page) return std::nullopt;
    const auto ran = base::proc::run({.program = WENLOX_BARE_WINDOWS,
                                      .args = {*page, std::to_string(kWindows)},
                                      .limit = 30min,
                                      // Its allocator kept as the program keeps its own.
                                      .env = {{"MALLOC_ARENA_MAX", std::to_string(kArenas)}}});
    if (!ran.ok()) {
        std::fprintf(stderr, "the bare windows did not run through: %s %s\n", ran.why.c_str(),
                     ran.err.c_str());
        return std::nullopt;
    }
    std::vector<long> resident;
    std::istringstream lines{ran.out};
    for (long kib = 0; lines >> kib;)
        resident.push_back(kib);
    if (resident.size() != static_cast<std::size_t>(kWindows)) return std::nullopt;
    return resident;
}

}  // namespace

int main(int, char** argv) {
    if (!bench::on_display(WENLOX_DESKTOP_SESSION, argv)) return 1;
    // As the program keeps its allocator (main.cpp): few arenas.
    base::memory::few_arenas(kArenas);
    const auto anchor = bare();
    if (!anchor) return 1;
    const auto program = ours();
    if (!program) return 1;
    const double kept = per_window(*program);
    const double kept_bare = per_window(*anchor);
    std::fprintf(stderr,
                 "resident after the first, the 50th and the last window: ours %ld, %ld, %ld KiB; bare %ld, "
                 "%ld, %ld KiB\n",
                 program->front(), (*program)[kWarming - 1], program->back(), anchor->front(),
                 (*anchor)[kWarming - 1], anchor->back());
    const double ratio = kept_bare > 0 ? kept / kept_bare : 0;
    std::printf(
        "a window made and ended keeps %.1f KiB, a bare WebKitGTK window %.1f KiB, over %d windows, ratio "
        "%.2f "
        "(goal: at most %.0f KiB a window above the bare): %s\n",
        kept, kept_bare, kWindows - kWarming, ratio, kMostAboveKib,
        kept <= kept_bare + kMostAboveKib ? "met" : "missed");
    return 0;
}

// The desktop program. Until its windows and start-up are built, it runs the agent headless: This computer
// polls the service and performs what it hands over, until the program is asked to end. A second start on
// settings another wenlox runs on says so and ends at once.
#include <pthread.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/memory.hpp"
#include "computer/agent/init.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/config.hpp"
#include "computer/core/paths.hpp"
#include "computer/frame/mac.hpp"
#include "computer/platform/mac/waking.hpp"
#include "computer/share.hpp"
#include "context/context.hpp"
#include "shell/headless.hpp"
#include "wenlox/build.hpp"

namespace {

// {} the version, then how This computer stands and where its settings are.
constexpr std::string_view kStarted =
    "[wenlox] {}: This computer is {} and switched {}; its settings are in {}\n";
// {} why the application could not be built.
constexpr std::string_view kBuildFailed = "error while building wenlox: {}\n";
constexpr std::string_view kLeftUnanswered =
    "[wenlox] stopped before every act under way had posted its answer\n";
// A second start on the same settings; {} the other's process id (where it can be told) and the settings.
constexpr std::string_view kAlreadyRuns =
    "[wenlox] This computer already runs in another wenlox (process {}) with these settings: {}\n";
constexpr std::string_view kAlreadyRunsSomewhere =
    "[wenlox] This computer already runs in another wenlox with these settings: {}\n";
// The status a second start ends with.
constexpr int kAlreadyRunsStatus = 3;
// The arenas the memory allocator may make: the agent does little allocating at once, and each arena a
// burst of acts made would stay large after it.
constexpr std::size_t kArenas = 2;

}  // namespace

int main(int argc, char** argv) {
    // The signals that end the program are taken here by one wait, never by a handler on some other thread:
    // they are blocked before the first thread starts, and every thread inherits that.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    base::memory::few_arenas(kArenas);

    // The application context is this build's, with no built-in page yet; a context the builder refuses
    // ends the program before anything starts.
    auto made = context::make({});
    if (made) {
        if (auto valid = context::validate(*made); !valid) made = std::unexpected(valid.error());
    }
    if (!made) {
        fmt::print(stderr, kBuildFailed, made.error());
        return 1;
    }
    shell::Headless app{made->permissions};
    auto started = computer::init(app);
    if (!started) {
        const auto settings = computer::tilde(started.error().settings);
        if (started.error().pid)
            fmt::print(stderr, kAlreadyRuns, *started.error().pid, settings);
        else
            fmt::print(stderr, kAlreadyRunsSomewhere, settings);
        return kAlreadyRunsStatus;
    }
    auto& agent = *started;
    // Files handed over on the command line go to the share hand-off, as the Share menu's do.
    (void)computer::share::from_send_to(std::vector<std::string>(argv, argv + argc));
    const computer::Config config = agent->computer().snapshot();
    fmt::print(stderr, kStarted, WENLOX_VERSION, config.pairing ? "paired" : "not paired",
               config.enabled ? "on" : "off", computer::tilde(agent->computer().path()));

    // The signals ask the application to end, as a Quit in its menu would; one thread of its own takes them.
    std::thread signals([&app, ending] {
        int signal = 0;
        while (sigwait(&ending, &signal) != 0) {
        }
        app.exit(0);
    });
    const int code = app.wait_for_exit();
    // The thread calls into the application, so it ends before the application does: one that still waits
    // (the end was asked another way) is handed a signal of its own to take.
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();

    const bool settled = agent->stop();
    // What the agent left on the member's screen goes, on the main thread where it lives: the apps it woke
    // are put back to rest, then the working frame's panels close.
    std::promise<void> rested;
    auto done = rested.get_future();
    app.run_on_main([rested = std::move(rested)]() mutable {
        computer::platform::mac::rest_all();
        computer::frame::mac::rest();
        rested.set_value();
    });
    // A job the main thread never takes ends its promise unkept, which ends this wait too.
    done.wait();

    if (!settled) {
        // The tasks still running use what this program would now tear down; they end with the process.
        fmt::print(stderr, kLeftUnanswered);
        std::_Exit(code);
    }
    return code;
}

// The desktop program: This computer's agent beside the web app's window, on the desktop framework.
#include <pthread.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/memory.hpp"
#include "base/proc.hpp"
#include "context/context.hpp"
#include "main/display.hpp"
#include "main/launch.hpp"
#include "main/services.hpp"
#include "main/start.hpp"
#include "shell/headless.hpp"
#include "wenlox/build.hpp"

namespace {

// The program's version as scripts/package reads it from the program a release carries, without running it:
// the package names no other.
[[gnu::used]] constexpr char kReleaseVersion[] = "WENLOX_RELEASE_VERSION=" WENLOX_VERSION;

// The arenas the memory allocator may make: the agent does little allocating at once, and each arena a
// burst of acts made would stay large after it.
constexpr std::size_t kArenas = 2;

}  // namespace

int main(int argc, char** argv) {
    // What the program was started with beyond its standard streams (a launcher's own descriptors) is not
    // passed on to what it, or a library, starts.
    base::proc::keep_inherited_here();
    // Names handed over are this launch's, whichever launch stages them.
    std::error_code unknown;
    const std::filesystem::path here = std::filesystem::current_path(unknown);
    const std::vector<std::string> arguments =
        wenlox::shares_made_absolute(std::vector<std::string>(argv, argv + argc), unknown ? "" : here);
    // Before anything else: nothing is registered, read or written, and no running copy is told.
    if (wenlox::removes_places(arguments)) return 0;

    // Standard error and the sockets may be pipes whose reader has gone (a launcher that closed what it
    // gave us): writing to one then fails as a value instead of ending the program. What it starts has its
    // signals set back to the defaults by the process runner.
    std::signal(SIGPIPE, SIG_IGN);

    // The signals that end the program are taken by the main loop from a descriptor, never by a handler on
    // some thread: they are blocked before the first thread starts, and every thread inherits that.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    base::memory::few_arenas(kArenas);

    // The display is opened by the build, and only once this launch is known to be the first.
    shell::HeadlessBuilder builder{arguments, &wenlox::open_display};
    return wenlox::start(arguments, builder, std::make_shared<wenlox::Services>(wenlox::program_services()),
                         &context::make, context::embedded());
}

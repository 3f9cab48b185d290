// wenlox-files that also accepts the API origin WENLOX_FILES_ORIGIN names (a loopback service of a test),
// beside this build's own, and gives up on a quiet request after WENLOX_FILES_QUIET_MS when that is set.
#include <chrono>
#include <cstdlib>
#include <string>

#include "wenlox-files/host.hpp"

int main(int argc, char** argv) {
    wenlox_files::Setup setup;
    if (const char* origin = std::getenv("WENLOX_FILES_ORIGIN"); origin && *origin)
        setup.origins.emplace_back(origin);
    if (const char* quiet = std::getenv("WENLOX_FILES_QUIET_MS"); quiet && *quiet) {
        const std::chrono::milliseconds limit{std::atoi(quiet)};
        setup.limits = {.session = limit, .read = limit, .write = limit};
    }
    return wenlox_files::main(argc, argv, setup);
}

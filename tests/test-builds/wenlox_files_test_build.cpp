// wenlox-files that also accepts the API origin WENLOX_FILES_ORIGIN names (a loopback service of a test),
// beside this build's own; and, when they are set, gives up on a quiet request after WENLOX_FILES_QUIET_MS
// and on any request after WENLOX_FILES_TOTAL_MS, takes no larger listing than WENLOX_FILES_LISTING_KB,
// keeps no more copies than WENLOX_FILES_CACHE_KB, lets a save's temporary settle for WENLOX_FILES_SETTLE_MS
// and tries a refused save nobody waits for again first after WENLOX_FILES_RETRY_MS. Its notifications reach
// the session's notification server (the desktop module's services are linked in) only where
// WENLOX_FILES_NOTICES is set, as a desktop test's private session sets it: elsewhere nothing is shown.
#include <chrono>
#include <cstdlib>
#include <string>

#include "wenlox-files/host.hpp"

int main(int argc, char** argv) {
    // No bus to find: nothing is shown to whoever runs the tests.
    if (const char* notices = std::getenv("WENLOX_FILES_NOTICES"); !notices || !*notices)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    wenlox_files::Setup setup;
    if (const char* origin = std::getenv("WENLOX_FILES_ORIGIN"); origin && *origin)
        setup.origins.emplace_back(origin);
    if (const char* quiet = std::getenv("WENLOX_FILES_QUIET_MS"); quiet && *quiet) {
        const std::chrono::milliseconds limit{std::atoi(quiet)};
        setup.limits.session = setup.limits.read = setup.limits.write = limit;
    }
    if (const char* total = std::getenv("WENLOX_FILES_TOTAL_MS"); total && *total)
        setup.limits.total = std::chrono::milliseconds{std::atoi(total)};
    if (const char* listing = std::getenv("WENLOX_FILES_LISTING_KB"); listing && *listing)
        setup.limits.listing = std::size_t{1024} * std::strtoull(listing, nullptr, 10);
    if (const char* cache = std::getenv("WENLOX_FILES_CACHE_KB"); cache && *cache)
        setup.cache = std::uint64_t{1024} * std::strtoull(cache, nullptr, 10);
    if (const char* settle = std::getenv("WENLOX_FILES_SETTLE_MS"); settle && *settle)
        setup.settle = std::chrono::milliseconds{std::atoi(settle)};
    if (const char* retry = std::getenv("WENLOX_FILES_RETRY_MS"); retry && *retry)
        setup.retry = std::chrono::milliseconds{std::atoi(retry)};
    return wenlox_files::main(argc, argv, setup);
}

// wenlox-files that also accepts the API origin WENLOX_FILES_ORIGIN names (a loopback service of a test),
// beside this build's own; and, when they are set, gives up on a quiet request after WENLOX_FILES_QUIET_MS
// and on any request after WENLOX_FILES_TOTAL_MS, takes no larger listing than WENLOX_FILES_LISTING_KB,
// keeps no more copies than WENLOX_FILES_CACHE_KB and lets a save's temporary settle for
// WENLOX_FILES_SETTLE_MS.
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
    return wenlox_files::main(argc, argv, setup);
}

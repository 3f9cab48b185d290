// wenlox-files that also accepts the API origin WENLOX_FILES_ORIGIN names (a loopback service of a test),
// beside this build's own.
#include <cstdlib>
#include <string>

#include "wenlox-files/host.hpp"

int main(int argc, char** argv) {
    wenlox_files::Setup setup;
    if (const char* origin = std::getenv("WENLOX_FILES_ORIGIN"); origin && *origin)
        setup.origins.emplace_back(origin);
    return wenlox_files::main(argc, argv, setup);
}

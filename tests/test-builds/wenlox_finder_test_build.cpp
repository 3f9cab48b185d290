// wenlox-finder over the domain manager kept in the file that WENLOX_FINDER_DOMAINS names.
#include <cstdlib>
#include <memory>
#include <string>

#include "test-builds/finder_domains.hpp"
#include "wenlox-finder/finder.hpp"

int main(int argc, char** argv) {
    const char* file = std::getenv(std::string(test_builds::kDomainsFileVariable).c_str());
    mac::Installed<mac::FileProvider> domains{std::make_unique<test_builds::DomainsFile>(file ? file : "")};
    return wenlox_finder::main(argc, argv);
}

#include "wenloxFiles/host.hpp"

#include <unistd.h>

#include "mac/provider.hpp"

namespace wenloxFiles {

std::string hostIdentifierNow() {
    const auto value = mac::extension().info(kHostIdentifierKey);
    if (value && value->is_string()) return value->get<std::string>();
    return std::string(kDefaultHostIdentifier);
}

const std::string& hostIdentifier() {
    // A function's static is made once, whichever threads come first.
    static const std::string identifier = hostIdentifierNow();
    return identifier;
}

std::filesystem::path realHome() {
    auto& extension = mac::extension();
    if (auto home = extension.home_of(getuid())) return *home;
    return extension.platform_home();
}

}  // namespace wenloxFiles

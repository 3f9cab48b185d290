#include "wenloxShare/host.hpp"

#include "shell/paths.hpp"

namespace wenloxShare {

std::filesystem::path shareFolder() {
    if (auto folder = shell::program_folder(hostIdentifier())) return *folder / kShareFolder;
    return realHome() / "Library" / "Application Support" / hostIdentifier() / kShareFolder;
}

}  // namespace wenloxShare

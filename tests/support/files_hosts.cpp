#include "support/files_hosts.hpp"

#include <string>

#include "base/json.hpp"
#include "base/tools.hpp"
#include "computer/finder/mac.hpp"
#include "support/stand_ins.hpp"
#include "wenloxFiles/host.hpp"

namespace test_support {

namespace fs = std::filesystem;

bool fuse_here() {
    std::error_code failed;
    return fs::exists(computer::finder::mac::kFuseDevice, failed) &&
           !base::tools::path("fusermount3").empty() && fs::exists(base::tools::path("fusermount3"), failed);
}

std::vector<pid_t> files_hosts(const fs::path& folder) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string line = read_file(entry.path() / "cmdline");
        if (line.find("wenlox-files") == std::string::npos || line.find(folder.string()) == std::string::npos)
            continue;
        const std::string stats = read_file(entry.path() / "stat");
        const auto close = stats.rfind(')');
        if (close != std::string::npos && close + 2 < stats.size() && stats[close + 2] == 'Z') continue;
        found.push_back(std::stoi(name));
    }
    return found;
}

void pair_files_host(const fs::path& config, std::string_view token, std::string_view api) {
    const base::Json computer = {{"pairing", {{"token", token}, {"api", api}}}};
    write_file(config / wenloxFiles::hostIdentifier() / "computer.json",
               base::json::compact(computer).value_or(""));
}

}  // namespace test_support

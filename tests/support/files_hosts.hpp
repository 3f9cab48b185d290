// The workspace folders' hosts as a test sees them from outside: whether this computer can mount one at all,
// the processes of the host's test build serving a folder, and its pairing with a stand-in service.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <vector>

namespace test_support {

// Whether FUSE is here: its device and fusermount3.
bool fuse_here();

// The hosts serving `folder` (their command line names it), leaving out one that ended and waits to be
// reaped.
std::vector<pid_t> files_hosts(const std::filesystem::path& folder);

// Pairs the host's test build through the settings in `config` (its settings folder), as the program pairs
// it: the service's token and address.
void pair_files_host(const std::filesystem::path& config, std::string_view token, std::string_view api);

}  // namespace test_support

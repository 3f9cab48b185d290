// The workspace folders' hosts as a test sees them from outside: whether this computer can mount one at all,
// and the processes of the host's test build serving a folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace test_support {

// Whether FUSE is here: its device and fusermount3.
bool fuse_here();

// The hosts serving `folder` (their command line names it), leaving out one that ended and waits to be reaped.
std::vector<pid_t> files_hosts(const std::filesystem::path& folder);

}  // namespace test_support

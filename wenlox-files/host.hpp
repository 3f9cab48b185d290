// wenlox-files: the host of the File Provider extension's library on this build. One runs for each
// workspace's location, started by the domain manager (mac/linux/file_provider.cpp), and serves the workspace
// as a FUSE file system mounted at the location's folder, calling the library as the framework would: a
// lookup, a folder's entries and an item's attributes from the enumerators and `item`; opening a file
// fetches its contents (`fetchContents`) into the domain's own folder, and reads are served from that copy
// as its bytes arrive (each waiting, within `kFetchWait`, for its own); a file written or made goes up when
// it is closed (`modifyItem`, `createItem`), a rename or move is `modifyItem`, unlink and rmdir `deleteItem`.
// The working set is signalled by setting the attribute `mac::locations::kSignalAttribute` on the mount's
// root, after which the next lookup sees the service afresh and what the kernel holds of changed files is
// dropped.
//
//     wenlox-files <workspace id> <name> <folder>
//
// It prints `mounted` once the folder serves (or `failed: ` and why), then nothing more; it ends when the
// folder is unmounted or it is asked to end (SIGTERM, SIGINT, SIGHUP), unmounting it. A stale mount at the
// folder, left by a host that was killed, is lazily unmounted first.
#pragma once

#include <chrono>

#include "base/clock.hpp"
#include "mac/provider.hpp"
#include "wenloxFiles/api.hpp"

namespace wenlox_files {

inline constexpr std::string_view kUsage = "usage: wenlox-files <workspace id> <name> <folder>";
// How long a read or write waits for the file's contents to come.
inline constexpr base::Duration kFetchWait = std::chrono::seconds{60};
// How long a request may go without a byte moving: short enough that a lost connection soon answers an I/O
// error to the member's file manager.
inline constexpr wenloxFiles::ApiLimits kLimits{.session = std::chrono::seconds{20},
                                                .read = std::chrono::seconds{20},
                                                .write = std::chrono::seconds{120}};

// The error number a file manager is shown for an error of the library.
int errno_of(const mac::provider::Error& error);

struct Setup {
    // The API origins a pairing may name.
    wenloxFiles::Origins origins = wenloxFiles::apiOrigins();
    base::Clock* clock = &base::system_clock();
    wenloxFiles::ApiLimits limits = kLimits;
};

// The whole program; its exit status.
int main(int argc, char** argv, const Setup& setup = {});

}  // namespace wenlox_files

// What the benchmarks of the File Provider library lay first: a large file of the loopback workspace service,
// and the desktop program's pairing with that service, which the library reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/proc.hpp"
#include "support/executor.hpp"
#include "support/workspace_service.hpp"
#include "wenloxFiles/pairing.hpp"

namespace bench {

// Writes `size` bytes of a repeating pattern to `source`, which the service then serves as `name`, and the
// pairing into the program's computer.json; false when either could not be written.
inline bool lay_workspace_file(test_support::WorkspaceService& service,
                               const test_support::Executor& executor, const std::filesystem::path& source,
                               std::uint64_t size, const std::string& name) {
    {
        std::ofstream out{source, std::ios::binary};
        std::string piece(1 << 20, '\0');
        for (std::size_t i = 0; i < piece.size(); ++i)
            piece[i] = static_cast<char>(i * 131 % 251);
        for (std::uint64_t written = 0; written < size; written += piece.size())
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        if (!out) return false;
    }
    service.file_from(name, source);
    const auto file = wenloxFiles::pairingFile();
    if (!file) return false;
    std::filesystem::create_directories(file->parent_path());
    std::ofstream pairing{*file};
    pairing << R"({"pairing":{"token":")" << service.token() << R"(","api":")" << executor.api() << R"("}})";
    return static_cast<bool>(pairing);
}

// curl fetching `url` from the service with the workspace's credentials, the benchmarks' anchor; `options`
// come before the credentials (where the body goes, what curl prints).
inline base::proc::Result curl_workspace_file(const test_support::WorkspaceService& service,
                                              const std::string& url, std::vector<std::string> options,
                                              base::proc::Limit limit) {
    std::vector<std::string> args{"-s", "-f"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-H", "Authorization: Bearer " + service.token(), "-H",
                             "X-Workspace-Id: " + service.workspace(), url});
    return base::proc::run({.program = "/usr/bin/curl", .args = std::move(args), .limit = limit});
}

}  // namespace bench

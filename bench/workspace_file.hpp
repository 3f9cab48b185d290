// What the benchmarks of the File Provider library lay first: a large file of the loopback workspace service,
// and the desktop program's pairing with that service, which the library reads; and what those that read the
// file whole against curl share: curl's loop and their `main`.
#pragma once

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/proc.hpp"
#include "medians.hpp"
#include "support/executor.hpp"
#include "support/workspace_service.hpp"
#include "temp_folder.hpp"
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

// How long curl may take to fetch the file, and how many times each side runs.
inline constexpr std::chrono::seconds kCurlLimit{600};
inline constexpr int kRepetitions = 5;

// The member's home and the desktop program's folder in the benchmark's own folder (the variables are set
// before anything reads them), the loopback workspace service, and the `size` bytes it serves as big.bin.
struct WorkspaceFile {
    WorkspaceFile(const std::string& prefix, std::uint64_t size) : temp(prefix), size(size) {}

    // The file and the pairing laid; false when either could not be.
    bool lay() {
        return !temp.path().empty() && home && lay_workspace_file(service, executor, source, size, "big.bin");
    }

    TempFolder temp;
    bool home = ::setenv("HOME", temp.path().c_str(), 1) == 0 && ::unsetenv("XDG_CONFIG_HOME") == 0 &&
                ::unsetenv("XDG_STATE_HOME") == 0 && ::unsetenv("XDG_CACHE_HOME") == 0;
    test_support::Executor executor;
    test_support::WorkspaceService service{executor};
    std::uint64_t size;
    std::filesystem::path source = temp.path() / "big.bin";
    std::string url = executor.api() + "/api/executor/file?path=big.bin";
};

// The anchor: curl fetching the file with `options` once per iteration, the benchmark failing with curl's
// words when a run does not end well or `whole` finds that what it fetched is not the whole file.
inline void curl_each(benchmark::State& state, const WorkspaceFile& file,
                      const std::vector<std::string>& options,
                      const std::function<bool(const base::proc::Result&)>& whole) {
    for (auto _ : state) {
        const auto run = curl_workspace_file(file.service, file.url, options, kCurlLimit);
        if (!run.ok() || !whole(run)) {
            state.SkipWithError(("curl failed: " + run.why + run.err).c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size));
}

// The whole `main` of such a benchmark: its `Setup` made and readied (`unready` said on standard error when
// it could not be), `ours` and `theirs` each run once per repetition, and the closing line that `closing`
// makes of their median times in milliseconds (and of the setup) printed; 1 when anything gave no figure.
template <class Setup>
int main_against_curl(
    int argc, char** argv, std::string_view unready, const char* ours_name,
    void (*ours)(benchmark::State&, Setup&), const char* theirs_name,
    void (*theirs)(benchmark::State&, Setup&),
    const std::function<std::optional<std::string>(Setup&, double ours, double theirs)>& closing) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Setup setup;
    if (!setup.ready()) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(unready.size()), unready.data());
        return 1;
    }
    const auto times =
        median_milliseconds(benchmark::RegisterBenchmark(ours_name, ours, std::ref(setup))->Iterations(1),
                            benchmark::RegisterBenchmark(theirs_name, theirs, std::ref(setup))->Iterations(1),
                            ours_name, theirs_name, kRepetitions);
    const auto line = times ? closing(setup, times->first, times->second) : std::nullopt;
    if (!line) return 1;
    std::printf("%s\n", line->c_str());
    return 0;
}

}  // namespace bench

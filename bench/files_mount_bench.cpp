// How fast a workspace file reads through its location's folder: 100 MiB from the loopback workspace service,
// read whole through the FUSE mount of this build's host (the first read of it, so the host fetches it from
// the service while the reads wait), against `curl -s -o /dev/null` of the same address with the same
// headers, in the same run. The goal: at least 0.7 of curl's speed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fd.hpp"
#include "base/proc.hpp"
#include "base/tools.hpp"
#include "mac/file_provider.hpp"
#include "mac/linux/locations.hpp"
#include "medians.hpp"
#include "support/executor.hpp"
#include "support/workspace_service.hpp"
#include "temp_folder.hpp"
#include "workspace_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kSize = 100ull << 20;
constexpr auto kCurlLimit = 600s;
constexpr int kRepetitions = 5;
constexpr double kGoal = 0.7;

constexpr const char* kOurs = "read_through_mount";
constexpr const char* kTheirs = "curl_s_o_dev_null";

// The member's home, configuration, state and cache lie in the benchmark's own folder: the variables are set
// before anything reads them.
struct Setup {
    bench::TempFolder temp{"wenlox-files-mount-bench"};
    bool home = ::setenv("HOME", temp.path().c_str(), 1) == 0 && ::unsetenv("XDG_CONFIG_HOME") == 0 &&
                ::unsetenv("XDG_STATE_HOME") == 0 && ::unsetenv("XDG_CACHE_HOME") == 0;
    test_support::Executor executor;
    test_support::WorkspaceService service{executor};
    bool origin = ::setenv("WENLOX_FILES_ORIGIN", executor.api().c_str(), 1) == 0;
    tools::Pointed host{"wenlox-files", WENLOX_FILES_HOST};
    fs::path source = temp.path() / "big.bin";
    std::string url = executor.api() + "/api/executor/file?path=big.bin";
    fs::path folder;

    bool ready() {
        if (temp.path().empty() || !home || !origin ||
            !bench::lay_workspace_file(service, executor, source, kSize, "big.bin"))
            return false;
        std::expected<void, std::string> added = std::unexpected("no answer");
        mac::file_provider().add(service.workspace(), "Bench",
                                 [&](auto answer) { added = std::move(answer); });
        if (!added) {
            std::fprintf(stderr, "%s\n", added.error().c_str());
            return false;
        }
        folder = temp.path() / "wenlox" / "Bench";
        return true;
    }

    // Mounted afresh, so the host holds no copy of the file: each read is a first one.
    void afresh() {
        mac::file_provider().rest([](auto) {});
        mac::file_provider().domains([](auto) {});
    }

    ~Setup() {
        if (folder.empty()) return;
        mac::file_provider().remove({service.workspace(), "Bench", true}, [](auto) {});
        if (mac::locations::mounted(folder)) (void)mac::locations::unmount(folder, true);
    }
};

void read_through_mount(benchmark::State& state, Setup& setup) {
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        setup.afresh();
        state.ResumeTiming();
        base::Fd file(::open((setup.folder / "big.bin").c_str(), O_RDONLY | O_CLOEXEC));
        std::uint64_t read = 0;
        for (;;) {
            const ssize_t got = file.open() ? ::read(file.get(), buffer.data(), buffer.size()) : -1;
            if (got <= 0) break;
            read += static_cast<std::uint64_t>(got);
        }
        if (read != kSize) {
            state.SkipWithError("the file did not read whole through the mount");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
}

void curl_s_o_dev_null(benchmark::State& state, Setup& setup) {
    for (auto _ : state) {
        const auto run = bench::curl_workspace_file(
            setup.service, setup.url, {"-o", "/dev/null", "-w", "%{size_download}"}, kCurlLimit);
        if (!run.ok() || run.out != std::to_string(kSize)) {
            state.SkipWithError(("curl failed: " + run.why + run.err).c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Setup setup;
    if (!setup.ready()) {
        std::fprintf(stderr,
                     "could not lay the file and the pairing, or mount the location (FUSE is needed)\n");
        return 1;
    }
    const auto times = bench::median_milliseconds(
        benchmark::RegisterBenchmark(kOurs, read_through_mount, std::ref(setup))->Iterations(1),
        benchmark::RegisterBenchmark(kTheirs, curl_s_o_dev_null, std::ref(setup))->Iterations(1), kOurs,
        kTheirs, kRepetitions);
    if (!times) return 1;
    const double ratio = times->second / times->first;
    std::printf(
        "read through the mount %.0f ms, curl -s -o /dev/null %.0f ms, speed ratio %.3f (goal at least "
        "%.2f): %s\n",
        times->first, times->second, ratio, kGoal, ratio >= kGoal ? "met" : "missed");
    return 0;
}

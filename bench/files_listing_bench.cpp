// How fast a large workspace folder lists with its entries' attributes through its location's folder: `ls -l`
// of a folder of 10,000 files on the loopback workspace service, through the FUSE mount of this build's host,
// against `ls -f` of the same folder (its names alone, unsorted), in the same run; each on a fresh mount, so
// that both ask the service for the listing. The goal: `ls -l` within twice the time of `ls -f`.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>

#include <fmt/format.h>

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

constexpr int kEntries = 10'000;
constexpr int kRepetitions = 5;
constexpr double kGoal = 2.0;

constexpr const char* kOurs = "ls_l";
constexpr const char* kTheirs = "ls_f";

// The member's home, configuration, state and cache lie in the benchmark's own folder: the variables are set
// before anything reads them.
struct Setup {
    bench::TempFolder temp{"wenlox-files-listing-bench"};
    bool home = ::setenv("HOME", temp.path().c_str(), 1) == 0 && ::unsetenv("XDG_CONFIG_HOME") == 0 &&
                ::unsetenv("XDG_STATE_HOME") == 0 && ::unsetenv("XDG_CACHE_HOME") == 0;
    test_support::Executor executor;
    test_support::WorkspaceService service{executor};
    bool origin = ::setenv("WENLOX_FILES_ORIGIN", executor.api().c_str(), 1) == 0;
    base::tools::Pointed host{"wenlox-files", WENLOX_FILES_HOST};
    fs::path folder;

    bool ready() {
        if (temp.path().empty() || !home || !origin ||
            !bench::lay_workspace_file(service, executor, temp.path() / "small.bin", 1 << 20, "small.bin"))
            return false;
        service.folder("Big");
        for (int n = 0; n < kEntries; ++n)
            service.file(fmt::format("Big/entry {:05}.txt", n), "a few bytes");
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

    // Mounted afresh, so the host holds nothing of the folder and asks the service for it.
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

void list(benchmark::State& state, Setup& setup, const char* options) {
    const std::string line = fmt::format("ls {} '{}' > /dev/null", options, (setup.folder / "Big").string());
    for (auto _ : state) {
        state.PauseTiming();
        setup.afresh();
        state.ResumeTiming();
        const auto run = base::proc::run({.program = "/bin/sh", .args = {"-c", line}, .limit = 10min});
        if (!run.ok()) {
            state.SkipWithError(("ls failed: " + run.why + run.err).c_str());
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Setup setup;
    if (!setup.ready()) {
        std::fprintf(stderr,
                     "could not lay the folder and the pairing, or mount the location (FUSE is needed)\n");
        return 1;
    }
    const auto times = bench::median_milliseconds(
        benchmark::RegisterBenchmark(kOurs, list, std::ref(setup), "-l")->Iterations(1),
        benchmark::RegisterBenchmark(kTheirs, list, std::ref(setup), "-f")->Iterations(1), kOurs, kTheirs,
        kRepetitions);
    if (!times) return 1;
    const double ratio = times->first / times->second;
    std::printf(
        "ls -l of %d entries through the mount %.0f ms, ls -f %.0f ms, ratio %.3f (goal at most %.2f): %s\n",
        kEntries, times->first, times->second, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return 0;
}

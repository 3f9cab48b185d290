// How fast the File Provider extension downloads a file: 256 MiB from the loopback workspace service through
// `Api.fetch` (the body written piece by piece into a hidden file beside the destination, then moved over
// it), against `curl -s -o` of the same address with the same headers, in the same run. The goal: no more
// than 1.2 times curl's time, and a resident memory that does not grow with the file (less than an eighth of
// it: the peak after the downloads against the peak before them).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>

#include "base/proc.hpp"
#include "medians.hpp"
#include "peak_memory.hpp"
#include "support/executor.hpp"
#include "support/workspace_service.hpp"
#include "temp_folder.hpp"
#include "wenloxFiles/api.hpp"
#include "workspace_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kSize = 256ull << 20;
constexpr auto kCurlLimit = 600s;
constexpr int kRepetitions = 5;
constexpr double kGoal = 1.2;
constexpr double kMostGrowthMib = (kSize >> 20) / 8.0;

constexpr const char* kOurs = "api_fetch";
constexpr const char* kTheirs = "curl_s_o";

// The desktop program's folder lies in the benchmark's own: the variables are set before anything reads them.
struct Setup {
    bench::TempFolder temp{"wenlox-files-fetch-bench"};
    bool home = ::setenv("HOME", temp.path().c_str(), 1) == 0 && ::unsetenv("XDG_CONFIG_HOME") == 0;
    test_support::Executor executor;
    test_support::WorkspaceService service{executor};
    fs::path source = temp.path() / "big.bin";
    std::string url = executor.api() + "/api/executor/file?path=big.bin";

    bool ready() {
        return !temp.path().empty() && home &&
               bench::lay_workspace_file(service, executor, source, kSize, "big.bin");
    }
};

void api_fetch(benchmark::State& state, Setup& setup) {
    wenloxFiles::Api api{setup.service.workspace(), {}, {setup.executor.api()}};
    const fs::path to = setup.temp.path() / "fetched.bin";
    for (auto _ : state) {
        std::promise<std::expected<wenloxFiles::Fetched, wenloxFiles::ApiError>> answered;
        api.fetch("big.bin", to, mac::provider::progress(wenloxFiles::Api::kProgressUnits),
                  [&](auto answer) { answered.set_value(std::move(answer)); });
        const auto answer = answered.get_future().get();
        if (!answer || fs::file_size(to) != kSize) {
            state.SkipWithError(answer ? "the file is not whole" : wenloxFiles::text(answer.error()).c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
}

void curl_s_o(benchmark::State& state, Setup& setup) {
    const fs::path file = setup.temp.path() / "curl.bin";
    for (auto _ : state) {
        const auto run =
            bench::curl_workspace_file(setup.service, setup.url, {"-o", file.string()}, kCurlLimit);
        if (!run.ok() || fs::file_size(file) != kSize) {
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
        std::fprintf(stderr, "could not lay the file and the pairing\n");
        return 1;
    }
    const auto before = bench::peak_mib();
    const auto times = bench::median_milliseconds(
        benchmark::RegisterBenchmark(kOurs, api_fetch, std::ref(setup))->Iterations(1),
        benchmark::RegisterBenchmark(kTheirs, curl_s_o, std::ref(setup))->Iterations(1), kOurs, kTheirs,
        kRepetitions);
    const auto after = bench::peak_mib();
    if (!times || !before || !after) return 1;
    const double ratio = times->first / times->second;
    const double grew = *after - *before;
    const bool met = ratio <= kGoal && grew < kMostGrowthMib;
    std::printf(
        "Api.fetch %.0f ms, curl -s -o %.0f ms, ratio %.3f (goal at most %.2f); resident memory grew "
        "%.1f MiB over the %llu MiB file (goal under %.0f MiB): %s\n",
        times->first, times->second, ratio, kGoal, grew, static_cast<unsigned long long>(kSize >> 20),
        kMostGrowthMib, met ? "met" : "missed");
    return 0;
}

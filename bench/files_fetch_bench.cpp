// How fast the File Provider extension downloads a file: 256 MiB from the loopback workspace service through
// `Api.fetch` (the body written piece by piece into a hidden file beside the destination, then moved over
// it), against `curl -s -o` of the same address with the same headers, in the same run. The goal: no more
// than 1.2 times curl's time, and a resident memory that does not grow with the file (less than an eighth of
// it: the peak after the downloads against the peak before them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "peak_memory.hpp"
#include "wenloxFiles/api.hpp"
#include "workspace_file.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSize = 256ull << 20;
constexpr double kGoal = 1.2;
constexpr double kMostGrowthMib = (kSize >> 20) / 8.0;

constexpr const char* kOurs = "api_fetch";
constexpr const char* kTheirs = "curl_s_o";

// The file laid, and the resident memory's peak before the downloads.
struct Setup : bench::WorkspaceFile {
    Setup() : WorkspaceFile("wenlox-files-fetch-bench", kSize) {}

    bool ready() {
        if (!lay()) return false;
        before = bench::peak_mib();
        return true;
    }

    std::optional<double> before;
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
    bench::curl_each(state, setup, {"-o", file.string()},
                     [&](const base::proc::Result&) { return fs::file_size(file) == kSize; });
}

}  // namespace

int main(int argc, char** argv) {
    return bench::main_against_curl<Setup>(
        argc, argv, "could not lay the file and the pairing", kOurs, api_fetch, kTheirs, curl_s_o,
        [](Setup& setup, double ours, double theirs) -> std::optional<std::string> {
            const auto after = bench::peak_mib();
            if (!setup.before || !after) return std::nullopt;
            const double ratio = ours / theirs;
            const double grew = *after - *setup.before;
            const bool met = ratio <= kGoal && grew < kMostGrowthMib;
            return fmt::format(
                "Api.fetch {:.0f} ms, curl -s -o {:.0f} ms, ratio {:.3f} (goal at most {:.2f}); resident "
                "memory grew {:.1f} MiB over the {} MiB file (goal under {:.0f} MiB): {}",
                ours, theirs, ratio, kGoal, grew, kSize >> 20, kMostGrowthMib, met ? "met" : "missed");
        });
}

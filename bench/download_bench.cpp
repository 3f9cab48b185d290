// How fast a program is fetched into the cache: 1 GiB from a loopback HTTPS server through the project's
// HTTP client, written piece by piece into the job's cache folder with the job's progress noted at every
// piece, against `curl -s -o` of the same address into a file beside it, in the same run. Both speak TLS
// through the same library on the same machine, so the goal is at least 80% of curl's figure: what is lost
// below that is lost in how the pieces are taken and written.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/clock.hpp"
#include "base/proc.hpp"
#include "computer/programs/fetch.hpp"
#include "computer/programs/jobs.hpp"
#include "medians.hpp"
#include "support/https_server.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using computer::programs::State;

constexpr std::uint64_t kSize = 1ull << 30;
constexpr auto kCurlLimit = 600s;
constexpr int kRepetitions = 5;
constexpr double kGoal = 0.80;

constexpr const char* kOurs = "fetch_into_cache";
constexpr const char* kTheirs = "curl_s_o";

// The cache folder lies in the benchmark's own folder: the variable is set before anything reads it.
struct Setup {
    bench::TempFolder temp{"wenlox-download-bench"};
    bool cache_home = ::setenv("XDG_CACHE_HOME", (temp.path() / "cache").c_str(), 1) == 0;
    test_support::HttpsServer server{temp.path()};
    std::string url = server.base() + "/program.dmg";
    base::ManualClock clock;
    computer::programs::Jobs jobs{clock};
    std::string id = "program-bench";
    fs::path dir = computer::programs::cache_for(url);

    Setup() {
        server.serve("/program.dmg", {.length = kSize});
        fs::create_directories(dir);
        jobs.jobs().list.push_back({.id = id, .key = url, .state = {State::Fetching{}}});
    }
};

void fetch_into_cache(benchmark::State& state, Setup& setup) {
    const fs::path file = setup.dir / "download";
    for (auto _ : state) {
        const auto fetched =
            computer::programs::fetch(setup.url, file, {.authorities = setup.server.authority()},
                                      [&](std::optional<std::uint64_t> size, std::uint64_t got) {
                                          setup.jobs.set_state(setup.id, {State::Fetching{size, got}});
                                      });
        if (!fetched || fs::file_size(file) != kSize) {
            state.SkipWithError(fetched ? "the file is not whole" : fetched.error().c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
}

void curl_s_o(benchmark::State& state, Setup& setup) {
    const fs::path file = setup.temp.path() / "curl-download";
    for (auto _ : state) {
        const auto run = base::proc::run(
            {.program = "/usr/bin/curl",
             .args = {"-s", "-o", file.string(), "--cacert", setup.server.authority().string(), setup.url},
             .limit = kCurlLimit});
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
    if (setup.temp.path().empty() || !setup.cache_home) {
        std::fprintf(stderr, "could not make a folder for the cache\n");
        return 1;
    }
    const auto speeds = bench::median_speeds(
        benchmark::RegisterBenchmark(kOurs, fetch_into_cache, std::ref(setup)),
        benchmark::RegisterBenchmark(kTheirs, curl_s_o, std::ref(setup)), kOurs, kTheirs, kRepetitions);
    if (!speeds) return 1;
    std::printf("fetch into the cache %.0f MB/s, curl -s -o %.0f MB/s, ratio %.3f (goal %.2f): %s\n",
                speeds->ours / 1e6, speeds->theirs / 1e6, speeds->ratio(), kGoal,
                speeds->ratio() >= kGoal ? "met" : "missed");
    return 0;
}

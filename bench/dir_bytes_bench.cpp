// How fast the bytes of an app bundle are counted for the approval card (`programs::dir_bytes`), against
// `du -sb` over the same tree on the same machine in the same run. Both look at every entry once without
// following links. The tree has 50,000 entries: folders three levels deep, small files and links, as a large
// bundle has. The goal: no more than twice du's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "computer/programs/seals.hpp"
#include "medians.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kEntries = 50'000;
// Each leaf folder holds this many entries: files, and one link in ten.
constexpr int kPerFolder = 50;
constexpr int kRepetitions = 5;
constexpr double kGoal = 2.0;
constexpr auto kDuLimit = 120s;

constexpr const char* kOurs = "dir_bytes";
constexpr const char* kTheirs = "du_sb";

// Writes the tree: Contents/<a>/<b>/ folders, each with kPerFolder entries, until kEntries entries stand
// (folders included). False when a step failed.
bool write_tree(const fs::path& app) {
    int entries = 0;
    std::error_code error;
    for (int a = 0; entries < kEntries; ++a) {
        const fs::path outer = app / "Contents" / fmt::format("part-{:03}", a);
        fs::create_directories(outer, error);
        ++entries;
        for (int b = 0; b < 10 && entries < kEntries; ++b) {
            const fs::path inner = outer / fmt::format("group-{:02}", b);
            fs::create_directory(inner, error);
            ++entries;
            for (int i = 0; i < kPerFolder && entries < kEntries; ++i, ++entries) {
                const fs::path entry = inner / fmt::format("file-{:03}", i);
                if (i % 10 == 9) {
                    fs::create_symlink("file-000", entry, error);
                } else {
                    std::ofstream out{entry, std::ios::binary};
                    out << std::string(static_cast<std::size_t>(100 + i * 37), 'x');
                    if (!out) return false;
                }
                if (error) return false;
            }
        }
        if (error) return false;
    }
    return true;
}

void count_with_ours(benchmark::State& state, const fs::path& app) {
    for (auto _ : state)
        benchmark::DoNotOptimize(computer::programs::dir_bytes(app));
}

void count_with_du(benchmark::State& state, const fs::path& app) {
    for (auto _ : state) {
        const auto run =
            base::proc::run({.program = "/usr/bin/du", .args = {"-sb", app.string()}, .limit = kDuLimit});
        if (!run.ok()) {
            state.SkipWithError(("du failed: " + run.why + run.err).c_str());
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const bench::TempFolder folder{"wenlox-dir-bytes-bench"};
    const fs::path app = folder.path() / "Large.app";
    if (folder.path().empty() || !write_tree(app)) {
        std::fprintf(stderr, "could not write the tree at %s\n", app.c_str());
        return 1;
    }
    const auto medians = bench::median_milliseconds(benchmark::RegisterBenchmark(kOurs, count_with_ours, app),
                                                    benchmark::RegisterBenchmark(kTheirs, count_with_du, app),
                                                    kOurs, kTheirs, kRepetitions);
    if (!medians) return 1;
    const auto [ours, theirs] = *medians;
    const double ratio = ours / theirs;
    std::printf("programs::dir_bytes %.1f ms, du -sb %.1f ms over %d entries, ratio %.3f (goal %.2f): %s\n",
                ours, theirs, kEntries, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return 0;
}

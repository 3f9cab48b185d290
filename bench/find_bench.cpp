// How fast `ComputerFind` looks through a folder of 20,000 entries by their names, when the computer's index
// gives nothing (none covers the temporary folder), against `find DIR -iname` over the same tree on the same
// machine in the same run. Both read every folder; ours also looks at each entry's own metadata, which the
// limits of the walk need. The goal: no more than twice find's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "computer/files/find.hpp"
#include "medians.hpp"
#include "temp_folder.hpp"
#include "tree.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 200 folders of 99 files each: 20,000 entries in all, the most the walk looks at.
constexpr int kFolders = 200;
constexpr int kPerFolder = 99;
constexpr int kEntries = kFolders * (kPerFolder + 1);
// One file in 4,000 is named with the query (five in all), so the walk never stops early at fifty hits.
constexpr int kNamedEvery = 4'000;
constexpr std::size_t kNamed = (kFolders * kPerFolder + kNamedEvery - 1) / kNamedEvery;
constexpr const char* kQuery = "needle";
constexpr int kRepetitions = 5;
constexpr double kGoal = 2.0;
constexpr auto kFindLimit = 60s;

constexpr const char* kOurs = "find_walk";
constexpr const char* kTheirs = "find_iname";

void walk_with_ours(benchmark::State& state, const std::vector<std::string>& granted) {
    for (auto _ : state) {
        auto found = computer::files::find(granted, "", kQuery, "name");
        if (!found || (*found)["items"].size() != kNamed) {
            state.SkipWithError("find did not find the named files");
            break;
        }
        benchmark::DoNotOptimize(found);
    }
}

void walk_with_find(benchmark::State& state, const fs::path& root) {
    const std::string pattern = fmt::format("*{}*", kQuery);
    for (auto _ : state) {
        const auto run = base::proc::run(
            {.program = "/usr/bin/find", .args = {root.string(), "-iname", pattern}, .limit = kFindLimit});
        if (!run.ok() || run.out.empty()) {
            state.SkipWithError(("find failed: " + run.why + run.err).c_str());
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const bench::TempFolder folder{"wenlox-find-bench"};
    if (folder.path().empty() || !bench::write_tree(folder.path(), kFolders, kPerFolder, kNamedEvery)) {
        std::fprintf(stderr, "could not write the tree in %s\n", folder.path().c_str());
        return 1;
    }
    const std::vector<std::string> granted{fs::canonical(folder.path()).string()};
    const auto medians = bench::median_milliseconds(
        benchmark::RegisterBenchmark(kOurs, walk_with_ours, granted),
        benchmark::RegisterBenchmark(kTheirs, walk_with_find, folder.path()), kOurs, kTheirs, kRepetitions);
    if (!medians) return 1;
    const auto [ours, theirs] = *medians;
    const double ratio = ours / theirs;
    std::printf("find's walk %.1f ms, find -iname %.1f ms on %d entries, ratio %.3f (goal %.2f): %s\n", ours,
                theirs, kEntries, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return 0;
}

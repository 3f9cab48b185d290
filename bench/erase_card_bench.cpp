// How fast `ComputerErase` draws its card for a folder of 100,000 files (taking the folder aside, walking it,
// building the digest of every file's size and time, putting it back), against `find -printf '%s %T@ %p'`
// printing the same figures of the same tree on the same machine in the same run. Both read every folder
// and look at every entry's own metadata. The goal: no more than twice find's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "computer/core/computer.hpp"
#include "computer/files/erase.hpp"
#include "medians.hpp"
#include "temp_folder.hpp"
#include "tree.hpp"

namespace {

namespace fs = std::filesystem;

// 1,000 folders of 100 files each.
constexpr int kFolders = 1'000;
constexpr int kPerFolder = 100;
constexpr int kFiles = kFolders * kPerFolder;
constexpr int kRepetitions = 5;
constexpr double kGoal = 2.0;

constexpr const char* kOurs = "erase_card";
constexpr const char* kTheirs = "find_printf";

void card_with_ours(benchmark::State& state, computer::Computer& computer,
                    const std::vector<std::string>& granted, const std::string& item) {
    const base::Json act = {{"name", "ComputerErase"}};
    const std::string counted = "\"files\":\"" + std::to_string(kFiles) + "\"";
    for (auto _ : state) {
        auto held = computer::files::erase(computer, act, granted, item);
        if (!held || !held->contains("held") ||
            (*held)["held"]["drawing"].get<std::string>().find(counted) == std::string::npos) {
            state.SkipWithError(
                ("the erase drew no card of every file: " + (held ? held->dump() : held.error())).c_str());
            break;
        }
        benchmark::DoNotOptimize(held);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const bench::TempFolder folder{"wenlox-erase-card-bench"};
    const fs::path root = folder.path().empty() ? fs::path{} : fs::canonical(folder.path());
    const fs::path tree = root / "granted" / "tree";
    if (root.empty() || !bench::write_tree(tree, kFolders, kPerFolder, kFiles + 1)) {
        std::fprintf(stderr, "could not write the tree in %s\n", root.c_str());
        return 1;
    }
    computer::Computer computer{root / "computer.json", computer::Config{}};
    const std::vector<std::string> granted{(root / "granted").string()};
    const auto medians = bench::median_milliseconds(
        benchmark::RegisterBenchmark(kOurs, card_with_ours, std::ref(computer), granted, tree.string()),
        bench::command(kTheirs, "/usr/bin/find", {tree.string(), "-printf", "%s %T@ %p\n"}), kOurs, kTheirs,
        kRepetitions);
    if (!medians) return 1;
    const auto [ours, theirs] = *medians;
    const double ratio = ours / theirs;
    std::printf("erase card %.1f ms, find -printf %.1f ms on %d files, ratio %.3f (goal %.2f): %s\n", ours,
                theirs, kFiles, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return 0;
}

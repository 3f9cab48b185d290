// How fast the member's file browser lists a folder of 2,000 files (`files::computer_list`: the path guard
// on the folder and on every entry, each entry's own details, the sort), against `ls -la` over the same
// folder on the same machine in the same run. The goal: no more than three times ls's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "computer/core/computer.hpp"
#include "computer/files/member.hpp"
#include "medians.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2'000;
constexpr int kRepetitions = 5;
constexpr double kGoal = 3.0;

constexpr const char* kOurs = "computer_list";
constexpr const char* kTheirs = "ls_la";

bool write_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return false;
    for (int i = 0; i < kFiles; ++i) {
        // Mixed letter case, so the sort has work to do.
        std::ofstream out{folder /
                          fmt::format("{}-report-{:04}.txt", i % 2 ? "Q" : "a", (i * 7919) % kFiles)};
        out << std::string(static_cast<std::size_t>(i % 300), 'x');
        if (!out) return false;
    }
    return true;
}

void list_with_ours(benchmark::State& state, const computer::Computer& computer, const fs::path& folder) {
    for (auto _ : state) {
        const auto answer = computer::files::computer_list(computer, folder.native());
        if (answer["ok"] != true || answer["entries"].size() != kFiles) {
            state.SkipWithError("computer_list did not list the folder");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const bench::TempFolder temp{"wenlox-member-list-bench"};
    const fs::path folder = fs::weakly_canonical(temp.path()) / "Shelf";
    if (temp.path().empty() || !write_folder(folder)) {
        std::fprintf(stderr, "could not write the folder at %s\n", folder.c_str());
        return 1;
    }
    computer::Config config;
    config.enabled = true;
    config.folders = {folder.string()};
    const computer::Computer computer{temp.path() / "computer.json", config};

    const auto medians = bench::median_milliseconds(
        benchmark::RegisterBenchmark(kOurs, list_with_ours, std::cref(computer), folder),
        bench::command(kTheirs, "/usr/bin/ls", {"-la", folder.string()}), kOurs, kTheirs, kRepetitions);
    if (!medians) return 1;
    const auto [ours, theirs] = *medians;
    const double ratio = ours / theirs;
    std::printf("computer_list %.2f ms, ls -la %.2f ms over %d files, ratio %.3f (goal %.2f): %s\n", ours,
                theirs, kFiles, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return 0;
}

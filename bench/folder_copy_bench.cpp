// How fast `ComputerCopy` copies a folder 5,000 levels deep (one folder a level, as a zip entry's long name
// makes one, and a file at the bottom) and a folder of 10,000 small files, against `cp -r` copying the same
// folders on the same machine in the same run. The goal: each within 1.5 times cp's time. cp names every
// entry by its whole path, which the system takes only up to 4,096 bytes: on the deep folder it gives up part
// of the way down ("File name too long"), and its figure there is its time until it gave up; ours copies the
// folder whole, and is checked to. Then the erase's removal of a copy of the deep folder runs with no more
// than 256 open files (`ulimit -n 256`, the Mac's default), and is checked to leave nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/proc.hpp"
#include "computer/core/computer.hpp"
#include "computer/files/aside.hpp"
#include "computer/files/write.hpp"
#include "medians.hpp"
#include "support/deep_folder.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kLevels = 5'000;
constexpr int kFiles = 10'000;
constexpr int kRepetitions = 5;
constexpr double kGoal = 1.5;

constexpr const char* kOursDeep = "copy_act_deep";
constexpr const char* kTheirsDeep = "cp_r_deep";
constexpr const char* kOursWide = "copy_act_wide";
constexpr const char* kTheirsWide = "cp_r_wide";

// Removes the copy a run made, outside the time measured.
void remove_copy(benchmark::State& state, const fs::path& copy) {
    state.PauseTiming();
    (void)base::remove_tree(copy);
    state.ResumeTiming();
}

void copy_with_ours(benchmark::State& state, computer::Computer& computer,
                    const std::vector<std::string>& granted, const fs::path& from, const fs::path& to) {
    for (auto _ : state) {
        auto copied = computer::files::copy_file(computer, granted, from.string(), to.string());
        if (!copied || (*copied)["success"] != true) {
            state.SkipWithError(("the copy failed: " + (copied ? copied->dump() : copied.error())).c_str());
            break;
        }
        remove_copy(state, to);
    }
}

// `cp -r`, which on the deep folder gives up part of the way (`gives_up`).
void copy_with_cp(benchmark::State& state, const fs::path& from, const fs::path& to, bool gives_up) {
    for (auto _ : state) {
        const auto run = base::proc::run({.program = "/usr/bin/cp",
                                          .args = {"-r", from.string(), to.string()},
                                          .limit = std::chrono::minutes{5}});
        if (!run.ok() && !gives_up) {
            state.SkipWithError(("cp -r failed: " + run.why + run.err).c_str());
            break;
        }
        remove_copy(state, to);
    }
}

// Whether the erase's removal takes a copy of the deep folder whole with no more than 256 open files.
bool erased_within_few_files(computer::Computer& computer, const std::vector<std::string>& granted,
                             const fs::path& deep, const fs::path& copy) {
    auto copied = computer::files::copy_file(computer, granted, deep.string(), copy.string());
    if (!copied || (*copied)["success"] != true) return false;
    bool removed = false;
    {
        const test_support::FewOpenFiles few{256};
        removed = base::remove_tree(copy).has_value();
    }
    std::error_code error;
    return removed && !fs::exists(copy, error);
}

// How many levels cp made before it gave up.
int levels_made(const fs::path& top) {
    base::Fd here{::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    int levels = 0;
    while (here.open()) {
        here = base::Fd{::openat(here.get(), "d", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (here.open()) ++levels;
    }
    return levels;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const bench::TempFolder folder{"wenlox-folder-copy-bench"};
    const fs::path root = folder.path().empty() ? fs::path{} : fs::canonical(folder.path());
    const fs::path granted_folder = root / "granted";
    const fs::path deep = granted_folder / "deep";
    const fs::path wide = granted_folder / "wide";
    std::error_code error;
    bool made = !root.empty() && test_support::make_deep(deep, kLevels, "d", "bottom.txt", "bottom") &&
                fs::create_directories(wide, error);
    for (int i = 0; made && i < kFiles; ++i)
        made = base::write_whole(wide / fmt::format("document-{:05}.txt", i), "a line of text\n").has_value();
    if (!made) {
        std::fprintf(stderr, "could not make the folders in %s\n", root.c_str());
        return 1;
    }
    computer::Computer computer{root / "computer.json", computer::Config{}};
    computer::files::note_in(root / "aside");
    const std::vector<std::string> granted{granted_folder.string()};
    const fs::path deep_copy = granted_folder / "deep copy";
    const fs::path wide_copy = granted_folder / "wide copy";

    // That ours copies the deep folder whole, and how far cp gets, once before the runs.
    auto once = computer::files::copy_file(computer, granted, deep.string(), deep_copy.string());
    const bool whole = once && (*once)["success"] == true &&
                       test_support::deepest(deep_copy, kLevels, "d", "bottom.txt") == "bottom";
    (void)base::remove_tree(deep_copy);
    (void)base::proc::run({.program = "/usr/bin/cp",
                           .args = {"-r", deep.string(), deep_copy.string()},
                           .limit = std::chrono::minutes{5}});
    const int cp_levels = levels_made(deep_copy);
    (void)base::remove_tree(deep_copy);
    if (!whole) {
        std::fprintf(stderr, "the copy act did not copy the deep folder whole\n");
        return 1;
    }
    const bool erased = erased_within_few_files(computer, granted, deep, deep_copy);

    std::vector<benchmark::internal::Benchmark*> runs{
        benchmark::RegisterBenchmark(kOursDeep, copy_with_ours, std::ref(computer), granted, deep, deep_copy),
        benchmark::RegisterBenchmark(kTheirsDeep, copy_with_cp, deep, deep_copy, true),
        benchmark::RegisterBenchmark(kOursWide, copy_with_ours, std::ref(computer), granted, wide, wide_copy),
        benchmark::RegisterBenchmark(kTheirsWide, copy_with_cp, wide, wide_copy, false),
    };
    for (auto* run : runs)
        run->UseRealTime()->Repetitions(kRepetitions)->Iterations(1)->Unit(benchmark::kMillisecond);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto deep_times = reporter.both(kOursDeep, kTheirsDeep);
    const auto wide_times = reporter.both(kOursWide, kTheirsWide);
    if (!deep_times || !wide_times) return 1;

    const double deep_ratio = deep_times->first.real_time / deep_times->second.real_time;
    const double wide_ratio = wide_times->first.real_time / wide_times->second.real_time;
    const std::string gave_up =
        cp_levels < kLevels ? fmt::format(", which gives up at {} levels", cp_levels) : std::string{};
    std::printf(
        "folder copy: %d levels %.1f ms (whole), cp -r %.1f ms%s, ratio %.3f; %d files %.1f ms, cp -r "
        "%.1f ms, ratio %.3f (goal %.2f each); erase of %d levels within 256 open files: %s; %s\n",
        kLevels, deep_times->first.real_time, deep_times->second.real_time, gave_up.c_str(), deep_ratio,
        kFiles, wide_times->first.real_time, wide_times->second.real_time, wide_ratio, kGoal, kLevels,
        erased ? "whole" : "not whole",
        deep_ratio <= kGoal && wide_ratio <= kGoal && erased ? "met" : "missed");
    return 0;
}

// What every program here shares: the usual table on standard output, and the median of each benchmark's
// repetitions kept for the closing line that gives both figures, their ratio and the goal; or, for a program
// that times its own rounds, the median of those.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/proc.hpp"

namespace bench {

struct Median {
    double real_time = 0;  // per iteration, in the benchmark's unit
    std::map<std::string, double> counters;
};

class MedianReporter : public benchmark::ConsoleReporter {
public:
    // A reporter handed in does not follow --benchmark_color, so colour only a terminal.
    MedianReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            Median& median = medians_[run.run_name.function_name];
            median.real_time = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters)
                median.counters[name] = counter.value;
        }
    }

    // The medians of the two benchmarks the closing line compares; none (said on standard error) when one of
    // them gave no figure.
    std::optional<std::pair<Median, Median>> both(const std::string& ours, const std::string& theirs) const {
        const auto first = medians_.find(ours);
        const auto second = medians_.find(theirs);
        if (first == medians_.end() || second == medians_.end()) {
            std::fprintf(stderr, "one of the two benchmarks gave no figure\n");
            return std::nullopt;
        }
        return std::pair{first->second, second->second};
    }

    // The two benchmarks' median speeds in bytes a second, for a closing line in MB/s; none as with `both`.
    struct Speeds {
        double ours = 0;
        double theirs = 0;
        double ratio() const { return ours / theirs; }
    };
    std::optional<Speeds> speeds(const std::string& ours, const std::string& theirs) const {
        auto medians = both(ours, theirs);
        if (!medians) return std::nullopt;
        return Speeds{medians->first.counters["bytes_per_second"],
                      medians->second.counters["bytes_per_second"]};
    }

private:
    std::map<std::string, Median> medians_;
};

// Runs the two benchmarks registered as `ours` and `theirs`, each timed in real time over `repetitions` runs
// and reported in milliseconds, and gives the median time of each in milliseconds: the two figures of the
// closing line. None (said on standard error) when one of them gave no figure.
inline std::optional<std::pair<double, double>> median_milliseconds(benchmark::internal::Benchmark* ours,
                                                                    benchmark::internal::Benchmark* theirs,
                                                                    const std::string& ours_name,
                                                                    const std::string& theirs_name,
                                                                    int repetitions) {
    for (auto* bench : {ours, theirs})
        bench->UseRealTime()->Repetitions(repetitions)->Unit(benchmark::kMillisecond);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto medians = reporter.both(ours_name, theirs_name);
    if (!medians) return std::nullopt;
    return std::pair{medians->first.real_time, medians->second.real_time};
}

// How many times a benchmark body runs within one repetition: once (for work that takes long enough to time
// alone), or as many times as the library finds it needs.
enum class Iterations { one, chosen };

// Runs the two benchmarks over `repetitions` runs in real time, reported in milliseconds, and gives their
// median speeds (from `SetBytesProcessed`): the two figures of a closing line in MB/s. None (said on
// standard error) when one of them gave no figure.
inline std::optional<MedianReporter::Speeds> median_speeds(benchmark::internal::Benchmark* ours,
                                                           benchmark::internal::Benchmark* theirs,
                                                           const std::string& ours_name,
                                                           const std::string& theirs_name, int repetitions,
                                                           Iterations iterations = Iterations::one) {
    for (auto* bench : {ours, theirs}) {
        if (iterations == Iterations::one) bench->Iterations(1);
        bench->UseRealTime()->Repetitions(repetitions)->Unit(benchmark::kMillisecond);
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.speeds(ours_name, theirs_name);
}

// A benchmark of an outside command: `program` with `args` run once per iteration (each given five minutes),
// the benchmark failing with its words when a run does not end well.
inline benchmark::internal::Benchmark* command(const char* name, std::string program,
                                               std::vector<std::string> args) {
    return benchmark::RegisterBenchmark(name, [program, args](benchmark::State& state) {
        for (auto _ : state) {
            const auto run =
                base::proc::run({.program = program, .args = args, .limit = std::chrono::minutes{5}});
            if (!run.ok()) {
                state.SkipWithError((program + " failed: " + run.why + run.err).c_str());
                break;
            }
        }
    });
}

// The median of a program's own rounds (of an even number, the upper of the middle two).
inline double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

}  // namespace bench

// How fast the File Provider extension turns a workspace listing into a change report: a 20,000-entry
// listing decoded from its JSON, named (each entry's item identifier and its parent's, through the folder
// map) and compared with the report of the listing before it, in which 1% of the entries differ; against
// `jq -c '.items | sort_by(.path)'` over the same JSON, in the same run. The goal: no more than 2 times jq's
// time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "medians.hpp"
#include "temp_folder.hpp"
#include "wenloxFiles/folders.hpp"
#include "wenloxFiles/workspace.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 20'000;
constexpr int kFolders = 400;
constexpr int kChangedEvery = 100;  // 1%
constexpr int kRepetitions = 9;
constexpr double kGoal = 2.0;

constexpr const char* kOurs = "decode_name_difference";
constexpr const char* kTheirs = "jq_sort_by_path";

// A workspace's listing: folders, files in them with ids and versions; with `changed`, every hundredth file
// has a new head and bytes.
base::Json listing(bool changed) {
    base::Json items = base::Json::array();
    for (int i = 0; i < kFolders; ++i)
        items.push_back({{"path", fmt::format("Projects/Folder {:03}", i)},
                         {"folder", true},
                         {"modified", "2024-05-01T12:34:56.789Z"}});
    for (int i = 0; i < kEntries - kFolders; ++i) {
        const bool moved_on = changed && i % kChangedEvery == 0;
        items.push_back({{"id", fmt::format("f{:06}", i)},
                         {"path", fmt::format("Projects/Folder {:03}/Notes {:05}.txt", i % kFolders, i)},
                         {"folder", false},
                         {"head", fmt::format("h{}-{}", i, moved_on ? 2 : 1)},
                         {"bytes", fmt::format("b{}-{}", i, moved_on ? 2 : 1)},
                         {"size", 1000 + i},
                         {"modified", "2024-05-01T12:34:56.789Z"}});
    }
    return {{"tag", changed ? "t2" : "t1"}, {"items", std::move(items)}};
}

struct Setup {
    bench::TempFolder temp{"wenlox-files-difference-bench"};
    fs::path file = temp.path() / "listing.json";
    std::string text;
    wenloxFiles::Folders folders{temp.path() / "w1.folders.json"};
    wenloxFiles::Told previous;

    bool ready() {
        if (temp.path().empty()) return false;
        const auto before = base::json::compact(listing(false));
        const auto now = base::json::compact(listing(true));
        if (!before || !now) return false;
        text = *now;
        if (!base::replace_file(file, text)) return false;
        const auto json = base::json::parse(*before);
        if (!json) return false;
        const auto decoded = wenloxFiles::Listing::from(*json);
        if (!decoded) return false;
        previous = wenloxFiles::naming(*decoded, folders);
        return true;
    }
};

void decode_name_difference(benchmark::State& state, Setup& setup) {
    for (auto _ : state) {
        const auto json = base::json::parse(setup.text);
        auto decoded = json ? wenloxFiles::Listing::from(*json) : std::unexpected(std::string("not JSON"));
        if (!decoded) {
            state.SkipWithError(("the listing did not decode: " + decoded.error()).c_str());
            break;
        }
        const auto told = wenloxFiles::naming(*decoded, setup.folders);
        const auto found = wenloxFiles::difference(setup.previous, told);
        if (found.changed.size() != (kEntries - kFolders) / kChangedEvery || !found.gone.empty()) {
            state.SkipWithError("the difference is not the 1% changed");
            break;
        }
        benchmark::DoNotOptimize(found);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Setup setup;
    if (!setup.ready()) {
        std::fprintf(stderr, "could not lay the listings\n");
        return 1;
    }
    const auto times = bench::median_milliseconds(
        benchmark::RegisterBenchmark(kOurs, decode_name_difference, std::ref(setup))->Iterations(1),
        bench::command(kTheirs, "/usr/bin/jq", {"-c", ".items | sort_by(.path)", setup.file.string()})
            ->Iterations(1),
        kOurs, kTheirs, kRepetitions);
    if (!times) return 1;
    const double ratio = times->first / times->second;
    std::printf(
        "decoding, naming and comparing a %d-entry listing %.1f ms, jq -c '.items | sort_by(.path)' %.1f ms, "
        "ratio %.3f (goal at most %.1f): %s\n",
        kEntries, times->first, times->second, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return 0;
}

// How fast `ComputerFind` finds files by name through the desktop's own index (Tracker's miner, started for
// the run in a session of its own over a granted folder of 19,000 files in 190 folders, and left to crawl it
// whole), against the same act looking through the folder itself, as it does where no index covers it, over
// the same tree in the same run. The tree is smaller than the most a look goes through, so that both find
// every file named with the query, and the two answers are checked to be the same: the index must find what
// the look finds. The query stands inside the names' first word, where only a match wherever it stands in a
// name finds it. The files are empty and of a kind whose words no extractor reads: a search by name needs
// their names alone, and nothing writes to the index while it is asked. The goal: through the index, no more
// than half as long again as looking through the folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "computer/files/find.hpp"
#include "mac/file_index.hpp"
#include "medians.hpp"
#include "support/file_miner.hpp"
#include "support/private_session.hpp"
#include "tree.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A tree of 190 folders of 100 files each, one file in 2,500 named with the query: 19,190 entries below it,
// which a look goes through whole (it stops at 20,000).
constexpr int kFolders = 190;
constexpr int kPerFolder = 100;
constexpr int kNamedEvery = 2'500;
constexpr double kGoal = 1.5;
constexpr const char* kQuery = "eedle";
constexpr int kRepetitions = 9;
// Crawling the tree takes the miner a while; it is asked how far it has come this often, this long at most.
constexpr auto kLookAgain = 2s;
constexpr auto kMostCrawling = 30min;
// The session outlives the crawl and the measures.
constexpr std::chrono::seconds kSessionLife = 1h;

// An index that covers nothing, as where none runs: the act looks through the folder.
struct NoIndex final : mac::FileIndex {
    std::optional<Indexed> search(const fs::path&, std::string_view, By, std::size_t, base::Clock&,
                                  base::Instant) override {
        return std::nullopt;
    }
};

// The items of an answer, in the order of their paths; nothing when it is no answer.
std::optional<std::vector<std::string>> items_of(const std::expected<base::Json, std::string>& found) {
    if (!found) return std::nullopt;
    std::vector<std::string> items;
    for (const auto& item : (*found)["items"])
        items.push_back(item.dump());
    std::ranges::sort(items);
    return items;
}

void find_by_name(benchmark::State& state, const std::vector<std::string>& granted,
                  const std::vector<std::string>& expected, bool indexed) {
    std::unique_ptr<mac::Installed<mac::FileIndex>> none;
    if (!indexed) none = std::make_unique<mac::Installed<mac::FileIndex>>(std::make_unique<NoIndex>());
    const std::string how = indexed ? "by the computer's own index." : "then by looking through 19190 files.";
    for (auto _ : state) {
        auto found = computer::files::find(granted, "", kQuery, "name");
        const std::string receipt = found ? (*found)["receipt"].get<std::string>() : found.error();
        if (!receipt.ends_with(how) || items_of(found) != expected) {
            state.SkipWithError(("find did not answer as expected: " + receipt).c_str());
            break;
        }
        benchmark::DoNotOptimize(found);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    auto session = test_support::PrivateSession::start(kSessionLife);
    if (!session) {
        std::fprintf(stderr, "no session: %s\n", session.error().c_str());
        return 1;
    }
    const fs::path tree = (*session)->home() / "Documents" / "Tree";
    if (!bench::write_tree(tree, kFolders, kPerFolder, kNamedEvery, true)) {
        std::fprintf(stderr, "could not write the tree in %s\n", tree.c_str());
        return 1;
    }
    const std::size_t entries = static_cast<std::size_t>(kFolders) * (kPerFolder + 1);
    auto miner = test_support::FileMiner::start(**session);
    if (!miner) {
        std::fprintf(stderr, "no miner: %s\n", miner.error().c_str());
        return 1;
    }
    const auto began = std::chrono::steady_clock::now();
    std::optional<std::size_t> crawled;
    // Crawled every entry, and done: the store is no longer written to.
    while ((crawled = (*miner)->indexed(tree)).value_or(0) < entries || !(*miner)->idle()) {
        if (std::chrono::steady_clock::now() - began > kMostCrawling) {
            std::fprintf(stderr, "the miner crawled %zu of %zu entries\n", crawled.value_or(0), entries);
            return 1;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
    std::fprintf(stderr, "the miner crawled %zu entries in %.1f s\n", *crawled,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());

    // What looking through the tree finds is what the index must find.
    const std::vector<std::string> granted{tree.string()};
    std::optional<std::vector<std::string>> expected;
    {
        mac::Installed<mac::FileIndex> none{std::make_unique<NoIndex>()};
        expected = items_of(computer::files::find(granted, "", kQuery, "name"));
    }
    const std::size_t named = static_cast<std::size_t>(kFolders * kPerFolder / kNamedEvery) + 1;
    if (!expected || expected->size() != named) {
        std::fprintf(stderr, "looking through the tree found %zu files, not %zu\n",
                     expected ? expected->size() : 0, named);
        return 1;
    }

    const std::string ours = "find_through_the_index";
    const std::string theirs = "find_looking_through";
    for (const bool indexed : {true, false})
        benchmark::RegisterBenchmark((indexed ? ours : theirs).c_str(), find_by_name, granted, *expected,
                                     indexed)
            ->UseRealTime()
            ->Repetitions(kRepetitions)
            ->Unit(benchmark::kMillisecond);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto medians = reporter.both(ours, theirs);
    if (!medians) return 1;
    const double through = medians->first.real_time;
    const double looking = medians->second.real_time;
    const double ratio = through / looking;
    std::printf(
        "find through the index %.1f ms, looking through %.1f ms on %d files (both found the same %zu), "
        "ratio %.3f (goal %.2f): %s\n",
        through, looking, kFolders * kPerFolder, named, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return 0;
}

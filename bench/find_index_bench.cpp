// How fast `ComputerFind` finds files by name through the desktop's own index (Tracker's miner, started for
// the run in a session of its own over a granted folder of 50,000 files, and left to finish crawling and
// reading them), against the same act looking through the folder itself, as it does where no index covers
// it, over the same tree in the same run. A name is matched anywhere in it, as the walk matches it, so the
// index reads every name it holds below the folder; the walk ends at its limit of 20,000 entries and never
// looks at a file's own metadata when matching names alone, so it pays for less than half the tree and
// finds less than half the files, while the index answers for all of them. The goal: the index no slower
// than the walk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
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

// 500 folders of 100 files each: 50,000 files, and 50,500 entries with their folders.
constexpr int kFolders = 500;
constexpr int kPerFolder = 100;
constexpr std::size_t kFiles = kFolders * kPerFolder;
constexpr std::size_t kEntries = kFiles + kFolders;
// One file in 2,500 is named with the query: twenty in all, spread over the tree.
constexpr int kNamedEvery = 2'500;
constexpr std::size_t kNamed = kFiles / kNamedEvery;
constexpr const char* kQuery = "needle";
constexpr int kRepetitions = 5;
constexpr double kGoal = 1.0;
// Crawling the tree takes the miner a while; it is asked how far it has come this often, this long at most.
constexpr auto kLookAgain = 500ms;
constexpr auto kMostCrawling = 15min;

constexpr const char* kOurs = "find_through_the_index";
constexpr const char* kTheirs = "find_looking_through";

// An index that covers nothing, as where none runs: the act looks through the folder.
struct NoIndex final : mac::FileIndex {
    std::optional<std::vector<std::string>> search(const fs::path&, std::string_view, By, std::size_t,
                                                   base::Clock&, base::Instant) override {
        return std::nullopt;
    }
};

void find_by_name(benchmark::State& state, const std::vector<std::string>& granted, bool indexed) {
    std::unique_ptr<mac::Installed<mac::FileIndex>> none;
    if (!indexed) none = std::make_unique<mac::Installed<mac::FileIndex>>(std::make_unique<NoIndex>());
    const std::string how = indexed ? "by the computer's own index." : "by looking through 20000 files";
    for (auto _ : state) {
        auto found = computer::files::find(granted, "", kQuery, "name");
        const std::string receipt = found ? (*found)["receipt"].get<std::string>() : found.error();
        if (receipt.find(how) == std::string::npos || (indexed && (*found)["items"].size() != kNamed)) {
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

    auto session = test_support::PrivateSession::start();
    if (!session) {
        std::fprintf(stderr, "no session: %s\n", session.error().c_str());
        return 1;
    }
    const fs::path tree = (*session)->home() / "Documents" / "Tree";
    if (!bench::write_tree(tree, kFolders, kPerFolder, kNamedEvery)) {
        std::fprintf(stderr, "could not write the tree in %s\n", tree.c_str());
        return 1;
    }
    auto miner = test_support::FileMiner::start(**session);
    if (!miner) {
        std::fprintf(stderr, "no miner: %s\n", miner.error().c_str());
        return 1;
    }
    const auto began = std::chrono::steady_clock::now();
    std::optional<std::size_t> crawled;
    // Crawled every entry, then taken the words out of every file: the store is no longer written to.
    while ((crawled = (*miner)->indexed(tree)).value_or(0) < kEntries || !(*miner)->idle()) {
        if (std::chrono::steady_clock::now() - began > kMostCrawling) {
            std::fprintf(stderr, "the miner crawled %zu of %zu entries\n", crawled.value_or(0), kEntries);
            return 1;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
    std::fprintf(stderr, "the miner crawled %zu entries in %.1f s\n", *crawled,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());

    const std::vector<std::string> granted{tree.string()};
    const auto medians = bench::median_milliseconds(
        benchmark::RegisterBenchmark(kOurs, find_by_name, granted, true),
        benchmark::RegisterBenchmark(kTheirs, find_by_name, granted, false), kOurs, kTheirs, kRepetitions);
    if (!medians) return 1;
    const auto [ours, theirs] = *medians;
    const double ratio = ours / theirs;
    std::printf(
        "find through the index %.1f ms, looking through %.1f ms on %zu files, ratio %.3f (goal %.2f): %s\n",
        ours, theirs, kFiles, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return 0;
}

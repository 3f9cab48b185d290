// How fast `ComputerFind` finds files by name through the desktop's own index (Tracker's miner, started for
// the run in a session of its own over two folders, of 50,000 and of 500,000 files, each granted in turn, and
// left to crawl them whole), against the same act looking through the folder itself, as it does where no
// index covers it, over the same trees in the same run. The files are empty and of a kind whose words no
// extractor reads: a search by name needs their names alone, and nothing writes to the index while it is
// asked. The walk ends at its limit of 20,000 entries and never looks at a file's own metadata when matching
// names alone, so it pays for less than half the smaller tree and finds less than half its files, and for a
// twenty-fifth of the larger; the index answers from all of them. The goals: the index no slower than the
// walk on 50,000 files, and at most half its time on 500,000.
#include <benchmark/benchmark.h>

#include <algorithm>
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

// A tree of `folders` folders of 100 files each, one file in 2,500 named with the query.
struct Size {
    const char* name;
    int folders;
    double goal;
};
constexpr int kPerFolder = 100;
constexpr int kNamedEvery = 2'500;
constexpr Size kSizes[] = {{"50000", 500, 1.0}, {"500000", 5'000, 0.5}};
constexpr const char* kQuery = "needle";
constexpr int kRepetitions = 5;
// Crawling the trees takes the miner a while; it is asked how far it has come this often, this long at most.
constexpr auto kLookAgain = 2s;
constexpr auto kMostCrawling = 90min;
// The session outlives the crawl and the measures.
constexpr std::chrono::seconds kSessionLife = 2h;

// An index that covers nothing, as where none runs: the act looks through the folder.
struct NoIndex final : mac::FileIndex {
    std::optional<std::vector<std::string>> search(const fs::path&, std::string_view, By, std::size_t,
                                                   base::Clock&, base::Instant) override {
        return std::nullopt;
    }
};

std::size_t files_of(const Size& size) {
    return static_cast<std::size_t>(size.folders) * kPerFolder;
}

void find_by_name(benchmark::State& state, const std::vector<std::string>& granted, std::size_t named,
                  bool indexed) {
    std::unique_ptr<mac::Installed<mac::FileIndex>> none;
    if (!indexed) none = std::make_unique<mac::Installed<mac::FileIndex>>(std::make_unique<NoIndex>());
    // The answer lists the first 50; only a walk says it looked.
    const std::size_t listed = std::min(named, computer::files::kMostFound);
    const auto answered_as_expected = [&](const std::string& receipt) {
        const bool walked = receipt.find("by looking through 20000 files") != std::string::npos;
        return indexed ? !walked && receipt.find("by the computer's own index") != std::string::npos : walked;
    };
    for (auto _ : state) {
        auto found = computer::files::find(granted, "", kQuery, "name");
        const std::string receipt = found ? (*found)["receipt"].get<std::string>() : found.error();
        if (!answered_as_expected(receipt) || (indexed && (*found)["items"].size() != listed)) {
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
    std::size_t entries = 0;
    for (const auto& size : kSizes) {
        const fs::path tree = (*session)->home() / "Documents" / fmt::format("Tree {}", size.name);
        if (!bench::write_tree(tree, size.folders, kPerFolder, kNamedEvery, true)) {
            std::fprintf(stderr, "could not write the tree in %s\n", tree.c_str());
            return 1;
        }
        entries += files_of(size) + static_cast<std::size_t>(size.folders);
    }
    auto miner = test_support::FileMiner::start(**session);
    if (!miner) {
        std::fprintf(stderr, "no miner: %s\n", miner.error().c_str());
        return 1;
    }
    const fs::path documents = (*session)->home() / "Documents";
    const auto began = std::chrono::steady_clock::now();
    std::optional<std::size_t> crawled;
    // Crawled every entry, and done: the store is no longer written to.
    while ((crawled = (*miner)->indexed(documents)).value_or(0) < entries || !(*miner)->idle()) {
        if (std::chrono::steady_clock::now() - began > kMostCrawling) {
            std::fprintf(stderr, "the miner crawled %zu of %zu entries\n", crawled.value_or(0), entries);
            return 1;
        }
        std::this_thread::sleep_for(kLookAgain);
    }
    std::fprintf(stderr, "the miner crawled %zu entries in %.1f s\n", *crawled,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());

    struct Names {
        std::string ours, theirs;
    };
    std::vector<Names> names;
    for (const auto& size : kSizes) {
        const std::vector<std::string> granted{(documents / fmt::format("Tree {}", size.name)).string()};
        const std::size_t named = files_of(size) / kNamedEvery;
        names.push_back({fmt::format("find_through_the_index/{}", size.name),
                         fmt::format("find_looking_through/{}", size.name)});
        for (const bool indexed : {true, false})
            benchmark::RegisterBenchmark((indexed ? names.back().ours : names.back().theirs).c_str(),
                                         find_by_name, granted, named, indexed)
                ->UseRealTime()
                ->Repetitions(kRepetitions)
                ->Unit(benchmark::kMillisecond);
    }
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::string line;
    bool met = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto medians = reporter.both(names[i].ours, names[i].theirs);
        if (!medians) return 1;
        const double ours = medians->first.real_time;
        const double theirs = medians->second.real_time;
        const double ratio = ours / theirs;
        met = met && ratio <= kSizes[i].goal;
        line += fmt::format(
            "{}find through the index {:.1f} ms, looking through {:.1f} ms on {} files, ratio {:.3f} "
            "(goal {:.2f})",
            line.empty() ? "" : "; ", ours, theirs, files_of(kSizes[i]), ratio, kSizes[i].goal);
    }
    std::printf("%s: %s\n", line.c_str(), met ? "met" : "missed");
    return 0;
}

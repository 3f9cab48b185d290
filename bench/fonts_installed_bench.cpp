// How fast `fonts::installed_in` lists a tree of 2,000 font files (copies of Debian's DejaVu fonts, a hundred
// to a folder), against `fc-scan --format '%{family}\n'` naming the same files on the same machine in the
// same run. Both open every file; ours reads only the few ranges that hold the names and the embedding bits,
// where fontconfig takes in the whole font. The goal: at most half of fc-scan's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "computer/fonts/installed.hpp"
#include "medians.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kFiles = 2'000;
constexpr int kPerFolder = 100;
constexpr int kRepetitions = 3;
constexpr double kGoal = 0.50;
constexpr auto kScanLimit = 600s;
const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

constexpr const char* kOurs = "installed_in";
constexpr const char* kTheirs = "fc_scan";

// The tree's folders, each holding a hundred copies of the DejaVu files taken in turn; none when there is
// nothing to copy or a copy fails.
std::vector<computer::fonts::Folder> write_tree(const fs::path& root) {
    std::vector<fs::path> fonts;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kDejaVu, error))
        if (entry.path().extension() == ".ttf") fonts.push_back(entry.path());
    if (fonts.empty()) return {};

    std::vector<computer::fonts::Folder> folders;
    for (int i = 0; i < kFiles; ++i) {
        if (i % kPerFolder == 0) {
            folders.push_back(
                {root / fmt::format("folder-{:02}", i / kPerFolder), computer::fonts::kTheSystems});
            if (!fs::create_directory(folders.back().path, error)) return {};
        }
        const fs::path& font = fonts[static_cast<std::size_t>(i) % fonts.size()];
        const fs::path copy = folders.back().path / fmt::format("{:04}-{}", i, font.filename().string());
        if (!fs::copy_file(font, copy, error)) return {};
    }
    return folders;
}

void list_with_ours(benchmark::State& state, const std::vector<computer::fonts::Folder>& folders) {
    for (auto _ : state) {
        const auto listed = computer::fonts::installed_in(folders);
        if (listed.size() != kFiles) {
            state.SkipWithError("installed_in did not list every font");
            break;
        }
        benchmark::DoNotOptimize(listed);
    }
}

void list_with_fc_scan(benchmark::State& state, const fs::path& root) {
    for (auto _ : state) {
        const auto run = base::proc::run({.program = "/usr/bin/fc-scan",
                                          .args = {"--format", "%{family}\n", root.string()},
                                          .limit = kScanLimit});
        if (!run.ok() || std::ranges::count(run.out, '\n') != kFiles) {
            state.SkipWithError(("fc-scan failed: " + run.why + run.err).c_str());
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const bench::TempFolder root{"wenlox-fonts-installed-bench"};
    const auto folders =
        root.path().empty() ? std::vector<computer::fonts::Folder>{} : write_tree(root.path());
    if (folders.empty()) {
        std::fprintf(stderr, "could not copy the fonts of %s into a tree (is fonts-dejavu-core installed?)\n",
                     kDejaVu.c_str());
        return 1;
    }
    const auto medians = bench::median_milliseconds(
        benchmark::RegisterBenchmark(kOurs, list_with_ours, folders),
        benchmark::RegisterBenchmark(kTheirs, list_with_fc_scan, root.path()), kOurs, kTheirs, kRepetitions);
    if (!medians) return 1;
    const auto [ours, theirs] = *medians;
    const double ratio = ours / theirs;
    std::printf(
        "fonts::installed_in %.1f ms, fc-scan --format '%%{family}\\n' %.1f ms on %d files, ratio %.3f "
        "(goal %.2f): %s\n",
        ours, theirs, kFiles, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return 0;
}

// How fast `archive::list` lists a zip archive of 100,000 entries, against `zipinfo -1` printing the names of
// the same archive on the same machine in the same run. Both read the whole central directory; ours also
// decodes every name and checks every path. The goal: no more than 1.2 times zipinfo's time.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "computer/files/archive/read.hpp"
#include "medians.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kEntries = 100'000;
constexpr int kPerFolder = 100;
constexpr int kRepetitions = 5;
constexpr double kGoal = 1.2;
// The listing shows at most this many of the archive's 1,000 folders.
constexpr std::size_t kRows = 500;
constexpr auto kZipinfoLimit = 60s;

constexpr const char* kOurs = "archive_list";
constexpr const char* kTheirs = "zipinfo_1";

// Entries in folders of a hundred, each a line of text, as a member's archive of documents might hold.
bool write_archive(const fs::path& file) {
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (zip == nullptr) return false;
    static const char kLine[] = "a line of text in a file of the archive\n";
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = fmt::format("folder-{:03}/document-{:05}.txt", i / kPerFolder, i);
        zip_source_t* source = zip_source_buffer(zip, kLine, sizeof kLine - 1, 0);
        if (source == nullptr || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
    }
    return zip_close(zip) == 0;
}

void list_with_ours(benchmark::State& state, const fs::path& archive) {
    for (auto _ : state) {
        auto listed = computer::files::archive::list(archive, "");
        if (!listed || (*listed)["items"].size() != kRows) {
            state.SkipWithError("archive::list did not list the archive's folders");
            break;
        }
        benchmark::DoNotOptimize(listed);
    }
}

void list_with_zipinfo(benchmark::State& state, const fs::path& archive) {
    for (auto _ : state) {
        const auto run = base::proc::run(
            {.program = "/usr/bin/zipinfo", .args = {"-1", archive.string()}, .limit = kZipinfoLimit});
        if (!run.ok() || run.out.empty()) {
            state.SkipWithError(("zipinfo failed: " + run.why + run.err).c_str());
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const bench::TempFolder folder{"wenlox-archive-list-bench"};
    const fs::path archive = folder.path() / "documents.zip";
    if (folder.path().empty() || !write_archive(archive)) {
        std::fprintf(stderr, "could not write %s\n", archive.c_str());
        return 1;
    }
    const auto medians = bench::median_milliseconds(
        benchmark::RegisterBenchmark(kOurs, list_with_ours, archive),
        benchmark::RegisterBenchmark(kTheirs, list_with_zipinfo, archive), kOurs, kTheirs, kRepetitions);
    if (!medians) return 1;
    const auto [ours, theirs] = *medians;
    const double ratio = ours / theirs;
    std::printf("archive::list %.1f ms, zipinfo -1 %.1f ms on %d entries, ratio %.3f (goal %.2f): %s\n", ours,
                theirs, kEntries, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return 0;
}

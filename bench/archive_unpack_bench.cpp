// How fast copying a 100 MB zip archive out to a folder (`archive::unpack_to`) is, against `unzip -q` of the
// same archive on the same machine in the same run. Both inflate and check every entry and write it to disk.
// The goal: no more than twice unzip's time.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "computer/files/archive/unpack.hpp"
#include "medians.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kFiles = 100;
constexpr std::size_t kFileSize = 1024 * 1024;
constexpr int kRepetitions = 5;
constexpr double kGoal = 2.0;
constexpr auto kUnzipLimit = 120s;

constexpr const char* kOurs = "archive_unpack_to";
constexpr const char* kTheirs = "unzip_q";

// Text-like bytes (splitmix64 over a small alphabet) that Deflate shrinks to about half, as it does real
// documents, so both sides inflate about as much as they would in use.
std::vector<char> file_bytes(std::uint64_t seed) {
    static const char kAlphabet[] = "etaoin shrdlu,.\ncmfwyp";
    std::vector<char> bytes(kFileSize);
    std::uint64_t state = seed;
    for (char& byte : bytes) {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        byte = kAlphabet[(z ^ (z >> 31)) % (sizeof kAlphabet - 1)];
    }
    return bytes;
}

bool write_archive(const fs::path& file, std::vector<std::vector<char>>& contents) {
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (zip == nullptr) return false;
    for (int i = 0; i < kFiles; ++i) {
        const auto& bytes = contents.emplace_back(file_bytes(static_cast<std::uint64_t>(i) + 1));
        const std::string name = fmt::format("part-{:02}/file-{:03}.txt", i / 10, i);
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        if (source == nullptr || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
    }
    return zip_close(zip) == 0;
}

// Each round unpacks to a new folder; removing it is not timed.
void unpack_with_ours(benchmark::State& state, const fs::path& archive, const fs::path& folder) {
    const std::vector<std::string> granted{folder.string()};
    const fs::path target = folder / "ours";
    for (auto _ : state) {
        auto unpacked = computer::files::archive::unpack_to(granted, {archive, ""}, target.string());
        if (!unpacked) {
            state.SkipWithError(("archive::unpack_to failed: " + unpacked.error()).c_str());
            break;
        }
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFiles * kFileSize));
}

void unpack_with_unzip(benchmark::State& state, const fs::path& archive, const fs::path& folder) {
    const fs::path target = folder / "theirs";
    for (auto _ : state) {
        const auto run = base::proc::run({.program = "/usr/bin/unzip",
                                          .args = {"-q", archive.string(), "-d", target.string()},
                                          .limit = kUnzipLimit});
        if (!run.ok()) {
            state.SkipWithError(("unzip failed: " + run.why + run.err).c_str());
            break;
        }
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFiles * kFileSize));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const bench::TempFolder folder{"wenlox-archive-unpack-bench"};
    const fs::path archive = folder.path() / "large.zip";
    std::vector<std::vector<char>> contents;
    if (folder.path().empty() || !write_archive(archive, contents)) {
        std::fprintf(stderr, "could not write %s\n", archive.c_str());
        return 1;
    }
    contents.clear();
    const auto medians = bench::median_milliseconds(
        benchmark::RegisterBenchmark(kOurs, unpack_with_ours, archive, folder.path()),
        benchmark::RegisterBenchmark(kTheirs, unpack_with_unzip, archive, folder.path()), kOurs, kTheirs,
        kRepetitions);
    if (!medians) return 1;
    const auto [ours, theirs] = *medians;
    const double ratio = ours / theirs;
    std::printf("archive::unpack_to %.0f ms, unzip -q %.0f ms for 100 MB, ratio %.3f (goal %.2f): %s\n", ours,
                theirs, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return 0;
}

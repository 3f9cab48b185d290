// How fast base::sha256_file_hex reads and hashes a large file, against `openssl dgst -sha256` over the same
// file on the same machine in the same run. The goal is at least 90% of the openssl figure: both use the
// same library and the processor's SHA instructions, so anything less is lost in how the file is read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "base/proc.hpp"
#include "medians.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kFileSize = 256ll * 1024 * 1024;
constexpr std::size_t kWriteBlock = 1024 * 1024;
constexpr auto kOpensslLimit = 120s;
constexpr int kRepetitions = 5;
constexpr double kGoal = 0.90;

constexpr const char* kOurs = "sha256_file_hex";
constexpr const char* kTheirs = "openssl_dgst_sha256";

// Random-ish bytes (splitmix64), so that no layer on the way can shortcut runs of equal bytes.
bool write_file(const fs::path& file) {
    std::ofstream out{file, std::ios::binary};
    std::vector<std::uint64_t> block(kWriteBlock / sizeof(std::uint64_t));
    std::uint64_t state = 0x5eed;
    for (std::int64_t written = 0; written < kFileSize; written += kWriteBlock) {
        for (auto& word : block) {
            std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            word = z ^ (z >> 31);
        }
        out.write(reinterpret_cast<const char*>(block.data()), kWriteBlock);
    }
    return static_cast<bool>(out.flush());
}

void hash_with_ours(benchmark::State& state, const fs::path& file, const std::string& expected) {
    for (auto _ : state) {
        auto digest = base::sha256_file_hex(file);
        if (digest != expected) {
            state.SkipWithError("sha256_file_hex did not give the file's digest");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void hash_with_openssl(benchmark::State& state, const fs::path& openssl, const fs::path& file,
                       const std::string& expected) {
    for (auto _ : state) {
        const auto run = base::proc::run(
            {.program = openssl, .args = {"dgst", "-sha256", file.string()}, .limit = kOpensslLimit});
        if (!run.ok() || run.out.find(expected) == std::string::npos) {
            state.SkipWithError(("openssl dgst failed: " + run.why + run.err).c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const bench::TempFolder folder{"wenlox-sha256-bench"};
    if (folder.path().empty()) {
        std::fprintf(stderr, "could not make a temporary folder\n");
        return 1;
    }
    const fs::path file = folder.path() / "random.bin";
    if (!write_file(file)) {
        std::fprintf(stderr, "could not write %s\n", file.c_str());
        return 1;
    }
    // The first read puts the file in the page cache for both contenders, and gives the digest both must
    // reach.
    const auto expected = base::sha256_file_hex(file);
    if (!expected) {
        std::fprintf(stderr, "could not hash %s\n", file.c_str());
        return 1;
    }
    const fs::path openssl = "/usr/bin/openssl";

    const auto speeds = bench::median_speeds(
        benchmark::RegisterBenchmark(kOurs, hash_with_ours, file, *expected),
        benchmark::RegisterBenchmark(kTheirs, hash_with_openssl, openssl, file, *expected), kOurs, kTheirs,
        kRepetitions, bench::Iterations::chosen);
    if (!speeds) return 1;
    std::printf("sha256_file_hex %.0f MB/s, openssl dgst -sha256 %.0f MB/s, ratio %.3f (goal %.2f): %s\n",
                speeds->ours / 1e6, speeds->theirs / 1e6, speeds->ratio(), kGoal,
                speeds->ratio() >= kGoal ? "met" : "NOT met");
    return 0;
}

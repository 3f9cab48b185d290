// How fast computer::pdf::is_signed looks through a large PDF that carries no signature mark (the case that
// reads every byte), against `grep -c -F /ByteRange` over the same file on the same machine in the same run.
// The goal is at least half grep's speed: both read the file in pieces and search each with a fast substring
// search, so anything slower is lost in how the file is read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/proc.hpp"
#include "computer/pdf/edit.hpp"
#include "medians.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t kFileSize = 256ll * 1024 * 1024;
constexpr std::size_t kWriteBlock = 1024 * 1024;
constexpr auto kGrepLimit = 120s;
constexpr int kRepetitions = 5;
constexpr double kGoal = 0.5;

constexpr const char* kOurs = "pdf_is_signed";
constexpr const char* kTheirs = "grep_c_F_ByteRange";

// Text much as a PDF holds it, with many "/" and "/Byte" near misses that the search must look past.
bool write_file(const fs::path& file) {
    std::ofstream out{file, std::ios::binary};
    std::string block;
    block.reserve(kWriteBlock);
    const std::string line =
        "<< /Type /Page /Parent 3 0 R /Contents 12 0 R /Bytes 512 /ByteRang >>\nstream\n";
    while (block.size() + line.size() <= kWriteBlock)
        block += line;
    block.resize(kWriteBlock, ' ');
    for (std::int64_t written = 0; written < kFileSize; written += kWriteBlock)
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return static_cast<bool>(out.flush());
}

void look_with_ours(benchmark::State& state, const fs::path& file) {
    for (auto _ : state) {
        const bool found = computer::pdf::is_signed(file);
        if (found) {
            state.SkipWithError("is_signed found a mark the file does not hold");
            break;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void look_with_grep(benchmark::State& state, const fs::path& grep, const fs::path& file) {
    for (auto _ : state) {
        const auto run = base::proc::run(
            {.program = grep, .args = {"-c", "-F", "/ByteRange", file.string()}, .limit = kGrepLimit});
        // grep counts 0 lines and says so with its status 1.
        if (run.end != base::proc::Result::End::exited || run.out != "0\n") {
            state.SkipWithError(("grep failed: " + run.why + run.err).c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const bench::TempFolder folder{"wenlox-pdf-signed-bench"};
    if (folder.path().empty()) {
        std::fprintf(stderr, "could not make a temporary folder\n");
        return 1;
    }
    const fs::path file = folder.path() / "unsigned.pdf";
    if (!write_file(file)) {
        std::fprintf(stderr, "could not write %s\n", file.c_str());
        return 1;
    }
    // The first look puts the file in the page cache for both contenders.
    if (computer::pdf::is_signed(file)) {
        std::fprintf(stderr, "the file holds the mark\n");
        return 1;
    }
    const fs::path grep = "/usr/bin/grep";

    const auto speeds =
        bench::median_speeds(benchmark::RegisterBenchmark(kOurs, look_with_ours, file),
                             benchmark::RegisterBenchmark(kTheirs, look_with_grep, grep, file), kOurs,
                             kTheirs, kRepetitions, bench::Iterations::chosen);
    if (!speeds) return 1;
    std::printf("pdf::is_signed %.0f MB/s, grep -c -F /ByteRange %.0f MB/s, ratio %.3f (goal %.2f): %s\n",
                speeds->ours / 1e6, speeds->theirs / 1e6, speeds->ratio(), kGoal,
                speeds->ratio() >= kGoal ? "met" : "missed");
    return 0;
}

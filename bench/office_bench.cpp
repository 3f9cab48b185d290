// How fast a document goes to the office engine and its answer comes back: a read of a 50 MB document
// through the office branch (the file read and checked, sent whole, the engine's answer turned into the
// act's), against `curl --data-binary` of the same file to the same loopback engine, in the same run. curl
// only reads and sends; the branch also makes sure of what it sends (the file's digest against the bytes
// read). The goal: the branch is at most twice as slow as curl, so the guarding never weighs on the exchange.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/proc.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/office.hpp"
#include "medians.hpp"
#include "support/executor.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kSize = computer::office::kMost;
constexpr auto kCurlLimit = 120s;
constexpr int kRepetitions = 5;
constexpr double kGoal = 0.5;

constexpr const char* kOurs = "office_read";
constexpr const char* kTheirs = "curl_data_binary";

constexpr std::string_view kEngine = "/api/executor/acts/bench/office";

// A home with a granted Documents folder holding the document; HOME is set before anything reads it.
struct Setup {
    bench::TempFolder temp{"wenlox-office-bench"};
    fs::path documents = temp.path() / "home" / "Documents";
    fs::path document = documents / "report.docx";
    bool home = ::setenv("HOME", (temp.path() / "home").c_str(), 1) == 0;
    computer::Computer computer{temp.path() / "computer.json", computer::Config{}};
    test_support::Executor executor;
    computer::Pairing pairing{.token = "tok", .api = executor.api(), .user = "member"};
    base::Json act = {{"name", "ComputerReadFile"},
                      {"call_id", "bench"},
                      {"nonce", "n"},
                      {"arguments", {{"path", "~/Documents/report.docx"}}}};

    bool ready() {
        if (temp.path().empty() || !home) return false;
        std::error_code error;
        fs::create_directories(documents, error);
        std::string bytes(kSize, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        if (std::FILE* out = std::fopen(document.c_str(), "wb")) {
            const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
            std::fclose(out);
            if (!whole) return false;
        }
        computer.update([this](computer::Config& config) {
            config.enabled = true;
            config.folders = {documents.string()};
        });
        executor.answer("POST", std::string(kEngine), test_support::Reply{.body = R"({"content":"read"})"});
        return fs::file_size(document, error) == kSize;
    }
};

void office_read(benchmark::State& state, Setup& setup) {
    for (auto _ : state) {
        const auto answer = computer::office::perform(computer::executor_client(), setup.pairing, "bench",
                                                      setup.computer, setup.act,
                                                      computer::office::Verb::read);
        if (answer.value("success", false) != true) {
            state.SkipWithError(answer.dump().c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
}

void curl_data_binary(benchmark::State& state, Setup& setup) {
    const std::string url = setup.pairing.api + std::string(kEngine) + "?nonce=n";
    std::string data = "@";
    data += setup.document.string();
    for (auto _ : state) {
        const auto run =
            base::proc::run({.program = "/usr/bin/curl",
                             .args = {"-s", "-f", "-o", "/dev/null", "-H", "Authorization: Bearer tok", "-H",
                                      "Content-Type: application/octet-stream", "--data-binary", data, url},
                             .limit = kCurlLimit});
        if (!run.ok()) {
            std::string failed = "curl failed: ";
            failed += run.why;
            failed += run.err;
            state.SkipWithError(failed.c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Setup setup;
    if (!setup.ready()) {
        std::fprintf(stderr, "could not lay out the document\n");
        return 1;
    }
    const auto speeds =
        bench::median_speeds(benchmark::RegisterBenchmark(kOurs, office_read, std::ref(setup)),
                             benchmark::RegisterBenchmark(kTheirs, curl_data_binary, std::ref(setup)), kOurs,
                             kTheirs, kRepetitions);
    if (!speeds) return 1;
    std::printf("office read of 50 MB %.0f MB/s, curl --data-binary %.0f MB/s, ratio %.3f (goal %.2f): %s\n",
                speeds->ours / 1e6, speeds->theirs / 1e6, speeds->ratio(), kGoal,
                speeds->ratio() >= kGoal ? "met" : "missed");
    return 0;
}

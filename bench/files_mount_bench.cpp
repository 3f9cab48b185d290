// How fast a workspace file reads through its location's folder: 100 MiB from the loopback workspace service,
// read whole through the FUSE mount of this build's host (the first read of it, so the host fetches it from
// the service while the reads wait), against `curl -s -o /dev/null` of the same address with the same
// headers, in the same run. The goal: at least 0.7 of curl's speed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/proc.hpp"
#include "base/tools.hpp"
#include "mac/file_provider.hpp"
#include "mac/linux/locations.hpp"
#include "workspace_file.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSize = 100ull << 20;
constexpr double kGoal = 0.7;

constexpr const char* kOurs = "read_through_mount";
constexpr const char* kTheirs = "curl_s_o_dev_null";

// The workspace's location mounted by the benchmark's own host, which takes the loopback service's origin.
struct Setup : bench::WorkspaceFile {
    Setup() : WorkspaceFile("wenlox-files-mount-bench", kSize) {}

    bool origin = ::setenv("WENLOX_FILES_ORIGIN", executor.api().c_str(), 1) == 0;
    base::tools::Pointed host{"wenlox-files", WENLOX_FILES_HOST};
    fs::path folder;

    bool ready() {
        if (!origin || !lay()) return false;
        std::expected<void, std::string> added = std::unexpected("no answer");
        mac::file_provider().add(service.workspace(), "Bench",
                                 [&](auto answer) { added = std::move(answer); });
        if (!added) {
            std::fprintf(stderr, "%s\n", added.error().c_str());
            return false;
        }
        folder = temp.path() / "wenlox" / "Bench";
        return true;
    }

    // Mounted afresh, so the host holds no copy of the file: each read is a first one.
    void afresh() {
        mac::file_provider().rest([](auto) {});
        mac::file_provider().domains([](auto) {});
    }

    ~Setup() {
        if (folder.empty()) return;
        mac::file_provider().remove({service.workspace(), "Bench", true}, [](auto) {});
        if (mac::locations::mounted(folder)) (void)mac::locations::unmount(folder, true);
    }
};

void read_through_mount(benchmark::State& state, Setup& setup) {
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        setup.afresh();
        state.ResumeTiming();
        base::Fd file(::open((setup.folder / "big.bin").c_str(), O_RDONLY | O_CLOEXEC));
        std::uint64_t read = 0;
        for (;;) {
            const ssize_t got = file.open() ? ::read(file.get(), buffer.data(), buffer.size()) : -1;
            if (got <= 0) break;
            read += static_cast<std::uint64_t>(got);
        }
        if (read != kSize) {
            state.SkipWithError("the file did not read whole through the mount");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize));
}

void curl_s_o_dev_null(benchmark::State& state, Setup& setup) {
    bench::curl_each(state, setup, {"-o", "/dev/null", "-w", "%{size_download}"},
                     [](const base::proc::Result& run) { return run.out == std::to_string(kSize); });
}

}  // namespace

int main(int argc, char** argv) {
    return bench::main_against_curl<Setup>(
        argc, argv, "could not lay the file and the pairing, or mount the location (FUSE is needed)", kOurs,
        read_through_mount, kTheirs, curl_s_o_dev_null, [](Setup&, double ours, double theirs) {
            const double ratio = theirs / ours;
            return std::optional{fmt::format(
                "read through the mount {:.0f} ms, curl -s -o /dev/null {:.0f} ms, speed ratio {:.3f} (goal "
                "at least {:.2f}): {}",
                ours, theirs, ratio, kGoal, ratio >= kGoal ? "met" : "missed")};
        });
}

// What an update costs the program in memory while its package comes: a 1 GiB package, signed by `minisign`
// itself, fetched from a loopback HTTPS feed and verified by this build's updater as the update loop runs it.
// The package comes to a private file of the cache and is verified from there, so this process's peak
// resident memory, compared before and after, grows by what a piece and a digest take, not by the package.
// The goal: it grows by less than 50 MiB.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "base/json.hpp"
#include "base/proc.hpp"
#include "peak_memory.hpp"
#include "shell/feed.hpp"
#include "support/https_server.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kSize = 1ull << 30;
constexpr double kGoalMiB = 50.0;
constexpr std::string_view kPattern = "0123456789abcdef";

bool minisign(std::vector<std::string> args) {
    const auto ran =
        base::proc::run({.program = "/usr/bin/minisign", .args = std::move(args), .limit = 600s});
    if (!ran.ok()) std::fprintf(stderr, "minisign: %s %s\n", ran.why.c_str(), ran.err.c_str());
    return ran.ok();
}

std::string read(const fs::path& file) {
    std::ifstream in{file, std::ios::binary};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main() {
    bench::TempFolder folder{"wenlox-update-package"};
    if (folder.path().empty()) {
        std::fprintf(stderr, "no folder for the package\n");
        return 1;
    }
    // The package as the server sends it, written once to be signed: the pattern repeated.
    const fs::path package = folder.path() / "wenlox.tar.gz";
    {
        std::ofstream out{package, std::ios::binary};
        std::string piece;
        while (piece.size() < (1u << 20))
            piece += kPattern;
        piece.resize(1u << 20);
        for (std::uint64_t written = 0; written < kSize; written += piece.size())
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    const fs::path pub = folder.path() / "key.pub";
    const fs::path sec = folder.path() / "key.sec";
    if (!minisign({"-G", "-W", "-f", "-p", pub.string(), "-s", sec.string()}) ||
        !minisign({"-S", "-s", sec.string(), "-m", package.string(), "-x", package.string() + ".minisig",
                   "-t", "timestamp:1 file:wenlox.tar.gz version:9.0.0 platform:linux-x86_64"}))
        return 1;
    fs::remove(package);

    test_support::HttpsServer server{folder.path()};
    base::Json feed{{"version", "9.0.0"}};
    feed["platforms"][std::string{shell::kPlatform}] =
        base::Json{{"signature", read(package.string() + ".minisig")}, {"url", server.base() + "/package"}};
    const std::string text = feed.dump();
    server.serve("/latest.json", {.length = text.size(), .pattern = text});
    server.serve("/package", {.length = kSize, .pattern = std::string(kPattern)});

    auto updater = shell::feed_updater({.endpoint = server.base() + "/latest.json",
                                        .public_key = base::base64(read(pub)),
                                        .running = "1.0.0",
                                        .authorities = server.authority(),
                                        .most_package = 2 * kSize,
                                        .cache = folder.path() / "cache"});
    if (!updater) {
        std::fprintf(stderr, "no updater: %s\n", updater.error().c_str());
        return 1;
    }
    const auto before = bench::peak_mib();
    const auto release = (*updater)->check();
    const auto fetched = release && *release ? (*updater)->download(**release)
                                             : shell::Result<shell::Package>{std::unexpected("no release")};
    const auto after = bench::peak_mib();
    if (!fetched || fetched->size != kSize || !before || !after) {
        std::fprintf(stderr, "the package was not taken: %s\n",
                     fetched ? "its size differs" : fetched.error().c_str());
        return 1;
    }
    const double grown = *after - *before;
    std::printf(
        "peak memory grown by %.1f MiB while a %.0f MiB update package was fetched and verified, bound %.0f "
        "MiB, "
        "ratio %.3f (goal at most 1.00): %s\n",
        grown, static_cast<double>(kSize) / (1024.0 * 1024.0), kGoalMiB, grown / kGoalMiB,
        grown < kGoalMiB ? "met" : "missed");
    return 0;
}

// What showing the start page costs: `wenlox` on a display, from its start to the first frame painted after
// the start page's load committed (the program's one line saying so) and its resident memory once idle (the
// program with WebKit's web and network processes), beside a bare WebKitGTK window showing the same page (the
// anchor, bench/bare_webview.cpp, which says its own line). Both run in the same display session (the tests'
// wrapper, which this starts around itself when no display is named), in turn, several rounds; the page's web
// app is out of reach, so the page shows itself offline, still. The goal: ours paints within 1 s of its start
// and stays less than 30 MB above the bare window.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "display_session.hpp"
#include "medians.hpp"
#include "shell/display.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRounds = 3;
constexpr auto kPaintLimit = 60s;
constexpr auto kSettling = 5s;
constexpr double kMostMs = 1000;
constexpr double kMostAboveMB = 30;

// The resident memory of a process and of every process below it, in MB.
double tree_mb(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat{entry.path() / "stat"};
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest{line.substr(close + 2)};
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents.emplace_back(std::stoi(name), parent);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t at = 0; at < tree.size(); ++at)
        for (const auto& [pid, parent] : parents)
            if (parent == tree[at]) tree.push_back(pid);
    double kib = 0;
    for (const pid_t pid : tree) {
        std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmRSS:")) kib += std::stod(line.substr(6));
    }
    return kib * 1024 / 1e6;
}

struct Measured {
    double ms = 0;
    double mb = 0;
};

// Starts the program, waits for `line` on its standard error, lets it settle and measures it; then ends it.
std::optional<Measured> measure(const base::proc::Start& start, std::string_view line) {
    auto started = base::proc::start(start);
    const auto began = std::chrono::steady_clock::now();
    if (!started) {
        std::fprintf(stderr, "%s did not start: %s\n", start.program.c_str(), started.error().c_str());
        return std::nullopt;
    }
    std::string said;
    std::optional<double> ms;
    while (!ms && std::chrono::steady_clock::now() - began < kPaintLimit) {
        pollfd ready{.fd = started->errors.get(), .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(started->errors.get(), buffer, sizeof buffer);
        if (got <= 0) break;
        said.append(buffer, static_cast<std::size_t>(got));
        if (said.find(line) != std::string::npos)
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    }
    if (!ms) {
        std::fprintf(stderr, "%s never painted: %s\n", start.program.c_str(), said.c_str());
        return std::nullopt;
    }
    // Whatever it says from here on is drained by the pipe's room; it says little once idle.
    std::this_thread::sleep_for(kSettling);
    const double mb = tree_mb(started->pid());
    bench::end_gently(*started);
    return Measured{*ms, mb};
}

}  // namespace

int main(int, char** argv) {
    if (!bench::on_display(WENLOX_DESKTOP_SESSION, argv)) return 1;
    base::proc::adopt_orphans();
    // The bare window gets the sandbox the program would give its pages: none as root.
    std::vector<std::pair<std::string, std::string>> bare_env;
    if (::geteuid() == 0) bare_env.emplace_back("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1");
    const std::string ours_line = fmt::format(fmt::runtime(shell::kFirstFrame), "main");
    std::vector<double> ours_ms, ours_mb, bare_ms, bare_mb;
    for (int round = 0; round < kRounds; ++round) {
        const auto bare = measure({.program = WENLOX_BARE_WEBVIEW,
                                   .args = {std::string("file://") + WENLOX_START_PAGE},
                                   .env = bare_env},
                                  "first frame\n");
        const auto ours = measure({.program = WENLOX_PROGRAM}, ours_line);
        if (!bare || !ours) return 1;
        std::printf("round %d: wenlox %.0f ms, %.1f MB; bare window %.0f ms, %.1f MB\n", round + 1, ours->ms,
                    ours->mb, bare->ms, bare->mb);
        ours_ms.push_back(ours->ms);
        ours_mb.push_back(ours->mb);
        bare_ms.push_back(bare->ms);
        bare_mb.push_back(bare->mb);
    }
    const double ms = bench::median(ours_ms);
    const double mb = bench::median(ours_mb);
    const double anchor_ms = bench::median(bare_ms);
    const double anchor_mb = bench::median(bare_mb);
    const bool met = ms < kMostMs && mb - anchor_mb < kMostAboveMB;
    std::printf(
        "wenlox first paint %.0f ms and %.1f MB idle, bare WebKitGTK window %.0f ms and %.1f MB, ratio %.2f "
        "and %.2f (goal under %.0f ms and under %.0f MB above the bare window): %s\n",
        ms, mb, anchor_ms, anchor_mb, ms / anchor_ms, mb / anchor_mb, kMostMs, kMostAboveMB,
        met ? "met" : "missed");
    return 0;
}

// What a second launch costs on a display: `wenlox` started while the member's wenlox runs, from its start to
// its end once it handed its arguments over, with a display named, beside the same launch with none named
// (the anchor: a launch that never looks at a display). The running wenlox is one, started hidden in the
// tests' display session (which this starts around itself when no display is named), and each launch hands
// it `--share` alone, which shows nothing and hands no file over. The launches take turns, several rounds.
// The goal: a second launch on a display takes at most 1.5 times as long as one without.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/proc.hpp"
#include "display_session.hpp"
#include "medians.hpp"
#include "shell/instance.hpp"
#include "wenlox/build.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 15;
constexpr auto kLaunchLimit = 60s;
constexpr double kMostRatio = 1.5;

// One second launch, with the display named or not: its time in ms, nothing when it did not end well.
std::optional<double> launch(bool display) {
    // A display named empty is none.
    std::vector<std::pair<std::string, std::string>> env;
    if (!display) env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    const auto began = std::chrono::steady_clock::now();
    const auto ran =
        base::proc::run({.program = WENLOX_PROGRAM, .args = {"--share"}, .limit = kLaunchLimit, .env = env});
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    if (!ran.ok()) {
        std::fprintf(stderr, "a second launch failed: %s %s\n", ran.why.c_str(), ran.err.c_str());
        return std::nullopt;
    }
    return ms;
}

}  // namespace

int main(int, char** argv) {
    if (!bench::on_display(WENLOX_DESKTOP_SESSION, argv)) return 1;
    base::proc::adopt_orphans();
    auto first = base::proc::start({.program = WENLOX_PROGRAM, .args = {"--hidden"}});
    if (!first) {
        std::fprintf(stderr, "wenlox did not start: %s\n", first.error().c_str());
        return 1;
    }
    const auto until = std::chrono::steady_clock::now() + kLaunchLimit;
    while (!shell::instance::answering(build::kIdentifier) && !first->ended() &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    if (!shell::instance::answering(build::kIdentifier)) {
        std::fprintf(stderr, "wenlox never listened for a second launch\n");
        return 1;
    }

    std::vector<double> shown, headless;
    for (int round = 0; round < kRounds; ++round) {
        const auto on_display = launch(true);
        const auto without = launch(false);
        if (!on_display || !without) return 1;
        std::printf("round %d: on a display %.0f ms, headless %.0f ms\n", round + 1, *on_display, *without);
        shown.push_back(*on_display);
        headless.push_back(*without);
    }
    bench::end_gently(*first);

    const double ms = bench::median(shown);
    const double anchor = bench::median(headless);
    const double ratio = ms / anchor;
    std::printf("second launch on a display %.0f ms, headless %.0f ms, ratio %.2f (goal %.2f): %s\n", ms,
                anchor, ratio, kMostRatio, ratio <= kMostRatio ? "met" : "missed");
    return 0;
}

// What a coding session's output costs the agent in memory when the program prints 400 MB without a line
// feed, then one line the report reads: the agent's own peak resident memory (this process runs the session
// as the agent does, reading the output on a thread of the session's list) is compared before and after,
// against the bound on the line being read, `kMostLine` (1 MiB). The goal: the peak grows by at most eight
// times that bound, whatever the program prints.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "base/clock.hpp"
#include "computer/code/sessions.hpp"
#include "peak_memory.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kPrinted = 400ull * 1000 * 1000;
constexpr double kGoal = 8.0;
constexpr auto kMostWait = 600s;

}  // namespace

int main() {
    bench::TempFolder folder{"wenlox-session-output"};
    if (folder.path().empty()) {
        std::fprintf(stderr, "no folder for the session\n");
        return 1;
    }
    // The program: 400 MB without a line feed, then a closing line the report reads.
    const fs::path program = folder.path() / "claude";
    {
        std::ofstream script{program};
        script << "#!/bin/sh\ncat >/dev/null\nhead -c " << kPrinted << " /dev/zero | tr '\\0' x\n"
               << "printf '\\n{\"type\":\"result\",\"subtype\":\"success\",\"result\":\"done\"}\\n'\n";
    }
    fs::permissions(program, fs::perms::owner_all);

    const auto before = bench::peak_mib();
    computer::code::Sessions sessions{base::system_clock()};
    const computer::code::Agent agent{.version = "2.1.0", .path = program, .supports = true};
    auto session = sessions.begin(folder.path(), agent,
                                  {.brief = "b", .id = "6b1f3c2a-9d4e-4f7a-8b21-0c5d9e3f7a64", .resume = {}});
    if (!session) {
        std::fprintf(stderr, "the session did not start: %s\n", session.error().c_str());
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    while ((*session)->running() && std::chrono::steady_clock::now() - started < kMostWait)
        std::this_thread::sleep_for(100ms);
    bool read = false;
    {
        std::lock_guard hold{(*session)->report_mutex};
        read = (*session)->report.finish && (*session)->report.finish->result == "done";
    }
    const auto after = bench::peak_mib();
    if (!before || !after || (*session)->running() || !read) {
        std::fprintf(stderr, "the session did not end with its closing line read\n");
        return 1;
    }

    const double grown = *after - *before;
    const double bound = static_cast<double>(computer::code::kMostLine) / (1024.0 * 1024.0);
    const double ratio = grown / bound;
    std::printf(
        "peak memory grown by %.1f MiB while a session printed 400 MB without a line feed, line bound "
        "%.1f MiB, ratio %.2f (goal at most %.0f): %s\n",
        grown, bound, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
    return 0;
}

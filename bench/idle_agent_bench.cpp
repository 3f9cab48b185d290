// What the idle agent costs the member's Mac: the `wenlox` program, paired and switched on, long-polling a
// loopback executor that holds every poll, beside `curl` holding the very same long poll as the anchor (the
// least any program can spend waiting on one request). Once both have settled, their resident memory and CPU
// time are sampled over 20 seconds. Then the held poll is answered with a burst of 1,000 small acts at once
// (each reads a short note), and once every answer has come the agent is left idle again: its resident
// memory 30 seconds later is the second figure. The goal: the agent stays under 15 MiB resident and under
// half a percent of one core, and under 15 MiB again after the burst.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "computer/core/config.hpp"
#include "computer/core/executor.hpp"
#include "support/executor.hpp"
#include "temp_folder.hpp"
#include "wenlox/build.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kSettling = 5s;
constexpr auto kWindow = 20s;
constexpr auto kSampleEvery = 1s;
constexpr int kBurst = 1000;
constexpr auto kAfterTheBurst = 30s;
constexpr auto kBurstLimit = 120s;
constexpr double kMostMiB = 15.0;
constexpr double kMostOfACore = 0.5;  // percent

constexpr const char* kCurl = "/usr/bin/curl";

struct Sample {
    double resident_mib = 0;
    double cpu_seconds = 0;
};

// The process's resident memory and the CPU time of all its threads so far, from /proc.
std::optional<Sample> sample(pid_t pid) {
    Sample taken;
    std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
    bool resident = false;
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("VmRSS:")) continue;
        std::istringstream fields{line.substr(6)};
        double kib = 0;
        if (fields >> kib) resident = true;
        taken.resident_mib = kib / 1024.0;
    }
    std::ifstream stat_file{"/proc/" + std::to_string(pid) + "/stat"};
    const std::string stat{std::istreambuf_iterator<char>{stat_file}, {}};
    // After the name in parentheses: state, then eleven fields, then user and system time in ticks.
    const auto close = stat.rfind(')');
    if (!resident || close == std::string::npos) return std::nullopt;
    std::istringstream fields{stat.substr(close + 2)};
    std::string skipped;
    for (int i = 0; i < 11; ++i)
        fields >> skipped;
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    taken.cpu_seconds = static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return taken;
}

struct Measured {
    double peak_mib = 0;
    double percent_of_a_core = 0;
};

// The long poll as the benchmark plays it: every poll is held, and the first (the agent's) is answered with
// the burst once it is given.
struct Polls {
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t arrived = 0;
    std::optional<std::string> burst;
    bool over = false;

    bool await(std::size_t count) {
        std::unique_lock lock{mutex};
        return cv.wait_for(lock, 10s, [&] { return arrived >= count; });
    }
    void answer_first(std::string body) {
        std::lock_guard hold{mutex};
        burst = std::move(body);
        cv.notify_all();
    }
    // Lets every held poll go.
    void end() {
        {
            std::lock_guard hold{mutex};
            over = true;
        }
        cv.notify_all();
    }
};

std::string burst_of_acts() {
    std::string acts;
    for (int i = 0; i < kBurst; ++i)
        acts += (i == 0 ? "" : ",") +
                fmt::format(R"({{"name":"ComputerReadFile","call_id":"c-{}","nonce":"n-1","by":"Ada",)"
                            R"("arguments":{{"path":"~/notes.txt"}}}})",
                            i);
    return R"({"acts":[)" + acts + "]}";
}

std::size_t answers(const test_support::Executor& executor) {
    std::size_t count = 0;
    for (const auto& request : executor.requests())
        if (request.method == "POST" && request.path.starts_with("/api/executor/acts/c-")) ++count;
    return count;
}

}  // namespace

int main() {
    Polls polls;
    // Connections are kept, as the service keeps them.
    test_support::Executor executor{"127.0.0.1", test_support::Executor::Connections::kept};
    // The held polls go before the executor ends, which waits for them.
    struct Ending {
        Polls& polls;
        ~Ending() { polls.end(); }
    } ending{polls};
    executor.answer("GET", std::string(test_support::Executor::kActs),
                    [&polls](const test_support::Recorded&) {
                        std::unique_lock lock{polls.mutex};
                        const std::size_t n = polls.arrived++;
                        polls.cv.notify_all();
                        polls.cv.wait(lock, [&] { return polls.over || (n == 0 && polls.burst); });
                        if (n == 0 && polls.burst) return test_support::Reply{.body = *polls.burst};
                        return test_support::Reply{};
                    });

    bench::TempFolder home{"wenlox-idle-agent"};
    computer::Config config;
    config.schema = 1;
    config.enabled = true;
    config.machine = "00000000-0000-4000-8000-000000000000";
    config.folders = {home.path().string()};
    config.pairing = computer::Pairing{.token = "tok", .api = executor.api(), .user = "member"};
    const fs::path folder = home.path() / ".config" / computer::kIdentifier;
    fs::create_directories(folder);
    std::ofstream{folder / "computer.json"} << *computer::serialise(config);
    std::ofstream{home.path() / "notes.txt"} << "A short note the acts read.\n";

    auto agent = base::proc::start(
        {.program = WENLOX_PROGRAM, .env = {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", ""}}});
    if (!agent || !polls.await(1)) {
        std::fprintf(stderr, "the agent did not poll: %s\n", agent ? "" : agent.error().c_str());
        return 1;
    }
    // The agent's poll, which may come after its other requests at start-up.
    test_support::Recorded poll;
    for (const auto& request : executor.requests())
        if (request.method == "GET" && request.path == test_support::Executor::kActs) {
            poll = request;
            break;
        }
    auto curl = base::proc::start(
        {.program = kCurl,
         .args = {"-s", "-o", "/dev/null", "-m", "600", "-H", "Authorization: Bearer tok", "-H",
                  std::string(computer::kExecutorHeader) + ": desktop/" + WENLOX_VERSION,
                  executor.api() + poll.path + "?" + poll.query}});
    if (!curl || !polls.await(2)) {
        std::fprintf(stderr, "curl did not hold the poll: %s\n", curl ? "" : curl.error().c_str());
        return 1;
    }

    std::this_thread::sleep_for(kSettling);
    const pid_t pids[] = {agent->pid(), curl->pid()};
    Measured measured[2];
    std::optional<Sample> first[2];
    std::optional<Sample> last[2];
    for (auto at = 0s; at <= kWindow; at += kSampleEvery) {
        for (int i = 0; i < 2; ++i) {
            last[i] = sample(pids[i]);
            if (!last[i]) {
                std::fprintf(stderr, "%s ended while it was measured\n", i == 0 ? "the agent" : "curl");
                return 1;
            }
            if (!first[i]) first[i] = last[i];
            measured[i].peak_mib = std::max(measured[i].peak_mib, last[i]->resident_mib);
        }
        if (at < kWindow) std::this_thread::sleep_for(kSampleEvery);
    }
    const double window = std::chrono::duration<double>(kWindow).count();
    for (int i = 0; i < 2; ++i)
        measured[i].percent_of_a_core = 100.0 * (last[i]->cpu_seconds - first[i]->cpu_seconds) / window;
    curl->end();

    // The burst: the agent's held poll is answered with every act at once.
    polls.answer_first(burst_of_acts());
    double burst_peak = 0;
    const auto given_up = std::chrono::steady_clock::now() + kBurstLimit;
    while (answers(executor) < kBurst && std::chrono::steady_clock::now() < given_up) {
        if (const auto now = sample(pids[0])) burst_peak = std::max(burst_peak, now->resident_mib);
        std::this_thread::sleep_for(100ms);
    }
    if (answers(executor) < kBurst) {
        std::fprintf(stderr, "only %zu of the %d acts were answered\n", answers(executor), kBurst);
        return 1;
    }
    std::this_thread::sleep_for(kAfterTheBurst);
    const auto after = sample(pids[0]);
    if (!after) {
        std::fprintf(stderr, "the agent ended after the burst\n");
        return 1;
    }
    agent->end();
    std::printf("the burst of %d acts peaked at %.1f MiB resident\n", kBurst, burst_peak);

    const auto& ours = measured[0];
    const auto& theirs = measured[1];
    const bool met =
        ours.peak_mib < kMostMiB && ours.percent_of_a_core < kMostOfACore && after->resident_mib < kMostMiB;
    std::printf(
        "idle agent %.1f MiB resident and %.2f%% of a core, %.1f MiB 30 s after a burst of %d acts; curl "
        "holding the same poll %.1f MiB and %.2f%% of a core, ratio %.2f (goal under %.0f MiB and %.1f%% of "
        "a core, and under %.0f MiB after the burst): %s\n",
        ours.peak_mib, ours.percent_of_a_core, after->resident_mib, kBurst, theirs.peak_mib,
        theirs.percent_of_a_core, ours.peak_mib / theirs.peak_mib, kMostMiB, kMostOfACore, kMostMiB,
        met ? "met" : "missed");
    return 0;
}

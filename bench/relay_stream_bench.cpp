// What reading a local server's event stream costs the relay: one long answer of 8 MB, spread over many data
// lines, read as an event stream (each piece that comes is searched for the event's end) against the very
// same bytes read as JSON (taken whole, nothing searched), both through the relay from the same loopback
// server in the same run. The goal is at least half the JSON's speed: the end of an event is looked for only
// in the bytes that came since the last look, so one long event costs no more than its bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/json.hpp"
#include "computer/relay.hpp"
#include "medians.hpp"
#include "support/executor.hpp"

namespace {

constexpr std::size_t kSize = 8'000'000;
constexpr int kRepetitions = 5;
constexpr double kGoal = 0.50;

constexpr const char* kOurs = "relay_event_stream";
constexpr const char* kTheirs = "relay_json";

// One JSON-RPC answer whose list of lines spans data lines of its own: the lines joined are the JSON.
std::string long_event() {
    std::string event = "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"lines\":[\n";
    while (event.size() < kSize)
        event += "data: \"a line of what the tool answered, as long as most\",\n";
    return event + "data: \"the last\"]}}\n\n";
}

struct Setup {
    test_support::Executor server;
    std::string event = long_event();
    computer::relay::Asked asked(std::string_view path) const {
        return {.server = *computer::relay::loopback(server.api() + std::string(path)), .method = "POST"};
    }
    Setup() {
        server.answer("POST", "/events", {.body = event, .content_type = "text/event-stream"});
        server.answer("POST", "/json", {.body = event, .content_type = "application/json"});
    }
};

void read_relayed(benchmark::State& state, Setup& setup, std::string_view path) {
    const auto asked = setup.asked(path);
    for (auto _ : state) {
        const base::Json answer = computer::relay::send(asked);
        if (answer.value("status", 0) != 200 ||
            answer["body"].get_ref<const std::string&>().size() != setup.event.size()) {
            state.SkipWithError("the relay did not read the whole answer");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(setup.event.size()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Setup setup;
    const auto speeds =
        bench::median_speeds(benchmark::RegisterBenchmark(kOurs, read_relayed, std::ref(setup), "/events"),
                             benchmark::RegisterBenchmark(kTheirs, read_relayed, std::ref(setup), "/json"),
                             kOurs, kTheirs, kRepetitions, bench::Iterations::chosen);
    if (!speeds) return 1;
    std::printf(
        "relay of one long event %.0f MB/s, the same bytes as JSON %.0f MB/s, ratio %.3f (goal %.2f): %s\n",
        speeds->ours / 1e6, speeds->theirs / 1e6, speeds->ratio(), kGoal,
        speeds->ratio() >= kGoal ? "met" : "missed");
    return 0;
}

// What reading a local server's event stream costs the relay when one event is long: an answer of 8 MB spread
// over many data lines, against the very same lines cut into a thousand short events (progress messages,
// the answer last), both read through the relay from the same loopback server in the same run. Each piece
// that comes is searched for the end of the event under way, and every event is read once it is whole, so
// both read and parse the same bytes; they differ only in how long the event is that the pieces belong to.
// The goal is at least half the short events' speed: the end of an event is looked for only in the bytes that
// came since the last look, so one long event costs no more than its bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/json.hpp"
#include "computer/relay.hpp"
#include "medians.hpp"
#include "support/executor.hpp"

namespace {

constexpr std::size_t kSize = 8'000'000;
constexpr std::size_t kEvents = 1000;
constexpr int kRepetitions = 5;
constexpr double kGoal = 0.50;

constexpr const char* kOurs = "relay_one_long_event";
constexpr const char* kTheirs = "relay_short_events";

constexpr std::string_view kLine = "data: \"a line of what the tool answered, as long as most\",\n";

// An event whose list of lines spans data lines of its own: the lines joined are its JSON. The answer has an
// id; a progress message has none.
std::string event_of(std::size_t bytes, bool answer) {
    std::string event = answer ? "data: {\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"lines\":[\n"
                               : "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\","
                                 "\"params\":{\"lines\":[\n";
    while (event.size() < bytes)
        event += kLine;
    return event + "data: \"the last\"]}}\n\n";
}

struct Setup {
    test_support::Executor server;
    std::string long_event = event_of(kSize, true);
    std::string short_events = [] {
        std::string events;
        for (std::size_t i = 1; i < kEvents; ++i)
            events += event_of(kSize / kEvents, false);
        return events + event_of(kSize / kEvents, true);
    }();

    Setup() {
        server.answer("POST", "/long", {.body = long_event, .content_type = "text/event-stream"});
        server.answer("POST", "/short", {.body = short_events, .content_type = "text/event-stream"});
    }
};

void read_relayed(benchmark::State& state, Setup& setup, std::string_view path, const std::string& stream) {
    const computer::relay::Asked asked{
        .server = *computer::relay::loopback(setup.server.api() + std::string(path)), .method = "POST"};
    for (auto _ : state) {
        const base::Json answer = computer::relay::send(asked);
        if (answer.value("status", 0) != 200 ||
            answer["body"].get_ref<const std::string&>().size() != stream.size()) {
            state.SkipWithError("the relay did not read the whole answer");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Setup setup;
    const auto speeds =
        bench::median_speeds(benchmark::RegisterBenchmark(kOurs, read_relayed, std::ref(setup), "/long",
                                                          std::cref(setup.long_event)),
                             benchmark::RegisterBenchmark(kTheirs, read_relayed, std::ref(setup), "/short",
                                                          std::cref(setup.short_events)),
                             kOurs, kTheirs, kRepetitions, bench::Iterations::chosen);
    if (!speeds) return 1;
    std::printf(
        "relay of one long event %.0f MB/s, the same lines as %zu short events %.0f MB/s, ratio %.3f (goal "
        "%.2f): %s\n",
        speeds->ours / 1e6, kEvents, speeds->theirs / 1e6, speeds->ratio(), kGoal,
        speeds->ratio() >= kGoal ? "met" : "missed");
    return 0;
}

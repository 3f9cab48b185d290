// What the agent spends on one small act besides the network: the act's text read, looked up in the act
// table, performed on the blocking pool, given its details and stamp, and its answer post written.
// It is measured where an act's task runs, on a thread of the blocking pool (its job on the pool then runs
// on that same thread), beside one loopback round trip of that very post through the project's HTTP client,
// in the same run. The goal: the dispatch costs less than a quarter of the round trip, so the agent's own
// work never weighs on an act next to the exchange it needs anyway. The hop onto the pool that starts a task
// is shown too, as the third figure of the table.
//
// The client keeps its connections, so the round trip goes over the connection the one before opened. What
// that spares each act is shown beside it: the same post on a connection of its own each time, and a small
// request over TLS (as the real service is reached) with a kept connection and with a new one each time,
// which costs a TLS handshake.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/agent/perform_one.hpp"
#include "computer/agent/acts.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "medians.hpp"
#include "shell/headless.hpp"
#include "support/executor.hpp"
#include "support/https_server.hpp"
#include "temp_folder.hpp"

namespace {

constexpr int kRepetitions = 5;
constexpr double kGoal = 0.25;

constexpr const char* kDispatch = "dispatch_one_act";
constexpr const char* kRoundTrip = "loopback_round_trip";
constexpr const char* kRoundTripNew = "loopback_round_trip_new_connection";
constexpr const char* kTls = "tls_round_trip";
constexpr const char* kTlsNew = "tls_round_trip_new_connection";

// A small act of the kind the service hands out most: the list of open apps.
constexpr std::string_view kAct =
    R"({"name":"ComputerApps","call_id":"call_0123456789","nonce":"turn_0123456789","by":"Ada",)"
    R"("arguments":{}})";

struct Setup {
    // Nothing changes the settings here, so nothing is ever written at this path.
    computer::Computer computer{std::filesystem::temp_directory_path() / "wenlox-dispatch-bench.json", [] {
                                    computer::Config config;
                                    config.enabled = true;
                                    config.machine = "m-0123456789";
                                    return config;
                                }()};
    shell::Headless app;
    // Keeping connections, as the service does.
    test_support::Executor executor{"127.0.0.1", test_support::Executor::Connections::kept};
    bench::TempFolder certificate{"wenlox-dispatch-bench"};
    test_support::HttpsServer tls{certificate.path()};
    computer::Pairing pairing{.token = "tok", .api = executor.api(), .user = "member"};
    // The entry answers at once, so what is measured is the dispatch around it.
    base::Replaced<computer::agent::Entry::Signature> apps{
        computer::apps::apps_entry, [](const computer::agent::Call&) -> computer::agent::Outcome {
            return computer::acts::ok("Mail, Safari and Pages are open.");
        }};
};

// Everything the task does but the post: read, look up, perform, detail, stamp, and write the post's body.
std::string dispatched(Setup& setup) {
    auto act = base::json::parse(kAct);
    computer::agent::Task task{setup.app,     setup.computer, computer::executor_client(),
                               setup.pairing, "1.0.0",        std::move(*act)};
    base::Json body = base::Json::object();
    body["nonce"] = task.act["nonce"];
    body["result"] = computer::agent::answer(task);
    return *base::json::compact(body);
}

void dispatch(benchmark::State& state, Setup& setup) {
    // The loop runs on a thread of the pool, as an act's task does; only real time is read from it.
    auto task = base::blocking().spawn([&] {
        for (auto _ : state) {
            auto body = dispatched(setup);
            benchmark::DoNotOptimize(body);
        }
    });
    if (!task.get()) state.SkipWithError("the task did not run");
}

void hop(benchmark::State& state) {
    for (auto _ : state) {
        auto value = base::blocking().spawn([] { return 1; }).get();
        benchmark::DoNotOptimize(value);
    }
}

// Whether each request goes over a connection of its own: a client made for it alone keeps none from before.
enum class Connection { kept, new_each_time };

void round_trip(benchmark::State& state, Setup& setup, const std::string& body, Connection connection) {
    auto request =
        computer::executor_request(setup.pairing, "1.0.0", "POST", "/api/executor/acts/call_0123456789");
    request.body = body;
    request.content_type = base::http::kJson;
    request.most = computer::kMostReply;
    for (auto _ : state) {
        auto response = connection == Connection::kept
                            ? computer::executor_client().send(request)
                            : base::http::Client{computer::kExecutorLimit}.send(request);
        if (!response || !response->success()) {
            state.SkipWithError("the loopback executor did not answer");
            break;
        }
        benchmark::DoNotOptimize(response);
    }
}

void tls_round_trip(benchmark::State& state, Setup& setup, Connection connection) {
    const base::http::Client kept{computer::kExecutorLimit};
    const base::http::Request request{.url = setup.tls.base() + "/api/executor/acts/call_0123456789",
                                      .authorities = setup.tls.authority()};
    for (auto _ : state) {
        auto response = connection == Connection::kept
                            ? kept.send(request)
                            : base::http::Client{computer::kExecutorLimit}.send(request);
        if (!response || !response->success()) {
            state.SkipWithError("the loopback TLS server did not answer");
            break;
        }
        benchmark::DoNotOptimize(response);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Setup setup;
    const std::string body = dispatched(setup);
    if (body.find("Mail, Safari and Pages are open.") == std::string::npos) {
        std::fprintf(stderr, "the act was not dispatched: %s\n", body.c_str());
        return 1;
    }

    setup.tls.serve("/api/executor/acts/call_0123456789", {.length = 2});
    for (auto* bench : {
             benchmark::RegisterBenchmark(kDispatch, dispatch, std::ref(setup)),
             benchmark::RegisterBenchmark(kRoundTrip, round_trip, std::ref(setup), body, Connection::kept),
             benchmark::RegisterBenchmark("hop_onto_the_pool", hop),
             benchmark::RegisterBenchmark(kRoundTripNew, round_trip, std::ref(setup), body,
                                          Connection::new_each_time),
             benchmark::RegisterBenchmark(kTls, tls_round_trip, std::ref(setup), Connection::kept),
             benchmark::RegisterBenchmark(kTlsNew, tls_round_trip, std::ref(setup),
                                          Connection::new_each_time),
         }) {
        bench->UseRealTime()->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);
    }

    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto medians = reporter.both(kDispatch, kRoundTrip);
    const auto loopback = reporter.both(kRoundTrip, kRoundTripNew);
    const auto tls = reporter.both(kTls, kTlsNew);
    if (!medians || !loopback || !tls) return 1;
    std::printf(
        "the round trip of an act's post: %.1f us on a kept connection, %.1f us on a new one; over TLS %.1f "
        "us kept, %.1f us new\n",
        loopback->first.real_time, loopback->second.real_time, tls->first.real_time, tls->second.real_time);
    const double ours = medians->first.real_time;
    const double trip = medians->second.real_time;
    const double ratio = ours / trip;
    std::printf(
        "dispatch of one act %.1f us, loopback round trip of its answer %.1f us, ratio %.3f (goal below "
        "%.2f): %s\n",
        ours, trip, ratio, kGoal, ratio < kGoal ? "met" : "missed");
    return 0;
}

// The finder tool's waits, driven by a manual clock over a File Provider that answers only when told to.
#include "wenlox-finder/finder.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mac/file_provider.hpp"

namespace wenlox_finder {
namespace {

using namespace std::chrono_literals;
using base::Json;
using Domain = mac::FileProvider::Domain;

// Registered domains that answer at once, except for the calls named silent: those keep their completion
// and never call it unless the test does.
struct Quiet final : mac::FileProvider {
    std::vector<Domain> list;
    std::set<std::string> silent;  // "domains", "remove", "root_path", "signal", or "add <id>"
    std::vector<Done<void>> kept;

    // Blocks (ten seconds of real time at most) until `count` silent calls were made. The tool fixes its
    // deadline before it calls, so the clock may be moved on as soon as this returns.
    bool await_silent(std::size_t count) {
        std::unique_lock lock{mutex_};
        return made_.wait_for(lock, 10s, [&] { return silenced_ >= count; });
    }

    template <class Value>
    bool quiet(const std::string& call, Done<Value>& done) {
        if (!silent.contains(call)) return false;
        std::lock_guard hold{mutex_};
        if constexpr (std::is_void_v<Value>) kept.push_back(std::move(done));
        ++silenced_;
        made_.notify_all();
        return true;
    }

    void domains(Done<std::vector<Domain>> done) override {
        if (!quiet("domains", done)) done(list);
    }
    void add(const std::string& id, const std::string& name, Done<void> done) override {
        if (quiet("add " + id, done)) return;
        list.push_back({id, name, true});
        done({});
    }
    void remove(const Domain& domain, Done<void> done) override {
        if (quiet("remove", done)) return;
        std::erase(list, domain);
        done({});
    }
    void root_path(const Domain& domain, Done<std::string> done) override {
        if (!quiet("root_path", done)) done("/Volumes/" + domain.name);
    }
    void signal(const Domain&, Done<void> done) override {
        if (!quiet("signal", done)) done({});
    }

private:
    std::mutex mutex_;
    std::condition_variable made_;
    std::size_t silenced_ = 0;
};

class FinderWaits : public ::testing::Test {
protected:
    Quiet* provider = nullptr;
    mac::Installed<mac::FileProvider> installed{[this] {
        auto made = std::make_unique<Quiet>();
        provider = made.get();
        return made;
    }()};
    base::ManualClock clock;

    std::future<Json> start(std::vector<std::string> args, std::string input = {}) {
        return std::async(std::launch::async, [this, args = std::move(args), input = std::move(input)] {
            return answer(
                args, [&] { return input; }, clock);
        });
    }

    // Moves the clock on by `span` once the tool made its `silent`th unanswered call.
    void pass_after(std::size_t silent, base::Duration span) {
        EXPECT_TRUE(provider->await_silent(silent)) << "call " << silent << " never came";
        clock.advance(span);
    }

    // The tool's answer. A tool still waiting is moved on until it answers, so that one waiting longer than
    // it should fails on its answer instead of hanging the test; a correct one has no waits left.
    Json finish(std::future<Json>& running) {
        for (int i = 0; i < 1000 && running.wait_for(5ms) == std::future_status::timeout; ++i)
            clock.advance(1h);
        return running.get();
    }

    // Whether the tool has not answered yet. A tool that answers too early may slip past a busy machine,
    // but a correct one never fails this.
    static bool waiting(std::future<Json>& running) {
        return running.wait_for(20ms) == std::future_status::timeout;
    }
};

Json parse(std::string_view text) {
    return Json::parse(text);
}

TEST_F(FinderWaits, AListingThatNeverComesIsNoAnswerAfterTwentySeconds) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {{"status"}, "", R"({"ok":false,"reason":"File Provider did not answer."})"},
        {{"sync"},
         R"({"workspaces":[{"id":"w9","name":"Nine"}]})",
         R"({"ok":false,"reason":"File Provider did not answer."})"},
        {{"signal", "w1"}, "", R"({"ok":false})"},
    };
    provider->list = {{"w1", "One", true}};
    provider->silent = {"domains"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto running = start(c.args, c.input);
        pass_after(i + 1, kCallLimit - 1s);
        EXPECT_TRUE(waiting(running)) << c.args[0];
        clock.advance(1s);
        EXPECT_EQ(finish(running), parse(c.answer)) << c.args[0];
    }
    EXPECT_EQ(provider->list.size(), 1u);
}

TEST_F(FinderWaits, AFolderThatDoesNotComeInFiveSecondsIsAnEmptyPath) {
    provider->list = {{"w1", "One", true}, {"w2", "Two", false}};
    provider->silent = {"root_path"};
    auto running = start({"status"});
    pass_after(1, kPathLimit);
    pass_after(2, kPathLimit);
    EXPECT_EQ(finish(running), parse(R"({"ok":true,"locations":[)"
                                     R"({"id":"w1","name":"One","enabled":true,"path":""},)"
                                     R"({"id":"w2","name":"Two","enabled":false,"path":""}]})"));
}

TEST_F(FinderWaits, AnUnansweredAddFailsInItsOwnWordsAndTheOtherAddsStillRun) {
    provider->silent = {"add w1", "add w2"};
    auto running = start({"sync"}, R"({"workspaces":[{"id":"w1","name":"One"},{"id":"w2","name":"Two"},)"
                                   R"({"id":"w3","name":"Three"}]})");
    pass_after(1, kCallLimit);
    pass_after(2, kCallLimit);
    EXPECT_EQ(finish(running),
              parse(R"({"ok":false,"reason":"macOS did not answer","locations":[)"
                    R"({"id":"w3","name":"Three","enabled":true,"path":"/Volumes/Three"}]})"));
}

TEST_F(FinderWaits, AnUnansweredRemovalIsSilentAndTheLocationStaysListed) {
    provider->list = {{"w1", "Old", true}};
    provider->silent = {"remove"};
    auto running = start({"sync"}, R"({"workspaces":[]})");
    pass_after(1, kCallLimit);
    EXPECT_EQ(finish(running),
              parse(R"({"ok":true,"reason":"","locations":[{"id":"w1","name":"Old","enabled":true,)"
                    R"("path":"/Volumes/Old"}]})"));
}

TEST_F(FinderWaits, ASignalAnsweredTooLateIsNotOkAndItsAnswerIsIgnored) {
    provider->list = {{"w1", "One", true}};
    provider->silent = {"signal"};
    auto running = start({"signal", "w1"});
    pass_after(1, kCallLimit);
    EXPECT_EQ(finish(running), parse(R"({"ok":false})"));

    // The system may still answer after the tool gave up; the answer must land somewhere harmless.
    ASSERT_EQ(provider->kept.size(), 1u);
    provider->kept.front()({});
}

TEST(FinderLine, IsCompactJsonAndOneNewline) {
    EXPECT_EQ(line(parse(R"({"ok": true, "locations": [{"id": "a b", "name": "Caf\u00e9 / \"x\""}]})")),
              "{\"ok\":true,\"locations\":[{\"id\":\"a b\",\"name\":\"Café / \\\"x\\\"\"}]}\n");
}

}  // namespace
}  // namespace wenlox_finder

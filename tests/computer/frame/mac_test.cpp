#include "computer/frame/mac.hpp"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "computer/frame.hpp"
#include "support/fake_panels.hpp"
#include "support/faked.hpp"

namespace computer::frame::mac {
namespace {

using namespace std::chrono_literals;
using test_support::Faked;
using test_support::FakePanels;
using test_support::FakeWindowList;

// The drawing thread against a main thread the test runs by hand: passes wait in `jobs` until the test runs
// them, so what is in flight at any moment is the test's to say.
class FrameDrawing : public ::testing::Test {
protected:
    // Blocks (for at most ten seconds of real time) until `count` passes wait for the main thread.
    bool await_jobs(std::size_t count) {
        std::unique_lock lock{mutex};
        return posted.wait_for(lock, 10s, [&] { return jobs.size() >= count; });
    }
    std::size_t waiting_jobs() {
        std::lock_guard hold{mutex};
        return jobs.size();
    }
    // Runs the passes waiting, as the main thread would.
    void run_jobs() {
        std::deque<base::Lane::Job> now;
        {
            std::lock_guard hold{mutex};
            now.swap(jobs);
        }
        for (auto& job : now)
            job();
    }
    // Blocks (for at most ten seconds of real time) until the thread sleeps out a pass from the clock's now.
    bool await_pass_sleep() {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (clock.next_deadline() != clock.now() + kPass) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // What the thread reads each time round: the frame's state, with whatever the test adds on top.
    std::vector<Shown> read() {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        thread_name = name;
        const auto shown = post.swept();
        if (on_read) std::exchange(on_read, nullptr)();
        return shown;
    }

    base::ManualClock clock;
    Post post{clock, [] {}};
    Faked<::mac::Panels, FakePanels> panels;
    Faked<::mac::WindowList, FakeWindowList> windows;
    Stage stage{post};
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<base::Lane::Job> jobs;
    std::function<void()> on_read;  // runs once, on the drawing thread, right after its next read
    std::string thread_name;        // written by the drawing thread before each pass it hands out
    // Last: the thread stops first, and the passes it handed out and nobody ran go after it.
    std::unique_ptr<Drawing> drawing = std::make_unique<Drawing>(
        clock, [this] { return read(); }, stage,
        Runner{.post =
                   [this](base::Lane::Job job) {
                       {
                           std::lock_guard hold{mutex};
                           jobs.push_back(std::move(job));
                       }
                       posted.notify_all();
                   },
               .here = [] { return true; }});
};

TEST_F(FrameDrawing, AWakeGivenJustBeforeTheThreadParksIsNotLost) {
    // The thread finds nothing to frame; between that read and its sleep, a turn arrives and wakes it.
    on_read = [this] {
        post.worked("t", "Ada", 7, false);
        drawing->wake();
    };
    drawing->wake();
    ASSERT_TRUE(await_jobs(1));
    EXPECT_EQ(thread_name, "wenlox-frame");
}

TEST_F(FrameDrawing, OnePassIsInFlightAtATimeAndTheNextFollowsAPassLater) {
    windows->windows = {{.owner = "Mail",
                         .pid = 7,
                         .layer = 0,
                         .x = 100,
                         .y = 50,
                         .width = 300,
                         .height = 400,
                         .number = 55}};
    post.worked("t", "Ada", 7, false);
    drawing->wake();
    ASSERT_TRUE(await_jobs(1));

    // The main thread is busy: later rounds hand it nothing more.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(await_pass_sleep());
        clock.advance(kPass);
    }
    ASSERT_TRUE(await_pass_sleep());
    EXPECT_EQ(waiting_jobs(), 1u);

    run_jobs();
    EXPECT_EQ(panels->taken().back(), "1 pill above 1002");
    clock.advance(kPass);
    ASSERT_TRUE(await_jobs(1));
}

TEST_F(FrameDrawing, PanelsLeftOverAfterTheLastTurnAreTakenDown) {
    post.worked("t", "Ada", 7, false);
    drawing->wake();
    ASSERT_TRUE(await_jobs(1));
    run_jobs();
    ASSERT_TRUE(stage.panels());

    // Nothing is framed any more, but the piece is still there: one more pass closes it.
    post.live(std::vector<std::string>{});
    drawing->wake();
    ASSERT_TRUE(await_jobs(1));
    panels->taken();
    run_jobs();
    EXPECT_EQ(panels->taken(), std::vector<std::string>{"1 close"});
    EXPECT_FALSE(stage.panels());
}

}  // namespace
}  // namespace computer::frame::mac

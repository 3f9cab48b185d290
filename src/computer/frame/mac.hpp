// The working frame on screen: a thread of its own ("wenlox-frame") follows the frame's state and the windows
// on screen, and hands each layout pass to the main thread, where the stage lays out the panels. It sleeps
// while nothing is framed and no panel is left to take down.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/threads.hpp"
#include "computer/frame/hands.hpp"
#include "computer/frame/stage.hpp"

namespace computer::frame::mac {

using namespace std::chrono_literals;

// While anything is framed, or panels remain, a pass runs this often: a window the member drags is followed
// closely enough, at one window-list read per pass.
inline constexpr base::Duration kPass = 120ms;

// The main thread, as the desktop framework lends it.
struct Runner {
    std::function<void(base::Lane::Job)> post;  // runs a job there; a job it cannot post is dropped
    std::function<bool()> here;                 // whether the caller runs there
};

// The drawing thread and its one layout pass in flight.
class Drawing {
public:
    // `shown` sweeps the frame's state and gives what to frame; passes go to `stage` on `run`'s thread.
    Drawing(base::Clock& clock, std::function<std::vector<Shown>()> shown, Stage& stage, Runner run);
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
    // Stops the thread and waits for it; the passes it handed out must have run or been dropped.
    ~Drawing();

    // Starts the thread the first time, then wakes it. A wake given while the thread is busy is kept, so a
    // change made just before it goes to sleep is never missed.
    void wake();

private:
    void tick(std::stop_token stop);

    base::Clock& clock_;
    const std::function<std::vector<Shown>()> shown_;
    Stage& stage_;
    const Runner run_;
    std::atomic<bool> pending_{false};  // a pass was handed to the main thread and has not finished
    base::Notifier parked_;
    std::once_flag started_;
    std::jthread thread_;  // last: it stops and is joined before the rest goes
};

// Keeps the main thread's runner (the first one given) and, the first time, starts listening there for app
// activations and the pills' buttons.
void init(Runner run);
// Wakes the process's drawing, starting it the first time; nothing before `init`.
void wake();
// The program's exit: closes every panel, and nothing is drawn after. Only on the main thread; elsewhere it
// does nothing.
void rest();

}  // namespace computer::frame::mac

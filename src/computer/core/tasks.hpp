// The agent's tasks: each act, each stop request and the start-up's follow-up work runs as a task of its own
// on the blocking pool. They are counted, so that the program can let the ones under way finish (an act's
// answer posted) before it ends, and a test can wait for them instead of sleeping.
//
// Acts are bounded: at most `kMostActs` run at once, and those past the bound wait their turn in the order
// they came, so that a burst of acts never takes every thread of the pool nor leaves the process large. An
// act that waits on the member or on a coding session (`Aside`) lets the next one have its place meanwhile,
// and so does one that waits on the network (a relay to a slow server, an answer post tried again), from its
// first request on.
// Once no act runs, the memory the burst used is given back.
#pragma once

#include <cstddef>
#include <functional>

#include "base/clock.hpp"

namespace computer::tasks {

// The most acts performed at once.
inline constexpr std::size_t kMostActs = 64;
// The most acts that may stand aside at once; past it an act keeps its place while it waits. Together with
// `kMostActs` it stays well within the blocking pool's threads.
inline constexpr std::size_t kMostAside = 256;
// The most acts that may wait on the network without a place, a bound of their own beside `kMostAside`; past
// it an act keeps its place while it waits. The three together stay within the blocking pool's threads.
inline constexpr std::size_t kMostOnNetwork = 128;

// Runs `work` on the blocking pool without waiting for it, counted until it ends. Nothing it throws leaves
// the task.
void start(std::move_only_function<void()> work);

// Runs an act's `work` as a task once one of the `kMostActs` places is free: at once while there is one,
// else after the acts that came before it. Counted from now until it ends.
void act(std::move_only_function<void()> work);

// Counts work that runs elsewhere (on a thread of its own) as a task for as long as it lives.
class Counted {
public:
    Counted();
    ~Counted();
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

// While it lives on an act's thread, the act waits on the member (a question on screen, or behind one) or on
// a coding session: its place goes to the next act waiting, and it goes on without one afterwards. Does
// nothing on any other thread, or once `kMostAside` acts stand aside.
class Aside {
public:
    Aside();
    ~Aside();
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

private:
    bool aside_ = false;
};

// Told on an act's thread as it begins to wait on the network (every request of base::http's client tells
// it): the act gives its place to the next act waiting and goes on without one to its end, counted among the
// `kMostOnNetwork` until then. Does nothing on any other thread, for an act without a place, or once that
// many are counted.
void waiting_on_network();

// Waits until every task started here has ended, or `limit` of the clock's time has passed: whether they all
// ended.
bool settle(base::Clock& clock, base::Duration limit);

// While one lives, the agent is stopping: no act that has not begun begins. Those waiting for a place and
// those whose task has not run yet end without running and so without an answer, which the service takes as
// an act to hand again; an act under way goes on, and cuts short what it can (`closing`).
class Closing {
public:
    Closing();
    ~Closing();
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;
};

// Whether the agent is stopping: a long survey ends early, and nothing is set aside that would then wait.
bool closing();

}  // namespace computer::tasks

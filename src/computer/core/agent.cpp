#include "computer/core/agent.hpp"

#include <utility>

#include "computer/core/tasks.hpp"

namespace computer {

Agent::Agent(std::shared_ptr<Computer> computer, base::Clock& clock)
    : computer_(std::move(computer)), clock_(clock) {}

Agent::~Agent() {
    (void)stop();
}

void Agent::keep(std::function<void(std::stop_token)> loop) {
    if (loops_) loops_->start(std::move(loop));
}

bool Agent::stop() {
    if (std::exchange(stopped_, true)) return true;
    const base::Instant began = clock_.now();
    // Before the loop ends: an act it hands over meanwhile does not begin either.
    closing_.emplace();
    if (loop_.joinable()) {
        loop_.request_stop();
        loop_.join();
    }
    // Each loop ends its wait or request as soon as it is asked to.
    loops_.reset();
    const base::Duration spent = clock_.now() - began;
    return tasks::settle(clock_, spent >= kSettle ? base::Duration::zero() : kSettle - spent);
}

}  // namespace computer

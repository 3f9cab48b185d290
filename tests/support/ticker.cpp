#include "support/ticker.hpp"

#include <chrono>
#include <utility>

namespace test_support {

Ticker::Ticker(base::ManualClock& clock) : Ticker(clock, {}, nullptr) {}

Ticker::Ticker(base::ManualClock& clock, base::Duration at, std::function<void()> then)
    : thread_([&clock, at, then = std::move(then)](std::stop_token stop) mutable {
          const auto start = clock.now();
          while (!stop.stop_requested()) {
              const auto deadline = clock.next_deadline();
              if (deadline && *deadline > clock.now()) {
                  if (then && clock.now() - start >= at) std::exchange(then, nullptr)();
                  clock.advance(*deadline - clock.now());
              } else {
                  // Waiting for a sleeper to notice its time has come, or for the next one to sleep.
                  std::this_thread::sleep_for(std::chrono::microseconds{50});
              }
          }
      }) {}

}  // namespace test_support

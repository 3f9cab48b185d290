#include "support/ticker.hpp"

#include <chrono>

namespace test_support {

Ticker::Ticker(base::ManualClock& clock)
    : thread_([&clock](std::stop_token stop) {
          while (!stop.stop_requested()) {
              const auto deadline = clock.next_deadline();
              if (deadline && *deadline > clock.now()) {
                  clock.advance(*deadline - clock.now());
              } else {
                  // Waiting for a sleeper to notice its time has come, or for the next one to sleep.
                  std::this_thread::sleep_for(std::chrono::microseconds{50});
              }
          }
      }) {}

}  // namespace test_support

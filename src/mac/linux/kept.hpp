// A connection this build's services keep for the whole process (the accessibility bus, the X display): made
// at first use and again once it broke; an attempt that failed is made again only after `kRetryAfter`, so a
// desktop without the service costs next to nothing however often it is asked for.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "base/clock.hpp"

namespace mac {

inline constexpr std::chrono::seconds kRetryAfter{5};

// `Connection` owns what it holds and converts to false when it holds nothing.
template <class Connection>
class Kept {
public:
    // Held by whoever asks for the connection, for as long as it uses it.
    std::mutex& mutex() { return mutex_; }

    // With `mutex()` held: the connection, made anew by `make` when there is none or `broken` says it broke;
    // nothing when it could not be made, or an attempt failed less than `kRetryAfter` ago.
    template <class Make, class Broken>
    Connection* get(Make&& make, Broken&& broken) {
        if (connection_ && !broken(connection_)) return &connection_;
        connection_ = Connection{};
        const base::Instant now = base::system_clock().now();
        if (failed_at_ && now - *failed_at_ < kRetryAfter) return nullptr;
        connection_ = make();
        if (!connection_) {
            failed_at_ = now;
            return nullptr;
        }
        failed_at_.reset();
        return &connection_;
    }

private:
    std::mutex mutex_;
    Connection connection_{};                 // under mutex_
    std::optional<base::Instant> failed_at_;  // under mutex_
};

}  // namespace mac

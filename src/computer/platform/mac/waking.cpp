#include "computer/platform/mac/waking.hpp"
#include "base/say.hpp"

#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace computer::platform::mac {

namespace {

constexpr std::string_view kManual = "AXManualAccessibility";

}  // namespace

void bound() {
    static std::once_flag once;
    std::call_once(once, [] { ::mac::accessibility().limit_all(kMessagingLimit); });
}

Held application(std::int64_t pid) {
    if (pid < 1) return nullptr;
    bound();
    return ::mac::accessibility().application(pid);
}

bool tell(const Held& app, bool on) {
    return app && app->set(kManual, Value{on}) == ::mac::kDone;
}

void rest(std::int64_t pid) {
    // An app that has quit, or refuses, stays as it is; its entry is gone all the same.
    if (const Held app = application(pid)) tell(app, false);
}

Woken::Woken(base::Clock& clock) : clock_(clock) {}

void Woken::wake(std::int64_t pid) {
    {
        std::lock_guard hold{mutex_};
        apps_[pid] = clock_.now();
    }
    std::call_once(idle_started_, [this] {
        try {
            idle_ = std::jthread([this](std::stop_token stop) {
                while (clock_.sleep_for(kIdlePass, stop)) {
                    rest_idle();
                }
            });
        } catch (const std::system_error& error) {
            // The woken apps then stay awake until the program's exit puts them back.
            base::say("[wenlox] woken apps are not put back to rest while idle: {}\n", error.what());
        }
    });
}

bool Woken::touch(std::int64_t pid) {
    std::lock_guard hold{mutex_};
    const auto found = apps_.find(pid);
    if (found == apps_.end()) return false;
    found->second = clock_.now();
    return true;
}

bool Woken::holds(std::int64_t pid) const {
    std::lock_guard hold{mutex_};
    return apps_.contains(pid);
}

void Woken::rest_idle() {
    std::vector<std::int64_t> idle;
    {
        std::lock_guard hold{mutex_};
        const base::Instant now = clock_.now();
        for (auto it = apps_.begin(); it != apps_.end();) {
            if (now - it->second > kRestAfter) {
                idle.push_back(it->first);
                it = apps_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto pid : idle)
        rest(pid);
}

void Woken::rest_all() {
    std::map<std::int64_t, base::Instant> all;
    {
        std::lock_guard hold{mutex_};
        all.swap(apps_);
    }
    for (const auto& [pid, _] : all)
        rest(pid);
}

Woken& woken() {
    // Never destroyed: the idle thread may be resting an app while the program's statics go.
    static Woken* const register_ = new Woken(base::system_clock());
    return *register_;
}

void rest_all() {
    woken().rest_all();
}

const Engine& engine() {
    static const Engine process{base::system_clock(), woken()};
    return process;
}

}  // namespace computer::platform::mac

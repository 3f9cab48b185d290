// What every poll tells the service about This computer and the member besides the settings: how long the
// member has been away and whether the screen is locked, which macOS permissions are granted, which apps the
// member has taken over from the agent's turns, which workspace files are open in apps, and which add-ins are
// laid.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/hook.hpp"
#include "base/json.hpp"
#include "base/url.hpp"

namespace computer::agent {

// Away for at least this long and back now is a return worth a fresh poll.
inline constexpr std::chrono::seconds kAway{180};

// The member's presence at one instant.
struct Attention {
    // Seconds since the member last pressed a key or a button or scrolled; known only when the Mac gives a
    // number that is zero or more and finite.
    std::optional<double> quiet;
    // Whether the screen is locked; unknown when the Mac gives no session to ask.
    std::optional<bool> locked;
    // When it was taken, on the loop's clock.
    base::Instant at{};

    static Attention take(base::Clock& clock);

    // The `quiet` pair with one digit after the point, then the `locked` pair; each only when known.
    base::url::Pairs query() const;

    // Whether the screen lock is not what `sent` said: it became known or unknown, or it changed.
    bool lock_changed_from(const Attention& sent) const;
    // Whether the member was away for `kAway` by now, counting from `sent`, and is back.
    bool back_since(const Attention& sent) const;

    bool operator==(const Attention&) const = default;
};

// The member's presence for the poll loop, read on a thread of its own: asking the system costs a session
// service's whole call limits when it holds its name and never answers, and the loop never waits for that. A
// reading is waited for `kAskedWithin` at most, and only while the system answered within that the time
// before; otherwise the last reading is taken as it is and a fresh one is asked for, which the next look gets.
// The first reading is waited for as long as a reading can take (`kFirstWithin`), once: a poll that went
// without it would be handed off as soon as it came, as if the lock had changed.
class AttentionWatch {
public:
    static constexpr std::chrono::milliseconds kAskedWithin{100};
    // Every call of a reading running out: logind's two and the screensavers', twice, of half a second each.
    static constexpr std::chrono::milliseconds kFirstWithin{4000};

    explicit AttentionWatch(base::Clock& clock);
    ~AttentionWatch();
    AttentionWatch(const AttentionWatch&) = delete;
    AttentionWatch& operator=(const AttentionWatch&) = delete;

    Attention take();

private:
    void read_on(std::stop_token stop);

    base::Clock& clock_;
    std::mutex mutex_;
    std::condition_variable_any cv_;
    bool wanted_ = false;            // under mutex_: a reading is asked for
    bool reading_ = false;           // under mutex_: one is under way
    bool slow_ = false;              // under mutex_: the last took longer than `kAskedWithin`
    std::uint64_t readings_ = 0;     // under mutex_
    std::optional<Attention> last_;  // under mutex_
    std::jthread reader_;            // last: it uses the rest
};

// The apps the member has taken over from the agent's turns, by their main names, sorted by bytes without
// repeats.
std::vector<std::string> holding_now();

// The workspace files open in apps, each as the app's name, a tab and the file's path in `~/` form. Asking
// the Mac means asking every app for its windows, so a list is reused for 5 seconds by every caller.
class InPlace {
public:
    static constexpr std::chrono::seconds kReuse{5};

    explicit InPlace(base::Clock& clock) : clock_(clock) {}
    std::vector<std::string> now();

private:
    base::Clock& clock_;
    std::mutex mutex_;
    std::optional<std::pair<base::Instant, std::vector<std::string>>> last_;  // under mutex_
};

// The Office apps in which the add-in is laid under the member's home folder: "Word", "Excel", "PowerPoint",
// in that order (`plugins::mac::office_laid`).
std::vector<std::string> laid();

// What other modules tell the presence report. Each entry knows nothing until its module fills it.
namespace presence {

// The identifiers of the coding sessions that ended lately (filled by the coding agent).
extern base::Hook<std::vector<std::string>()> coding_done;
// The identifiers of the program jobs that ended lately (filled by the programs module).
extern base::Hook<std::vector<std::string>()> programs_done;
// The documents open in running apps that lie in a workspace's Finder location: the app's name and the
// file's path, in the order of the open apps and their windows (filled by the Finder locations).
extern base::Hook<std::vector<std::pair<std::string, std::filesystem::path>>()> in_app;
// Whether Figma's settings under the home folder list the program's plugin.
extern base::Hook<bool()> figma_laid;

}  // namespace presence

}  // namespace computer::agent

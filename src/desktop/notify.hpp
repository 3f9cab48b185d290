// The page's notifications: posted through the system's notification center, never while the member is
// looking at the program, at most six a minute, their texts checked and cut to one line; permission asked
// only when one is to be shown and the member never answered; taken back by tag; and a click on one brings
// the main window up and tells every page ("notify-open").
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "mac/notifications.hpp"

namespace shell {
class App;
}

namespace desktop::notify {

using namespace std::chrono_literals;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The event every page hears when the member clicks one of the program's notifications, with {tag, open}.
inline constexpr std::string_view kOpenEvent = "notify-open";

// The answers' words: why a notification was not shown, and whether the program may post.
inline constexpr std::string_view kInvalid = "invalid";
inline constexpr std::string_view kFront = "front";
inline constexpr std::string_view kLimit = "limit";
inline constexpr std::string_view kUnavailable = "unavailable";
inline constexpr std::string_view kRefused = "refused";
inline constexpr std::string_view kYes = "yes";
inline constexpr std::string_view kNo = "no";
inline constexpr std::string_view kAsk = "ask";

// A title and a body on one line of at most this many characters; a tag of at most this many bytes.
inline constexpr std::size_t kTitleLimit = 80;
inline constexpr std::size_t kBodyLimit = 240;
inline constexpr std::size_t kLongestTag = 64;
// At most this many notifications in any such span.
inline constexpr std::size_t kMostShown = 6;
inline constexpr auto kSpan = 60s;
// How long the system is given to tell the permission, and the member to answer its question.
inline constexpr auto kStatusWait = 10s;
inline constexpr auto kAskWait = 600s;
// A withdrawal uses at most this many tags.
inline constexpr std::size_t kMostWithdrawn = 200;
// The key of the text a notification carries back.
inline constexpr std::string_view kCarriedKey = "wenlox";

// A request checked: its texts made one line, its level read.
struct Said {
    std::string title;  // never empty
    std::string body;
    std::string tag;
    Pairs open;
    std::optional<::mac::Notifications::Level> level;
};

// What a click hands back.
struct Told {
    std::string tag;
    Pairs open;
    bool operator==(const Told&) const = default;
};

// Managed state: the instants of the notifications that passed the limit lately, and the callback a click
// reaches (set once).
class Notify {
public:
    explicit Notify(base::Clock& clock = base::system_clock()) : clock(clock) {}

    base::Clock& clock;
    std::mutex mutex;
    std::deque<base::Instant> shown;  // under `mutex`

    // Installs the callback unless one is there; whether it was installed.
    bool install(std::function<void(const Told&)> callback);
    // Hands a click to the callback, if one is installed.
    void clicked(const Told& told);

private:
    std::mutex callback_mutex_;
    std::function<void(const Told&)> callback_;
};

// 1 to 64 bytes of ASCII letters, digits, "-", ":" and "_".
bool tag_ok(std::string_view tag);

// The request checked; nothing when the title is empty once on one line, the tag breaks its rule or `open`
// is not a flat map. `level` counts only when exactly "passive" or "active".
std::optional<Said> said(std::string_view title, std::string_view body, std::string_view tag,
                         const std::optional<Pairs>& open,
                         std::optional<std::string_view> level = std::nullopt);

// Whether the member is looking at the program: the main window shown, not minimised and focused, or the
// glance panel shown. What cannot be told counts against.
bool in_front(shell::App& app);

// Whether one more may be shown at `now` (oldest instants 60 s old or more dropped first); records `now` when
// it may.
bool may_tell(std::deque<base::Instant>& shown, base::Instant now);

// The text a notification carries: compact JSON of {tag, open}; and read back, nothing when it does not
// read as one (only `open`'s text values are kept, and they must make a flat map).
std::string carried(const Said& said);
std::optional<Told> carried_back(std::string_view text);

// The page commands.
base::Json notify(shell::App& app, Notify& state, std::string_view title, std::string_view body,
                  std::string_view tag, const std::optional<Pairs>& open,
                  std::optional<std::string_view> level);
base::Json notify_status(base::Clock& clock = base::system_clock());
base::Json notify_withdraw(const std::vector<std::string>& tags);

// Installs the click callback (once): it brings the main window up and tells every page.
void init(shell::App& app);

// The system's part, through the Mac layer.
namespace mac {
// The permission, waited for at most 10 s; nothing without a center or an answer.
std::optional<::mac::Notifications::Status> status(base::Clock& clock);
// Whether the member allowed notifications when asked, waited for at most 600 s.
bool ask(base::Clock& clock);
// A click as the system hands it on: a dismissal, or a carried text that does not read, does nothing.
void was_pressed(Notify& state, const ::mac::Notifications::Click& click);
}  // namespace mac

}  // namespace desktop::notify

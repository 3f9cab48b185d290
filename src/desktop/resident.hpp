// The program's life in the menu bar: the one state it keeps (`Resident`), with the four notes that last
// from run to run in `resident.json`, the page's latest attention report, when the main window and the glance
// panel were last hidden, and the two small text rules the page's words pass through (`one_line`, `flat`).
// The glance panel and the icon's clicks are in glance.hpp, closing to the menu bar and `resident_open` in
// closing.hpp, the login item in login.hpp; all of them in `resident`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"

namespace shell {
class App;
}

namespace desktop::resident {

using namespace std::chrono_literals;

// The file, in the application's configuration folder ("." when there is none).
inline constexpr std::string_view kFile = "resident.json";
// A report is fresh while less than this has passed since it came.
inline constexpr auto kFresh = 120s;
// A report keeps at most this many lines, each of at most this many characters.
inline constexpr std::size_t kMostLines = 6;
inline constexpr std::size_t kLineLimit = 40;
// What ends a line cut short.
inline constexpr std::string_view kEllipsis = "\u2026";
// A flat map: at most this many entries, keys of 1 to this many bytes, values of at most this many bytes.
inline constexpr std::size_t kMostEntries = 12;
inline constexpr std::size_t kLongestKey = 32;
inline constexpr std::size_t kLongestValue = 200;

// What lasts from run to run, all false until written. The keys of resident.json, in its order.
struct Notes {
    bool told_hidden = false;        // the member was told that closing the window leaves the program running
    bool offered_login = false;      // opening at login was offered after This computer was switched on
    bool start_hidden_once = false;  // the next start opens with the main window hidden, then forgets it
    bool icon_only = false;          // the menu bar shows the icon without the line beside it
    bool operator==(const Notes&) const = default;
};

// The notes a resident.json's text holds: each of the four keys optional, others ignored. A text that is not
// exactly one JSON object, gives a key twice or gives one of the four anything but true or false holds none
// (all false).
Notes read_notes(std::string_view text);
// resident.json's bytes: the four keys in order, pretty, two spaces, no line break at the end.
std::string written(const Notes& notes);

// The page's latest attention report.
struct Reported {
    std::vector<std::string> lines;  // tidied
    base::Instant at;
    std::uint32_t needs = 0;    // things that need the member
    std::uint32_t running = 0;  // things that are running
};

// The one state of the menu-bar presence, managed for the application's life. Its four locks are each held
// only to copy, compare or replace (the notes' also to serialise them), never two at once, never across a
// file write or a wait.
class Resident {
public:
    // `hidden`: the main window starts hidden, since now.
    Resident(std::filesystem::path path, Notes notes, bool hidden, bool reduce_motion, base::Clock& clock);

    const std::filesystem::path& path() const { return path_; }
    base::Clock& clock() const { return clock_; }

    Notes notes() const;
    // Applies one change to the notes and rewrites resident.json whole (its folder made first). Writing
    // errors are ignored: the notes keep the change for this run.
    void note(const std::function<void(Notes&)>& change);

    // The fresh report's counts; (0, 0) without one.
    std::pair<std::uint32_t, std::uint32_t> counts() const;
    // The fresh report's lines; none when the menu bar shows the icon alone or there is no fresh report.
    std::vector<std::string> lines() const;
    void report(Reported reported);

    // When the main window was hidden; nothing while it is shown.
    std::optional<base::Instant> hidden_at() const;
    void set_hidden_at(std::optional<base::Instant> at);
    // When the glance panel last hid itself for losing the focus.
    std::optional<base::Instant> glance_hidden_at() const;
    void set_glance_hidden_at(std::optional<base::Instant> at);

    // The member's reduce-motion setting, read once at load.
    const bool reduce_motion;
    // Set by a double click on the icon, taken by the next click; main thread only.
    std::atomic<bool> after_double{false};
    // Whether the menu-bar icon is on screen, as last found.
    std::atomic<bool> shown{true};

private:
    bool fresh(const Reported& reported) const;

    const std::filesystem::path path_;
    base::Clock& clock_;
    mutable std::mutex notes_mutex_;
    Notes notes_;
    mutable std::mutex reported_mutex_;
    std::optional<Reported> reported_;
    mutable std::mutex hidden_mutex_;
    std::optional<base::Instant> hidden_at_;
    mutable std::mutex glance_mutex_;
    std::optional<base::Instant> glance_hidden_at_;
    // Taken by a whole rewrite of the file, so that the last write is of the latest notes. None of the four
    // locks is held under it but the notes' for their serialisation.
    std::mutex writing_;
};

// Builds and registers the state, from resident.json in `folder` ("." when none), and answers whether the
// main window starts hidden: when the notes ask for it once (which is then forgotten, in the file too), or
// when one of the process's `arguments` is exactly "--hidden". A file that does not read counts as all
// false and is left as it is. Also installs the login offer this state keeps (`offer_login`) as the one
// switching This computer on makes.
bool load(shell::App& app, std::span<const std::string> arguments,
          const std::optional<std::filesystem::path>& folder, base::Clock& clock = base::system_clock());
// The same from the application's configuration folder.
bool load(shell::App& app, std::span<const std::string> arguments);

// The page command: keeps a new report, its lines tidied, as of now.
void resident_attention(Resident& resident, std::uint32_t needs, std::uint32_t running,
                        const std::optional<std::vector<std::string>>& lines);

// Each line as `one_line(line, 40)`, the empty ones dropped, the first six kept.
std::vector<std::string> tidy(std::span<const std::string> lines);

// The text on one line of at most `limit` characters (Unicode scalar values): control characters and runs of
// White_Space become single spaces between the words, nothing before the first or after the last; a longer
// one is cut to its first `limit` − 1 characters, its trailing white space dropped, and "…" added.
std::string one_line(std::string_view text, std::size_t limit);

// Whether a text is a plain name: 1 to `longest` bytes of ASCII letters, digits, "-" and "_" (a flat map's
// keys, a surface the glance page asks for).
bool plain_name(std::string_view text, std::size_t longest);

// Whether a map of texts sent by the page is small and flat: at most 12 entries, every key 1 to 32 bytes of
// ASCII letters, digits, "-" and "_", every value at most 200 bytes with no control character.
bool flat(std::span<const std::pair<std::string, std::string>> map);

}  // namespace desktop::resident

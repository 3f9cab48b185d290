// Coding sessions: runs of Claude Code in a folder, fed a brief, read into a report while they run, ended
// when asked, after two hours or when the app quits, and kept in one list for as long as the app runs.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/family.hpp"
#include "base/proc.hpp"
#include "base/threads.hpp"
#include "computer/code/agents.hpp"
#include "computer/code/report.hpp"

namespace computer::code {

using namespace std::chrono_literals;

// The longest one session runs.
inline constexpr auto kLimit = 7200s;
// How often the waiter asks whether the program has ended.
inline constexpr auto kWaitStep = 250ms;
// How long the report may take to receive the last lines once the program has ended.
inline constexpr auto kLastOutput = 5s;
// How long a halted session's process group has to end on SIGTERM before it gets SIGKILL.
inline constexpr auto kGrace = 5s;
// How often a halt's end is looked for.
inline constexpr auto kHaltStep = 100ms;
// The most ended sessions the list keeps.
inline constexpr std::size_t kMostEnded = 50;
// The most bytes of standard error a session keeps, its last.
inline constexpr std::size_t kTailBytes = 2048;
// The longest line of output gathered (1 MiB): past it, the bytes up to the next line feed are dropped and
// the line counts as one that is no JSON.
inline constexpr std::size_t kMostLine = 1024 * 1024;
// The variable every session's program is started with, a new value each time: whatever it starts carries
// it, so that all of the session can be found and ended with it.
inline constexpr std::string_view kMark = "WENLOX_CODE_SESSION";

// The permission modes a session may run in: full control, or edits accepted and commands asked about.
inline constexpr std::string_view kFullControl = "auto";
inline constexpr std::string_view kAcceptEdits = "acceptEdits";

// The refusal for a folder where a session is running; {} is the folder's leaf.
inline constexpr std::string_view kBusy =
    "Nothing was handed over: Claude Code is already working in {} for wenlox \u2014 one session in a folder "
    "at a time. Read it, or stop it, before handing over more.";
// The refusal for a run that would have been given more than the member's settings allow.
inline constexpr std::string_view kBeyondSettings =
    "Nothing was handed over: Claude Code would have been started with more than its own settings allow.";
// The refusal for a program that did not start; the folder's leaf, then the system's words.
inline constexpr std::string_view kNotStarted =
    "Nothing was handed over: Claude Code could not be started in {} ({}).";

// Arguments that would let the program past the member's settings, alone or followed by "=" and a value.
inline constexpr std::array<std::string_view, 9> kForbidden = {
    "--dangerously-skip-permissions",
    "--allow-dangerously-skip-permissions",
    "bypassPermissions",
    "dontAsk",
    "--allowedTools",
    "--allowed-tools",
    "--add-dir",
    "--settings",
    "--permission-prompt-tool",
};

// Why a session was halted, in this order.
enum class Stopped { stop, two_hours, quit, off, taken_back };

// How a session's program ended.
struct Exit {
    std::string ended_at;   // as `now` writes it
    bool exited = false;    // false when a signal ended it or its status could not be had
    std::uint8_t code = 0;  // its exit status when it exited
    base::Instant at;       // when this was written
    bool operator==(const Exit&) const = default;
};

// A checked request to hand work over.
struct Asked {
    std::string brief;
    std::string id;                     // the session's id: new, or that of the session it continues
    std::optional<std::string> resume;  // the program's own id of the session to continue
    std::string mode = std::string(kAcceptEdits);
};

// The program's arguments, in order.
std::vector<std::string> argv(const Asked& asked);

// Whether the arguments stay within the member's settings: none of them is forbidden, and the mode is one of
// the two a session may run in.
bool within_settings(const std::vector<std::string>& args, std::string_view mode);

// The refusal text (not framed) for a folder where a session is running.
std::string busy(const std::filesystem::path& folder);

// Pairs a caller adds to the answer about a session, in its order.
using Extra = std::vector<std::pair<std::string, base::Json>>;

// Adds a chunk of standard error (decoded by itself) to the tail and keeps its last kTailBytes bytes, from a
// character's start.
void keep_tail(std::string& tail, std::string_view chunk);

// The program's output gathered into lines as it comes, holding at most `kMostLine` bytes of the line being
// read, however long the program writes without a line feed.
class Lines {
public:
    // Takes the next bytes; `line` is called with each whole line within the bound, without its line feed.
    void feed(std::string_view bytes, const std::function<void(std::string_view)>& line);
    // The last line once the output has ended, when it had no line feed; none when it passed the bound.
    std::optional<std::string_view> rest() const;
    // The bytes held for the line being read.
    std::size_t held() const { return pending_.capacity(); }

private:
    std::string pending_;
    bool dropping_ = false;  // the line being read passed the bound: its bytes go until the next line feed
};

// One run of the program. The list, the acts and the session's own threads share it.
class Session {
public:
    // A session of the program `child` (none: a session with no process, to which no signal is sent),
    // started now as the leader of `family`, by which all it starts is known.
    Session(base::Clock& clock, const std::filesystem::path& folder, const Agent& agent, const Asked& asked,
            base::proc::Started child = {}, std::unique_ptr<base::proc::Family> family = {});
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string id;
    const std::string folder;  // absolute
    const std::string brief;
    const Agent agent;
    const std::string mode;
    const std::string started_at;
    const base::Instant started;
    // The longest it runs; tests shorten it.
    std::atomic<base::Duration> limit{kLimit};
    // The program's process id and process group; 0 when there is none.
    const pid_t pid;
    // Set once the program has been reaped, a little before the rest of what it started is ended and `exit`
    // is written.
    std::atomic<bool> done{false};

    // Each part below has its own lock and is taken alone by the session's threads. A reader that needs
    // several takes them in this order: report, exit, stop, tail.
    mutable std::mutex report_mutex;
    Report report;  // written only by the output reader
    mutable std::mutex exit_mutex;
    std::optional<Exit> exit;  // none while it runs
    mutable std::mutex stop_mutex;
    std::optional<Stopped> stopped;  // set once, by the first halt
    mutable std::mutex tail_mutex;
    std::string tail;  // the end of standard error

    // Halts the program and all it started (its family, followed into other groups and sessions): SIGTERM
    // now, SIGKILL to whatever is left kGrace later, whether or not the program itself ended by then. False
    // when nothing of it runs any more; true otherwise, also when an earlier halt's reason stays.
    bool halt(Stopped reason);

    // Whether it still runs (has no `exit`).
    bool running() const;

    // Whether anything of it still runs: the program, or anything it started. Looks for what it started
    // first.
    bool alive();

    // The answer about it, with the caller's extra pairs (told.hpp), and the short entry that lists it. They
    // take its locks in the order above, so neither waits on its threads for long.
    base::Json told(const Extra& extra = {}) const;
    base::Json listed() const;

private:
    friend class Sessions;

    // The session's threads.
    void write_brief(base::Fd input);
    void read_output(base::Fd output);
    void read_errors(base::Fd errors);
    void wait_for_end(std::stop_token stop);
    void output_over();

    // Runs `read` with the parts as they stand at one moment: report, exit and tail held, and the halt's
    // reason as it stood, its locks taken in the order above.
    template <class Read>
    decltype(auto) seen(Read&& read) const {
        std::lock_guard report_held{report_mutex};
        std::lock_guard exit_held{exit_mutex};
        std::optional<Stopped> reason;
        {
            std::lock_guard stop_held{stop_mutex};
            reason = stopped;
        }
        std::lock_guard tail_held{tail_mutex};
        return read(reason);
    }

    std::optional<base::Instant> halted_at() const;
    // When what is left gets SIGKILL after a halt or after the program's own end; nothing before either and
    // once it was sent.
    std::optional<base::Instant> kill_due() const;
    // SIGTERM (or SIGKILL) to the program's group and to all of its family, looked for first.
    void signal_all(int number);
    // Notes that SIGTERM went to what is left, for the SIGKILL that follows; a halt's time stays.
    void terms_sent();
    // Waits on the clock until `over` holds, `until` comes or the list goes, sending the halt's SIGKILL
    // when it falls due meanwhile. Called by the waiter alone, with `lock` on wake_mutex_.
    void watch(std::unique_lock<std::mutex>& lock, base::Instant until, std::stop_token stop,
               const std::function<bool()>& over);

    base::Clock& clock_;
    base::proc::Started child_;                   // asked about by the waiter alone; signalled from anywhere
    std::unique_ptr<base::proc::Family> family_;  // all it started; safe from any thread
    std::optional<base::Instant> halted_at_;      // under stop_mutex
    std::optional<base::Instant> terms_at_;       // when SIGTERM went to what is left; under stop_mutex
    bool killed_ = false;                         // the SIGKILL went; the waiter's alone

    // Wakes the waiter: the output has ended.
    std::mutex wake_mutex_;
    std::condition_variable_any wake_;
    bool output_over_ = false;  // under wake_mutex_
};

// Every session begun since the app started, in the order they began.
class Sessions {
public:
    explicit Sessions(base::Clock& clock) : clock_(clock) {}
    Sessions(const Sessions&) = delete;
    Sessions& operator=(const Sessions&) = delete;
    // Kills whatever its sessions left running and waits for their threads. The app's own list lives until
    // the process ends and is never destroyed.
    ~Sessions();

    // Starts the agent in the folder with the request, or refuses (reason-framed): `busy` while a session
    // runs in the same folder, `no_means` for arguments beyond the member's settings or a program that did
    // not start. Nothing is added on a refusal. The list stays locked throughout, so two hand-offs to one
    // folder cannot both start.
    // `within`, when given, is the folder as the path guard held it (its descriptor): the program starts in
    // that very folder, wherever `folder` leads by then.
    std::expected<std::shared_ptr<Session>, std::string> begin(const std::filesystem::path& folder,
                                                               const Agent& agent, const Asked& asked,
                                                               int within = -1);

    // A copy of the list, newest first.
    std::vector<std::shared_ptr<Session>> list() const;

    // The newest session still running in the folder (compared component by component); none when none is.
    std::shared_ptr<Session> running_in(std::string_view folder) const;

    // Halts, with the reason, the sessions in the folder as the settings page names it (white space and
    // trailing "/" dropped; a session's folder as written or in `~/` form), or every session.
    void halt_in(std::optional<std::string_view> folder, Stopped reason);

    // The clock its sessions' rules read.
    base::Clock& clock() const { return clock_; }

    // Whether any session still runs.
    bool running() const;

    // At quit: halts every session that is not done, waits until their process groups are gone or kGrace
    // has passed, then kills what is left of them.
    void rest();

    // Joins the threads of the sessions that are over; whether none is left at work. The program's own list
    // is never destroyed, so this is how nothing of a session stays behind unjoined.
    bool reap() { return crew_.reap(); }

private:
    // Drops the oldest ended sessions beyond kMostEnded; running ones stay.
    void trim();

    base::Clock& clock_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Session>> sessions_;  // under mutex_, oldest first
    base::Crew crew_;                                 // the sessions' threads
};

// The app's list, on the machine's clock.
extern Sessions& SESSIONS;

// For the quit path and the menu bar.
inline void rest() {
    SESSIONS.rest();
}
inline bool running() {
    return SESSIONS.running();
}

}  // namespace computer::code

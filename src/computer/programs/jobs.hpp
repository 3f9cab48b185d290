// Program jobs: the fetching and preparing of one source in the background, joined by every act that names
// the same source, and kept (in memory only) for the acts that come back for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/threads.hpp"
#include "computer/programs/fetch.hpp"
#include "computer/programs/ready.hpp"
#include "computer/programs/sources.hpp"
#include "computer/signoffs/facts.hpp"

namespace computer::programs {

using namespace std::chrono_literals;

// How long an ended job is named to the service as ended lately, and how long it is kept at all.
inline constexpr auto kEndedLately = 600s;
inline constexpr auto kKeptFor = 21600s;

// What comes before the UUID in the id of a source's job.
inline constexpr std::string_view kJobPrefix = "program-";
// The refusal when the source's cache folder cannot be made; {} is the system's words.
inline constexpr std::string_view kNoRoom = "Nothing was installed: no room was made for it ({}).";

struct State {
    // Bytes are arriving: the length the server announced, and what was kept so far.
    struct Fetching {
        std::optional<std::uint64_t> size;
        std::uint64_t got = 0;
        bool operator==(const Fetching&) const = default;
    };
    // The refusal text, which may carry a reason frame.
    struct Failed {
        std::string text;
        bool operator==(const Failed&) const = default;
    };
    // At work without figures to show (a removal, a Homebrew run, a sign-in).
    struct Working {
        bool operator==(const Working&) const = default;
    };
    // The answer the work ended with, for the act that comes back for it.
    struct Answered {
        base::Json answer;
        bool operator==(const Answered&) const = default;
    };

    std::variant<Fetching, Ready, Failed, Working, Answered> is;
    bool operator==(const State&) const = default;

    // Whether the job has come to an end in this state: `Ready`, `Failed` and `Answered`.
    bool ended() const;
};

struct Job {
    std::string id;
    std::string key;  // the source's key, or a key of the flow that added the job ("remove:…", "work:…")
    State state;
    std::optional<base::Instant> ended;  // when it last reached an end; none while it works
};

// The longest an act waits for the reading of a seal; the reading itself goes on.
inline constexpr auto kSealWait = 30s;

// What the reading of a program's seal came to, kept per job and program name ("<job id>|<name>") until the
// job is forgotten, so that an act that comes back finds it; and the keys whose reading runs now. The two
// have a lock each, held only for one lookup or change, never both at once.
class SealCache {
public:
    using Read = std::expected<signoffs::Facts, std::string>;

    std::optional<Read> find(std::string_view key) const;
    // Stores what the reading of the key came to, and wakes those who wait for it.
    void add(std::string key, Read read);
    // Drops every entry of the job.
    void forget(std::string_view job_id);
    // What the key's reading came to, waiting on `clock` until it is stored, `deadline` passes or `stop` is
    // asked; nothing when it was not stored by then.
    std::optional<Read> await(std::string_view key, base::Clock& clock, base::Instant deadline,
                              std::stop_token stop);

    // Notes that the key's reading runs; false when one runs already.
    bool start_reading(std::string_view key);
    // The key's reading is over.
    void done_reading(std::string_view key);

private:
    using Entry = std::pair<std::string, Read>;

    mutable std::mutex mutex_;
    std::condition_variable_any added_;
    std::vector<Entry> entries_;  // under mutex_, in the order they came

    std::mutex reading_mutex_;
    std::vector<std::string> reading_;  // under reading_mutex_
};

// Reads the facts of a prepared item under the program name the act gave: `facts_of`, or a test's own.
using SealReader = std::function<SealCache::Read(const Ready& ready, std::string_view name)>;

class Jobs {
public:
    // `rules` are those of every download; tests shorten them.
    explicit Jobs(base::Clock& clock, FetchRules rules = {});
    // Stops what its jobs still do and waits for them. The app's own list lives until the process ends.
    ~Jobs();
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;

    // The id of the job of this source: the one already there, whatever its state, unless it failed; else a
    // new job, whose fetching and preparing starts in the background.
    std::string begin(const Source& source);

    // The list itself, locked while this lives: for the flows that add jobs of their own or look through
    // them. Held only for a lookup or a change, never across work.
    struct Locked {
        std::unique_lock<std::mutex> lock;
        std::vector<Job>& list;
    };
    Locked jobs();

    // Sets the job's state; an end (`Ready`, `Failed`, `Answered`) notes when, any other state clears it. An
    // unknown id is passed over.
    void set_state(std::string_view id, State state);
    std::optional<State> state_of(std::string_view id) const;
    // Notes the job as ended now again, so that it is named as ended lately once more.
    void touch(std::string_view id);
    // What becomes of a forgotten job's cache folder: removed with all it holds (what was fetched, copied and
    // unpacked), or kept where something placed reads from it still (a package the Installer opens).
    enum class Cache { removed, kept };
    // Drops the job and what its seal readings came to, and its cache folder unless another job of the same
    // source uses it.
    void forget(std::string_view id, Cache cache = Cache::removed);

    // The ids of the jobs that ended less than kEndedLately ago, in the list's order; jobs that ended
    // kKeptFor ago or more are dropped first, and their cache folders removed.
    std::vector<std::string> ended_lately();

    // The seal readings of these jobs.
    SealCache seals;

    // What `reader` makes of the job's item under the program name, read once per job and name on a thread
    // of its own: the stored result at once; else the result once the reading (started now unless one runs
    // for the key already) stores it; nothing when kSealWait of the jobs' clock passes first. A reading
    // that ends notes the job as ended again, so that the service hands its act back.
    std::optional<SealCache::Read> seal_read(std::string_view id, std::string_view name, const Ready& ready,
                                             const SealReader& reader, std::stop_token stop = {});

    // Runs `work` on a thread of the list's own, which the list's end asks to stop and waits for: work that
    // runs on behind an act and leaves its outcome in a job. Throws std::system_error when the system gives
    // no thread.
    void alongside(std::function<void(std::stop_token)> work);

    // The clock the jobs are timed by, which the acts waiting for them sleep on.
    base::Clock& clock() const { return clock_; }

private:
    class Running;

    // Runs the job's fetching and preparing on the blocking pool.
    void start(std::string id, Source source);
    // Drops the jobs `gone` holds, with the list locked: their cache folders, where no job left uses them,
    // are renamed aside at once, and their new names given back for removing once the list is unlocked.
    std::vector<std::filesystem::path> drop(const std::function<bool(const Job&)>& gone);
    // The preparation itself in the job's emptied cache folder: the job's state once it is over. A job that
    // fails leaves no folder.
    State prepared(const Source& source, std::string_view id, std::stop_token stop);
    State prepared_in(const std::filesystem::path& dir, const Source& source, std::string_view id,
                      std::stop_token stop);

    base::Clock& clock_;
    const FetchRules rules_;
    mutable std::mutex mutex_;
    std::vector<Job> list_;  // under mutex_, in the order the jobs came

    // The preparations still running, which the list's end stops and waits for.
    std::stop_source stop_;
    std::mutex running_mutex_;
    std::condition_variable running_cv_;
    std::size_t running_ = 0;

    // The seal readings and the work alongside; they use the list, so they end first.
    base::Crew readings_;
};

// The app's jobs, on the machine's clock, and their seal readings.
extern Jobs& JOBS;
extern SealCache& READ_OFF;

// The folder of the source with this key inside the program cache: the first 24 hexadecimal digits of the
// key's SHA-256.
std::filesystem::path cache_for(std::string_view key);

// The app's jobs that ended lately, for the pull loop's report of ended work.
std::vector<std::string> ended_lately();

}  // namespace computer::programs

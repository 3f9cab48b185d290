// The state behind one workspace's location: its API client and folder map, the last listing with the time
// it came (handed out while young enough, revalidated by its tag otherwise), folder moves and trashes kept
// from racing with listings, and what was last reported to the system (`Told`), from which the next change
// report is computed (`difference`). Beside it: the extension's one log channel (`log`) and how a read
// operation reports the service's failures (`providerError`).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "mac/provider.hpp"
#include "wenloxFiles/api.hpp"
#include "wenloxFiles/folders.hpp"

namespace wenloxFiles {

// The log's category, and its subsystem when the bundle has no identifier.
inline constexpr std::string_view kLogCategory = "location";
inline constexpr std::string_view kLogSubsystem = "com.wenlox.desktop.files";
// What a read operation logs of a failure, with the failure's text ("refused(409)").
inline constexpr std::string_view kAnswered = "wenlox answered: {}";
// A sync anchor is this and the tag of the listing reported.
inline constexpr std::string_view kAnchorPrefix = "by-id:";
// The folder of the extension's own folder that holds each workspace's files.
inline constexpr std::string_view kLocations = "locations";

// Writes one line to the extension's log (the bundle's identifier as subsystem, category "location").
void log(std::string_view line);

// The framework's error for a failure of a read operation; logs the failure first.
mac::provider::Error providerError(const ApiError& error);
// The same, without the log line.
mac::provider::Error readError(const ApiError& error);

// One item as it was reported: its entry and the identifier of its parent then.
struct Named {
    Entry entry;
    std::string parent;
    bool operator==(const Named&) const = default;
};

// What was last reported to the system: the listing's tag, and each item by its identifier.
struct Told {
    std::string tag;
    std::map<std::string, Named> items;
    bool operator==(const Told&) const = default;

    // "by-id:" and the tag.
    std::string anchor() const;

    base::Json json() const;
    static std::expected<Told, std::string> from(const base::Json& json);
};

// Each entry of a listing under its item identifier, with its parent's; a later entry under the same
// identifier replaces an earlier one. Asking the folder map may make and store folder identifiers.
Told naming(const Listing& listing, Folders& folders);

// What changed from one report to the next: the entries new or different in any field or in their parent,
// sorted by path (canonically equivalent paths are one; otherwise by code point, so a folder comes before
// all inside it), and the identifiers no longer there, in no particular order. An item that kept its
// identifier (a file renamed or moved) is changed, never gone.
struct Difference {
    std::vector<Entry> changed;
    std::vector<std::string> gone;
};
Difference difference(const Told& old, const Told& now);

// What a listing passed over logs, once for each such entry a workspace meets.
inline constexpr std::string_view kPassedOver = "wenlox passed over an entry that can be no name here: {}";

// A listing as a workspace holds it: its entries, with where each of them lies found once, so that a folder's
// entries and an identifier's entry are found without a walk over the whole workspace.
class Indexed : public Listing {
public:
    explicit Indexed(Listing listing);
    // Its index points into its own entries.
    Indexed(const Indexed&) = delete;
    Indexed& operator=(const Indexed&) = delete;
    // The entries directly inside a folder path ("" for the top), in listing order.
    const std::vector<const Entry*>& inside(std::string_view folder) const;
    // The first file with this id, and the first folder (or file without id) at this path, in listing order.
    const Entry* file(std::string_view id) const;
    const Entry* folder(std::string_view path) const;

private:
    std::map<std::string, std::vector<const Entry*>, std::less<>> inside_;
    std::unordered_map<std::string_view, const Entry*> files_;
    std::unordered_map<std::string_view, const Entry*> folders_;
};

// Where the work that follows a wait goes on: the blocking pool, or a test's own queue.
using Queue = std::function<void(std::function<void()>)>;
Queue pool();

// What a workspace is made with: its clock, where it goes on after a wait, how its API client speaks, and
// where its files lie.
struct WorkspaceSetup {
    base::Clock* clock = &base::system_clock();
    Queue queue = pool();
    Origins origins = apiOrigins();
    ApiLimits limits = {};
    // The extension's own folder, which holds `locations`; the extension's support folder when not given.
    std::optional<std::filesystem::path> support;
};

// One workspace's state; made once per domain and shared (`make`) with its enumerators and pending answers.
class Workspace : public std::enable_shared_from_this<Workspace> {
public:
    template <class Value>
    using Done = std::function<void(std::expected<Value, ApiError>)>;
    // A listing is handed out as it is held: shared and never changed.
    using Held = std::shared_ptr<const Indexed>;

    using Setup = WorkspaceSetup;

    // The workspace of a domain. Its files lie in `locations` of the support folder, made now, only when the
    // id is a plain leaf name (the id comes from the service and must not choose where files are written)
    // and the folder is there; otherwise the reported state and the folder map stay in memory.
    static std::shared_ptr<Workspace> make(std::string id, Setup setup = {});

    const std::string& id() const { return id_; }
    Api& api() { return api_; }
    Folders& folders() { return folders_; }

    // A listing no older than `within`: the held one while it is younger, else one asked of the service
    // conditionally on the held tag; callers that accept a held listing (`within` above zero) and find one on
    // its way share it, unless it was sent before a change told since. While a folder move or trash is in
    // flight a listing is never asked for: such callers are answered with the listing held before it at once
    // (a move elsewhere holds no lookup) unless a change told since left it stale, the rest wait
    // (without blocking the caller) until it has its answer. Goes on on the queue; `done` is always called
    // later, there or on the API's thread. A listing answered while a folder move or trash ended is dropped
    // and asked for again. Callers share a request on its way only when they name the same `share` (a
    // folder's enumerations name the folder): a folder's listing never waits for one asked for another,
    // which the service may be slow to send.
    void current(base::Duration within, Done<Held> done, std::string share = {});
    // After every change made through the API: the held listing is revalidated whatever age is asked next.
    void wrote();
    // Moves a folder and keeps its folder identifiers (those under it too). Folder moves go only through
    // here.
    void move(std::string folder, std::string to, Done<Entry> done);
    // Moves a folder to the workspace's Trash. Folder deletions go only through here.
    void trash(std::string folder, Done<Trashed> done);

    // The entry an identifier names in a listing: for "id:" the first file with that id; for a folder
    // identifier the first folder, or file without id, at its path. Nothing for the root or an unknown one.
    std::optional<Entry> entry(std::string_view identifier, const Listing& listing);
    std::optional<Entry> entry(std::string_view identifier, const Indexed& listing);
    // The report a listing makes.
    Told told(const Listing& listing);

    // What was last reported: read from its file at every access (nothing when missing or damaged), written
    // whole, removed when set to nothing.
    std::optional<Told> reported() const;
    void setReported(const std::optional<Told>& told);

    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

private:
    struct Listed {
        Held listing;
        std::optional<base::Instant> at;  // none once marked stale by `wrote`
    };

    Workspace(std::string id, Setup setup, std::optional<std::filesystem::path> reportedFile,
              std::filesystem::path foldersFile);

    // Runs `job` on the queue once no folder move or trash is in flight; one that may take a held listing of
    // any age (`held`) runs with it at once instead, when one is held.
    void afterMoves(std::function<void()> job, std::function<void(Held)> held = nullptr);
    void enterMove();
    void leaveMove();
    void fetch(base::Duration within, Done<Held> done, const std::string& share);
    // Counts a folder move or trash as answered; the folder paths of the held listing.
    std::vector<std::string> answered();

    const std::string id_;
    base::Clock& clock_;
    const Queue queue_;
    Api api_;
    // Where the reported state is kept: its file, or memory when there is none.
    const std::optional<std::filesystem::path> reportedFile_;
    Folders folders_;

    // Says each passed-over entry of a listing once.
    void passedOver(const Listing& listing);

    std::mutex lock_;  // guards what follows, never across a request, a folder-map call or a completion
    std::optional<Listed> held_;
    std::int64_t moves_ = 0;
    // Changes told by `wrote`: a listing asked before one may not show it, so it is never held as fresh.
    std::int64_t writes_ = 0;
    // The listing requests on their way that callers share, by what they share (none while none is): the
    // count of changes told when each was sent, and those waiting for it besides its sender.
    struct Sharing {
        std::int64_t writes = 0;
        std::vector<Done<Held>> waiting;
    };
    std::map<std::string, std::shared_ptr<Sharing>, std::less<>> sharing_;
    std::unordered_set<std::string> said_;

    std::mutex movingLock_;  // guards moving_ and parked_
    std::int64_t moving_ = 0;
    std::vector<std::function<void()>> parked_;

    mutable std::mutex memoryLock_;
    std::optional<Told> memory_;  // the reported state, when it has no file
};

}  // namespace wenloxFiles

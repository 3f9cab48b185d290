// The File Provider extension's library: everything the extension does, so that a Mac's principal class only
// forwards the framework's messages here and converts the values. Linux has no framework that could load the
// extension: this build hosts the library over FUSE instead (wenlox-files/).
//
// Here (api.hpp, the face): `Api`, the extension's one way to the service's executor API, with the pairing
// of the desktop program (pairing.hpp, `readPairing`; host.hpp, `hostIdentifier`, `realHome`); the service's
// answers `Entry`, `Listing`, `Saved`, `Trashed`; its failures `ApiError`. Beside it: folder identifiers
// (folders.hpp, `Folders`) and the domain's provider over all of it (provider.hpp, `Provider`).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.hpp"
#include "base/json.hpp"
#include "mac/provider.hpp"
#include "wenloxFiles/pairing.hpp"

namespace wenloxFiles {

// Why an operation of the API did not give its answer.
struct ApiError {
    enum Case {
        refused,      // the service answered, not with what the operation accepts (`status`; 0 where a
                      // success did not decode or a download could not be put in place)
        signedOut,    // no accepted pairing, or 401
        unreachable,  // no HTTP answer at all
        notFound,     // 404 or 410, or an address that cannot be formed
        forbidden,    // 403
        cancelled,    // an upload cancelled through its progress
    };
    Case kind = refused;
    int status = 0;
    bool operator==(const ApiError&) const = default;
};

// "refused(409)", "signedOut", …: the case's name, and a refusal's status in parentheses.
std::string text(const ApiError& error);

// The error a status that is no success of an operation stands for.
ApiError statusError(int status);

// One file or folder of a workspace, as the service lists it. Decoded leniently about keys it does not know
// and strictly about those it does: a missing required key or a value of another JSON type fails.
struct Entry {
    std::optional<std::string> id;  // the service's stable identifier (used for files only)
    std::string path;               // the workspace path: relative, "/"-joined, "" for the top
    bool folder = false;
    std::optional<std::string> head;   // version of the latest revision
    std::optional<std::string> bytes;  // version of the contents
    std::optional<std::int64_t> size;
    std::optional<std::string> modified;  // ISO-8601
    std::optional<bool> home;             // one of the workspace's fixed top folders
    bool operator==(const Entry&) const = default;

    // The path's last component, and the path without it ("" for an entry at the top).
    std::string name() const;
    std::string parent() const;

    static std::expected<Entry, std::string> from(const base::Json& json);
    // The same keys, an absent optional field left out.
    base::Json json() const;
};

struct Listing {
    std::string tag;  // the listing's version, sent back in If-None-Match
    std::vector<Entry> items;
    // What the service listed that could be no item here, said as a text each (the entry's path, or why it
    // did not decode): passed over, so that one bad entry never takes the rest of the workspace with it.
    std::vector<std::string> skipped;
    bool operator==(const Listing&) const = default;
    static std::expected<Listing, std::string> from(const base::Json& json);
};

// Whether a workspace path can name a file or folder on this computer: not empty, relative, without NUL,
// without empty, "." or ".." components, each component at most `kLongestName` bytes.
inline constexpr std::size_t kLongestName = 255;
bool nameable(std::string_view path);

// The body of a listing with what would keep it from parsing as JSON made harmless, entry by entry: an
// escape of half a UTF-16 surrogate pair, or a byte that is no UTF-8, inside a text becomes an escaped NUL,
// which no name holds (so that entry alone is passed over).
std::string mendedText(std::string_view body);

struct Saved {
    bool beside = false;  // the service kept the upload beside the file rather than replacing it
    std::optional<Entry> item;
    bool operator==(const Saved&) const = default;
    static std::expected<Saved, std::string> from(const base::Json& json);
};

struct Trashed {
    std::int64_t trashed = 0;
    bool operator==(const Trashed&) const = default;
    static std::expected<Trashed, std::string> from(const base::Json& json);
};

// The head and bytes versions a download answers with ("" for a header the answer lacks).
struct Fetched {
    std::string head;
    std::string bytes;
    bool operator==(const Fetched&) const = default;
};

// The name and parent of a path by the platform's path rules: repeated and trailing "/" count as one and as
// none; a path of "/" alone is its own name.
std::string lastComponent(std::string_view path);
std::string withoutLastComponent(std::string_view path);

// The longest a request may go without a byte moving: the session's own (for a request that names none), and
// those of reads (the listing, a download) and of writes. Beside them, the longest any request may take as a
// whole (none when zero): `total`, and for a transfer a further second for every `floor` bytes of it, so that
// a service that drips its answer never holds a request for longer than that. And the most of a listing's
// body that is taken: a larger one is refused rather than held.
struct ApiLimits {
    std::chrono::milliseconds session{45'000};
    std::chrono::milliseconds read{60'000};
    std::chrono::milliseconds write{300'000};
    std::chrono::milliseconds total{0};
    std::uint64_t floor = 64 << 10;
    std::size_t listing = std::size_t{64} << 20;
};

// How far a download may run past the size the listing gave before it is cut: the service may have a newer
// version than the one listed, but never one this much larger.
std::uint64_t downloadMost(std::uint64_t listed);

// One workspace's client of the executor API. Every operation returns at once and calls its completion
// exactly once: on the blocking pool, or, when the request cannot be built (no accepted pairing, an address
// that cannot be formed), at once on the caller's thread. The pairing is read afresh for every request.
class Api {
public:
    using Limits = ApiLimits;

    template <class Value>
    using Done = std::function<void(std::expected<Value, ApiError>)>;
    using Progress = std::shared_ptr<mac::provider::Progress>;

    // The units of the caller's progress a transfer is worth.
    static constexpr std::int64_t kProgressUnits = 100;

    explicit Api(std::string workspace, Limits limits = {}, Origins origins = apiOrigins());

    const std::string& workspace() const { return workspace_; }

    // The whole workspace; nothing when it still has the tag held.
    void listing(std::optional<std::string> holding, Done<std::optional<Listing>> done);
    // Told, on the transfer's thread, after each piece of a download is written (a megabyte, or whatever came
    // before the transfer waits for more): the hidden file the body is written into (which becomes the
    // destination, the same file, on success) and how many bytes it holds.
    using Arriving = std::function<void(const std::filesystem::path& partial, std::uint64_t bytes)>;

    // A file's contents into `to` (replaced only on success), told as they arrive when `arriving` is given.
    // With the size the listing gave, a body that runs past `downloadMost` of it is cut and one that ends
    // short of it fails (`refused`, status 0): a file listed at 10 bytes never fills the disk, and an answer
    // without its body never reads as an empty file.
    void fetch(std::string path, std::filesystem::path to, Progress progress, Done<Fetched> done,
               Arriving arriving = nullptr, std::optional<std::uint64_t> listed = std::nullopt);
    // A new file from the bytes of `from`, or an empty one.
    void make(std::string path, std::optional<std::filesystem::path> from, Progress progress,
              Done<Entry> done);
    // A changed file's new contents, based on the contents version `opened`.
    void save(std::string path, std::filesystem::path from, std::string opened, Progress progress,
              Done<Saved> done);
    void makeFolder(std::string path, Done<Entry> done);
    // A move or rename; `folder` says which the path holds.
    void move(std::string path, std::string to, bool folder, Done<Entry> done);
    // To the workspace's Trash.
    void trash(std::string path, bool folder, Done<Trashed> done);

private:
    std::expected<base::http::Request, ApiError> request(std::string_view path, const base::url::Pairs& query,
                                                         std::string method) const;
    // The whole time a request may take, moving this many bytes.
    std::optional<std::chrono::milliseconds> whole(std::uint64_t bytes) const;
    template <class Value>
    void send(std::expected<base::http::Request, ApiError> built, std::optional<base::Json> json,
              std::optional<std::filesystem::path> file, Progress progress, Done<Value> done);

    std::string workspace_;
    Limits limits_;
    Origins origins_;
    base::http::Client client_;
};

}  // namespace wenloxFiles

// The File Provider extension's side of the Mac's File Provider framework: what the framework hands the
// extension and reads back from it. The domain manager the finder tool talks to is mac/file_provider.hpp; the
// type system an item's type comes from is mac::Workspace's (`type_of_extension`, `conforms`).
//
// Here: the identifiers the framework names itself (`kRootContainer`, `kWorkingSet`, `kTrashContainer`); the
// `Domain` a provider is made for; the option and field bits a write reads; the `Item` it reads, with its
// `Capability` bits and `Version`; the enumeration and change observers
// (`ItemObserver`, `ChangeObserver`), each ended exactly once by whoever was handed it; the framework's
// errors
// (`Error`, the File Provider codes and Cocoa's 513 and 3072); a `Progress` with its children and its
// cancellation (`progress` makes one); and the installed service `Extension`: the per-domain `Manager`, the
// log channel, the bundle's Info.plist values, the user database and the system's version.
//
// This build has no File Provider framework that could load an extension: its `Extension` answers no
// Info.plist values and no manager (the host of the library, wenlox-files, installs its own for the domain it
// serves), logs to standard error and reads the system's own user database.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "mac/installed.hpp"

namespace mac::provider {

// Item identifiers the framework gives itself: the domain's top folder, the set of every item the system
// keeps track of, and the Trash.
inline constexpr std::string_view kRootContainer = "NSFileProviderRootContainerItemIdentifier";
inline constexpr std::string_view kWorkingSet = "NSFileProviderWorkingSetContainerItemIdentifier";
inline constexpr std::string_view kTrashContainer = "NSFileProviderTrashContainerItemIdentifier";

// What the member may do with an item, as bits. Listing a folder's contents shares its bit with reading, and
// adding to a folder with writing.
enum Capability : std::uint32_t {
    kReading = 1,
    kWriting = 2,
    kReparenting = 4,
    kRenaming = 8,
    kTrashing = 16,
    kDeleting = 32,
    kEvicting = 64,
    kExcludingFromSync = 128,
    kContentEnumerating = kReading,
    kAddingSubItems = kWriting,
};

// An item's version: two byte strings the framework compares and hands back as they were given.
struct Version {
    std::string content;
    std::string metadata;
    bool operator==(const Version&) const = default;
};

// An item as the framework reads it.
struct Item {
    std::string identifier;
    std::string parent;  // the identifier of the folder that holds it (the root container is its own)
    std::string filename;
    std::string content_type;  // a type of mac::Workspace's type system
    std::uint32_t capabilities = 0;
    std::optional<std::int64_t> size;  // none for a folder
    std::optional<std::chrono::system_clock::time_point> modified;
    Version version;
    bool operator==(const Item&) const = default;
};

// The domain the system made a provider for: one workspace, by its id, under its display name.
struct Domain {
    std::string identifier;
    std::string display_name;
};

// The bits of a creation's options, a deletion's options and a modification's changed fields that the
// extension reads; every other bit is passed over.
enum CreateOption : std::uint32_t { kMayAlreadyExist = 1 };
enum DeleteOption : std::uint32_t { kRecursive = 1 };
enum Field : std::uint32_t { kContentsField = 1, kFilenameField = 2, kParentField = 4 };

// An error reported to the framework: a File Provider error code, or one of Cocoa's.
struct Error {
    enum class Domain { file_provider, cocoa };
    Domain domain = Domain::file_provider;
    int code = 0;
    bool operator==(const Error&) const = default;
};

inline constexpr Error kNotAuthenticated{Error::Domain::file_provider, -1000};
inline constexpr Error kFilenameCollision{Error::Domain::file_provider, -1001};
inline constexpr Error kSyncAnchorExpired{Error::Domain::file_provider, -1002};
inline constexpr Error kInsufficientQuota{Error::Domain::file_provider, -1003};
inline constexpr Error kServerUnreachable{Error::Domain::file_provider, -1004};
inline constexpr Error kNoSuchItem{Error::Domain::file_provider, -1005};
inline constexpr Error kDeletionRejected{Error::Domain::file_provider, -1006};
inline constexpr Error kDirectoryNotEmpty{Error::Domain::file_provider, -1007};
inline constexpr Error kCannotSynchronize{Error::Domain::file_provider, -2005};
inline constexpr Error kExcludedFromSync{Error::Domain::file_provider, -2010};
// Cocoa's: a file that may not be written, and a user who cancelled.
inline constexpr Error kNoWritePermission{Error::Domain::cocoa, 513};
inline constexpr Error kUserCancelled{Error::Domain::cocoa, 3072};

// Receives one page of a folder's items (or of the working set). Whoever is handed an observer ends it
// exactly once: with the next page, with none (`finish(std::nullopt)`), or with an error.
class ItemObserver {
public:
    virtual ~ItemObserver() = default;
    virtual void enumerated(std::vector<Item> items) = 0;
    virtual void finish(std::optional<std::string> next_page) = 0;
    virtual void fail(Error error) = 0;
};

// Receives the changes since a sync anchor. Ended exactly once: at a new anchor (with more to come or not),
// or with an error.
class ChangeObserver {
public:
    virtual ~ChangeObserver() = default;
    virtual void updated(std::vector<Item> items) = 0;
    virtual void deleted(std::vector<std::string> identifiers) = 0;
    virtual void finish(std::string anchor, bool more_coming) = 0;
    virtual void fail(Error error) = 0;
};

// A task's progress in units of its own: a total (which may be raised later), the units done, children each
// worth a number of this one's units (a child's share counts in proportion to how far it has come), and a
// cancellation that reaches the children and runs the handler set for it, once.
class Progress {
public:
    virtual ~Progress() = default;
    virtual std::int64_t total() const = 0;
    virtual void set_total(std::int64_t total) = 0;
    virtual std::int64_t completed() const = 0;
    virtual void set_completed(std::int64_t completed) = 0;
    // How far it has come, from 0 to 1, children included.
    virtual double fraction() const = 0;
    virtual void add_child(std::shared_ptr<Progress> child, std::int64_t units) = 0;
    virtual void cancel() = 0;
    virtual bool cancelled() const = 0;
    // The handler run when it is cancelled, in place of any set before; at once when it already is.
    virtual void on_cancel(std::function<void()> handler) = 0;
};

// A new progress of this many units.
std::shared_ptr<Progress> progress(std::int64_t total);

// The system's manager of one domain.
class Manager {
public:
    virtual ~Manager() = default;
    // A folder of the domain's own for files on their way in, or the error that it cannot be had.
    virtual std::expected<std::filesystem::path, Error> temporary_folder() = 0;
    // Tells the system the working set changed; `done` hears the system's answer, at most once.
    virtual void signal_working_set(std::function<void(std::optional<Error>)> done) = 0;
};

struct Extension {
    virtual ~Extension() = default;

    // The manager of the domain with this identifier; none when the system has none for it.
    virtual std::unique_ptr<Manager> manager(std::string_view domain) = 0;

    // Writes one line to the system log under the subsystem and category.
    virtual void log(std::string_view subsystem, std::string_view category, std::string_view line) = 0;

    // The value of a key of the extension bundle's Info.plist (a text as a JSON string, a number as a
    // number, …); none when the key is missing.
    virtual std::optional<base::Json> info(std::string_view key) = 0;
    // The extension bundle's own identifier; none when it has none.
    virtual std::optional<std::string> bundle_identifier() = 0;
    // The extension's own Application Support folder (inside its container); none when there is none.
    virtual std::optional<std::filesystem::path> support_folder() = 0;

    // The home folder the user database holds for a user id; none without an entry or a home field.
    virtual std::optional<std::filesystem::path> home_of(uid_t user) = 0;
    // The platform's home folder for this process (inside a sandbox, its container).
    virtual std::filesystem::path platform_home() = 0;

    // The system's major version (13 for macOS 13.4); 0 on a system that is no macOS.
    virtual int major_version() = 0;
};

}  // namespace mac::provider

namespace mac {

template <>
std::unique_ptr<provider::Extension> built_in<provider::Extension>();

inline provider::Extension& extension() {
    return Slot<provider::Extension>::get();
}

}  // namespace mac

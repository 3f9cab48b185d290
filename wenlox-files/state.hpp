// What the parts of the host share: a file's copy on this computer, an inode, an opening, and the `Host` that
// keeps them. The inodes and a folder's names (inodes.cpp), the copies and their saves (copies.cpp), the
// kernel's requests (operations.cpp) and the mount's serving (host.cpp) are its parts.
#pragma once

#define FUSE_USE_VERSION 35
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"
#include "mac/provider.hpp"
#include "wenlox-files/host.hpp"
#include "wenloxFiles/item.hpp"
#include "wenloxFiles/provider.hpp"

namespace wenlox_files {

namespace fs = std::filesystem;
namespace provider = mac::provider;
using provider::Item;
// Whom a save answers: its error number, or 0. An empty one stands for nobody: a save no caller waits for (a
// file's last close after its descriptors closed, a settled temporary), which is tried again when refused.
using Answer = std::function<void(int)>;

// How long the kernel keeps a name and the attributes it was answered with, and the host a folder's names: a
// look at every entry of a large folder then costs one enumeration of it, not one for each name. What this
// host changes itself, and what the working set's changes name, it drops from the kernel at once.
inline constexpr double kKeptSeconds = 1.0;
inline constexpr base::Duration kKept = std::chrono::seconds{1};
// How many times a folder's listing is asked again when the folder changed here while it was on its way.
inline constexpr int kListedAgain = 4;

// A file's contents on this computer: fetched from the service, or written here. Its descriptor is open only
// while a handle is; what the service holds of it (`sent`) trails what was written here (`written`) until a
// save catches up.
struct Copy {
    enum class State { fetching, ready, failed };

    ~Copy() {
        fd.close();
        std::error_code failed;
        if (!path.empty()) fs::remove(path, failed);
    }

    std::mutex mutex;
    std::condition_variable_any changed;
    State state = State::fetching;
    int error = 0;
    base::Fd fd;
    // Its file once it is there, and while it is fetched the file its bytes come into.
    fs::path path;
    fs::path partial;
    // The service's contents version the copy stands on (what a save is based on), and the listing's
    // contents version when it was fetched (what an opening compares: a download whose answer names another
    // version than the listing is not fetched again while the listing stays as it was).
    provider::Version version;
    std::string listed;
    std::uint64_t written = 0;
    std::uint64_t sent = 0;
    // The service refused what was written here, or kept it beside the file: the next opening fetches the
    // service's contents; the handles open on it keep what they had.
    bool stale = false;
    int handles = 0;
    // While it is fetched: how many of its bytes are there, to be read before the rest comes, and the fewest
    // bytes a waiting read needs (waiters are woken only once that many came); and the fetch, to be cancelled
    // once no handle waits for it.
    std::uint64_t arrived = 0;
    std::uint64_t wanted = UINT64_MAX;
    std::shared_ptr<provider::Progress> fetching;
    // Saves of the file go one after another: the one on its way and whom it answers, and whether another is
    // asked for after it (and whom that one answers).
    bool sending = false;
    std::vector<Answer> on_sent;
    std::optional<std::vector<Answer>> next;
    // In the cache while no handle is open (guarded by the host's lock): when it was let go, and its size.
    std::uint64_t tick = 0;
    std::uint64_t size = 0;
    // Saves nobody waited for that the service refused; the file's path below the workspace as its records
    // last gave it (guarded by the host's lock); and whether the member removed the file here, so that
    // nothing of it is kept.
    int tries = 0;
    std::string where;
    bool removed = false;

    bool dirty() const { return written != sent; }
    // Whether the `size` bytes from `off` on can be read now.
    bool holds(off_t off, std::size_t size) const {
        return fd.open() && (state == State::ready ||
                             (state == State::fetching && arrived >= static_cast<std::uint64_t>(off) + size));
    }
    // The descriptor, opened on whichever file holds the bytes now.
    void open_file() {
        if (fd.open()) return;
        const fs::path& at = state == State::ready ? path : partial;
        if (!at.empty()) fd = base::Fd(::open(at.c_str(), O_RDWR | O_CLOEXEC));
    }
};

struct Node {
    std::string id;  // empty for a new file until it is first sent, and for a file that is gone
    std::optional<Item> item;
    // A new file's folder and name until then.
    fuse_ino_t parent = 0;
    std::string name;
    // A new file that `settles_first`: when it may first go up, from its first close on.
    std::optional<base::Instant> settles;
    std::shared_ptr<Copy> copy;
    // The kernel's references to the inode, and the handles open on it: it is let go once both are none.
    std::uint64_t lookups = 0;
    int opened = 0;
    // Unlinked, or named by no listing any more: it has no name; open handles still read what they had.
    bool gone = false;
    // The host's count of changes when a change made here last told its item: a listing or lookup asked
    // before that may tell an older one, which does not replace it.
    std::uint64_t settled = 0;
};

// One opening of a file: the copy it reads and writes for as long as it is open, whatever happens to the
// file meanwhile, and whether it wrote since it was opened or last flushed.
struct Handle {
    fuse_ino_t ino = 0;
    std::shared_ptr<Copy> copy;
    bool writes = false;
    std::atomic<bool> wrote = false;
};

inline bool is_folder(const Item& item) {
    return item.content_type == wenloxFiles::kFolderType;
}

// A new file by a name that editors and systems give their temporaries, never the member's own: an office
// suite's lock (".~lock.name#"), vim's swap files (".name.swp", then ".swo", ".swn"…, and ".swx" as it tries
// the folder; a "~" after any of them), GLib's saves (".goutputstream-…"), Emacs's locks (".#name"), the
// Mac's folder settings and resource forks (".DS_Store", "._name"), and this system's own (`base::sibling_of`).
// It stays on this computer until it is renamed to another name. Every other new file goes up, hidden or not
// (".env", ".gitignore").
inline bool kept_here(std::string_view name) {
    if (!name.starts_with('.')) return false;
    if (name.starts_with(".~lock.") && name.ends_with('#') && name.size() > 8) return true;
    if (name.starts_with(".goutputstream-") || name.starts_with(".#") || name.starts_with("._") ||
        name == ".DS_Store" || base::is_sibling(name))
        return true;
    std::string_view swap = name;
    if (swap.ends_with('~')) swap.remove_suffix(1);
    return swap.size() > 4 && swap[swap.size() - 4] == '.' && swap.substr(swap.size() - 3, 2) == "sw" &&
           swap.back() >= 'a' && swap.back() <= 'z';
}

// Beside the copy of a new file not yet sent lies the record of its path below the workspace (the whole file
// is that path), by which the file is put where the member finds it when the host ends, or, after a crash,
// when the next host starts. A record is written whole under another name and then renamed to this one.
inline constexpr std::string_view kRecordSuffix = ".where";
inline fs::path record_of(const fs::path& copy) {
    return fs::path(copy.native() + std::string(kRecordSuffix));
}
// Beside a copy whose save nobody waited for and the service refused lies, with its path record, what sends
// it again (`Resend`): the next host, after a crash, tries it again rather than moving it out.
inline constexpr std::string_view kResendSuffix = ".send";
inline fs::path resend_of(const fs::path& copy) {
    return fs::path(copy.native() + std::string(kResendSuffix));
}
// Beside a copy being moved out across volumes lies, while it is, where its hidden half-made copy and its
// final name are: a host killed meanwhile leaves nothing cut under the member's name, and the next one takes
// the half-made copy away before it moves the file again.
inline constexpr std::string_view kMovingSuffix = ".moving";
inline fs::path moving_of(const fs::path& copy) {
    return fs::path(copy.native() + std::string(kMovingSuffix));
}
// A deletion answered here and not yet sent (it waits for an open file's bytes) is noted in the copies'
// folder under a name of its own with this ending, so that the next host sends it when this one was killed
// first.
inline constexpr std::string_view kDeletionSuffix = ".gone";

// Writes a record whole: under another name first, then renamed to its own. The error number, or 0.
int write_record(const fs::path& record, std::string_view bytes);

// What sends a refused save again: the file's item (none for a new file), the folder and name a new file is
// made in, the version the save is based on, and how often it was refused.
struct Resend {
    std::string id;
    std::string parent;
    std::string name;
    std::string base;
    int tries = 0;

    std::string json() const;
    static std::optional<Resend> from(std::string_view text);
};

// The folder beside the location's for what is not in the workspace, with the location's name ("Plans (not
// in the workspace)", numbered when taken), made the first time something goes there in a run and used for
// the rest of it. What it was given is told to the member in one notification, each time more comes.
class Aside {
public:
    Aside(fs::path location, std::string workspace)
        : location_(std::move(location)), workspace_(std::move(workspace)) {}

    const fs::path& location() const { return location_; }
    // The folder, made now when it is not yet.
    std::optional<fs::path> folder();
    // Moves a file there, at its path below the workspace (numbered when that is taken): by a rename on the
    // same volume; across volumes copied whole under a hidden name first, flushed, and only then named (the
    // copy's move record says meanwhile where). Where it went, or the error number.
    std::expected<fs::path, int> put(const fs::path& file, std::string_view path);
    // Moves a whole entry of the folder open at `from` there under its own name; whether it went.
    bool take(int from, const std::string& name);
    // Tells the member, in one notification under the workspace's identifier, of what was put there in this
    // run (its path below the workspace, or how many). Nothing when nothing more was since it last told.
    void tell();
    // Tells the member that a file removed here (by its path below the workspace) is back: the service
    // refused its deletion.
    void told_back(const std::string& path);

private:
    void post(std::string_view title, std::string body);

    std::mutex mutex_;
    const fs::path location_;
    const std::string workspace_;
    std::optional<fs::path> made_;
    std::vector<std::string> put_;
    std::size_t told_ = 0;
};

// A copy's records, and the copy, once it went up or out.
void drop_copy(const fs::path& copy);

// Where a copy that was being moved out across volumes when its host was killed stands: its half-made copy
// is taken away, and when the move had ended but for its records, the records and the copy go too.
void settle_moving(const fs::path& copy);

// A new file named as a save's temporary (an office suite writes the document whole as `lu….tmp` and renames
// that over it): its first send waits, after its close, for a rename over a file (then it goes up as that
// file's next version alone, nothing of its own left on the service), and goes up as it is once it settled.
inline bool settles_first(std::string_view name) {
    constexpr std::string_view temporary = ".tmp";
    if (name.size() <= temporary.size()) return false;
    const std::string_view end = name.substr(name.size() - temporary.size());
    for (std::size_t at = 0; at < end.size(); ++at)
        if (std::tolower(static_cast<unsigned char>(end[at])) != temporary[at]) return false;
    return true;
}

class Host {
public:
    Host(provider::Domain domain, fs::path incoming, Aside& aside, const Setup& setup);

    wenloxFiles::Provider& provider() { return provider_; }
    const fs::path& incoming() const { return incoming_; }
    void serve_on(fuse_session* session) { session_ = session; }

    // ---- What went wrong, as the member's programs are told

    // The error number of an error of the library. A signed-out host says why, once, when the pairing it
    // found is one this build does not take: the member would see no more than "Permission denied".
    int failed(const provider::Error& error);

    void say_signed_out();

    // ---- The inodes

    std::optional<Node> node(fuse_ino_t ino);

    // The inode of an item, made at first sight; its item is the one seen last, unless it was asked for
    // before the count of changes was `since` and a change made here told it since. `referenced` counts one
    // more reference of the kernel's, for an entry about to be answered.
    fuse_ino_t known(const Item& item, bool referenced = false,
                     std::optional<std::uint64_t> since = std::nullopt);

    // The count of changes made here to folders' names and files' items so far.
    std::uint64_t change_count();

    // One more reference of the kernel's to an inode it is about to be answered; false when it is gone.
    bool reference(fuse_ino_t ino);

    // The kernel let go of `count` references: a node nobody refers to and nothing holds open goes.
    void forget(fuse_ino_t ino, std::uint64_t count);

    // A new file made here and not yet sent, by its folder and name.
    std::optional<fuse_ino_t> pending(fuse_ino_t parent, std::string_view name);

    // A new file: an empty copy of its own, to be sent when it is first flushed.
    std::expected<fuse_ino_t, int> make_pending(fuse_ino_t parent, std::string name);

    // A node loses its name: unlinked here or on the service. Its handles read on; its copy goes once they
    // close (unless written and not sent, which a writer still holding it may send nowhere now).
    void unname(fuse_ino_t ino);

    void move_pending(fuse_ino_t ino, fuse_ino_t parent, std::string name);

    // Whether the folder holds a new file made here that the service does not have yet (kept here, on its
    // way up, or settling): the service would see it empty.
    bool holds_unsent(fuse_ino_t folder);
    // Unlinks a file whose copy an open handle still waits for, answering at once: the kernel holds the
    // folder until the unlink is answered, and the service sends nothing of a file once it is deleted. The
    // name is gone here now (no listing brings it back meanwhile) and the handle reads on from its copy; the
    // deletion goes to the service once the copy's first bytes came or its download ended, off the request's
    // way. A deletion the service refuses gives the name back, and says so.
    void unlink_after(fuse_ino_t ino, fuse_ino_t parent, std::shared_ptr<Copy> copy);

    // At the end: the deletions still waiting go to the service now, within `kFetchWait`; those that did not
    // go are said, and stay noted for the next start.
    void end_deletions();

    // A rename onto a name, or the removal of a folder (`name` none), waits as a creation does for the
    // deletions sent from that folder (of that name) that have not had their answer yet: the service still
    // has those files. `next` then goes on (at once when none waits).
    void after_deletions(fuse_ino_t folder, std::optional<std::string> name, std::function<void()> next);

    // At a start: the saves a killed host was still trying again (their copies, found by their records) are
    // tried on, and the deletions it noted and had not sent are sent.
    void resume(std::vector<fs::path> resending);

    // At the end: waits, within `kFetchWait`, for the saves on their way; those waiting to be tried again are
    // not, now. Whatever is still not sent is then put aside with what never went up (`unsent`).
    void end_saves();

    // The service's item now stands at the inode (a creation, a save under another's name, a move).
    void adopt(fuse_ino_t ino, const Item& item);

    // The files written here that never went up (new ones kept here until renamed, or refused and still open
    // when the mount went; changed ones whose save did not go): each one's path below the workspace and the
    // file its bytes lie in. Their records name those paths now.
    std::vector<std::pair<std::string, fs::path>> unsent();

    // A new file kept here (one that an fsync does not send): its copy and its record are put on the disk;
    // the error number when that failed. Nothing for any other file.
    int keep_on_disk(fuse_ino_t ino);

    // ---- A folder's names

    // The items of a folder as (name, inode), kept for a second after they were enumerated.
    using Names = std::vector<std::pair<std::string, fuse_ino_t>>;
    void names(fuse_ino_t folder, std::function<void(std::expected<Names, int>)> done);

    // The item of this name in a folder: its inode.
    void named(fuse_ino_t folder, std::string name, std::function<void(std::expected<fuse_ino_t, int>)> done);

    // What is known of a folder's names is asked afresh next time.
    void renamed_in(fuse_ino_t folder);

    // Whether the inode is named so in the folder now.
    bool names_now(fuse_ino_t folder, std::string_view name, fuse_ino_t ino);

    // Which of the names' inodes are folders now.
    std::vector<bool> folders_among(const Names& names);

    // ---- The copies

    // Makes the file's copy ready for a new handle: emptied when the opening truncates, fetched anew when
    // there is none, the service refused what it held, or the listing has a newer version than an unchanged
    // one. The handle counts as open on it from now on.
    std::expected<std::shared_ptr<Copy>, int> open(fuse_ino_t ino, bool truncates);

    // A handle closed: the copy's descriptor closes with its last one, what was written and not yet sent
    // goes up, and a copy nothing holds joins the cache (its fetch cancelled when it had not come whole).
    void release(fuse_ino_t ino, const std::shared_ptr<Copy>& copy);

    // An append was written at its copy's end, elsewhere than the kernel put it: the kernel forgets the pages
    // it filled there and the size it took, on the pool.
    void appended_elsewhere(fuse_ino_t ino) { drop({ino}); }

    // Waits, within `kFetchWait`, while the copy is fetched (only until those bytes came, when a part is
    // asked for); the error number when it did not come.
    int await(Copy& copy, std::unique_lock<std::mutex>& lock,
              std::optional<std::pair<off_t, std::size_t>> part = std::nullopt);

    // ---- Saves

    // Asks for a save of what the copy holds (`send`: its handle wrote), or for the outcome of the one on its
    // way; `done` hears it. Saves of a file go one after another, each based on the version the one before it
    // answered, so that two closes at once never look to the service like two devices that disagree.
    void save(fuse_ino_t ino, const std::shared_ptr<Copy>& copy, bool send, Answer done);

    // Saves the copy as the next version of another file (a file put in that one's place): the inode then
    // stands for that file.
    void save_as(fuse_ino_t ino, const std::shared_ptr<Copy>& copy, const Item& target, Answer done);

    // ---- The working set

    // The next lookup sees the service afresh; what changed is then dropped from the kernel, before `done`
    // hears of it: an opening after the signal never takes a copy of what changed.
    void signalled(std::function<void()> done = nullptr);

    // Learns the working set's anchor, from which the changes are told.
    void anchor();

private:
    struct Named {
        base::Instant at;
        Names all;
    };

    // The version a save answered, or none when the service kept the upload beside the file: its own
    // contents are fetched at the next opening.
    static void take_version(Copy& copy, const wenloxFiles::Written& written);

    // Sends what the copy holds now: a new file is made (under the name its creator gave it, or not at all),
    // a changed one saved.
    void send_now(fuse_ino_t ino, std::shared_ptr<Copy> copy);

    // Whether a new file still waits to settle (its first wait begun now, when this is its first close).
    bool settling_locked(fuse_ino_t ino, Node& node);

    // Sends each settling file once it settled, on the pool, for as long as one waits.
    void settle();

    // A save's outcome (`generation` 0 for none sent), told to whoever waits for it; the save asked for
    // meanwhile goes next. A refused save stays the writer's: the writer is told, and the copy is let go
    // (once no handle holds it; stale until then, so that a new opening fetches anew), so that the file reads
    // as the service holds it (a new file loses its name) and nobody else's close sends it later.
    void sent(fuse_ino_t ino, const std::shared_ptr<Copy>& copy, std::uint64_t generation,
              wenloxFiles::Written written);

    void changes(std::function<void()> done);

    // ---- Saves nobody waits for, refused: tried again later, and put aside when refused for good

    // Runs `job` on the pool once `due` came (in the order they come), for as long as the host serves.
    void later(base::Instant due, std::function<void()> job);
    void run_later();
    // A save nobody waited for was refused for `why`: the copy is kept, noted on the disk, and tried again
    // later, or put aside.
    void refused_alone(fuse_ino_t ino, const std::shared_ptr<Copy>& copy, const provider::Error& why);
    void try_again(fuse_ino_t ino, const std::shared_ptr<Copy>& copy);
    // Moves the copy's bytes into the folder beside the location's, at the file's path below the workspace:
    // the file then reads as the service has it (a new one loses its name). Said, and told to the member.
    void put_aside(fuse_ino_t ino, const std::shared_ptr<Copy>& copy);
    // A file a killed host was still trying to save, by its copy and records.
    void resend(fs::path copy);
    void resent(const fs::path& copy, Resend resend, std::optional<provider::Error> why);
    // The wait before the next try, after `tries` refusals.
    base::Duration backoff(int tries) const;
    // Puts a file the host holds no node of aside, at its recorded path, and tells the member.
    void aside_file(const fs::path& copy);

    // Sends a waiting deletion (once), and takes its answer.
    void send_deletion(const std::string& id);
    void deletion_done(const std::string& id, std::optional<provider::Error> error);

    void drop_all();

    // What the kernel keeps of these inodes (attributes and pages) is dropped, `now` or on the pool; never on
    // a request's own way (the kernel may wait for that request meanwhile).
    void drop(std::vector<fuse_ino_t> inodes, bool now = false);

    fuse_ino_t known_locked(const Item& item, std::optional<std::uint64_t> since = std::nullopt);

    // `adopt`, gathering the names the kernel is to ask afresh.
    void adopt_locked(fuse_ino_t ino, const Item& item,
                      std::vector<std::pair<fuse_ino_t, std::string>>& lost);
    // A node's folder and name now; none once it has none.
    std::optional<std::pair<fuse_ino_t, std::string>> name_locked(const Node& node);

    // A folder's names, asked again (`again` counts how often) while the folder changes here meanwhile.
    void names_after(fuse_ino_t folder, std::function<void(std::expected<Names, int>)> done, int again);

    // A change made here to a folder's names (or to every folder's): its kept names go, and a listing on its
    // way is asked again.
    void touch_locked(fuse_ino_t folder);
    void touch_all_locked();
    // The folder that names the node now.
    void touch_parent_locked(const Node& node);
    bool changed_since_locked(fuse_ino_t folder, std::uint64_t since);

    // The folder's names from the service, with the new files made here and not yet sent in their places.
    Names merged_locked(fuse_ino_t folder, const Names& listed);

    void unlist_pending_locked(const Node& node, fuse_ino_t ino);

    // A file's path below the workspace, from its folder's and its own name.
    std::string path_locked(const Node& node);

    // Writes the record of a file's path beside its copy (the error number when it could not be); a new
    // file's is removed once the file went up or lost its name. `resend`: with what sends it again.
    int record_locked(const Node& node, const std::optional<Resend>& resend = std::nullopt);
    void unrecord_locked(const Node& node);

    // True when the node had a name to lose. `touches`: its folder counts as changed here.
    bool unname_locked(fuse_ino_t ino, bool touches = true);

    void erase_locked(std::map<fuse_ino_t, Node>::iterator found);

    std::shared_ptr<Copy> opened_locked(Node& node, const std::shared_ptr<Copy>& copy);

    void replace_locked(Node& node, std::shared_ptr<Copy> copy);

    // ---- The cache: copies no handle holds, the least recently used let go first once over the budget

    void let_go_locked(fuse_ino_t ino, Copy& copy);

    void forget_idle_locked(Copy& copy);

    // Tells the kernel that names it may still hold are gone; never on a request's own way (the kernel may
    // wait for that request meanwhile).
    void forget_names(std::vector<std::pair<fuse_ino_t, std::string>> lost);

    std::expected<std::shared_ptr<Copy>, int> empty_copy();

    void fetch(std::shared_ptr<Copy> copy, const std::string& id);

    static constexpr std::string_view kSignedOut =
        "wenlox-files: signed out: the pairing in {} is not taken here: {}\n";
    static constexpr std::string_view kNotDeleted =
        "wenlox-files: {} was removed here, but the workspace still holds it: {}\n";

    // A file unlinked here whose deletion has not had the service's answer yet: its folder and name, its
    // path below the workspace, whether it went, the record that notes it on the disk, and what waits for it
    // (creations of a file of its name in its folder, renames onto that name, the folder's removal).
    struct Deleting {
        fuse_ino_t parent = 0;
        std::string name;
        std::string path;
        bool sent = false;
        fs::path record;
        std::vector<std::function<void()>> after;
    };

    const fs::path incoming_;
    Aside& aside_;
    base::Clock& clock_;
    const std::uint64_t budget_;
    const base::Duration settle_;
    const base::Duration retry_;
    const wenloxFiles::Origins origins_;
    wenloxFiles::Provider provider_;
    std::atomic<fuse_session*> session_ = nullptr;

    std::mutex
        mutex_;  // guards what follows; never held across a call into the library, taken before a copy's
    std::map<fuse_ino_t, Node> nodes_;
    std::unordered_map<std::string, fuse_ino_t> by_id_;
    std::map<fuse_ino_t, std::map<std::string, fuse_ino_t>> pending_;
    std::unordered_map<fuse_ino_t, Named> names_;
    // Changes made here to folders' names and files' items, counted; for each folder the count at its last
    // one, and the count when every folder last changed (the working set's changes).
    std::uint64_t changes_ = 0;
    std::unordered_map<fuse_ino_t, std::uint64_t> touched_;
    std::uint64_t everything_ = 0;
    std::map<std::uint64_t, fuse_ino_t> idle_;
    std::uint64_t idle_bytes_ = 0;
    std::uint64_t ticks_ = 0;
    std::set<std::string> said_;
    fuse_ino_t next_ = FUSE_ROOT_ID + 1;
    std::optional<std::string> anchor_;
    // The new files that wait to settle, by when they may go up; and whether the pool sends them.
    std::multimap<base::Instant, fuse_ino_t> settling_;
    bool settler_ = false;
    std::condition_variable_any settled_;
    std::map<std::string, Deleting> deleting_;  // by the file's id
    std::condition_variable_any deleted_;
    // What is to run later, by when; whether the pool runs it; and whether the host ends (nothing more runs).
    std::multimap<base::Instant, std::function<void()>> later_;
    bool later_running_ = false;
    bool ending_ = false;
    std::condition_variable_any later_changed_;
    // Saves on their way, counted (under `mutex_`), for the end to wait for.
    int saving_ = 0;
    std::condition_variable_any saved_;
};

// The kernel's requests, each answered by the host whose session it came on.
fuse_lowlevel_ops operations();

}  // namespace wenlox_files

#include "wenlox-files/host.hpp"

#define FUSE_USE_VERSION 35
#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/say.hpp"
#include "base/threads.hpp"
#include "mac/installed.hpp"
#include "mac/linux/locations.hpp"
#include "wenloxFiles/item.hpp"
#include "wenloxFiles/pairing.hpp"
#include "wenloxFiles/provider.hpp"

namespace wenlox_files {
namespace {

namespace fs = std::filesystem;
namespace provider = mac::provider;
namespace loc = mac::locations;
using provider::Item;
using Answer = std::function<void(int)>;

// The type a folder is made with.
constexpr std::string_view kDirectoryType = wenloxFiles::kDirectoryType;

// How long the kernel keeps a name and the attributes it was answered with, and the host a folder's names: a
// look at every entry of a large folder then costs one enumeration of it, not one for each name. What this
// host changes itself, and what the working set's changes name, it drops from the kernel at once.
constexpr double kKeptSeconds = 1.0;
constexpr base::Duration kKept = std::chrono::seconds{1};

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
    std::shared_ptr<Copy> copy;
    // The kernel's references to the inode, and the handles open on it: it is let go once both are none.
    std::uint64_t lookups = 0;
    int opened = 0;
    // Unlinked, or named by no listing any more: it has no name; open handles still read what they had.
    bool gone = false;
};

// One opening of a file: the copy it reads and writes for as long as it is open, whatever happens to the
// file meanwhile, and whether it wrote since it was opened or last flushed.
struct Handle {
    fuse_ino_t ino = 0;
    std::shared_ptr<Copy> copy;
    bool writes = false;
    std::atomic<bool> wrote = false;
};

bool is_folder(const Item& item) {
    return item.content_type == wenloxFiles::kFolderType;
}

// A new file an editor writes before it takes the file's name (".goutputstream-…", ".name.swp"): it stays
// on this computer until it is renamed to a name that is not hidden.
bool kept_here(std::string_view name) {
    return name.starts_with('.');
}

bool too_long(std::string_view name) {
    return name.size() > wenloxFiles::kLongestName;
}

using Listed = std::function<void(std::expected<std::vector<Item>, provider::Error>)>;

// Gathers an enumeration's items.
class Gather final : public provider::ItemObserver {
public:
    explicit Gather(Listed done) : done_(std::move(done)) {}
    void enumerated(std::vector<Item> items) override {
        for (auto& item : items)
            items_.push_back(std::move(item));
    }
    void finish(std::optional<std::string>) override { std::exchange(done_, nullptr)(std::move(items_)); }
    void fail(provider::Error error) override { std::exchange(done_, nullptr)(std::unexpected(error)); }

private:
    Listed done_;
    std::vector<Item> items_;
};

// What the working set's changes drop from the kernel.
class Changes final : public provider::ChangeObserver {
public:
    explicit Changes(
        std::function<void(std::vector<Item>, std::vector<std::string>, std::optional<std::string>)> done)
        : done_(std::move(done)) {}
    void updated(std::vector<Item> items) override {
        for (auto& item : items)
            updated_.push_back(std::move(item));
    }
    void deleted(std::vector<std::string> identifiers) override {
        for (auto& id : identifiers)
            deleted_.push_back(std::move(id));
    }
    void finish(std::string anchor, bool) override {
        std::exchange(done_, nullptr)(std::move(updated_), std::move(deleted_), std::move(anchor));
    }
    void fail(provider::Error) override { std::exchange(done_, nullptr)({}, {}, std::nullopt); }

private:
    std::function<void(std::vector<Item>, std::vector<std::string>, std::optional<std::string>)> done_;
    std::vector<Item> updated_;
    std::vector<std::string> deleted_;
};

struct stat attributes(fuse_ino_t ino, const Item& item) {
    struct stat seen {};
    seen.st_ino = ino;
    const bool writable = (item.capabilities & provider::kWriting) != 0;
    if (is_folder(item)) {
        seen.st_mode = S_IFDIR | (writable ? 0755 : 0555);
        seen.st_nlink = 2;
    } else {
        seen.st_mode = S_IFREG | (writable ? 0644 : 0444);
        seen.st_nlink = 1;
        seen.st_size = item.size.value_or(0);
    }
    seen.st_uid = ::getuid();
    seen.st_gid = ::getgid();
    seen.st_blksize = 4096;
    seen.st_blocks = (seen.st_size + 511) / 512;
    if (item.modified) {
        const auto since = item.modified->time_since_epoch();
        seen.st_mtim.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(since).count();
        seen.st_ctim = seen.st_mtim;
        seen.st_atim = seen.st_mtim;
    }
    return seen;
}

// The attributes of a file whose copy here speaks for it: its size and time are the copy's.
struct stat local_attributes(fuse_ino_t ino, const Copy& copy) {
    struct stat seen {};
    if (copy.fd.open())
        ::fstat(copy.fd.get(), &seen);
    else if (!copy.path.empty())
        ::stat(copy.path.c_str(), &seen);
    seen.st_ino = ino;
    seen.st_mode = S_IFREG | 0644;
    seen.st_nlink = 1;
    seen.st_uid = ::getuid();
    seen.st_gid = ::getgid();
    return seen;
}

fuse_entry_param entry(fuse_ino_t ino, const struct stat& seen) {
    fuse_entry_param param{};
    param.ino = ino;
    param.attr = seen;
    param.attr_timeout = kKeptSeconds;
    param.entry_timeout = kKeptSeconds;
    return param;
}

class Host {
public:
    Host(provider::Domain domain, fs::path incoming, const Setup& setup)
        : incoming_(std::move(incoming)),
          clock_(*setup.clock),
          budget_(setup.cache),
          origins_(setup.origins),
          provider_(std::move(domain), wenloxFiles::WorkspaceSetup{.clock = setup.clock,
                                                                   .queue = wenloxFiles::pool(),
                                                                   .origins = setup.origins,
                                                                   .limits = setup.limits,
                                                                   .support = std::nullopt}) {
        Item root = wenloxFiles::RootItem().read();
        // The mount point's times are those of its mounting, as a folder made then.
        root.modified = std::chrono::time_point_cast<std::chrono::system_clock::duration>(clock_.wall());
        nodes_[FUSE_ROOT_ID] = Node{.id = std::string(provider::kRootContainer), .item = root};
        by_id_[std::string(provider::kRootContainer)] = FUSE_ROOT_ID;
    }

    wenloxFiles::Provider& provider() { return provider_; }
    const fs::path& incoming() const { return incoming_; }
    void serve_on(fuse_session* session) { session_ = session; }

    // ---- What went wrong, as the member's programs are told

    // The error number of an error of the library. A signed-out host says why, once, when the pairing it
    // found is one this build does not take: the member would see no more than "Permission denied".
    int failed(const provider::Error& error) {
        if (error == provider::kNotAuthenticated) say_signed_out();
        return errno_of(error);
    }

    void say_signed_out() {
        const auto file = wenloxFiles::pairingFile();
        if (!file) return;
        const auto why = wenloxFiles::refusedPairing(*file, origins_);
        if (!why) return;
        {
            std::lock_guard hold{mutex_};
            if (!said_.insert(*why).second) return;
        }
        base::say(fmt::runtime(kSignedOut), file->string(), *why);
    }

    // ---- The inodes

    std::optional<Node> node(fuse_ino_t ino) {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found == nodes_.end()) return std::nullopt;
        return found->second;
    }

    // The inode of an item, made at first sight; its item is the one seen last. `referenced` counts one more
    // reference of the kernel's, for an entry about to be answered.
    fuse_ino_t known(const Item& item, bool referenced = false) {
        std::lock_guard hold{mutex_};
        const fuse_ino_t ino = known_locked(item);
        if (referenced) ++nodes_[ino].lookups;
        return ino;
    }

    // One more reference of the kernel's to an inode it is about to be answered; false when it is gone.
    bool reference(fuse_ino_t ino) {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found == nodes_.end()) return false;
        ++found->second.lookups;
        return true;
    }

    // The kernel let go of `count` references: a node nobody refers to and nothing holds open goes.
    void forget(fuse_ino_t ino, std::uint64_t count) {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found == nodes_.end() || ino == FUSE_ROOT_ID) return;
        Node& node = found->second;
        node.lookups = node.lookups > count ? node.lookups - count : 0;
        if (node.lookups > 0 || node.opened > 0) return;
        if (node.copy) {
            std::lock_guard copy_hold{node.copy->mutex};
            // What was written here and not yet sent stays until it is.
            if (node.copy->dirty() && !node.gone) return;
        }
        erase_locked(found);
    }

    // A new file made here and not yet sent, by its folder and name.
    std::optional<fuse_ino_t> pending(fuse_ino_t parent, std::string_view name) {
        std::lock_guard hold{mutex_};
        const auto folder = pending_.find(parent);
        if (folder == pending_.end()) return std::nullopt;
        const auto found = folder->second.find(std::string(name));
        if (found == folder->second.end()) return std::nullopt;
        return found->second;
    }

    // A new file: an empty copy of its own, to be sent when it is first flushed.
    std::expected<fuse_ino_t, int> make_pending(fuse_ino_t parent, std::string name) {
        auto copy = empty_copy();
        if (!copy) return std::unexpected(copy.error());
        std::lock_guard hold{mutex_};
        const fuse_ino_t ino = next_++;
        pending_[parent][name] = ino;
        nodes_[ino] =
            Node{.id = {}, .item = std::nullopt, .parent = parent, .name = std::move(name), .copy = *copy};
        names_.erase(parent);
        return ino;
    }

    // A node loses its name: unlinked here or on the service. Its handles read on; its copy goes once they
    // close (unless written and not sent, which a writer still holding it may send nowhere now).
    void unname(fuse_ino_t ino) {
        std::lock_guard hold{mutex_};
        unname_locked(ino);
    }

    void move_pending(fuse_ino_t ino, fuse_ino_t parent, std::string name) {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found == nodes_.end()) return;
        unlist_pending_locked(found->second, ino);
        found->second.parent = parent;
        found->second.name = name;
        pending_[parent][std::move(name)] = ino;
        names_.erase(parent);
    }

    // The service's item now stands at the inode (a creation, a save under another's name, a move).
    void adopt(fuse_ino_t ino, const Item& item) {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found == nodes_.end()) return;
        Node& node = found->second;
        if (node.id.empty() && !node.gone) unlist_pending_locked(node, ino);
        if (const auto was = by_id_.find(node.id);
            !node.id.empty() && was != by_id_.end() && was->second == ino)
            by_id_.erase(was);
        // Another inode held the item (the file this one was put in place of): that one has no name now.
        if (const auto other = by_id_.find(item.identifier); other != by_id_.end() && other->second != ino)
            unname_locked(other->second);
        node.id = item.identifier;
        node.parent = 0;
        node.name.clear();
        node.gone = false;
        node.item = item;
        by_id_[item.identifier] = ino;
        names_.clear();
    }

    // The new files made here that never went up (kept here until renamed, or refused and still open when
    // the mount went): each one's name and the file its bytes lie in.
    std::vector<std::pair<std::string, fs::path>> unsent() {
        std::vector<std::pair<std::string, fs::path>> found;
        std::lock_guard hold{mutex_};
        for (const auto& [ino, node] : nodes_) {
            if (!node.id.empty() || node.gone || !node.copy) continue;
            std::lock_guard copy_hold{node.copy->mutex};
            if (node.copy->dirty() && !node.copy->path.empty())
                found.emplace_back(node.name, node.copy->path);
        }
        return found;
    }

    // ---- A folder's names

    // The items of a folder as (name, inode), kept for a second after they were enumerated.
    using Names = std::vector<std::pair<std::string, fuse_ino_t>>;
    void names(fuse_ino_t folder, std::function<void(std::expected<Names, int>)> done) {
        const auto had = node(folder);
        if (!had || had->gone || had->id.empty() || (had->item && !is_folder(*had->item)))
            return done(std::unexpected(had ? ENOTDIR : ENOENT));
        std::optional<Names> kept;
        {
            std::lock_guard hold{mutex_};
            const auto found = names_.find(folder);
            if (found != names_.end() && clock_.now() - found->second.at < kKept)
                kept = merged_locked(folder, found->second.all);
        }
        if (kept) return done(std::move(*kept));
        auto enumerator = provider_.enumerator(had->id);
        if (!enumerator) return done(std::unexpected(failed(enumerator.error())));
        (*enumerator)
            ->enumerateItems(
                std::make_shared<Gather>([this, folder, done = std::move(done)](
                                             std::expected<std::vector<Item>, provider::Error> listed) {
                    if (!listed) return done(std::unexpected(failed(listed.error())));
                    std::vector<std::pair<fuse_ino_t, std::string>> lost;
                    std::expected<Names, int> answer;
                    {
                        std::lock_guard hold{mutex_};
                        Named fresh{.at = clock_.now(), .all = {}};
                        fresh.all.reserve(listed->size());
                        std::set<fuse_ino_t> now;
                        for (const auto& item : *listed) {
                            const fuse_ino_t ino = known_locked(item);
                            fresh.all.emplace_back(item.filename, ino);
                            now.insert(ino);
                        }
                        // What the folder held before and no listing names now is let go.
                        if (const auto before = names_.find(folder); before != names_.end())
                            for (const auto& [name, ino] : before->second.all)
                                if (!now.contains(ino) && unname_locked(ino)) lost.emplace_back(folder, name);
                        answer = merged_locked(folder, fresh.all);
                        names_[folder] = std::move(fresh);
                    }
                    done(std::move(answer));
                    forget_names(std::move(lost));
                }));
    }

    // The item of this name in a folder: its inode.
    void named(fuse_ino_t folder, std::string name,
               std::function<void(std::expected<fuse_ino_t, int>)> done) {
        names(folder, [name = std::move(name), done = std::move(done)](std::expected<Names, int> all) {
            if (!all) return done(std::unexpected(all.error()));
            for (const auto& [one, ino] : *all)
                if (one == name) return done(ino);
            done(std::unexpected(ENOENT));
        });
    }

    // What is known of a folder's names is asked afresh next time.
    void renamed_in(fuse_ino_t folder) {
        std::lock_guard hold{mutex_};
        names_.erase(folder);
    }

    // ---- The copies

    // Makes the file's copy ready for a new handle: emptied when the opening truncates, fetched anew when
    // there is none, the service refused what it held, or the listing has a newer version than an unchanged
    // one. The handle counts as open on it from now on.
    std::expected<std::shared_ptr<Copy>, int> open(fuse_ino_t ino, bool truncates) {
        std::unique_lock hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found == nodes_.end()) return std::unexpected(ENOENT);
        Node& node = found->second;
        if (node.copy) {
            bool current = false;
            {
                std::lock_guard copy_hold{node.copy->mutex};
                Copy& copy = *node.copy;
                current = !copy.stale && copy.state != Copy::State::failed &&
                          (copy.state == Copy::State::fetching || copy.dirty() || copy.sending ||
                           !node.item || node.id.empty() || copy.listed == node.item->version.content) &&
                          !(truncates && copy.state != Copy::State::ready);
                if (current && truncates) {
                    if (!copy.dirty() && node.item) copy.version = node.item->version;
                    if (::truncate(copy.path.c_str(), 0) != 0) return std::unexpected(EIO);
                    ++copy.written;
                }
            }
            if (current) return opened_locked(node, node.copy);
        }
        if (node.gone || (node.id.empty() && !node.copy)) return std::unexpected(ENOENT);
        if (truncates) {
            hold.unlock();
            auto copy = empty_copy();
            if (!copy) return std::unexpected(copy.error());
            hold.lock();
            const auto again = nodes_.find(ino);
            if (again == nodes_.end()) return std::unexpected(ENOENT);
            // What it stands on is what the service had when it was looked up.
            if (again->second.item) (*copy)->version = again->second.item->version;
            replace_locked(again->second, *copy);
            return opened_locked(again->second, *copy);
        }
        if (node.id.empty()) return std::unexpected(EIO);
        auto copy = std::make_shared<Copy>();
        if (node.item) copy->listed = node.item->version.content;
        replace_locked(node, copy);
        auto result = opened_locked(node, copy);
        const std::string id = node.id;
        hold.unlock();
        fetch(copy, id);
        return result;
    }

    // A handle closed: the copy's descriptor closes with its last one, what was written and not yet sent
    // goes up, and a copy nothing holds joins the cache (its fetch cancelled when it had not come whole).
    void release(fuse_ino_t ino, const std::shared_ptr<Copy>& copy) {
        bool send = false;
        std::shared_ptr<provider::Progress> cancel;
        {
            std::lock_guard hold{mutex_};
            const auto found = nodes_.find(ino);
            Node* node = found == nodes_.end() ? nullptr : &found->second;
            if (node) --node->opened;
            {
                std::lock_guard copy_hold{copy->mutex};
                if (--copy->handles > 0) return;
                copy->fd.close();
                if (copy->state == Copy::State::fetching) cancel = copy->fetching;
                send = node && !node->gone && copy->dirty() && !copy->sending &&
                       !(node->id.empty() && kept_here(node->name));
            }
            if (node && node->copy == copy) {
                bool unsent = false;
                {
                    std::lock_guard copy_hold{copy->mutex};
                    unsent = copy->dirty() || copy->sending;
                }
                if (cancel)
                    node->copy.reset();
                else if (!unsent)
                    let_go_locked(ino, *copy);
            }
            if (node && node->lookups == 0 && node->opened == 0 && !send) {
                std::lock_guard copy_hold{copy->mutex};
                if (!copy->dirty() || node->gone) erase_locked(found);
            }
        }
        if (cancel) cancel->cancel();
        // Its last handle is gone: whatever the answer, there is nobody left to tell.
        if (send) save(ino, copy, true, [](int) {});
    }

    // Waits, within `kFetchWait`, while the copy is fetched (only until those bytes came, when a part is
    // asked for); the error number when it did not come.
    int await(Copy& copy, std::unique_lock<std::mutex>& lock,
              std::optional<std::pair<off_t, std::size_t>> part = std::nullopt) {
        const auto there = [&] {
            return part ? copy.holds(part->first, part->second) : copy.state == Copy::State::ready;
        };
        clock_.wait_until(copy.changed, lock, clock_.now() + kFetchWait, {}, [&] {
            if (copy.state != Copy::State::fetching || there()) return true;
            if (part)
                copy.wanted = std::min(copy.wanted, static_cast<std::uint64_t>(part->first) + part->second);
            return false;
        });
        if (there()) return 0;
        if (copy.state == Copy::State::failed) return copy.error ? copy.error : EIO;
        return EIO;
    }

    // ---- Saves

    // Asks for a save of what the copy holds (`send`: its handle wrote), or for the outcome of the one on its
    // way; `done` hears it. Saves of a file go one after another, each based on the version the one before it
    // answered, so that two closes at once never look to the service like two devices that disagree.
    void save(fuse_ino_t ino, const std::shared_ptr<Copy>& copy, bool send, Answer done) {
        {
            std::lock_guard hold{copy->mutex};
            if (copy->next) {
                copy->next->push_back(std::move(done));
                return;
            }
            if (copy->sending) {
                if (send)
                    copy->next.emplace(std::vector<Answer>{std::move(done)});
                else
                    copy->on_sent.push_back(std::move(done));
                return;
            }
            send = send && copy->dirty() && copy->state == Copy::State::ready;
            if (send) {
                copy->sending = true;
                copy->on_sent.push_back(std::move(done));
            }
        }
        if (!send) return done(0);
        send_now(ino, copy);
    }

    // Saves the copy as the next version of another file (a file put in that one's place): the inode then
    // stands for that file.
    void save_as(fuse_ino_t ino, const std::shared_ptr<Copy>& copy, const Item& target, Answer done) {
        std::uint64_t generation = 0;
        fs::path path;
        {
            std::lock_guard hold{copy->mutex};
            generation = copy->written;
            path = copy->path;
        }
        provider_.modifyItem(
            target, target.version, provider::kContentsField, path,
            [this, ino, copy, generation, done = std::move(done)](wenloxFiles::Written written) {
                if (written.error || !written.item) return done(written.error ? failed(*written.error) : EIO);
                adopt(ino, *written.item);
                {
                    std::lock_guard hold{copy->mutex};
                    copy->sent = std::max(copy->sent, generation);
                    take_version(*copy, written);
                }
                done(0);
            });
    }

    // ---- The working set

    // The next lookup sees the service afresh; what changed is then dropped from the kernel, before `done`
    // hears of it: an opening after the signal never takes a copy of what changed.
    void signalled(std::function<void()> done = nullptr) {
        provider_.workspace()->wrote();
        {
            std::lock_guard hold{mutex_};
            names_.clear();
        }
        (void)base::blocking().spawn([this, done = std::move(done)]() mutable { changes(std::move(done)); });
    }

    // Learns the working set's anchor, from which the changes are told.
    void anchor() {
        auto enumerator = provider_.enumerator(provider::kWorkingSet);
        if (!enumerator) return;
        (*enumerator)->currentSyncAnchor([this](std::optional<std::string> anchor) {
            std::lock_guard hold{mutex_};
            anchor_ = std::move(anchor);
        });
    }

private:
    struct Named {
        base::Instant at;
        Names all;
    };

    // The version a save answered, or none when the service kept the upload beside the file: its own
    // contents are fetched at the next opening.
    static void take_version(Copy& copy, const wenloxFiles::Written& written) {
        copy.stale = written.fetch;
        copy.version = written.fetch ? provider::Version{} : written.item->version;
        copy.listed = written.item->version.content;
    }

    // Sends what the copy holds now: a new file is made (under the name its creator gave it, or not at all),
    // a changed one saved.
    void send_now(fuse_ino_t ino, std::shared_ptr<Copy> copy) {
        std::optional<Item> model;
        std::optional<Item> target;
        {
            std::lock_guard hold{mutex_};
            const auto found = nodes_.find(ino);
            if (found != nodes_.end() && !found->second.gone) {
                const Node& node = found->second;
                if (!node.id.empty() && node.item) {
                    target = node.item;
                } else if (node.id.empty() && !kept_here(node.name)) {
                    const auto parent = nodes_.find(node.parent);
                    if (parent != nodes_.end() && !parent->second.id.empty())
                        model = Item{.identifier = {}, .parent = parent->second.id, .filename = node.name};
                }
            }
        }
        std::uint64_t generation = 0;
        provider::Version base;
        fs::path path;
        bool dirty = false;
        {
            std::lock_guard hold{copy->mutex};
            generation = copy->written;
            base = copy->version;
            path = copy->path;
            dirty = copy->dirty();
        }
        auto answered = [this, ino, copy, generation](wenloxFiles::Written written) {
            sent(ino, copy, generation, std::move(written));
        };
        // Nothing new, a file that has no name any more, or one kept here: nothing to send, nothing wrong.
        if (!dirty || (!model && !target)) return sent(ino, copy, 0, wenloxFiles::Written{});
        if (model)
            provider_.createItem(*model, path, wenloxFiles::kOneName, std::move(answered));
        else
            provider_.modifyItem(*target, base, provider::kContentsField, path, std::move(answered));
    }

    // A save's outcome (`generation` 0 for none sent), told to whoever waits for it; the save asked for
    // meanwhile goes next. A refused save stays the writer's: the writer is told, and the copy is let go, so
    // that the file reads as the service holds it (a new file loses its name) and nobody else's close sends
    // it later.
    void sent(fuse_ino_t ino, const std::shared_ptr<Copy>& copy, std::uint64_t generation,
              wenloxFiles::Written written) {
        int error = 0;
        const bool refused = generation != 0 && (written.error || !written.item);
        if (refused) {
            error = written.error ? failed(*written.error) : EIO;
        } else if (generation != 0) {
            adopt(ino, *written.item);
        }
        std::vector<Answer> told;
        bool again = false;
        bool dropped = false;
        {
            std::lock_guard hold{copy->mutex};
            if (generation != 0 && !refused) {
                copy->sent = std::max(copy->sent, generation);
                take_version(*copy, written);
            } else if (refused && copy->written == generation) {
                copy->sent = generation;
                copy->stale = true;
                dropped = true;
            }
            copy->sending = false;
            told = std::exchange(copy->on_sent, {});
            if (copy->next && dropped) {
                // Whoever asked for the next save wrote nothing the refused one did not carry.
                for (auto& one : *copy->next)
                    told.push_back(std::move(one));
                copy->next.reset();
            } else if (copy->next) {
                copy->on_sent = std::move(*copy->next);
                copy->next.reset();
                copy->sending = true;
                again = true;
            }
        }
        std::vector<std::pair<fuse_ino_t, std::string>> lost;
        if (dropped) {
            std::lock_guard hold{mutex_};
            const auto found = nodes_.find(ino);
            if (found != nodes_.end() && found->second.id.empty()) {
                if (!found->second.gone) lost.emplace_back(found->second.parent, found->second.name);
                unname_locked(ino);
            } else if (found != nodes_.end() && found->second.copy == copy) {
                found->second.copy.reset();
            }
        }
        for (auto& one : told)
            one(error);
        if (dropped) {
            drop({ino});
            forget_names(std::move(lost));
        }
        if (again) send_now(ino, copy);
    }

    void changes(std::function<void()> done) {
        const auto finish = [](const std::function<void()>& done) {
            if (done) done();
        };
        std::optional<std::string> anchor;
        {
            std::lock_guard hold{mutex_};
            anchor = anchor_;
        }
        auto enumerator = provider_.enumerator(provider::kWorkingSet);
        if (!enumerator) return finish(done);
        if (!anchor) {
            drop_all();
            this->anchor();
            return finish(done);
        }
        auto observer = std::make_shared<Changes>([this, done, finish](std::vector<Item> updated,
                                                                       std::vector<std::string> deleted,
                                                                       std::optional<std::string> anchor) {
            if (!anchor) {
                drop_all();
                this->anchor();
                return finish(done);
            }
            std::vector<fuse_ino_t> dropped;
            std::vector<std::pair<fuse_ino_t, std::string>> lost;
            {
                std::lock_guard hold{mutex_};
                anchor_ = std::move(anchor);
                for (const auto& item : updated) {
                    const auto found = by_id_.find(item.identifier);
                    if (found == by_id_.end()) continue;
                    Node& node = nodes_[found->second];
                    node.item = item;
                    // Handles open on the copy read on from it; the next opening fetches the new one.
                    if (node.copy) {
                        std::lock_guard copy_hold{node.copy->mutex};
                        // Unless it is that version already (a save of this host's own).
                        if (!node.copy->dirty() && !node.copy->sending &&
                            node.copy->listed != item.version.content) {
                            forget_idle_locked(*node.copy);
                            node.copy.reset();
                        }
                    }
                    dropped.push_back(found->second);
                }
                for (const auto& id : deleted) {
                    const auto found = by_id_.find(id);
                    if (found == by_id_.end()) continue;
                    const fuse_ino_t ino = found->second;
                    const Node& node = nodes_[ino];
                    std::optional<std::pair<fuse_ino_t, std::string>> name;
                    if (node.item)
                        if (const auto parent = by_id_.find(node.item->parent); parent != by_id_.end())
                            name.emplace(parent->second, node.item->filename);
                    dropped.push_back(ino);
                    if (unname_locked(ino) && name) lost.push_back(std::move(*name));
                }
                names_.clear();
            }
            drop(dropped, true);
            forget_names(std::move(lost));
            finish(done);
        });
        (*enumerator)->enumerateChanges(observer, *anchor);
    }

    void drop_all() {
        std::vector<fuse_ino_t> all;
        {
            std::lock_guard hold{mutex_};
            names_.clear();
            for (const auto& [ino, node] : nodes_)
                if (ino != FUSE_ROOT_ID) all.push_back(ino);
        }
        drop(all, true);
    }

    // What the kernel keeps of these inodes (attributes and pages) is dropped, `now` or on the pool; never on
    // a request's own way (the kernel may wait for that request meanwhile).
    void drop(std::vector<fuse_ino_t> inodes, bool now = false) {
        if (inodes.empty()) return;
        const auto dropping = [this, inodes = std::move(inodes)] {
            fuse_session* session = session_.load();
            if (!session) return;
            for (const fuse_ino_t ino : inodes)
                (void)fuse_lowlevel_notify_inval_inode(session, ino, 0, 0);
        };
        if (now) return dropping();
        (void)base::blocking().spawn(dropping);
    }

    fuse_ino_t known_locked(const Item& item) {
        if (const auto found = by_id_.find(item.identifier); found != by_id_.end()) {
            Node& node = nodes_[found->second];
            node.item = item;
            node.gone = false;
            return found->second;
        }
        const fuse_ino_t ino = next_++;
        nodes_[ino] = Node{.id = item.identifier, .item = item};
        by_id_[item.identifier] = ino;
        return ino;
    }

    // The folder's names from the service, with the new files made here and not yet sent in their places.
    Names merged_locked(fuse_ino_t folder, const Names& listed) {
        const auto made = pending_.find(folder);
        if (made == pending_.end() || made->second.empty()) return listed;
        Names all;
        all.reserve(listed.size() + made->second.size());
        for (const auto& one : listed)
            if (!made->second.contains(one.first)) all.push_back(one);
        for (const auto& [name, ino] : made->second)
            all.emplace_back(name, ino);
        return all;
    }

    void unlist_pending_locked(const Node& node, fuse_ino_t ino) {
        const auto folder = pending_.find(node.parent);
        if (folder == pending_.end()) return;
        const auto found = folder->second.find(node.name);
        if (found != folder->second.end() && found->second == ino) folder->second.erase(found);
        if (folder->second.empty()) pending_.erase(folder);
        names_.erase(node.parent);
    }

    // True when the node had a name to lose.
    bool unname_locked(fuse_ino_t ino) {
        const auto found = nodes_.find(ino);
        if (found == nodes_.end() || ino == FUSE_ROOT_ID || found->second.gone) return false;
        Node& node = found->second;
        if (node.id.empty()) {
            unlist_pending_locked(node, ino);
        } else if (const auto id = by_id_.find(node.id); id != by_id_.end() && id->second == ino) {
            by_id_.erase(id);
        }
        node.gone = true;
        if (node.copy) {
            forget_idle_locked(*node.copy);
            if (node.opened == 0) node.copy.reset();
        }
        if (node.lookups == 0 && node.opened == 0) erase_locked(found);
        return true;
    }

    void erase_locked(std::map<fuse_ino_t, Node>::iterator found) {
        Node& node = found->second;
        // The names kept of its folder may hold it: asked afresh next time.
        if (node.item)
            if (const auto parent = by_id_.find(node.item->parent); parent != by_id_.end())
                names_.erase(parent->second);
        if (node.copy) forget_idle_locked(*node.copy);
        if (node.id.empty() && !node.gone) unlist_pending_locked(node, found->first);
        if (const auto id = by_id_.find(node.id); id != by_id_.end() && id->second == found->first)
            by_id_.erase(id);
        nodes_.erase(found);
    }

    std::shared_ptr<Copy> opened_locked(Node& node, const std::shared_ptr<Copy>& copy) {
        ++node.opened;
        forget_idle_locked(*copy);
        std::lock_guard copy_hold{copy->mutex};
        ++copy->handles;
        copy->open_file();
        return copy;
    }

    void replace_locked(Node& node, std::shared_ptr<Copy> copy) {
        if (node.copy) forget_idle_locked(*node.copy);
        node.copy = std::move(copy);
    }

    // ---- The cache: copies no handle holds, the least recently used let go first once over the budget

    void let_go_locked(fuse_ino_t ino, Copy& copy) {
        std::error_code unknown;
        const auto size = copy.path.empty() ? 0 : fs::file_size(copy.path, unknown);
        copy.size = unknown ? 0 : size;
        copy.tick = ++ticks_;
        idle_[copy.tick] = ino;
        idle_bytes_ += copy.size;
        while (idle_bytes_ > budget_ && !idle_.empty()) {
            const auto oldest = idle_.begin();
            const auto found = nodes_.find(oldest->second);
            if (found != nodes_.end() && found->second.copy && found->second.copy->tick == oldest->first) {
                Copy& leaving = *found->second.copy;
                forget_idle_locked(leaving);
                found->second.copy.reset();
            } else {
                idle_.erase(oldest);
            }
        }
    }

    void forget_idle_locked(Copy& copy) {
        if (copy.tick == 0) return;
        idle_.erase(copy.tick);
        idle_bytes_ -= std::min(idle_bytes_, copy.size);
        copy.tick = 0;
    }

    // Tells the kernel that names it may still hold are gone; never on a request's own way (the kernel may
    // wait for that request meanwhile).
    void forget_names(std::vector<std::pair<fuse_ino_t, std::string>> lost) {
        if (lost.empty()) return;
        (void)base::blocking().spawn([this, lost = std::move(lost)] {
            fuse_session* session = session_.load();
            if (!session) return;
            for (const auto& [folder, name] : lost)
                (void)fuse_lowlevel_notify_inval_entry(session, folder, name.c_str(), name.size());
        });
    }

    std::expected<std::shared_ptr<Copy>, int> empty_copy() {
        auto copy = std::make_shared<Copy>();
        copy->path = incoming_ / ("new-" + base::uuid4());
        base::Fd made(::open(copy->path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!made.open()) {
            const int error = errno;
            copy->path.clear();
            return std::unexpected(error);
        }
        copy->state = Copy::State::ready;
        copy->written = 1;
        return copy;
    }

    void fetch(std::shared_ptr<Copy> copy, const std::string& id) {
        auto arriving = [copy](const fs::path& partial, std::uint64_t bytes) {
            {
                std::lock_guard hold{copy->mutex};
                if (copy->state != Copy::State::fetching) return;
                copy->partial = partial;
                // Read from the first byte on: the file the bytes go into becomes the copy itself.
                if (copy->handles > 0) copy->open_file();
                copy->arrived = bytes;
                if (bytes < copy->wanted) return;
                copy->wanted = UINT64_MAX;
            }
            copy->changed.notify_all();
        };
        auto fetched = [copy](std::expected<wenloxFiles::Contents, provider::Error> got) {
            {
                std::lock_guard hold{copy->mutex};
                copy->fetching.reset();
                if (got) {
                    copy->path = got->url;
                    copy->state = Copy::State::ready;
                    copy->version = got->item.version;
                    if (copy->handles > 0) copy->open_file();
                    if (copy->handles > 0 && !copy->fd.open()) copy->state = Copy::State::failed;
                } else {
                    copy->state = Copy::State::failed;
                    copy->error = errno_of(got.error());
                }
                if (copy->state == Copy::State::failed && copy->error == 0) copy->error = EIO;
            }
            copy->changed.notify_all();
        };
        auto progress = provider_.fetchContents(id, std::move(fetched), std::move(arriving));
        std::lock_guard hold{copy->mutex};
        if (copy->state == Copy::State::fetching) copy->fetching = std::move(progress);
    }

    static constexpr std::string_view kSignedOut =
        "wenlox-files: signed out: the pairing in {} is not taken here: {}\n";

    const fs::path incoming_;
    base::Clock& clock_;
    const std::uint64_t budget_;
    const wenloxFiles::Origins origins_;
    wenloxFiles::Provider provider_;
    std::atomic<fuse_session*> session_ = nullptr;

    std::mutex
        mutex_;  // guards what follows; never held across a call into the library, taken before a copy's
    std::map<fuse_ino_t, Node> nodes_;
    std::unordered_map<std::string, fuse_ino_t> by_id_;
    std::map<fuse_ino_t, std::map<std::string, fuse_ino_t>> pending_;
    std::unordered_map<fuse_ino_t, Named> names_;
    std::map<std::uint64_t, fuse_ino_t> idle_;
    std::uint64_t idle_bytes_ = 0;
    std::uint64_t ticks_ = 0;
    std::set<std::string> said_;
    fuse_ino_t next_ = FUSE_ROOT_ID + 1;
    std::optional<std::string> anchor_;
};

Host& host_of(fuse_req_t req) {
    return *static_cast<Host*>(fuse_req_userdata(req));
}

Handle* handle_of(const fuse_file_info* fi) {
    return fi ? reinterpret_cast<Handle*>(fi->fh) : nullptr;
}

// No exception leaves a request: one that escapes answers an I/O error.
template <class Body>
void guarded(fuse_req_t req, Body body) {
    try {
        body();
    } catch (...) {
        fuse_reply_err(req, EIO);
    }
}

// The attributes of a node as they stand here: a copy written here speaks for a file, and one that lost its
// name while open has no link left.
std::optional<struct stat> standing(fuse_ino_t ino, const Node& node) {
    std::optional<struct stat> seen;
    if (node.copy) {
        std::lock_guard hold{node.copy->mutex};
        if (node.copy->dirty() || node.id.empty() || node.gone) seen = local_attributes(ino, *node.copy);
    }
    if (!seen && node.item) seen = attributes(ino, *node.item);
    if (seen && node.gone) seen->st_nlink = 0;
    return seen;
}

// Whether a file holds what was written here and not yet sent.
bool written(const Node& node) {
    if (!node.copy) return false;
    std::lock_guard hold{node.copy->mutex};
    return node.copy->dirty();
}

// Answers the entry of an inode the kernel is to hold one more reference to.
void reply_entry(fuse_req_t req, Host& host, fuse_ino_t ino) {
    const auto node = host.node(ino);
    const auto seen = node ? standing(ino, *node) : std::nullopt;
    if (!seen || !host.reference(ino)) return (void)fuse_reply_err(req, ENOENT);
    const auto param = entry(ino, *seen);
    if (fuse_reply_entry(req, &param) != 0) host.forget(ino, 1);
}

// ---- The operations

// The largest write the kernel is asked to send at once, which also lets its reads (and its read-ahead) be as
// large: fewer, larger round trips for a file read or written whole.
constexpr unsigned kLargest = 1u << 20;

void on_init(void*, fuse_conn_info* conn) {
    if (conn->capable & FUSE_CAP_SPLICE_WRITE) conn->want |= FUSE_CAP_SPLICE_WRITE;
    if (conn->capable & FUSE_CAP_SPLICE_MOVE) conn->want |= FUSE_CAP_SPLICE_MOVE;
    // An opening that truncates says so itself, rather than the kernel cutting the file to nothing by its
    // path first: that would be a save of an empty file before anything was written.
    if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
    // A folder's entries come with their attributes when the reader looks at them: `ls -l` of a large folder
    // is one listing, not one lookup for each name.
    if (conn->capable & FUSE_CAP_READDIRPLUS) conn->want |= FUSE_CAP_READDIRPLUS;
    if (conn->capable & FUSE_CAP_READDIRPLUS_AUTO) conn->want |= FUSE_CAP_READDIRPLUS_AUTO;
    // The kernel would otherwise ask for the attributes before every read, a round trip to the host each
    // time, to drop its pages when they changed; the host drops them itself when a file changes (at each
    // opening, and on the working set's changes).
    conn->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
    conn->max_write = kLargest;
    conn->max_readahead = kLargest;
}

void on_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    guarded(req, [&] {
        Host& host = host_of(req);
        if (too_long(name)) return (void)fuse_reply_err(req, ENAMETOOLONG);
        host.named(parent, name, [req, &host](std::expected<fuse_ino_t, int> ino) {
            if (!ino) return (void)fuse_reply_err(req, ino.error());
            reply_entry(req, host, *ino);
        });
    });
}

void on_forget(fuse_req_t req, fuse_ino_t ino, uint64_t count) {
    host_of(req).forget(ino, count);
    fuse_reply_none(req);
}

void on_forget_multi(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
    Host& host = host_of(req);
    for (size_t i = 0; i < count; ++i)
        host.forget(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(req);
}

void on_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    guarded(req, [&] {
        Host& host = host_of(req);
        const auto node = host.node(ino);
        if (!node) return (void)fuse_reply_err(req, ENOENT);
        // An open file answers for its handle's copy once it has no name (unlinked, or gone from the
        // service).
        if (const Handle* handle = handle_of(fi); handle && (node->gone || node->id.empty())) {
            std::lock_guard hold{handle->copy->mutex};
            auto seen = local_attributes(ino, *handle->copy);
            if (node->gone) seen.st_nlink = 0;
            return (void)fuse_reply_attr(req, &seen, kKeptSeconds);
        }
        if (ino == FUSE_ROOT_ID || node->id.empty() || node->gone || written(*node)) {
            const auto seen = standing(ino, *node);
            if (!seen) return (void)fuse_reply_err(req, ENOENT);
            return (void)fuse_reply_attr(req, &*seen, kKeptSeconds);
        }
        host.provider().item(node->id, [req, ino, &host](std::expected<Item, provider::Error> item) {
            if (!item) {
                // Gone from the service while the kernel still holds it: what it was, with no link left.
                const auto now = host.node(ino);
                if (item.error() == provider::kNoSuchItem && now && now->item) {
                    auto seen = attributes(ino, *now->item);
                    seen.st_nlink = 0;
                    return (void)fuse_reply_attr(req, &seen, kKeptSeconds);
                }
                return (void)fuse_reply_err(req, host.failed(item.error()));
            }
            host.known(*item);
            const auto now = host.node(ino);
            const auto seen = now ? standing(ino, *now) : std::optional(attributes(ino, *item));
            fuse_reply_attr(req, &*seen, kKeptSeconds);
        });
    });
}

// A folder's entries as they were when it was opened.
struct Entries {
    std::vector<std::pair<std::string, fuse_ino_t>> all;
};

void on_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    guarded(req, [&] {
        Host& host = host_of(req);
        fuse_file_info info = *fi;
        host.names(ino, [req, ino, info](std::expected<Host::Names, int> listed) mutable {
            if (!listed) return (void)fuse_reply_err(req, listed.error());
            auto entries = std::make_unique<Entries>();
            entries->all.reserve(listed->size() + 2);
            entries->all.emplace_back(".", ino);
            entries->all.emplace_back("..", ino);
            for (auto& one : *listed)
                entries->all.push_back(std::move(one));
            info.fh = reinterpret_cast<std::uint64_t>(entries.release());
            if (fuse_reply_open(req, &info) != 0) delete reinterpret_cast<Entries*>(info.fh);
        });
    });
}

void read_entries(fuse_req_t req, size_t size, off_t off, fuse_file_info* fi, bool plus) {
    guarded(req, [&] {
        Host& host = host_of(req);
        const auto* entries = reinterpret_cast<const Entries*>(fi->fh);
        std::string buffer(size, '\0');
        std::size_t used = 0;
        for (auto at = static_cast<std::size_t>(off); at < entries->all.size(); ++at) {
            const auto& [name, ino] = entries->all[at];
            const bool self = at < 2;
            std::size_t needed = 0;
            if (!plus) {
                struct stat seen {};
                seen.st_ino = ino;
                const auto node = self ? std::nullopt : host.node(ino);
                seen.st_mode = (self || (node && node->item && is_folder(*node->item))) ? S_IFDIR : S_IFREG;
                needed = fuse_add_direntry(req, buffer.data() + used, size - used, name.c_str(), &seen,
                                           static_cast<off_t>(at + 1));
            } else {
                fuse_entry_param param{};
                if (self) {
                    param.attr.st_ino = ino;
                    param.attr.st_mode = S_IFDIR;
                } else {
                    const auto node = host.node(ino);
                    const auto seen = node ? standing(ino, *node) : std::nullopt;
                    // Gone since the folder was opened: passed over.
                    if (!seen) continue;
                    param = entry(ino, *seen);
                }
                needed = fuse_add_direntry_plus(req, buffer.data() + used, size - used, name.c_str(), &param,
                                                static_cast<off_t>(at + 1));
                // The kernel holds a reference to every entry it was given, but the folder's own two.
                if (needed <= size - used && !self && !host.reference(ino)) break;
            }
            if (needed > size - used) break;
            used += needed;
        }
        fuse_reply_buf(req, buffer.data(), used);
    });
}

void on_readdir(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
    read_entries(req, size, off, fi, false);
}

void on_readdirplus(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
    read_entries(req, size, off, fi, true);
}

void on_releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    delete reinterpret_cast<Entries*>(fi->fh);
    fuse_reply_err(req, 0);
}

void opened(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, std::shared_ptr<Copy> copy, bool writes,
            bool wrote, const fuse_entry_param* made = nullptr) {
    auto handle = std::make_unique<Handle>();
    handle->ino = ino;
    handle->copy = std::move(copy);
    handle->writes = writes;
    handle->wrote = wrote;
    fi->fh = reinterpret_cast<std::uint64_t>(handle.get());
    // The kernel keeps nothing of an earlier opening: the copy may be new.
    fi->keep_cache = 0;
    const int answered = made ? fuse_reply_create(req, made, fi) : fuse_reply_open(req, fi);
    if (answered == 0) {
        (void)handle.release();
        return;
    }
    host_of(req).release(ino, handle->copy);
    if (made) host_of(req).forget(ino, 1);
}

void on_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    guarded(req, [&] {
        Host& host = host_of(req);
        const auto node = host.node(ino);
        if (!node) return (void)fuse_reply_err(req, ENOENT);
        if (node->item && is_folder(*node->item)) return (void)fuse_reply_err(req, EISDIR);
        const bool writes = (fi->flags & O_ACCMODE) != O_RDONLY;
        auto copy = host.open(ino, writes && (fi->flags & O_TRUNC));
        if (!copy) return (void)fuse_reply_err(req, copy.error());
        // Truncating on opening is no write of the handle's own: `> file` closes its first descriptor before
        // it writes, and only what it then writes goes up.
        opened(req, ino, fi, std::move(*copy), writes, false);
    });
}

void serve(fuse_req_t req, Copy& copy, size_t size, off_t off) {
    fuse_bufvec buffer = FUSE_BUFVEC_INIT(size);
    buffer.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    buffer.buf[0].fd = copy.fd.get();
    buffer.buf[0].pos = off;
    fuse_reply_data(req, &buffer, FUSE_BUF_SPLICE_MOVE);
}

void on_read(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
    guarded(req, [&] {
        Host& host = host_of(req);
        const auto copy = handle_of(fi)->copy;
        bool there = false;
        {
            std::lock_guard hold{copy->mutex};
            there = copy->holds(off, size);
        }
        // Answered without the copy's lock, which the download takes for each piece it writes: bytes that
        // are there stay there, and the descriptor stays open while the handle is.
        if (there) return serve(req, *copy, size, off);
        // Still on its way: the wait is the pool's, never the loop's.
        (void)base::blocking().spawn([req, &host, copy, size, off] {
            std::unique_lock hold{copy->mutex};
            if (const int error = host.await(*copy, hold, std::pair{off, size}))
                return (void)fuse_reply_err(req, error);
            hold.unlock();
            serve(req, *copy, size, off);
        });
    });
}

int write_to(Copy& copy, std::string_view bytes, off_t off) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            ::pwrite(copy.fd.get(), bytes.data() + done, bytes.size() - done, off + static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return wrote < 0 ? errno : EIO;
        done += static_cast<std::size_t>(wrote);
    }
    ++copy.written;
    return 0;
}

void on_write(fuse_req_t req, fuse_ino_t, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
    guarded(req, [&] {
        Host& host = host_of(req);
        Handle* handle = handle_of(fi);
        const auto copy = handle->copy;
        handle->wrote = true;
        {
            std::lock_guard hold{copy->mutex};
            if (copy->state == Copy::State::ready) {
                if (const int error = write_to(*copy, {buf, size}, off))
                    return (void)fuse_reply_err(req, error);
                return (void)fuse_reply_write(req, size);
            }
        }
        (void)base::blocking().spawn([req, &host, copy, bytes = std::string(buf, size), off] {
            std::unique_lock hold{copy->mutex};
            if (const int error = host.await(*copy, hold)) return (void)fuse_reply_err(req, error);
            if (const int error = write_to(*copy, bytes, off)) return (void)fuse_reply_err(req, error);
            fuse_reply_write(req, bytes.size());
        });
    });
}

// A close (and an fsync) sends what its handle wrote since it was opened or last flushed, and waits for the
// save; a writer's handle that wrote nothing new waits for the save on its way, whoever asked for it, and
// answers its outcome. A reader's close sends nothing and waits for nothing.
void flushed(fuse_req_t req, fuse_file_info* fi) {
    guarded(req, [&] {
        Handle* handle = handle_of(fi);
        const bool wrote = handle->wrote.exchange(false);
        if (!wrote && !handle->writes) return (void)fuse_reply_err(req, 0);
        host_of(req).save(handle->ino, handle->copy, wrote, [req](int error) { fuse_reply_err(req, error); });
    });
}

void on_flush(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    flushed(req, fi);
}

void on_fsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info* fi) {
    flushed(req, fi);
}

void on_release(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    std::unique_ptr<Handle> handle(handle_of(fi));
    guarded(req, [&] {
        host_of(req).release(ino, handle->copy);
        fuse_reply_err(req, 0);
    });
}

void on_create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t, fuse_file_info* fi) {
    guarded(req, [&] {
        Host& host = host_of(req);
        if (too_long(name)) return (void)fuse_reply_err(req, ENAMETOOLONG);
        const auto folder = host.node(parent);
        if (!folder || folder->id.empty() || folder->gone) return (void)fuse_reply_err(req, ENOENT);
        const auto ino = host.make_pending(parent, name);
        if (!ino) return (void)fuse_reply_err(req, ino.error());
        auto copy = host.open(*ino, false);
        if (!copy) return (void)fuse_reply_err(req, copy.error());
        const auto node = host.node(*ino);
        if (!host.reference(*ino)) return (void)fuse_reply_err(req, ENOENT);
        const auto param = entry(*ino, *standing(*ino, *node));
        // Made is written: its first close sends it.
        opened(req, *ino, fi, std::move(*copy), true, true, &param);
    });
}

void on_mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t) {
    guarded(req, [&] {
        Host& host = host_of(req);
        if (too_long(name)) return (void)fuse_reply_err(req, ENAMETOOLONG);
        const auto folder = host.node(parent);
        if (!folder || folder->id.empty() || folder->gone) return (void)fuse_reply_err(req, ENOENT);
        const Item model{.identifier = {},
                         .parent = folder->id,
                         .filename = name,
                         .content_type = std::string(kDirectoryType),
                         .capabilities = 0,
                         .size = std::nullopt,
                         .modified = std::nullopt,
                         .version = {}};
        host.provider().createItem(
            model, std::nullopt, wenloxFiles::kOneName, [req, &host, parent](wenloxFiles::Written written) {
                if (written.error || !written.item)
                    return (void)fuse_reply_err(req, written.error ? host.failed(*written.error) : EIO);
                host.renamed_in(parent);
                reply_entry(req, host, host.known(*written.item));
            });
    });
}

void remove_named(fuse_req_t req, fuse_ino_t parent, const char* name, bool folder) {
    guarded(req, [&] {
        Host& host = host_of(req);
        if (const auto ino = host.pending(parent, name)) {
            if (folder) return (void)fuse_reply_err(req, ENOTDIR);
            host.unname(*ino);
            return (void)fuse_reply_err(req, 0);
        }
        host.named(parent, name, [req, &host, parent, folder](std::expected<fuse_ino_t, int> ino) {
            if (!ino) return (void)fuse_reply_err(req, ino.error());
            const auto node = host.node(*ino);
            if (!node || !node->item) return (void)fuse_reply_err(req, ENOENT);
            if (is_folder(*node->item) != folder) return (void)fuse_reply_err(req, folder ? ENOTDIR : EISDIR);
            host.provider().deleteItem(
                node->id, 0, [req, &host, parent, ino = *ino](std::optional<provider::Error> error) {
                    if (error) return (void)fuse_reply_err(req, host.failed(*error));
                    host.unname(ino);
                    host.renamed_in(parent);
                    fuse_reply_err(req, 0);
                });
        });
    });
}

void on_unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    remove_named(req, parent, name, false);
}

void on_rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
    remove_named(req, parent, name, true);
}

// The item moved: to the folder and name asked, or the error number of why it stayed.
void move(fuse_req_t req, Host& host, fuse_ino_t ino, Item item, fuse_ino_t from, fuse_ino_t into,
          std::string to_parent, std::string to_name) {
    Item changed = item;
    changed.parent = to_parent;
    changed.filename = to_name;
    host.provider().modifyItem(
        changed, item.version, provider::kFilenameField | provider::kParentField, std::nullopt,
        [req, &host, ino, from, into, to_parent, to_name](wenloxFiles::Written written) {
            if (written.error || !written.item)
                return (void)fuse_reply_err(req, written.error ? host.failed(*written.error) : EIO);
            host.adopt(ino, *written.item);
            host.renamed_in(from);
            host.renamed_in(into);
            // The service left it where it was: that name or place is not to be had.
            const bool moved = written.item->filename == to_name && written.item->parent == to_parent;
            fuse_reply_err(req, moved ? 0 : EPERM);
        });
}

// A file put in another file's place (how editors save: the new contents under a temporary name, then a
// rename over the file) is saved as the next version of that file, which keeps its identity and history;
// the temporary name then goes. One never sent goes without a word to the service; one the service has goes
// to its Trash, its bytes now the file's.
void replace(fuse_req_t req, Host& host, fuse_ino_t ino, fuse_ino_t from, fuse_ino_t into, Item target) {
    auto copy = host.open(ino, false);
    if (!copy) return (void)fuse_reply_err(req, copy.error());
    (void)base::blocking().spawn([req, &host, ino, from, into, target, copy = *copy] {
        {
            std::unique_lock hold{copy->mutex};
            if (const int error = host.await(*copy, hold)) {
                hold.unlock();
                host.release(ino, copy);
                return (void)fuse_reply_err(req, error);
            }
        }
        const auto source = host.node(ino);
        host.save_as(ino, copy, target, [req, &host, ino, from, into, copy, source](int error) {
            if (error || !source || source->id.empty()) {
                host.release(ino, copy);
                host.renamed_in(from);
                host.renamed_in(into);
                return (void)fuse_reply_err(req, error);
            }
            host.provider().deleteItem(source->id, 0, [req, &host, ino, from, into, copy](auto error) {
                host.release(ino, copy);
                host.renamed_in(from);
                host.renamed_in(into);
                fuse_reply_err(req, error ? host.failed(*error) : 0);
            });
        });
    });
}

void on_rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newparent, const char* newname,
               unsigned int flags) {
    guarded(req, [&] {
        Host& host = host_of(req);
        if (flags & RENAME_EXCHANGE) return (void)fuse_reply_err(req, EINVAL);
        if (too_long(newname)) return (void)fuse_reply_err(req, ENAMETOOLONG);
        const auto target_folder = host.node(newparent);
        if (!target_folder || target_folder->id.empty() || target_folder->gone)
            return (void)fuse_reply_err(req, ENOENT);
        const std::string to_name = newname;
        host.names(newparent, [req, &host, parent, name = std::string(name), newparent, to_name, flags,
                               to_parent = target_folder->id](std::expected<Host::Names, int> there) {
            if (!there) return (void)fuse_reply_err(req, there.error());
            std::optional<fuse_ino_t> taken;
            for (const auto& [one, ino] : *there)
                if (one == to_name) taken = ino;
            host.named(parent, name,
                       [req, &host, parent, newparent, to_name, to_parent, taken,
                        flags](std::expected<fuse_ino_t, int> ino) {
                           if (!ino) return (void)fuse_reply_err(req, ino.error());
                           if (taken == *ino) return (void)fuse_reply_err(req, 0);
                           const auto source = host.node(*ino);
                           const auto held = taken ? host.node(*taken) : std::nullopt;
                           if (!source) return (void)fuse_reply_err(req, ENOENT);
                           const bool source_folder = source->item && is_folder(*source->item);
                           if (held && ((flags & RENAME_NOREPLACE) || source_folder ||
                                        (held->item && is_folder(*held->item))))
                               return (void)fuse_reply_err(req, EEXIST);
                           const bool local = source->id.empty();
                           // In place of a file the service has: its next version.
                           if (held && !held->id.empty() && held->item)
                               return replace(req, host, *ino, parent, newparent, *held->item);
                           // In place of a file made here and never sent: that one just goes.
                           if (held) host.unname(*taken);
                           if (local) {
                               host.move_pending(*ino, newparent, to_name);
                               // Out of hiding and closed already: it goes up now, and the rename answers how
                               // that went.
                               if (!kept_here(to_name) && source->opened == 0 && source->copy)
                                   return host.save(*ino, source->copy, true,
                                                    [req](int error) { fuse_reply_err(req, error); });
                               return (void)fuse_reply_err(req, 0);
                           }
                           move(req, host, *ino, *source->item, parent, newparent, to_parent, to_name);
                       });
        });
    });
}

void on_setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info* fi) {
    guarded(req, [&] {
        Host& host = host_of(req);
        const auto node = host.node(ino);
        if (!node) return (void)fuse_reply_err(req, ENOENT);
        const auto now = standing(ino, *node);
        // Modes and owners are not kept: asking for others than those shown is refused, not pretended.
        if (now && (((to_set & FUSE_SET_ATTR_MODE) && (attr->st_mode & 07777) != (now->st_mode & 07777)) ||
                    ((to_set & FUSE_SET_ATTR_UID) && attr->st_uid != now->st_uid) ||
                    ((to_set & FUSE_SET_ATTR_GID) && attr->st_gid != now->st_gid)))
            return (void)fuse_reply_err(req, EPERM);
        if (!(to_set & FUSE_SET_ATTR_SIZE)) return on_getattr(req, ino, fi);
        const off_t size = attr->st_size;
        Handle* handle = handle_of(fi);
        std::shared_ptr<Copy> copy;
        if (handle) {
            copy = handle->copy;
            handle->wrote = true;
        } else {
            auto opened = host.open(ino, size == 0);
            if (!opened) return (void)fuse_reply_err(req, opened.error());
            copy = std::move(*opened);
        }
        (void)base::blocking().spawn([req, &host, ino, copy, size, by_path = handle == nullptr] {
            auto answer = [req, &host, ino, copy, by_path](int error) {
                if (error) {
                    fuse_reply_err(req, error);
                } else {
                    std::lock_guard hold{copy->mutex};
                    const auto seen = local_attributes(ino, *copy);
                    fuse_reply_attr(req, &seen, kKeptSeconds);
                }
                if (by_path) host.release(ino, copy);
            };
            {
                std::unique_lock hold{copy->mutex};
                if (const int error = host.await(*copy, hold)) {
                    hold.unlock();
                    return answer(error);
                }
                if (::ftruncate(copy->fd.get(), size) != 0) {
                    const int error = errno;
                    hold.unlock();
                    return answer(error);
                }
                ++copy->written;
            }
            // Cut short by its path alone: no close follows to send it.
            if (by_path) return host.save(ino, copy, true, answer);
            answer(0);
        });
    });
}

void on_setxattr(fuse_req_t req, fuse_ino_t ino, const char* name, const char*, size_t, int) {
    guarded(req, [&] {
        if (ino != FUSE_ROOT_ID || std::string_view(name) != loc::kSignalAttribute)
            return (void)fuse_reply_err(req, ENOTSUP);
        // Answered once what changed is dropped: whatever the signaller does next sees it.
        host_of(req).signalled([req] { fuse_reply_err(req, 0); });
    });
}

// Nothing here keeps an attribute to read. Said once for the whole mount (the kernel then answers every
// later read itself), not once per file: `ls -l` asks two of every entry, which doubled a large listing's time.
void on_getxattr(fuse_req_t req, fuse_ino_t, const char*, size_t) {
    fuse_reply_err(req, ENOSYS);
}

void on_listxattr(fuse_req_t req, fuse_ino_t, size_t size) {
    if (size == 0)
        fuse_reply_xattr(req, 0);
    else
        fuse_reply_buf(req, nullptr, 0);
}

fuse_lowlevel_ops operations() {
    fuse_lowlevel_ops ops{};
    ops.init = on_init;
    ops.lookup = on_lookup;
    ops.forget = on_forget;
    ops.forget_multi = on_forget_multi;
    ops.getattr = on_getattr;
    ops.setattr = on_setattr;
    ops.opendir = on_opendir;
    ops.readdir = on_readdir;
    ops.readdirplus = on_readdirplus;
    ops.releasedir = on_releasedir;
    ops.open = on_open;
    ops.read = on_read;
    ops.write = on_write;
    ops.flush = on_flush;
    ops.fsync = on_fsync;
    ops.release = on_release;
    ops.create = on_create;
    ops.mkdir = on_mkdir;
    ops.unlink = on_unlink;
    ops.rmdir = on_rmdir;
    ops.rename = on_rename;
    ops.setxattr = on_setxattr;
    ops.getxattr = on_getxattr;
    ops.listxattr = on_listxattr;
    return ops;
}

// The domain's manager as the host plays it: the domain's own folder for copies, and a working-set signal
// answered at once.
class HostManager final : public provider::Manager {
public:
    explicit HostManager(Host& host) : host_(host) {}
    std::expected<fs::path, provider::Error> temporary_folder() override { return host_.incoming(); }
    void signal_working_set(std::function<void(std::optional<provider::Error>)> done) override {
        host_.signalled();
        if (done) done(std::nullopt);
    }

private:
    Host& host_;
};

// The extension's side of the framework in the host: this build's own, but for the manager of the one
// domain it serves.
class HostExtension final : public provider::Extension {
public:
    explicit HostExtension(std::string domain)
        : domain_(std::move(domain)), system_(mac::built_in<provider::Extension>()) {}
    void serve(Host* host) { host_.store(host); }

    std::unique_ptr<provider::Manager> manager(std::string_view domain) override {
        Host* host = host_.load();
        if (domain != domain_ || !host) return nullptr;
        return std::make_unique<HostManager>(*host);
    }
    void log(std::string_view subsystem, std::string_view category, std::string_view line) override {
        system_->log(subsystem, category, line);
    }
    std::optional<base::Json> info(std::string_view key) override { return system_->info(key); }
    std::optional<std::string> bundle_identifier() override { return system_->bundle_identifier(); }
    std::optional<fs::path> support_folder() override { return system_->support_folder(); }
    std::optional<fs::path> home_of(uid_t user) override { return system_->home_of(user); }
    fs::path platform_home() override { return system_->platform_home(); }
    int major_version() override { return system_->major_version(); }

private:
    const std::string domain_;
    std::unique_ptr<provider::Extension> system_;
    std::atomic<Host*> host_ = nullptr;
};

void say(std::string_view line) {
    const std::string text = std::string(line) + '\n';
    (void)base::write_all(STDOUT_FILENO, text);
}

// Once mounted, nothing more is said on standard output: whoever started the host no longer reads it.
// Standard error stays as it was given, for what the host has to say later.
void quiet() {
    base::Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null.open()) return;
    ::dup2(null.get(), STDIN_FILENO);
    ::dup2(null.get(), STDOUT_FILENO);
}

// Whatever lies in the mount point's own folder (saved there while nothing was mounted) would be hidden by
// the mount: it is moved, by the folder's descriptor taken before the mount, into a folder beside it, named
// so the member finds it, and said. Its path, when anything was moved.
// A new folder beside the location's for what is not in the workspace.
std::optional<fs::path> aside_of(const fs::path& at) {
    std::error_code failed;
    for (int n = 1;; ++n) {
        const fs::path aside =
            at.parent_path() / fmt::format(fmt::runtime(n == 1 ? kStraysFolder : kStraysFolderNumbered),
                                           at.filename().string(), n);
        if (fs::create_directory(aside, failed)) return aside;
        if (failed && failed != std::errc::file_exists) return std::nullopt;
    }
}

std::optional<fs::path> move_strays(int folder, const fs::path& at) {
    std::vector<std::string> names;
    {
        const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0) return std::nullopt;
        DIR* dir = ::fdopendir(listing);
        if (!dir) {
            ::close(listing);
            return std::nullopt;
        }
        while (const dirent* one = ::readdir(dir)) {
            const std::string_view name = one->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        ::closedir(dir);
    }
    if (names.empty()) return std::nullopt;
    const auto aside = aside_of(at);
    if (!aside) return std::nullopt;
    base::Fd into(::open(aside->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!into.open()) return std::nullopt;
    for (const auto& name : names)
        (void)::renameat(folder, name.c_str(), into.get(), name.c_str());
    return aside;
}

// The threads that take the kernel's requests, each answering at once or handing the work on.
constexpr int kWorkers = 4;

// Serves the mount until it goes (the member or the manager unmounted it) or the host is asked to end (then
// it is lazily unmounted: whatever still uses it is served to the end).
void serve(fuse_session* session, const fs::path& folder) {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&ending, signal);
    // Before the workers start, so that only the waiting thread below takes them.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    const pid_t self = ::getpid();
    std::atomic<bool> over = false;
    std::vector<std::jthread> workers;
    for (int n = 0; n < kWorkers; ++n)
        workers.emplace_back([session, self, &over] {
            base::name_thread("mount");
            fuse_buf buffer{};
            for (;;) {
                const int got = fuse_session_receive_buf(session, &buffer);
                if (got == -EINTR) continue;
                if (got <= 0) break;
                fuse_session_process_buf(session, &buffer);
            }
            std::free(buffer.mem);
            if (!over.exchange(true)) ::kill(self, SIGUSR1);
        });
    int signal = 0;
    while (sigwait(&ending, &signal) != 0) {
    }
    if (!over.exchange(true)) (void)loc::unmount(folder, true);
}
}  // namespace

int errno_of(const provider::Error& error) {
    if (error == provider::kNoSuchItem) return ENOENT;
    if (error == provider::kNotAuthenticated || error == provider::kNoWritePermission) return EACCES;
    if (error == provider::kDeletionRejected) return EPERM;
    if (error == provider::kFilenameCollision) return EEXIST;
    if (error == provider::kDirectoryNotEmpty) return ENOTEMPTY;
    if (error == provider::kInsufficientQuota) return ENOSPC;
    if (error == provider::kSyncAnchorExpired) return EBUSY;
    if (error == provider::kUserCancelled) return ECANCELED;
    // Unreachable, refused, not kept: the file did not come or go.
    return EIO;
}

int main(int argc, char** argv, const Setup& setup) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 4) {
        say(std::string(loc::kFailed) + std::string(kUsage));
        return 2;
    }
    const std::string id = argv[1];
    const std::string name = argv[2];
    const fs::path folder = argv[3];
    const auto incoming = loc::incoming(id);
    if (id.empty() || !folder.is_absolute() || !incoming) {
        say(std::string(loc::kFailed) + std::string(kUsage));
        return 2;
    }

    // A mount a killed host left answers nothing: it goes first.
    if (loc::mounted(folder)) (void)loc::unmount(folder, true);
    std::error_code failed;
    fs::create_directories(folder, failed);
    fs::remove_all(*incoming, failed);
    fs::create_directories(*incoming, failed);
    // The folder itself, under the mount: writable only while it is being mounted (FUSE asks that of the
    // member's own mounts), never while nothing serves it, so that nothing is saved where no host sees it.
    base::Fd underneath(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (underneath.open()) (void)::fchmod(underneath.get(), 0755);

    auto extension = std::make_unique<HostExtension>(id);
    HostExtension* served = extension.get();
    mac::Installed<provider::Extension> installed{std::move(extension)};
    Host host({.identifier = id, .display_name = name}, *incoming, setup);
    served->serve(&host);

    const fuse_lowlevel_ops ops = operations();
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    const std::string options = "fsname=wenlox,subtype=wenlox-files,default_permissions";
    for (const char* arg : {"wenlox-files", "-o", options.c_str()})
        fuse_opt_add_arg(&args, arg);
    fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, &host);
    if (!session) {
        say(std::string(loc::kFailed) + "FUSE would not start");
        fuse_opt_free_args(&args);
        return 1;
    }
    if (fuse_session_mount(session, folder.c_str()) != 0) {
        if (underneath.open()) (void)::fchmod(underneath.get(), 0555);
        say(std::string(loc::kFailed) + "the folder could not be mounted");
        fuse_session_destroy(session);
        fuse_opt_free_args(&args);
        return 1;
    }
    if (underneath.open()) {
        (void)::fchmod(underneath.get(), 0555);
        if (const auto aside = move_strays(underneath.get(), folder))
            base::say(fmt::runtime(kStraysMoved), folder.string(), aside->string());
    }
    host.serve_on(session);
    host.anchor();
    host.say_signed_out();
    say(loc::kReady);
    quiet();

    serve(session, folder);
    host.serve_on(nullptr);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    fuse_opt_free_args(&args);
    // What was made here and never went up is not lost with the copies.
    if (const auto left = host.unsent(); !left.empty()) {
        if (const auto aside = aside_of(folder)) {
            for (const auto& [name, path] : left)
                fs::copy_file(path, *aside / name, failed);
            base::say(fmt::runtime(kUnsentMoved), folder.string(), aside->string());
        }
    }
    fs::remove_all(*incoming, failed);
    // Work of the pool may still hold the host: the process ends here, without unwinding under it.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace wenlox_files

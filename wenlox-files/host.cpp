#include "wenlox-files/host.hpp"

#define FUSE_USE_VERSION 35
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
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/digest.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/threads.hpp"
#include "mac/installed.hpp"
#include "mac/linux/locations.hpp"
#include "wenloxFiles/item.hpp"
#include "wenloxFiles/provider.hpp"

namespace wenlox_files {
namespace {

namespace fs = std::filesystem;
namespace provider = mac::provider;
namespace loc = mac::locations;
using provider::Item;

// The type a folder is made with.
constexpr std::string_view kDirectoryType = wenloxFiles::kDirectoryType;

// A file's contents on this computer: fetched from the service, or written here and not yet sent.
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
    // Open from the first byte on until the copy goes (also when its fetch failed), so that a read answered
    // outside the lock never meets another file at that number.
    base::Fd fd;
    fs::path path;
    // The contents version of the service the copy stands on: what a save is based on.
    provider::Version version;
    // Written here since it was last sent.
    bool dirty = false;
    // While it is fetched: how many of its bytes are there already, to be read before the rest comes, and the
    // fewest bytes a waiting read needs (waiters are woken only once that many came).
    std::uint64_t arrived = 0;
    std::uint64_t wanted = UINT64_MAX;

    // Whether the `size` bytes from `off` on can be read now.
    bool holds(off_t off, std::size_t size) const {
        return state == State::ready ||
               (state == State::fetching && fd.open() && arrived >= static_cast<std::uint64_t>(off) + size);
    }
};

struct Node {
    std::string id;  // empty for a new file until it is first sent
    std::optional<Item> item;
    // A new file's folder and name until then.
    fuse_ino_t parent = 0;
    std::string name;
    std::shared_ptr<Copy> copy;
};

bool is_folder(const Item& item) {
    return item.content_type == wenloxFiles::kFolderType;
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

class Host {
public:
    Host(provider::Domain domain, fs::path incoming, const Setup& setup)
        : incoming_(std::move(incoming)),
          clock_(*setup.clock),
          provider_(std::move(domain), wenloxFiles::WorkspaceSetup{.clock = setup.clock,
                                                                   .queue = wenloxFiles::pool(),
                                                                   .origins = setup.origins,
                                                                   .limits = setup.limits,
                                                                   .support = std::nullopt}) {
        nodes_[FUSE_ROOT_ID] = Node{.id = std::string(provider::kRootContainer),
                                    .item = wenloxFiles::RootItem().read(),
                                    .parent = 0,
                                    .name = {},
                                    .copy = nullptr};
        by_id_[std::string(provider::kRootContainer)] = FUSE_ROOT_ID;
    }

    wenloxFiles::Provider& provider() { return provider_; }
    base::Clock& clock() { return clock_; }
    const fs::path& incoming() const { return incoming_; }
    void serve_on(fuse_session* session) { session_ = session; }

    // ---- The inodes

    std::optional<Node> node(fuse_ino_t ino) {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found == nodes_.end()) return std::nullopt;
        return found->second;
    }

    // The inode of an item, made at first sight; its item is the one seen last.
    fuse_ino_t known(const Item& item) {
        std::lock_guard hold{mutex_};
        if (const auto found = by_id_.find(item.identifier); found != by_id_.end()) {
            nodes_[found->second].item = item;
            return found->second;
        }
        const fuse_ino_t ino = next_++;
        nodes_[ino] = Node{.id = item.identifier, .item = item, .parent = 0, .name = {}, .copy = nullptr};
        by_id_[item.identifier] = ino;
        return ino;
    }

    // A new file made here and not yet sent, by its folder and name.
    std::optional<fuse_ino_t> pending(fuse_ino_t parent, std::string_view name) {
        std::lock_guard hold{mutex_};
        for (const auto& [ino, node] : nodes_)
            if (node.id.empty() && node.parent == parent && node.name == name) return ino;
        return std::nullopt;
    }
    std::vector<std::pair<std::string, fuse_ino_t>> pending_in(fuse_ino_t parent) {
        std::lock_guard hold{mutex_};
        std::vector<std::pair<std::string, fuse_ino_t>> found;
        for (const auto& [ino, node] : nodes_)
            if (node.id.empty() && node.parent == parent) found.emplace_back(node.name, ino);
        return found;
    }
    void forget_pending(fuse_ino_t ino) {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found != nodes_.end() && found->second.id.empty()) nodes_.erase(found);
    }
    void move_pending(fuse_ino_t ino, fuse_ino_t parent, std::string name) {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found == nodes_.end()) return;
        found->second.parent = parent;
        found->second.name = std::move(name);
    }

    // A new file: an empty copy of its own, to be sent at its first close.
    std::expected<fuse_ino_t, int> make_pending(fuse_ino_t parent, std::string name) {
        auto copy = empty_copy();
        if (!copy) return std::unexpected(copy.error());
        std::lock_guard hold{mutex_};
        const fuse_ino_t ino = next_++;
        nodes_[ino] =
            Node{.id = {}, .item = std::nullopt, .parent = parent, .name = std::move(name), .copy = *copy};
        return ino;
    }

    // ---- The copies

    std::shared_ptr<Copy> copy_of(fuse_ino_t ino) {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        return found == nodes_.end() ? nullptr : found->second.copy;
    }

    // Makes the file's copy ready to be read or written: emptied when the opening truncates, fetched anew
    // when there is none or the service has a newer version than an unchanged one.
    std::expected<std::shared_ptr<Copy>, int> prepare(fuse_ino_t ino, bool truncates) {
        std::unique_lock hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found == nodes_.end()) return std::unexpected(ENOENT);
        Node& node = found->second;
        if (truncates) {
            if (node.copy) {
                std::lock_guard copy_hold{node.copy->mutex};
                if (node.copy->state == Copy::State::ready) {
                    if (!node.copy->dirty && node.item) node.copy->version = node.item->version;
                    if (::ftruncate(node.copy->fd.get(), 0) != 0) return std::unexpected(errno);
                    node.copy->dirty = true;
                    return node.copy;
                }
            }
            hold.unlock();
            auto copy = empty_copy();
            if (!copy) return std::unexpected(copy.error());
            hold.lock();
            const auto again = nodes_.find(ino);
            if (again == nodes_.end()) return std::unexpected(ENOENT);
            // What it stands on is what the service had when it was looked up.
            if (again->second.item) (*copy)->version = again->second.item->version;
            again->second.copy = *copy;
            return *copy;
        }
        if (node.copy) {
            std::lock_guard copy_hold{node.copy->mutex};
            const bool current = node.copy->state == Copy::State::fetching ||
                                 (node.copy->state == Copy::State::ready &&
                                  (node.copy->dirty || !node.item ||
                                   node.copy->version.content == node.item->version.content));
            if (current) return node.copy;
        }
        if (node.id.empty()) return std::unexpected(EIO);
        auto copy = std::make_shared<Copy>();
        node.copy = copy;
        const std::string id = node.id;
        hold.unlock();
        fetch(ino, copy, id);
        return copy;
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

    // Sends what was written here: a new file is made, a changed one saved. The error number, or 0.
    void upload(fuse_ino_t ino, std::function<void(int)> done) {
        std::unique_lock hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found == nodes_.end() || !found->second.copy) return done(0);
        Node node = found->second;
        std::string parent_id;
        if (node.id.empty()) {
            const auto parent = nodes_.find(node.parent);
            if (parent == nodes_.end() || parent->second.id.empty()) return done(ENOENT);
            parent_id = parent->second.id;
        }
        hold.unlock();
        auto copy = node.copy;
        provider::Version base;
        {
            std::lock_guard copy_hold{copy->mutex};
            if (!copy->dirty || copy->state != Copy::State::ready) return done(0);
            copy->dirty = false;
            base = copy->version;
        }
        auto answered = [this, ino, copy, done = std::move(done)](wenloxFiles::Written written) {
            if (written.error || !written.item) {
                std::lock_guard copy_hold{copy->mutex};
                copy->dirty = true;
                return done(written.error ? errno_of(*written.error) : EIO);
            }
            adopt(ino, *written.item);
            {
                std::lock_guard copy_hold{copy->mutex};
                // Kept beside the file: the service's own contents are fetched at the next opening.
                copy->version = written.fetch ? provider::Version{} : written.item->version;
            }
            done(0);
        };
        if (node.id.empty()) {
            const Item model{.identifier = {},
                             .parent = parent_id,
                             .filename = node.name,
                             .content_type = {},
                             .capabilities = 0,
                             .size = std::nullopt,
                             .modified = std::nullopt,
                             .version = {}};
            provider_.createItem(model, copy->path, 0, std::move(answered));
        } else if (node.item) {
            provider_.modifyItem(*node.item, base, provider::kContentsField, copy->path, std::move(answered));
        } else {
            done(EIO);
        }
    }

    // ---- The working set

    // The next lookup sees the service afresh; what changed is then dropped from the kernel.
    void signalled() {
        provider_.workspace()->wrote();
        (void)base::blocking().spawn([this] { changes(); });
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
    void changes() {
        std::optional<std::string> anchor;
        {
            std::lock_guard hold{mutex_};
            anchor = anchor_;
        }
        auto enumerator = provider_.enumerator(provider::kWorkingSet);
        if (!enumerator) return;
        if (!anchor) {
            drop_all();
            return this->anchor();
        }
        auto observer =
            std::make_shared<Changes>([this](std::vector<Item> updated, std::vector<std::string> deleted,
                                             std::optional<std::string> anchor) {
                if (!anchor) {
                    drop_all();
                    return this->anchor();
                }
                std::vector<fuse_ino_t> dropped;
                {
                    std::lock_guard hold{mutex_};
                    anchor_ = std::move(anchor);
                    for (const auto& item : updated) {
                        const auto found = by_id_.find(item.identifier);
                        if (found == by_id_.end()) continue;
                        Node& node = nodes_[found->second];
                        node.item = item;
                        if (node.copy && !node.copy->dirty) node.copy.reset();
                        dropped.push_back(found->second);
                    }
                    for (const auto& id : deleted)
                        if (const auto found = by_id_.find(id); found != by_id_.end())
                            dropped.push_back(found->second);
                }
                drop(dropped);
            });
        (*enumerator)->enumerateChanges(observer, *anchor);
    }

    void drop_all() {
        std::vector<fuse_ino_t> all;
        {
            std::lock_guard hold{mutex_};
            for (const auto& [ino, node] : nodes_)
                if (ino != FUSE_ROOT_ID) all.push_back(ino);
        }
        drop(all);
    }

    // Never on the loop's own thread within a request: the kernel may wait for that request meanwhile.
    void drop(const std::vector<fuse_ino_t>& inodes) {
        fuse_session* session = session_.load();
        if (!session) return;
        for (const fuse_ino_t ino : inodes)
            (void)fuse_lowlevel_notify_inval_inode(session, ino, 0, 0);
    }

    // A new file's first send made it an item of the service.
    void adopt(fuse_ino_t ino, const Item& item) {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found == nodes_.end()) return;
        if (found->second.id.empty()) {
            found->second.id = item.identifier;
            found->second.parent = 0;
            found->second.name.clear();
            by_id_[item.identifier] = ino;
        }
        found->second.item = item;
    }

    std::expected<std::shared_ptr<Copy>, int> empty_copy() {
        auto copy = std::make_shared<Copy>();
        copy->path = incoming_ / ("new-" + base::uuid4());
        copy->fd = base::Fd(::open(copy->path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!copy->fd.open()) {
            const int error = errno;
            copy->path.clear();
            return std::unexpected(error);
        }
        copy->state = Copy::State::ready;
        copy->dirty = true;
        return copy;
    }

    void fetch(fuse_ino_t ino, std::shared_ptr<Copy> copy, const std::string& id) {
        auto arriving = [copy](const fs::path& partial, std::uint64_t bytes) {
            {
                std::lock_guard hold{copy->mutex};
                if (copy->state != Copy::State::fetching) return;
                // The file the bytes go into becomes the copy itself once they are all there.
                if (!copy->fd.open()) copy->fd = base::Fd(::open(partial.c_str(), O_RDWR | O_CLOEXEC));
                copy->arrived = bytes;
                if (bytes < copy->wanted) return;
                copy->wanted = UINT64_MAX;
            }
            copy->changed.notify_all();
        };
        auto fetched = [this, ino, copy](std::expected<wenloxFiles::Contents, provider::Error> got) {
            std::optional<Item> item;
            {
                std::lock_guard hold{copy->mutex};
                if (got) {
                    copy->path = got->url;
                    if (!copy->fd.open()) copy->fd = base::Fd(::open(got->url.c_str(), O_RDWR | O_CLOEXEC));
                }
                if (got && copy->fd.open()) {
                    copy->state = Copy::State::ready;
                    copy->version = got->item.version;
                    item = got->item;
                } else {
                    copy->state = Copy::State::failed;
                    copy->error = got ? EIO : errno_of(got.error());
                }
            }
            copy->changed.notify_all();
            if (item) {
                std::lock_guard hold{mutex_};
                if (const auto found = nodes_.find(ino); found != nodes_.end()) found->second.item = *item;
            }
        };
        provider_.fetchContents(id, std::move(fetched), std::move(arriving));
    }

    const fs::path incoming_;
    base::Clock& clock_;
    wenloxFiles::Provider provider_;
    std::atomic<fuse_session*> session_ = nullptr;

    std::mutex mutex_;  // guards what follows; never held across a call into the library
    std::map<fuse_ino_t, Node> nodes_;
    std::map<std::string, fuse_ino_t> by_id_;
    fuse_ino_t next_ = FUSE_ROOT_ID + 1;
    std::optional<std::string> anchor_;
};

Host& host_of(fuse_req_t req) {
    return *static_cast<Host*>(fuse_req_userdata(req));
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

// The attributes of a file whose copy here is newer than the service's: its size and time are the copy's.
struct stat local_attributes(fuse_ino_t ino, const Copy& copy) {
    struct stat seen {};
    if (copy.fd.open()) ::fstat(copy.fd.get(), &seen);
    seen.st_ino = ino;
    seen.st_mode = S_IFREG | 0644;
    seen.st_nlink = 1;
    seen.st_uid = ::getuid();
    seen.st_gid = ::getgid();
    return seen;
}

// What the kernel keeps of a name or attributes: nothing, so that each look goes to the workspace as it is.
fuse_entry_param entry(fuse_ino_t ino, const struct stat& seen) {
    fuse_entry_param param{};
    param.ino = ino;
    param.attr = seen;
    param.attr_timeout = 0;
    param.entry_timeout = 0;
    return param;
}

// The attributes of a node as they stand here: a copy written here speaks for a file.
std::optional<struct stat> standing(fuse_ino_t ino, const Node& node) {
    if (node.copy) {
        std::lock_guard hold{node.copy->mutex};
        if (node.copy->dirty || node.id.empty()) return local_attributes(ino, *node.copy);
    }
    if (node.item) return attributes(ino, *node.item);
    return std::nullopt;
}

// Whether a file holds what was written here and not yet sent.
bool written(const Node& node) {
    if (!node.copy) return false;
    std::lock_guard hold{node.copy->mutex};
    return node.copy->dirty;
}

// The items of a folder, by its inode.
void children(Host& host, fuse_ino_t parent, fuse_req_t req, Listed done) {
    const auto folder = host.node(parent);
    if (!folder || folder->id.empty() || (folder->item && !is_folder(*folder->item))) {
        fuse_reply_err(req, folder ? ENOTDIR : ENOENT);
        return;
    }
    auto enumerator = host.provider().enumerator(folder->id);
    if (!enumerator) {
        fuse_reply_err(req, errno_of(enumerator.error()));
        return;
    }
    (*enumerator)->enumerateItems(std::make_shared<Gather>(std::move(done)));
}

// The item of this name in a folder, then `found` with it (an error is answered here).
void named(Host& host, fuse_req_t req, fuse_ino_t parent, std::string name, std::function<void(Item)> found) {
    children(host, parent, req,
             [req, name = std::move(name),
              found = std::move(found)](std::expected<std::vector<Item>, provider::Error> listed) {
                 if (!listed) return (void)fuse_reply_err(req, errno_of(listed.error()));
                 for (auto& item : *listed)
                     if (item.filename == name) return found(std::move(item));
                 fuse_reply_err(req, ENOENT);
             });
}

void reply_entry(fuse_req_t req, Host& host, const Item& item) {
    const fuse_ino_t ino = host.known(item);
    const auto param = entry(ino, attributes(ino, item));
    fuse_reply_entry(req, &param);
}

// ---- The operations

void on_init(void*, fuse_conn_info* conn) {
    if (conn->capable & FUSE_CAP_SPLICE_WRITE) conn->want |= FUSE_CAP_SPLICE_WRITE;
    if (conn->capable & FUSE_CAP_SPLICE_MOVE) conn->want |= FUSE_CAP_SPLICE_MOVE;
    // The kernel would otherwise ask for the attributes before every read, a round trip to the host each
    // time, to drop its pages when they changed; the host drops them itself when a file changes (at each
    // opening, and on the working set's changes).
    conn->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
}

void on_lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    guarded(req, [&] {
        Host& host = host_of(req);
        if (const auto ino = host.pending(parent, name)) {
            const auto node = host.node(*ino);
            if (node && node->copy) {
                const auto param = entry(*ino, *standing(*ino, *node));
                fuse_reply_entry(req, &param);
                return;
            }
        }
        named(host, req, parent, name, [req, &host](Item item) { reply_entry(req, host, item); });
    });
}

void on_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    guarded(req, [&] {
        Host& host = host_of(req);
        const auto node = host.node(ino);
        if (!node) return (void)fuse_reply_err(req, ENOENT);
        if (ino == FUSE_ROOT_ID || node->id.empty() || written(*node)) {
            const auto seen = standing(ino, *node);
            if (!seen) return (void)fuse_reply_err(req, ENOENT);
            return (void)fuse_reply_attr(req, &*seen, 0);
        }
        host.provider().item(node->id, [req, ino, &host](std::expected<Item, provider::Error> item) {
            if (!item) return (void)fuse_reply_err(req, errno_of(item.error()));
            host.known(*item);
            const auto seen = attributes(ino, *item);
            fuse_reply_attr(req, &seen, 0);
        });
    });
}

// A folder's entries as they were when it was opened.
struct Entries {
    std::vector<std::pair<std::string, struct stat>> all;
};

void on_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    guarded(req, [&] {
        Host& host = host_of(req);
        fuse_file_info info = *fi;
        children(host, ino, req,
                 [req, ino, info, &host](std::expected<std::vector<Item>, provider::Error> listed) mutable {
                     if (!listed) return (void)fuse_reply_err(req, errno_of(listed.error()));
                     auto entries = std::make_unique<Entries>();
                     struct stat self {};
                     self.st_ino = ino;
                     self.st_mode = S_IFDIR;
                     entries->all.emplace_back(".", self);
                     entries->all.emplace_back("..", self);
                     for (const auto& item : *listed) {
                         const fuse_ino_t child = host.known(item);
                         entries->all.emplace_back(item.filename, attributes(child, item));
                     }
                     for (const auto& [name, child] : host.pending_in(ino)) {
                         struct stat seen {};
                         seen.st_ino = child;
                         seen.st_mode = S_IFREG;
                         entries->all.emplace_back(name, seen);
                     }
                     info.fh = reinterpret_cast<std::uint64_t>(entries.release());
                     if (fuse_reply_open(req, &info) != 0) delete reinterpret_cast<Entries*>(info.fh);
                 });
    });
}

void on_readdir(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
    guarded(req, [&] {
        const auto* entries = reinterpret_cast<const Entries*>(fi->fh);
        std::string buffer(size, '\0');
        std::size_t used = 0;
        for (auto at = static_cast<std::size_t>(off); at < entries->all.size(); ++at) {
            const auto& [name, seen] = entries->all[at];
            const std::size_t needed = fuse_add_direntry(req, buffer.data() + used, size - used, name.c_str(),
                                                         &seen, static_cast<off_t>(at + 1));
            if (needed > size - used) break;
            used += needed;
        }
        fuse_reply_buf(req, buffer.data(), used);
    });
}

void on_releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    delete reinterpret_cast<Entries*>(fi->fh);
    fuse_reply_err(req, 0);
}

void on_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    guarded(req, [&] {
        Host& host = host_of(req);
        const auto node = host.node(ino);
        if (!node) return (void)fuse_reply_err(req, ENOENT);
        if (node->item && is_folder(*node->item)) return (void)fuse_reply_err(req, EISDIR);
        const bool writes = (fi->flags & O_ACCMODE) != O_RDONLY;
        const auto copy = host.prepare(ino, writes && (fi->flags & O_TRUNC));
        if (!copy) return (void)fuse_reply_err(req, copy.error());
        // The kernel keeps nothing of an earlier opening: the copy may be new.
        fi->keep_cache = 0;
        fuse_reply_open(req, fi);
    });
}

void serve(fuse_req_t req, Copy& copy, size_t size, off_t off) {
    fuse_bufvec buffer = FUSE_BUFVEC_INIT(size);
    buffer.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    buffer.buf[0].fd = copy.fd.get();
    buffer.buf[0].pos = off;
    fuse_reply_data(req, &buffer, FUSE_BUF_SPLICE_MOVE);
}

void on_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    guarded(req, [&] {
        Host& host = host_of(req);
        auto copy = host.copy_of(ino);
        if (!copy) return (void)fuse_reply_err(req, EIO);
        bool there = false;
        {
            std::lock_guard hold{copy->mutex};
            there = copy->holds(off, size);
        }
        // Answered without the copy's lock, which the download takes for each piece it writes: bytes that
        // are there stay there, and the descriptor stays open as long as the copy is.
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
    copy.dirty = true;
    return 0;
}

void on_write(fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t off, fuse_file_info*) {
    guarded(req, [&] {
        Host& host = host_of(req);
        auto copy = host.copy_of(ino);
        if (!copy) return (void)fuse_reply_err(req, EIO);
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

void on_flush(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    guarded(req, [&] { host_of(req).upload(ino, [req](int error) { fuse_reply_err(req, error); }); });
}

void on_fsync(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info*) {
    guarded(req, [&] { host_of(req).upload(ino, [req](int error) { fuse_reply_err(req, error); }); });
}

void on_release(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(req, 0);
}

void on_create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t, fuse_file_info* fi) {
    guarded(req, [&] {
        Host& host = host_of(req);
        const auto folder = host.node(parent);
        if (!folder || folder->id.empty()) return (void)fuse_reply_err(req, ENOENT);
        const auto ino = host.make_pending(parent, name);
        if (!ino) return (void)fuse_reply_err(req, ino.error());
        const auto node = host.node(*ino);
        const auto param = entry(*ino, *standing(*ino, *node));
        fi->keep_cache = 0;
        fuse_reply_create(req, &param, fi);
    });
}

void on_mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t) {
    guarded(req, [&] {
        Host& host = host_of(req);
        const auto folder = host.node(parent);
        if (!folder || folder->id.empty()) return (void)fuse_reply_err(req, ENOENT);
        const Item model{.identifier = {},
                         .parent = folder->id,
                         .filename = name,
                         .content_type = std::string(kDirectoryType),
                         .capabilities = 0,
                         .size = std::nullopt,
                         .modified = std::nullopt,
                         .version = {}};
        host.provider().createItem(model, std::nullopt, 0, [req, &host](wenloxFiles::Written written) {
            if (written.error || !written.item)
                return (void)fuse_reply_err(req, written.error ? errno_of(*written.error) : EIO);
            reply_entry(req, host, *written.item);
        });
    });
}

void remove_named(fuse_req_t req, fuse_ino_t parent, const char* name, bool folder) {
    guarded(req, [&] {
        Host& host = host_of(req);
        if (const auto ino = host.pending(parent, name)) {
            if (folder) return (void)fuse_reply_err(req, ENOTDIR);
            host.forget_pending(*ino);
            return (void)fuse_reply_err(req, 0);
        }
        named(host, req, parent, name, [req, &host, folder](Item item) {
            if (is_folder(item) != folder) return (void)fuse_reply_err(req, folder ? ENOTDIR : EISDIR);
            host.provider().deleteItem(item.identifier, 0, [req](std::optional<provider::Error> error) {
                fuse_reply_err(req, error ? errno_of(*error) : 0);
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
void move(fuse_req_t req, Host& host, Item item, std::string to_parent, std::string to_name) {
    Item changed = item;
    changed.parent = to_parent;
    changed.filename = to_name;
    host.provider().modifyItem(
        changed, item.version, provider::kFilenameField | provider::kParentField, std::nullopt,
        [req, &host, to_parent, to_name](wenloxFiles::Written written) {
            if (written.error || !written.item)
                return (void)fuse_reply_err(req, written.error ? errno_of(*written.error) : EIO);
            host.known(*written.item);
            // The service left it where it was: that name or place is not to be had.
            const bool moved = written.item->filename == to_name && written.item->parent == to_parent;
            fuse_reply_err(req, moved ? 0 : EPERM);
        });
}

void on_rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newparent, const char* newname,
               unsigned int flags) {
    guarded(req, [&] {
        Host& host = host_of(req);
        if (flags & RENAME_EXCHANGE) return (void)fuse_reply_err(req, EINVAL);
        const auto target_folder = host.node(newparent);
        if (!target_folder || target_folder->id.empty()) return (void)fuse_reply_err(req, ENOENT);
        if (const auto ino = host.pending(parent, name)) {
            host.move_pending(*ino, newparent, newname);
            return (void)fuse_reply_err(req, 0);
        }
        named(host, req, parent, name,
              [req, &host, newparent, to_parent = target_folder->id, to_name = std::string(newname),
               flags](Item item) {
                  children(
                      host, newparent, req,
                      [req, &host, item, to_parent, to_name,
                       flags](std::expected<std::vector<Item>, provider::Error> listed) {
                          if (!listed) return (void)fuse_reply_err(req, errno_of(listed.error()));
                          const Item* there = nullptr;
                          for (const auto& one : *listed)
                              if (one.filename == to_name) there = &one;
                          if (!there) return move(req, host, item, to_parent, to_name);
                          if (there->identifier == item.identifier) return (void)fuse_reply_err(req, 0);
                          if ((flags & RENAME_NOREPLACE) || is_folder(*there) || is_folder(item))
                              return (void)fuse_reply_err(req, EEXIST);
                          // A file put in another's place: that one goes to the workspace's Trash first.
                          host.provider().deleteItem(
                              there->identifier, 0,
                              [req, &host, item, to_parent, to_name](std::optional<provider::Error> error) {
                                  if (error) return (void)fuse_reply_err(req, errno_of(*error));
                                  move(req, host, item, to_parent, to_name);
                              });
                      });
              });
    });
}

void on_setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info* fi) {
    guarded(req, [&] {
        Host& host = host_of(req);
        if (!(to_set & FUSE_SET_ATTR_SIZE)) return on_getattr(req, ino, fi);
        const off_t size = attr->st_size;
        const bool open = fi != nullptr;
        auto copy = host.prepare(ino, size == 0);
        if (!copy) return (void)fuse_reply_err(req, copy.error());
        (void)base::blocking().spawn([req, &host, ino, copy = *copy, size, open] {
            {
                std::unique_lock hold{copy->mutex};
                if (const int error = host.await(*copy, hold)) return (void)fuse_reply_err(req, error);
                if (::ftruncate(copy->fd.get(), size) != 0) return (void)fuse_reply_err(req, errno);
                copy->dirty = true;
            }
            auto answer = [req, ino, copy](int error) {
                if (error) return (void)fuse_reply_err(req, error);
                std::lock_guard hold{copy->mutex};
                const auto seen = local_attributes(ino, *copy);
                fuse_reply_attr(req, &seen, 0);
            };
            // Cut short by its path alone: no close follows to send it.
            if (!open) return host.upload(ino, answer);
            answer(0);
        });
    });
}

void on_setxattr(fuse_req_t req, fuse_ino_t ino, const char* name, const char*, size_t, int) {
    guarded(req, [&] {
        if (ino != FUSE_ROOT_ID || std::string_view(name) != loc::kSignalAttribute)
            return (void)fuse_reply_err(req, ENOTSUP);
        host_of(req).signalled();
        fuse_reply_err(req, 0);
    });
}

void on_getxattr(fuse_req_t req, fuse_ino_t, const char*, size_t) {
    fuse_reply_err(req, ENODATA);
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
    ops.getattr = on_getattr;
    ops.setattr = on_setattr;
    ops.opendir = on_opendir;
    ops.readdir = on_readdir;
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

// Once mounted, nothing more is said: whoever started the host no longer reads.
void quiet() {
    base::Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null.open()) return;
    ::dup2(null.get(), STDIN_FILENO);
    ::dup2(null.get(), STDOUT_FILENO);
    ::dup2(null.get(), STDERR_FILENO);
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
        say(std::string(loc::kFailed) + "the folder could not be mounted");
        fuse_session_destroy(session);
        fuse_opt_free_args(&args);
        return 1;
    }
    host.serve_on(session);
    host.anchor();
    say(loc::kReady);
    quiet();

    serve(session, folder);
    host.serve_on(nullptr);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    fuse_opt_free_args(&args);
    fs::remove_all(*incoming, failed);
    // Work of the pool may still hold the host: the process ends here, without unwinding under it.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace wenlox_files

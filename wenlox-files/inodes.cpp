// The host's inodes: an item's inode made at first sight and let go once the kernel forgets it; a folder's
// names, kept for a second; and the working set, whose changes drop from the kernel what it holds of them.
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/json.hpp"
#include "base/say.hpp"
#include "base/threads.hpp"
#include "wenlox-files/state.hpp"

namespace wenlox_files {
namespace {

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
}  // namespace

std::optional<Node> Host::node(fuse_ino_t ino) {
    std::lock_guard hold{mutex_};
    const auto found = nodes_.find(ino);
    if (found == nodes_.end()) return std::nullopt;
    return found->second;
}

fuse_ino_t Host::known(const Item& item, bool referenced, std::optional<std::uint64_t> since) {
    std::lock_guard hold{mutex_};
    const fuse_ino_t ino = known_locked(item, since);
    if (referenced) ++nodes_[ino].lookups;
    return ino;
}

bool Host::reference(fuse_ino_t ino) {
    std::lock_guard hold{mutex_};
    const auto found = nodes_.find(ino);
    if (found == nodes_.end()) return false;
    ++found->second.lookups;
    return true;
}

void Host::forget(fuse_ino_t ino, std::uint64_t count) {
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

std::optional<fuse_ino_t> Host::pending(fuse_ino_t parent, std::string_view name) {
    std::lock_guard hold{mutex_};
    const auto folder = pending_.find(parent);
    if (folder == pending_.end()) return std::nullopt;
    const auto found = folder->second.find(std::string(name));
    if (found == folder->second.end()) return std::nullopt;
    return found->second;
}

bool Host::holds_unsent(fuse_ino_t folder) {
    std::lock_guard hold{mutex_};
    const auto found = pending_.find(folder);
    return found != pending_.end() && !found->second.empty();
}

std::expected<fuse_ino_t, int> Host::make_pending(fuse_ino_t parent, std::string name) {
    auto copy = empty_copy();
    if (!copy) return std::unexpected(copy.error());
    std::lock_guard hold{mutex_};
    Node made{.id = {}, .item = std::nullopt, .parent = parent, .name = std::move(name), .copy = *copy};
    // Recorded before anything is written to it: a crash then never loses it with the copies.
    if (const int error = record_locked(made)) return std::unexpected(error);
    const fuse_ino_t ino = next_++;
    pending_[parent][made.name] = ino;
    nodes_[ino] = std::move(made);
    touch_locked(parent);
    return ino;
}

void Host::unname(fuse_ino_t ino) {
    std::lock_guard hold{mutex_};
    // The member's own removal: nothing of it is kept, or tried again.
    if (const auto found = nodes_.find(ino); found != nodes_.end() && found->second.copy) {
        std::lock_guard copy_hold{found->second.copy->mutex};
        found->second.copy->removed = true;
    }
    unname_locked(ino);
}

void Host::move_pending(fuse_ino_t ino, fuse_ino_t parent, std::string name) {
    std::lock_guard hold{mutex_};
    const auto found = nodes_.find(ino);
    if (found == nodes_.end()) return;
    unlist_pending_locked(found->second, ino);
    found->second.parent = parent;
    found->second.name = name;
    pending_[parent][std::move(name)] = ino;
    touch_locked(parent);
    // Unless it cannot be written, when the copy keeps the path it had.
    (void)record_locked(found->second);
}

void Host::unlink_after(fuse_ino_t ino, fuse_ino_t parent, std::shared_ptr<Copy> copy) {
    std::string id;
    {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found == nodes_.end() || found->second.id.empty()) return;
        id = found->second.id;
        Deleting deleting{.parent = parent,
                          .name = found->second.item ? found->second.item->filename : std::string{},
                          .path = path_locked(found->second),
                          .sent = false,
                          .record = incoming_ / ("delete-" + base::uuid4() + std::string(kDeletionSuffix)),
                          .after = {}};
        // Noted on the disk: a host killed before it is sent leaves it to the next one.
        const std::string noted =
            base::json::compact(base::Json{{"id", id}, {"path", deleting.path}}).value_or("");
        if (noted.empty() || write_record(deleting.record, noted) != 0) deleting.record.clear();
        deleting_[id] = std::move(deleting);
        unname_locked(ino);
        touch_locked(parent);
    }
    // A change made here: what is listed next is asked afresh (and passes over the name).
    provider_.workspace()->wrote();
    (void)base::blocking().spawn([this, id, copy = std::move(copy)] {
        {
            std::unique_lock hold{copy->mutex};
            (void)await(*copy, hold, std::pair<off_t, std::size_t>{0, 1});
        }
        send_deletion(id);
    });
}

void Host::send_deletion(const std::string& id) {
    {
        std::lock_guard hold{mutex_};
        const auto found = deleting_.find(id);
        if (found == deleting_.end() || found->second.sent) return;
        found->second.sent = true;
    }
    provider_.deleteItem(id, 0,
                         [this, id](std::optional<provider::Error> error) { deletion_done(id, error); });
}

void Host::deletion_done(const std::string& id, std::optional<provider::Error> error) {
    // Gone already counts as gone.
    if (error == provider::kNoSuchItem) error.reset();
    Deleting done;
    // Not answered at all while the host ends: left noted for the next start.
    bool later = false;
    {
        std::lock_guard hold{mutex_};
        const auto found = deleting_.find(id);
        if (found == deleting_.end()) return;
        done = std::move(found->second);
        deleting_.erase(found);
        if (done.parent != 0) touch_locked(done.parent);
        later = ending_ && error == provider::kServerUnreachable;
    }
    if (!done.record.empty() && !later) ::unlink(done.record.c_str());
    deleted_.notify_all();
    if (error) {
        // Listed again from now on: the kernel asks afresh for the name it was told is gone; and the member
        // hears that it came back.
        base::say(fmt::runtime(kNotDeleted), done.name, std::strerror(failed(*error)));
        if (done.parent != 0) forget_names({{done.parent, done.name}});
        if (!later) aside_.told_back(done.path.empty() ? done.name : done.path);
    }
    for (auto& next : done.after)
        next();
}

void Host::after_deletions(fuse_ino_t folder, std::optional<std::string> name, std::function<void()> next) {
    {
        std::lock_guard hold{mutex_};
        for (auto& [id, deleting] : deleting_)
            if (deleting.parent == folder && (!name || deleting.name == *name)) {
                // Once that one has its answer, the rest are looked at again.
                deleting.after.push_back(
                    [this, folder, name = std::move(name), next = std::move(next)]() mutable {
                        after_deletions(folder, std::move(name), std::move(next));
                    });
                return;
            }
    }
    next();
}

void Host::end_deletions() {
    std::vector<std::string> waiting;
    {
        std::lock_guard hold{mutex_};
        for (const auto& [id, deleting] : deleting_)
            waiting.push_back(id);
    }
    for (const auto& id : waiting)
        send_deletion(id);
    std::unique_lock hold{mutex_};
    ending_ = true;
    clock_.wait_until(deleted_, hold, clock_.now() + kFetchWait, {}, [&] { return deleting_.empty(); });
    for (const auto& [id, deleting] : deleting_)
        base::say(fmt::runtime(kNotDeleted), deleting.name, "the workspace did not answer");
}

void Host::adopt(fuse_ino_t ino, const Item& item) {
    std::vector<std::pair<fuse_ino_t, std::string>> lost;
    {
        std::lock_guard hold{mutex_};
        adopt_locked(ino, item, lost);
    }
    forget_names(std::move(lost));
}

void Host::adopt_locked(fuse_ino_t ino, const Item& item,
                        std::vector<std::pair<fuse_ino_t, std::string>>& lost) {
    const auto found = nodes_.find(ino);
    if (found == nodes_.end()) return;
    Node& node = found->second;
    // The folders it leaves and comes into.
    touch_parent_locked(node);
    // The kernel may hold its old name, and the name of the inode that held the item, for another inode than
    // now: a file put in another's place whose own name could then not go keeps both names, each now another
    // file's. They are asked afresh.
    if (const auto name = name_locked(node)) {
        const auto into = by_id_.find(item.parent);
        if (into == by_id_.end() || name->first != into->second || name->second != item.filename)
            lost.push_back(*name);
    }
    if (node.id.empty() && !node.gone) unlist_pending_locked(node, ino);
    if (node.id.empty()) unrecord_locked(node);
    if (const auto was = by_id_.find(node.id); !node.id.empty() && was != by_id_.end() && was->second == ino)
        by_id_.erase(was);
    // Another inode held the item (the file this one was put in place of): that one has no name now.
    if (const auto other = by_id_.find(item.identifier); other != by_id_.end() && other->second != ino) {
        Node& replaced = nodes_[other->second];
        if (const auto name = name_locked(replaced)) lost.push_back(*name);
        // What it held and had not sent is what this one replaced.
        if (replaced.copy) {
            std::lock_guard copy_hold{replaced.copy->mutex};
            replaced.copy->removed = true;
        }
        unname_locked(other->second);
    }
    node.id = item.identifier;
    node.parent = 0;
    node.name.clear();
    node.gone = false;
    node.item = item;
    by_id_[item.identifier] = ino;
    touch_parent_locked(node);
    node.settled = changes_;
}

std::vector<std::pair<std::string, fs::path>> Host::unsent() {
    std::vector<std::pair<std::string, fs::path>> found;
    std::lock_guard hold{mutex_};
    for (const auto& [ino, node] : nodes_) {
        if (node.gone || !node.copy) continue;
        fs::path copy;
        {
            std::lock_guard copy_hold{node.copy->mutex};
            if (node.copy->dirty()) copy = node.copy->path;
        }
        if (copy.empty()) continue;
        (void)record_locked(node);
        found.emplace_back(path_locked(node), copy);
    }
    return found;
}

int Host::keep_on_disk(fuse_ino_t ino) {
    fs::path copy;
    {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found == nodes_.end() || !found->second.id.empty() || found->second.gone || !found->second.copy)
            return 0;
        std::lock_guard copy_hold{found->second.copy->mutex};
        copy = found->second.copy->path;
    }
    if (copy.empty()) return 0;
    for (const fs::path& file : {copy, record_of(copy)}) {
        const base::Fd kept(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!kept.open() || ::fsync(kept.get()) != 0) return errno;
    }
    if (const auto synced = base::sync_folder(incoming_); !synced) return synced.error();
    return 0;
}

void Host::names(fuse_ino_t folder, std::function<void(std::expected<Names, int>)> done) {
    names_after(folder, std::move(done), 0);
}

void Host::names_after(fuse_ino_t folder, std::function<void(std::expected<Names, int>)> done, int again) {
    const auto had = node(folder);
    if (!had || had->gone || had->id.empty() || (had->item && !is_folder(*had->item)))
        return done(std::unexpected(had ? ENOTDIR : ENOENT));
    std::optional<Names> kept;
    std::uint64_t since = 0;
    {
        std::lock_guard hold{mutex_};
        const auto found = names_.find(folder);
        if (found != names_.end() && clock_.now() - found->second.at < kKept)
            kept = merged_locked(folder, found->second.all);
        since = changes_;
    }
    if (kept) return done(std::move(*kept));
    auto enumerator = provider_.enumerator(had->id);
    if (!enumerator) return done(std::unexpected(failed(enumerator.error())));
    (*enumerator)
        ->enumerateItems(std::make_shared<Gather>(
            [this, folder, since, again,
             done = std::move(done)](std::expected<std::vector<Item>, provider::Error> listed) mutable {
            if (!listed) return done(std::unexpected(failed(listed.error())));
            std::vector<std::pair<fuse_ino_t, std::string>> lost;
            std::expected<Names, int> answer;
            {
                std::unique_lock hold{mutex_};
                // The folder changed here while its listing was on its way: the listing may have been made
                // before that change, and would bring back what it took away, lose what it made, or tell an
                // older size. It is asked again; after `kListedAgain` times it answers this request alone,
                // and nothing of it is kept or let go.
                const bool fresh = !changed_since_locked(folder, since);
                if (!fresh && again < kListedAgain) {
                    hold.unlock();
                    return names_after(folder, std::move(done), again + 1);
                }
                Named now{.at = clock_.now(), .all = {}};
                now.all.reserve(listed->size());
                std::set<fuse_ino_t> named;
                for (const auto& item : *listed) {
                    // Unlinked here, its deletion on its way: no name of the folder's any more.
                    if (deleting_.contains(item.identifier)) continue;
                    const fuse_ino_t ino = known_locked(item, since);
                    now.all.emplace_back(item.filename, ino);
                    named.insert(ino);
                }
                answer = merged_locked(folder, now.all);
                if (fresh) {
                    // What the folder held before and no listing names now is let go.
                    if (const auto before = names_.find(folder); before != names_.end())
                        for (const auto& [name, ino] : before->second.all)
                            if (!named.contains(ino) && unname_locked(ino, false))
                                lost.emplace_back(folder, name);
                    names_[folder] = std::move(now);
                }
            }
            done(std::move(answer));
            forget_names(std::move(lost));
        }));
}

void Host::named(fuse_ino_t folder, std::string name,
                 std::function<void(std::expected<fuse_ino_t, int>)> done) {
    names(folder, [name = std::move(name), done = std::move(done)](std::expected<Names, int> all) {
        if (!all) return done(std::unexpected(all.error()));
        for (const auto& [one, ino] : *all)
            if (one == name) return done(ino);
        done(std::unexpected(ENOENT));
    });
}

void Host::renamed_in(fuse_ino_t folder) {
    std::lock_guard hold{mutex_};
    touch_locked(folder);
}

std::optional<std::pair<fuse_ino_t, std::string>> Host::name_locked(const Node& node) {
    if (node.gone) return std::nullopt;
    if (node.id.empty()) return std::pair{node.parent, node.name};
    if (!node.item) return std::nullopt;
    const auto parent = by_id_.find(node.item->parent);
    if (parent == by_id_.end()) return std::nullopt;
    return std::pair{parent->second, node.item->filename};
}

std::vector<bool> Host::folders_among(const Names& names) {
    std::vector<bool> folders(names.size(), false);
    std::lock_guard hold{mutex_};
    for (std::size_t at = 0; at < names.size(); ++at)
        if (const auto found = nodes_.find(names[at].second); found != nodes_.end() && found->second.item)
            folders[at] = is_folder(*found->second.item);
    return folders;
}

bool Host::names_now(fuse_ino_t folder, std::string_view name, fuse_ino_t ino) {
    std::lock_guard hold{mutex_};
    const auto found = nodes_.find(ino);
    if (found == nodes_.end() || found->second.gone) return false;
    const Node& node = found->second;
    if (node.id.empty()) return node.parent == folder && node.name == name;
    if (!node.item || node.item->filename != name) return false;
    const auto parent = by_id_.find(node.item->parent);
    return parent != by_id_.end() && parent->second == folder;
}

std::uint64_t Host::change_count() {
    std::lock_guard hold{mutex_};
    return changes_;
}

void Host::touch_locked(fuse_ino_t folder) {
    touched_[folder] = ++changes_;
    names_.erase(folder);
}

void Host::touch_all_locked() {
    everything_ = ++changes_;
    names_.clear();
}

void Host::touch_parent_locked(const Node& node) {
    if (node.id.empty() || !node.item) {
        if (node.parent != 0) touch_locked(node.parent);
        return;
    }
    if (const auto parent = by_id_.find(node.item->parent); parent != by_id_.end())
        touch_locked(parent->second);
}

bool Host::changed_since_locked(fuse_ino_t folder, std::uint64_t since) {
    const auto found = touched_.find(folder);
    return everything_ > since || (found != touched_.end() && found->second > since);
}

void Host::signalled(std::function<void()> done) {
    provider_.workspace()->wrote();
    {
        std::lock_guard hold{mutex_};
        touch_all_locked();
    }
    (void)base::blocking().spawn([this, done = std::move(done)]() mutable { changes(std::move(done)); });
}

void Host::anchor() {
    auto enumerator = provider_.enumerator(provider::kWorkingSet);
    if (!enumerator) return;
    (*enumerator)->currentSyncAnchor([this](std::optional<std::string> anchor) {
        std::lock_guard hold{mutex_};
        anchor_ = std::move(anchor);
    });
}

void Host::changes(std::function<void()> done) {
    const auto finish = [](const std::function<void()>& done) {
        if (done) done();
    };
    std::optional<std::string> anchor;
    std::uint64_t since = 0;
    {
        std::lock_guard hold{mutex_};
        anchor = anchor_;
        since = changes_;
    }
    auto enumerator = provider_.enumerator(provider::kWorkingSet);
    if (!enumerator) return finish(done);
    if (!anchor) {
        drop_all();
        this->anchor();
        return finish(done);
    }
    auto observer = std::make_shared<Changes>([this, done, finish, since](std::vector<Item> updated,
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
                // Changed here while the changes were on their way: what they say may be older.
                if (node.settled > since) continue;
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
                if (node.settled > since) continue;
                std::optional<std::pair<fuse_ino_t, std::string>> name;
                if (node.item)
                    if (const auto parent = by_id_.find(node.item->parent); parent != by_id_.end())
                        name.emplace(parent->second, node.item->filename);
                dropped.push_back(ino);
                if (unname_locked(ino) && name) lost.push_back(std::move(*name));
            }
            touch_all_locked();
        }
        drop(dropped, true);
        forget_names(std::move(lost));
        finish(done);
    });
    (*enumerator)->enumerateChanges(observer, *anchor);
}

void Host::drop_all() {
    std::vector<fuse_ino_t> all;
    {
        std::lock_guard hold{mutex_};
        touch_all_locked();
        for (const auto& [ino, node] : nodes_)
            if (ino != FUSE_ROOT_ID) all.push_back(ino);
    }
    drop(all, true);
}

void Host::drop(std::vector<fuse_ino_t> inodes, bool now) {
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

fuse_ino_t Host::known_locked(const Item& item, std::optional<std::uint64_t> since) {
    if (const auto found = by_id_.find(item.identifier); found != by_id_.end()) {
        Node& node = nodes_[found->second];
        // Not over what a change made here since it was asked for told of it: that is the newer.
        if (!since || node.settled <= *since) node.item = item;
        node.gone = false;
        return found->second;
    }
    const fuse_ino_t ino = next_++;
    nodes_[ino] = Node{.id = item.identifier, .item = item};
    by_id_[item.identifier] = ino;
    return ino;
}

Host::Names Host::merged_locked(fuse_ino_t folder, const Names& listed) {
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

void Host::unlist_pending_locked(const Node& node, fuse_ino_t ino) {
    const auto folder = pending_.find(node.parent);
    if (folder == pending_.end()) return;
    const auto found = folder->second.find(node.name);
    if (found != folder->second.end() && found->second == ino) folder->second.erase(found);
    if (folder->second.empty()) pending_.erase(folder);
    touch_locked(node.parent);
}

std::string Host::path_locked(const Node& node) {
    std::string folder;
    std::string name = node.name;
    if (!node.id.empty()) {
        if (!node.item) return {};
        folder = provider_.workspace()->folders().path(node.item->parent).value_or("");
        name = node.item->filename;
    } else if (const auto parent = nodes_.find(node.parent);
               parent != nodes_.end() && !parent->second.id.empty()) {
        folder = provider_.workspace()->folders().path(parent->second.id).value_or("");
    }
    return folder.empty() ? name : folder + "/" + name;
}

// A copy written here keeps its file (a new one's is made with it; a fetched one is whole before anything is
// written to it): its path is read without the copy's lock, which a caller may hold.
int Host::record_locked(const Node& node, const std::optional<Resend>& resend) {
    if (!node.copy || node.copy->path.empty()) return 0;
    const std::string path = path_locked(node);
    node.copy->where = path;
    if (const int error = write_record(record_of(node.copy->path), path)) return error;
    return resend ? write_record(resend_of(node.copy->path), resend->json()) : 0;
}

void Host::unrecord_locked(const Node& node) {
    if (!node.copy || node.copy->path.empty()) return;
    ::unlink(record_of(node.copy->path).c_str());
    ::unlink(resend_of(node.copy->path).c_str());
}

bool Host::unname_locked(fuse_ino_t ino, bool touches) {
    const auto found = nodes_.find(ino);
    if (found == nodes_.end() || ino == FUSE_ROOT_ID || found->second.gone) return false;
    Node& node = found->second;
    if (touches) touch_parent_locked(node);
    if (node.id.empty()) {
        unlist_pending_locked(node, ino);
        unrecord_locked(node);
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

void Host::erase_locked(std::map<fuse_ino_t, Node>::iterator found) {
    Node& node = found->second;
    // The names kept of its folder may hold it: asked afresh next time.
    if (node.item)
        if (const auto parent = by_id_.find(node.item->parent); parent != by_id_.end())
            names_.erase(parent->second);
    if (node.copy) forget_idle_locked(*node.copy);
    if (node.id.empty() && !node.gone) {
        unlist_pending_locked(node, found->first);
        unrecord_locked(node);
    }
    if (const auto id = by_id_.find(node.id); id != by_id_.end() && id->second == found->first)
        by_id_.erase(id);
    touched_.erase(found->first);
    nodes_.erase(found);
}

void Host::forget_names(std::vector<std::pair<fuse_ino_t, std::string>> lost) {
    if (lost.empty()) return;
    (void)base::blocking().spawn([this, lost = std::move(lost)] {
        fuse_session* session = session_.load();
        if (!session) return;
        for (const auto& [folder, name] : lost)
            (void)fuse_lowlevel_notify_inval_entry(session, folder, name.c_str(), name.size());
    });
}

}  // namespace wenlox_files

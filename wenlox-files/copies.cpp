// A file's copies on this computer: fetched from the service as a handle opens it, read as its bytes arrive,
// kept within a budget once no handle holds them, and saved one after another.
#include <cerrno>

#include "base/digest.hpp"
#include "base/threads.hpp"
#include "wenlox-files/state.hpp"

namespace wenlox_files {

std::expected<std::shared_ptr<Copy>, int> Host::open(fuse_ino_t ino, bool truncates) {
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
                      (copy.state == Copy::State::fetching || copy.dirty() || copy.sending || !node.item ||
                       node.id.empty() || copy.listed == node.item->version.content) &&
                      !(truncates && copy.state != Copy::State::ready);
            if (current && truncates) {
                if (!copy.dirty() && node.item) copy.version = node.item->version;
                if (::truncate(copy.path.c_str(), 0) != 0) return std::unexpected(EIO);
                ++copy.written;
            }
        }
        if (current) return opened_locked(node, node.copy);
    }
    // A name the kernel still held for an inode that lost it here (a file put in another's place whose own
    // name could not go): stale, so that the kernel looks the name up again and opens what it names now.
    if (node.gone) return std::unexpected(ESTALE);
    if (node.id.empty() && !node.copy) return std::unexpected(ENOENT);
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

void Host::release(fuse_ino_t ino, const std::shared_ptr<Copy>& copy) {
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
            bool stale = false;
            {
                std::lock_guard copy_hold{copy->mutex};
                unsent = copy->dirty() || copy->sending;
                stale = copy->stale;
            }
            // One the service refused was kept for its handles alone: the next opening fetches anew.
            if (cancel || (stale && !unsent))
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

int Host::await(Copy& copy, std::unique_lock<std::mutex>& lock,
                std::optional<std::pair<off_t, std::size_t>> part) {
    const auto there = [&] {
        return part ? copy.holds(part->first, part->second) : copy.state == Copy::State::ready;
    };
    clock_.wait_until(copy.changed, lock, clock_.now() + kFetchWait, {}, [&] {
        if (copy.state != Copy::State::fetching || there()) return true;
        if (part) copy.wanted = std::min(copy.wanted, static_cast<std::uint64_t>(part->first) + part->second);
        return false;
    });
    if (there()) return 0;
    if (copy.state == Copy::State::failed) return copy.error ? copy.error : EIO;
    return EIO;
}

void Host::save(fuse_ino_t ino, const std::shared_ptr<Copy>& copy, bool send, Answer done) {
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

void Host::save_as(fuse_ino_t ino, const std::shared_ptr<Copy>& copy, const Item& target, Answer done) {
    std::uint64_t generation = 0;
    fs::path path;
    {
        std::lock_guard hold{copy->mutex};
        generation = copy->written;
        path = copy->path;
    }
    provider_.modifyItem(target, target.version, provider::kContentsField, path,
                         [this, ino, copy, generation, done = std::move(done)](wenloxFiles::Written written) {
                             if (written.error || !written.item)
                                 return done(written.error ? failed(*written.error) : EIO);
                             adopt(ino, *written.item);
                             {
                                 std::lock_guard hold{copy->mutex};
                                 copy->sent = std::max(copy->sent, generation);
                                 take_version(*copy, written);
                             }
                             done(0);
                         });
}

void Host::take_version(Copy& copy, const wenloxFiles::Written& written) {
    copy.stale = written.fetch;
    copy.version = written.fetch ? provider::Version{} : written.item->version;
    copy.listed = written.item->version.content;
}

void Host::send_now(fuse_ino_t ino, std::shared_ptr<Copy> copy) {
    std::optional<Item> model;
    std::optional<Item> target;
    {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found != nodes_.end() && !found->second.gone) {
            Node& node = found->second;
            if (!node.id.empty() && node.item) {
                target = node.item;
            } else if (node.id.empty() && !kept_here(node.name) && !settling_locked(ino, node)) {
                // A file of its name unlinked here whose deletion has not been answered yet: it is made once
                // that one is gone, or the service would find the name taken.
                for (auto& [id, deleting] : deleting_)
                    if (deleting.parent == node.parent && deleting.name == node.name) {
                        deleting.after.push_back([this, ino, copy] { send_now(ino, copy); });
                        return;
                    }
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
    // Nothing new, a file that has no name any more, or one kept here (for good, or until it settled):
    // nothing to send, nothing wrong; what it holds is as safe here as any file not yet sent.
    if (!dirty || (!model && !target)) return sent(ino, copy, 0, wenloxFiles::Written{});
    if (model)
        provider_.createItem(*model, path, wenloxFiles::kOneName, std::move(answered));
    else
        provider_.modifyItem(*target, base, provider::kContentsField, path, std::move(answered));
}

bool Host::settling_locked(fuse_ino_t ino, Node& node) {
    if (!settles_first(node.name)) return false;
    const base::Instant now = clock_.now();
    if (!node.settles) {
        node.settles = now + settle_;
        settling_.emplace(*node.settles, ino);
        if (!std::exchange(settler_, true)) (void)base::blocking().spawn([this] { settle(); });
    }
    return now < *node.settles;
}

void Host::settle() {
    std::unique_lock hold{mutex_};
    while (!settling_.empty()) {
        const auto [due, ino] = *settling_.begin();
        if (clock_.now() < due) {
            // Files begin to settle in the order they are closed: none is due before this one.
            clock_.wait_until(settled_, hold, due, {}, [] { return false; });
            continue;
        }
        settling_.erase(settling_.begin());
        const auto found = nodes_.find(ino);
        // Put in another file's place, sent under another name, or gone meanwhile; or still open (a rename
        // over a file holds it open too): its last close sends it.
        if (found == nodes_.end() || !found->second.id.empty() || found->second.gone || !found->second.copy ||
            found->second.opened > 0)
            continue;
        const auto copy = found->second.copy;
        hold.unlock();
        // Nobody waits for this one: a refusal is what any unsent file's is.
        save(ino, copy, true, [](int) {});
        hold.lock();
    }
    settler_ = false;
}

void Host::sent(fuse_ino_t ino, const std::shared_ptr<Copy>& copy, std::uint64_t generation,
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
    bool held = false;
    {
        std::lock_guard hold{copy->mutex};
        held = copy->handles > 0;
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
        } else if (found != nodes_.end() && found->second.copy == copy && !held) {
            // While handles hold it, it stays the file's (stale: the next opening fetches the service's):
            // once they write to it again, what they wrote speaks for the file, as any copy written here
            // does.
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

std::shared_ptr<Copy> Host::opened_locked(Node& node, const std::shared_ptr<Copy>& copy) {
    ++node.opened;
    forget_idle_locked(*copy);
    std::lock_guard copy_hold{copy->mutex};
    ++copy->handles;
    copy->open_file();
    return copy;
}

void Host::replace_locked(Node& node, std::shared_ptr<Copy> copy) {
    if (node.copy) forget_idle_locked(*node.copy);
    node.copy = std::move(copy);
}

void Host::let_go_locked(fuse_ino_t ino, Copy& copy) {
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

void Host::forget_idle_locked(Copy& copy) {
    if (copy.tick == 0) return;
    idle_.erase(copy.tick);
    idle_bytes_ -= std::min(idle_bytes_, copy.size);
    copy.tick = 0;
}

std::expected<std::shared_ptr<Copy>, int> Host::empty_copy() {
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

void Host::fetch(std::shared_ptr<Copy> copy, const std::string& id) {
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

}  // namespace wenlox_files

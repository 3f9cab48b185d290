// A file's copies on this computer: fetched from the service as a handle opens it, read as its bytes arrive,
// kept within a budget once no handle holds them, and saved one after another.
#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/say.hpp"
#include "base/threads.hpp"
#include "wenlox-files/state.hpp"

namespace wenlox_files {
namespace {

// Refusals no later try would change: not permitted, no room, the file gone, not taken at all.
bool for_good(const provider::Error& why) {
    return why == provider::kNoWritePermission || why == provider::kInsufficientQuota ||
           why == provider::kNoSuchItem || why == provider::kExcludedFromSync ||
           why == provider::kDeletionRejected;
}

}  // namespace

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
            // Dirty after a save on its way: sent after it.
            send = node && !node->gone && copy->dirty() && !(node->id.empty() && kept_here(node->name));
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
    // Its last handle is gone: there is nobody left to tell, so a refusal is tried again.
    if (send) save(ino, copy, true, nullptr);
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
    if (!send) {
        if (done) done(0);
        return;
    }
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
    bool attended = false;
    {
        std::lock_guard hold{copy->mutex};
        generation = copy->written;
        base = copy->version;
        path = copy->path;
        dirty = copy->dirty();
        attended = std::ranges::any_of(copy->on_sent, [](const Answer& one) { return bool(one); });
    }
    auto answered = [this, ino, copy, generation](wenloxFiles::Written written) {
        sent(ino, copy, generation, std::move(written));
    };
    // Nothing new, a file that has no name any more, or one kept here (for good, or until it settled):
    // nothing to send, nothing wrong; what it holds is as safe here as any file not yet sent.
    if (!dirty || (!model && !target)) return sent(ino, copy, 0, wenloxFiles::Written{});
    {
        std::lock_guard hold{mutex_};
        ++saving_;
    }
    // A creator waiting for its file looks for it under its own name; with nobody waiting, a name the
    // service has taken meanwhile gives it a numbered one rather than losing it.
    if (model)
        provider_.createItem(*model, path, attended ? wenloxFiles::kOneName : 0, std::move(answered));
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
        // Nobody waits for this one: a refusal is tried again.
        save(ino, copy, true, nullptr);
        hold.lock();
    }
    settler_ = false;
}

void Host::sent(fuse_ino_t ino, const std::shared_ptr<Copy>& copy, std::uint64_t generation,
                wenloxFiles::Written written) {
    int error = 0;
    const bool refused = generation != 0 && (written.error || !written.item);
    if (generation != 0) {
        std::lock_guard hold{mutex_};
        --saving_;
    }
    saved_.notify_all();
    if (refused) {
        error = written.error ? failed(*written.error) : EIO;
    } else if (generation != 0) {
        adopt(ino, *written.item);
    }
    std::vector<Answer> told;
    bool again = false;
    bool dropped = false;
    bool held = false;
    bool alone = false;
    {
        std::lock_guard hold{copy->mutex};
        held = copy->handles > 0;
        const bool attended = std::ranges::any_of(copy->on_sent, [](const Answer& one) { return bool(one); });
        if (generation != 0 && !refused) {
            copy->sent = std::max(copy->sent, generation);
            copy->tries = 0;
            take_version(*copy, written);
            // Saved whole: nothing of it is to be sent again after a crash.
            if (!copy->dirty() && !copy->path.empty()) {
                ::unlink(resend_of(copy->path).c_str());
                ::unlink(record_of(copy->path).c_str());
            }
        } else if (refused && !attended) {
            // Nobody hears this refusal: the bytes stay here and are tried again (with whatever was written
            // meanwhile), unless a save asked for meanwhile goes next.
            alone = !copy->next;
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
    if (dropped) {
        // The kernel forgets what it kept of the refused bytes (their size, their pages) before the writer
        // hears of the refusal: a reader that opens the file right after gets the service's, not the refused
        // size filled with zeros. Off this thread, which may be the one serving the close.
        (void)base::blocking().spawn([this, ino, error, told = std::move(told), lost = std::move(lost)]() mutable {
            drop({ino}, true);
            for (auto& one : told)
                if (one) one(error);
            forget_names(std::move(lost));
        });
    } else {
        for (auto& one : told)
            if (one) one(error);
    }
    if (alone) refused_alone(ino, copy, written.error.value_or(provider::kCannotSynchronize));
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

base::Duration Host::backoff(int tries) const {
    base::Duration wait = retry_;
    for (int n = 1; n < tries && wait < kRetryMost; ++n)
        wait *= 2;
    return std::min<base::Duration>(wait, kRetryMost);
}

void Host::later(base::Instant due, std::function<void()> job) {
    {
        std::lock_guard hold{mutex_};
        if (ending_) return;
        later_.emplace(due, std::move(job));
        if (std::exchange(later_running_, true)) {
            later_changed_.notify_all();
            return;
        }
    }
    (void)base::blocking().spawn([this] { run_later(); });
}

void Host::run_later() {
    std::unique_lock hold{mutex_};
    while (!later_.empty() && !ending_) {
        const base::Instant due = later_.begin()->first;
        if (clock_.now() < due) {
            clock_.wait_until(later_changed_, hold, due, {},
                              [&] { return ending_ || (!later_.empty() && later_.begin()->first < due); });
            continue;
        }
        auto job = std::move(later_.begin()->second);
        later_.erase(later_.begin());
        hold.unlock();
        job();
        hold.lock();
    }
    later_running_ = false;
}

void Host::refused_alone(fuse_ino_t ino, const std::shared_ptr<Copy>& copy, const provider::Error& why) {
    int tries = 0;
    {
        std::lock_guard hold{copy->mutex};
        tries = ++copy->tries;
    }
    if (for_good(why) || tries >= kTries) return put_aside(ino, copy);
    {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        if (found != nodes_.end() && found->second.copy == copy && !found->second.gone) {
            const Node& node = found->second;
            Resend resend{.id = node.id, .parent = {}, .name = {}, .base = {}, .tries = tries};
            if (node.id.empty()) {
                if (const auto parent = nodes_.find(node.parent); parent != nodes_.end())
                    resend.parent = parent->second.id;
                resend.name = node.name;
            }
            {
                std::lock_guard copy_hold{copy->mutex};
                resend.base = copy->version.content;
            }
            // Unless it cannot be written: then it is tried again while this host lives.
            (void)record_locked(node, resend);
        }
    }
    later(clock_.now() + backoff(tries), [this, ino, copy] { try_again(ino, copy); });
}

void Host::try_again(fuse_ino_t ino, const std::shared_ptr<Copy>& copy) {
    bool named = false;
    {
        std::lock_guard hold{mutex_};
        const auto found = nodes_.find(ino);
        named = found != nodes_.end() && found->second.copy == copy && !found->second.gone;
    }
    {
        std::lock_guard hold{copy->mutex};
        // Removed here, or saved meanwhile by a close.
        if (copy->removed || !copy->dirty()) return;
    }
    // Its name went from under it (the service lost the file, or another took its place): its bytes go
    // aside rather than nowhere.
    if (!named) return put_aside(ino, copy);
    save(ino, copy, true, nullptr);
}

void Host::put_aside(fuse_ino_t ino, const std::shared_ptr<Copy>& copy) {
    std::string path;
    fs::path file;
    std::vector<std::pair<fuse_ino_t, std::string>> lost;
    {
        std::lock_guard hold{mutex_};
        {
            std::lock_guard copy_hold{copy->mutex};
            // Opened again meanwhile: its last close sends it once more. Removed here: nothing is kept.
            if (copy->handles > 0 || copy->sending || copy->removed || copy->path.empty()) return;
            file = copy->path;
            path = copy->where;
        }
        const auto found = nodes_.find(ino);
        if (found != nodes_.end() && found->second.copy == copy) {
            Node& node = found->second;
            if (!node.gone) path = path_locked(node);
            // Let go first, so that its records stay until it is out: the file reads as the service has it,
            // and a new one loses its name.
            forget_idle_locked(*copy);
            node.copy.reset();
            if (node.id.empty() && !node.gone) {
                lost.emplace_back(node.parent, node.name);
                unname_locked(ino);
            }
        }
    }
    if (path.empty()) path = file.filename().string();
    const auto moved = aside_.put(file, path);
    if (moved) {
        {
            std::lock_guard hold{copy->mutex};
            copy->path.clear();
            copy->stale = true;
        }
        drop_copy(file);
        base::say(fmt::runtime(kRefusedMoved), path, aside_.location().string(), moved->string());
        aside_.tell();
    } else {
        base::say(fmt::runtime(kUnsentStayed), aside_.location().string(), incoming_.string());
    }
    drop({ino});
    forget_names(std::move(lost));
}

void Host::resume(std::vector<fs::path> resending) {
    std::vector<std::string> deletions;
    if (auto listing = base::Folder::open(incoming_)) {
        while (const auto one = listing->next()) {
            const std::string name{one->name};
            if (!name.ends_with(kDeletionSuffix)) continue;
            const fs::path record = incoming_ / name;
            const auto text = base::read_regular(record);
            const auto json = base::json::parse(text ? *text : std::string{});
            const std::string id = json ? base::json::text_at(*json, "id") : std::string{};
            if (id.empty()) {
                ::unlink(record.c_str());
                continue;
            }
            const std::string path = base::json::text_at(*json, "path");
            std::lock_guard hold{mutex_};
            deleting_[id] = Deleting{.parent = 0,
                                     .name = fs::path(path).filename().string(),
                                     .path = path,
                                     .sent = false,
                                     .record = record,
                                     .after = {}};
            deletions.push_back(id);
        }
    }
    for (const auto& id : deletions)
        send_deletion(id);
    for (auto& copy : resending)
        later(clock_.now(), [this, copy = std::move(copy)] { resend(copy); });
}

void Host::resend(fs::path copy) {
    const auto text = base::read_regular(resend_of(copy));
    const auto resend = text ? Resend::from(*text) : std::nullopt;
    if (!resend) return aside_file(copy);
    auto answered = [this, copy, resend = *resend](wenloxFiles::Written written) {
        std::optional<provider::Error> why = written.error;
        if (!why && !written.item) why = provider::kCannotSynchronize;
        resent(copy, resend, why);
    };
    if (resend->id.empty()) {
        const Item model{.identifier = {}, .parent = resend->parent, .filename = resend->name};
        provider_.createItem(model, copy, 0, std::move(answered));
        return;
    }
    provider_.item(resend->id, [this, copy, base = resend->base, resend = *resend,
                                answered = std::move(answered)](std::expected<Item, provider::Error> item) {
        if (!item) return resent(copy, resend, item.error());
        provider_.modifyItem(*item, provider::Version{.content = base, .metadata = {}},
                             provider::kContentsField, copy, answered);
    });
}

void Host::resent(const fs::path& copy, Resend again, std::optional<provider::Error> why) {
    if (!why) {
        drop_copy(copy);
        return;
    }
    ++again.tries;
    if (for_good(*why) || again.tries >= kTries) return aside_file(copy);
    (void)write_record(resend_of(copy), again.json());
    later(clock_.now() + backoff(again.tries), [this, copy] { resend(copy); });
}

void Host::aside_file(const fs::path& copy) {
    const auto path = base::read_regular(record_of(copy));
    const std::string below = path ? *path : copy.filename().string();
    const auto moved = aside_.put(copy, below);
    if (!moved) return base::say(fmt::runtime(kUnsentStayed), aside_.location().string(), incoming_.string());
    drop_copy(copy);
    base::say(fmt::runtime(kRefusedMoved), below, aside_.location().string(), moved->string());
    aside_.tell();
}

void Host::end_saves() {
    std::unique_lock hold{mutex_};
    ending_ = true;
    later_changed_.notify_all();
    clock_.wait_until(saved_, hold, clock_.now() + kFetchWait, {}, [&] { return saving_ == 0; });
}

}  // namespace wenlox_files

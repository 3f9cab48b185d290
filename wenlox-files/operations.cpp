// The kernel's requests: each answered at once from what the host knows, or handed to the blocking pool when
// it waits for the service.
#include <sys/stat.h>

#include <cerrno>

#include "base/threads.hpp"
#include "mac/linux/locations.hpp"
#include "wenlox-files/state.hpp"
#include "wenloxFiles/item.hpp"

namespace wenlox_files {
namespace {

namespace loc = mac::locations;

// The type a folder is made with.
constexpr std::string_view kDirectoryType = wenloxFiles::kDirectoryType;

bool too_long(std::string_view name) {
    return name.size() > wenloxFiles::kLongestName;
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

// The attributes of a file whose copy here speaks for it: its size and time are the copy's. While the copy
// is still arriving its size is the whole file's, as `listed` gives it: a read past what came waits for the
// rest, so a reader told the size so far would stop short.
struct stat local_attributes(fuse_ino_t ino, const Copy& copy,
                             const std::optional<Item>& listed = std::nullopt) {
    struct stat seen {};
    if (copy.fd.open())
        ::fstat(copy.fd.get(), &seen);
    else if (!copy.path.empty())
        ::stat(copy.path.c_str(), &seen);
    if (copy.state == Copy::State::fetching && !copy.dirty() && listed && listed->size)
        seen.st_size = static_cast<off_t>(*listed->size);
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
        if (node.copy->dirty() || node.id.empty() || node.gone)
            seen = local_attributes(ino, *node.copy, node.item);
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

// Whether the service did not take what a handle's copy holds (refused it, or kept it beside the file): the
// handle reads and writes on in it, and must not be told the service's size, which would cut it short.
bool not_taken(Copy& copy) {
    std::lock_guard hold{copy.mutex};
    return copy.stale;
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
    // Lookups and listings of a folder go to the host side by side (the library passes this on to the kernel
    // only through the host's own writing of its answer, host.cpp). Otherwise the kernel takes them one at a
    // time for each folder, so that every folder below one whose listing the service is slow to send, and
    // every name in it, waits for that listing first, each in turn.
    if (conn->capable & FUSE_CAP_PARALLEL_DIROPS) conn->want |= FUSE_CAP_PARALLEL_DIROPS;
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
        // service), when the file let go of that copy or replaced it since, or when the service did not take
        // what it holds.
        if (const Handle* handle = handle_of(fi);
            handle && (node->gone || node->id.empty() || handle->copy != node->copy ||
                       not_taken(*handle->copy))) {
            // The file has no other view than the handle's while it has no name; otherwise the handle's is
            // its own, told for this request alone: the kernel keeps one size for the file, and others (and
            // a new opening) see the file as it stands.
            const bool only = node->gone || node->id.empty();
            std::lock_guard hold{handle->copy->mutex};
            auto seen = local_attributes(ino, *handle->copy, node->item);
            if (node->gone) seen.st_nlink = 0;
            return (void)fuse_reply_attr(req, &seen, only ? kKeptSeconds : 0.0);
        }
        if (ino == FUSE_ROOT_ID || node->id.empty() || node->gone || written(*node)) {
            const auto seen = standing(ino, *node);
            if (!seen) return (void)fuse_reply_err(req, ENOENT);
            return (void)fuse_reply_attr(req, &*seen, kKeptSeconds);
        }
        const std::uint64_t since = host.change_count();
        host.provider().item(node->id, [req, ino, &host, since](std::expected<Item, provider::Error> item) {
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
            host.known(*item, false, since);
            const auto now = host.node(ino);
            const auto seen = now ? standing(ino, *now) : std::optional(attributes(ino, *item));
            fuse_reply_attr(req, &*seen, kKeptSeconds);
        });
    });
}

// A folder's entries as they were when it was opened.
struct Entries {
    std::vector<std::pair<std::string, fuse_ino_t>> all;
    // Which of them are folders (the folder's own two are), should an inode be let go before it is read.
    std::vector<bool> folders;
};

void on_opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    guarded(req, [&] {
        Host& host = host_of(req);
        fuse_file_info info = *fi;
        host.names(ino, [req, &host, ino, info](std::expected<Host::Names, int> listed) mutable {
            if (!listed) return (void)fuse_reply_err(req, listed.error());
            auto entries = std::make_unique<Entries>();
            entries->all.reserve(listed->size() + 2);
            entries->all.emplace_back(".", ino);
            entries->all.emplace_back("..", ino);
            for (auto& one : *listed)
                entries->all.push_back(std::move(one));
            entries->folders = host.folders_among(entries->all);
            entries->folders[0] = entries->folders[1] = true;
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
            const mode_t type = entries->folders[at] ? S_IFDIR : S_IFREG;
            if (!plus) {
                struct stat seen {};
                seen.st_ino = ino;
                seen.st_mode = type;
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
                    if (seen) param = entry(ino, *seen);
                    // Named otherwise since the folder was opened (unlinked, renamed or moved meanwhile),
                    // or let go by the kernel meanwhile: still listed, as the folder was, but the kernel is
                    // given no entry of it to keep, which would answer for that name after the change (it
                    // looks the name up when it wants it).
                    if (!seen || !host.names_now(entries->all[0].second, name, ino)) {
                        param = fuse_entry_param{};
                        param.attr.st_ino = ino;
                        param.attr.st_mode = type;
                    }
                }
                needed = fuse_add_direntry_plus(req, buffer.data() + used, size - used, name.c_str(), &param,
                                                static_cast<off_t>(at + 1));
                // The kernel holds a reference to every entry it was given, but the folder's own two.
                if (needed <= size - used && !self && param.ino != 0 && !host.reference(ino)) break;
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

// Writes the bytes into the copy at `off`, or at its end for a handle that appends: the kernel puts an
// append at the size it keeps for the file, which may be another handle's copy's (one the service refused,
// written on past the service's end), not this copy's. Whether an append went elsewhere than the kernel
// put it.
std::expected<bool, int> write_to(Copy& copy, std::string_view bytes, off_t off, bool appends) {
    bool moved = false;
    if (appends) {
        struct stat seen {};
        if (::fstat(copy.fd.get(), &seen) != 0) return std::unexpected(errno);
        moved = seen.st_size != off;
        off = seen.st_size;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            ::pwrite(copy.fd.get(), bytes.data() + done, bytes.size() - done, off + static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return std::unexpected(wrote < 0 ? errno : EIO);
        done += static_cast<std::size_t>(wrote);
    }
    ++copy.written;
    return moved;
}

// Answers the write.
void answer_write(fuse_req_t req, Host& host, fuse_ino_t ino, const std::expected<bool, int>& done, size_t size) {
    if (!done) return (void)fuse_reply_err(req, done.error());
    fuse_reply_write(req, size);
    if (*done) host.appended_elsewhere(ino);
}

void on_write(fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
    guarded(req, [&] {
        Host& host = host_of(req);
        Handle* handle = handle_of(fi);
        const auto copy = handle->copy;
        // Pages of a map written back go where they lie, whatever handle the kernel sends them through.
        const bool appends = (fi->flags & O_APPEND) != 0 && !fi->writepage;
        handle->wrote = true;
        {
            std::unique_lock hold{copy->mutex};
            if (copy->state == Copy::State::ready) {
                const auto done = write_to(*copy, {buf, size}, off, appends);
                hold.unlock();
                return answer_write(req, host, ino, done, size);
            }
        }
        (void)base::blocking().spawn([req, &host, ino, copy, bytes = std::string(buf, size), off, appends] {
            std::unique_lock hold{copy->mutex};
            if (const int error = host.await(*copy, hold)) return (void)fuse_reply_err(req, error);
            const auto done = write_to(*copy, bytes, off, appends);
            hold.unlock();
            answer_write(req, host, ino, done, bytes.size());
        });
    });
}

// A close (and an fsync) sends what its handle wrote since it was opened or last flushed, and waits for the
// save; a writer's handle that wrote nothing new waits for the save on its way, whoever asked for it, and
// answers its outcome. A reader's close sends nothing and waits for nothing. An fsync of a new file kept here
// (which sends nothing) puts it on the disk, with the record of where it belongs.
void flushed(fuse_req_t req, fuse_file_info* fi, bool durable = false) {
    guarded(req, [&] {
        Handle* handle = handle_of(fi);
        const bool wrote = handle->wrote.exchange(false);
        if (!wrote && !handle->writes) return (void)fuse_reply_err(req, 0);
        Host& host = host_of(req);
        host.save(handle->ino, handle->copy, wrote, [req, &host, ino = handle->ino, durable](int error) {
            if (!error && durable) error = host.keep_on_disk(ino);
            fuse_reply_err(req, error);
        });
    });
}

void on_flush(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    flushed(req, fi);
}

void on_fsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info* fi) {
    flushed(req, fi, true);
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

bool awaited_by_a_handle(Copy& copy) {
    std::lock_guard hold{copy.mutex};
    return copy.state == Copy::State::fetching && copy.arrived == 0 && copy.handles > 0;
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
            // A file made here and not sent yet is in the folder, though the service does not see it: the
            // folder is not empty, and the file keeps the folder it is to go up into.
            if (folder && host.holds_unsent(*ino)) return (void)fuse_reply_err(req, ENOTEMPTY);
            auto remove = [req, &host, parent, ino = *ino, id = node->id] {
                host.provider().deleteItem(id, 0, [req, &host, parent, ino](std::optional<provider::Error> error) {
                    if (error) return (void)fuse_reply_err(req, host.failed(*error));
                    host.unname(ino);
                    host.renamed_in(parent);
                    fuse_reply_err(req, 0);
                });
            };
            // A folder whose files were removed here, their deletions still waiting: the service still has
            // them, so the folder goes once they are gone.
            if (folder) return host.after_deletions(*ino, std::nullopt, std::move(remove));
            // A handle open on a file whose bytes have not begun to come would lose what it opened: once the
            // file is deleted, the service has nothing to send. The deletion waits for the first of them (a
            // download under way goes on to its end), but the unlink does not: the kernel holds the folder
            // until it is answered, and a silent service would hold every lookup and creation in it.
            const auto copy = node->copy;
            if (!copy || !awaited_by_a_handle(*copy)) return remove();
            host.unlink_after(*ino, parent, copy);
            fuse_reply_err(req, 0);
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
                           // Onto the name of a file removed here whose deletion still waits: the service
                           // still has that file, so the move goes once it is gone.
                           host.after_deletions(newparent, to_name,
                                                [req, &host, ino = *ino, item = *source->item, parent,
                                                 newparent, to_parent, to_name] {
                                                    move(req, host, ino, item, parent, newparent, to_parent,
                                                         to_name);
                                                });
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
// later read itself), not once per file: `ls -l` asks two of every entry, which doubled a large listing's
// time.
void on_getxattr(fuse_req_t req, fuse_ino_t, const char*, size_t) {
    fuse_reply_err(req, ENOSYS);
}

void on_listxattr(fuse_req_t req, fuse_ino_t, size_t size) {
    if (size == 0)
        fuse_reply_xattr(req, 0);
    else
        fuse_reply_buf(req, nullptr, 0);
}

}  // namespace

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

}  // namespace wenlox_files

// The host as a program: it mounts the workspace's folder, serves it on threads of its own until it is
// unmounted or asked to end, and says what went wrong.
#include "wenlox-files/host.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <pthread.h>
#include <signal.h>
#include <sys/uio.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ranges>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/say.hpp"
#include "base/threads.hpp"
#include "mac/installed.hpp"
#include "mac/linux/locations.hpp"
#include "mac/notifications.hpp"
#include "wenlox-files/state.hpp"
#include "wenloxFiles/item.hpp"
#include "wenloxFiles/pairing.hpp"
#include "wenloxFiles/provider.hpp"

namespace wenlox_files {

namespace loc = mac::locations;

Host::Host(provider::Domain domain, fs::path incoming, Aside& aside, const Setup& setup)
    : incoming_(std::move(incoming)),
      aside_(aside),
      clock_(*setup.clock),
      budget_(setup.cache),
      settle_(setup.settle),
      retry_(setup.retry),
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

int Host::failed(const provider::Error& error) {
    if (error == provider::kNotAuthenticated) say_signed_out();
    return errno_of(error);
}

void Host::say_signed_out() {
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

namespace {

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
// the mount: it is moved, by the folder's descriptor taken before the mount, into the folder beside it, named
// so the member finds it, and said. Its path, when anything was moved.
std::optional<fs::path> move_strays(int folder, Aside& aside) {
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
    bool moved = false;
    for (const auto& name : names)
        moved = aside.take(folder, name) || moved;
    return moved ? aside.folder() : std::nullopt;
}

// Flushes a file's bytes to the disk.
std::expected<void, int> flushed(const fs::path& file) {
    const base::Fd kept(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!kept.open() || ::fsync(kept.get()) != 0) return std::unexpected(errno);
    return {};
}

// The new files a host made and never sent, found by their records in the copies' folder (its own at its
// end, a killed one's at the next start): each goes into the folder beside the location's, at its path below
// the workspace (numbered when that is taken), and the folder is said. At a start, a refused save whose
// record says to send it again stays, to be sent by the host (`resending`). True when none is left there
// but those; what could not be moved stays, with its record, and is said too: the copies' folder must then
// not be emptied.
bool move_unsent(const fs::path& copies, Aside& aside, std::vector<fs::path>* resending = nullptr) {
    std::vector<std::pair<fs::path, fs::path>> found;
    {
        auto listing = base::Folder::open(copies);
        if (!listing) return listing.error() == ENOENT;
        while (const auto one = listing->next()) {
            const std::string_view name = one->name;
            if (name.size() > kRecordSuffix.size() && name.ends_with(kRecordSuffix))
                found.emplace_back(copies / std::string(name),
                                   copies / std::string(name.substr(0, name.size() - kRecordSuffix.size())));
        }
    }
    bool put = false;
    bool left = false;
    for (const auto& [record, copy] : found) {
        std::error_code failed;
        // Cut short by a kill while it was moved out: its half-made copy goes first.
        if (fs::exists(moving_of(copy), failed)) settle_moving(copy);
        if (!fs::exists(copy, failed) && !failed) {
            drop_copy(copy);
            continue;
        }
        if (resending && fs::exists(resend_of(copy), failed)) {
            resending->push_back(copy);
            continue;
        }
        const auto path = base::read_regular(record);
        if (!path) {
            left = true;
            continue;
        }
        if (aside.put(copy, *path)) {
            put = true;
            drop_copy(copy);
        } else {
            left = true;
        }
    }
    if (put) base::say(fmt::runtime(kUnsentMoved), aside.location().string(), aside.folder()->string());
    if (left) base::say(fmt::runtime(kUnsentStayed), aside.location().string(), copies.string());
    return !left;
}

// Empties the copies' folder but for what a new host still has to send: the refused saves it sends again,
// with their records, and the deletions not sent yet.
void clear_copies(const fs::path& copies, const std::vector<fs::path>& resending) {
    std::set<fs::path> kept;
    for (const auto& copy : resending)
        for (const fs::path& one : {copy, record_of(copy), resend_of(copy)})
            kept.insert(one);
    auto listing = base::Folder::open(copies);
    if (!listing) return;
    std::vector<fs::path> gone;
    while (const auto one = listing->next()) {
        const fs::path path = copies / std::string(one->name);
        if (!kept.contains(path) && !std::string_view(one->name).ends_with(kDeletionSuffix))
            gone.push_back(path);
    }
    for (const auto& one : gone)
        (void)base::remove_tree(one);
}

// The kernel's device, read and written as the library would, but for its answer to the kernel's first
// request: the library (up to 3.15) never passes on that the host takes a folder's lookups and listings side
// by side (on_init asks for it), so that answer says so itself. A kernel that does not know it passes it
// over.
ssize_t device_read(int fd, void* buffer, size_t size, void*) {
    return ::read(fd, buffer, size);
}

ssize_t device_splice(int in, off_t* in_at, int out, off_t* out_at, size_t size, unsigned int flags, void*) {
    return ::splice(in, in_at, out, out_at, size, flags);
}

std::atomic<bool> answered_init = false;

ssize_t device_writev(int fd, struct iovec* parts, int count, void*) {
    fuse_init_out init{};
    if (!answered_init.exchange(true) && count == 2 && parts[1].iov_len == sizeof init) {
        std::memcpy(&init, parts[1].iov_base, sizeof init);
        if (init.major == FUSE_KERNEL_VERSION && init.minor >= 25) {
            init.flags |= FUSE_PARALLEL_DIROPS;
            parts[1].iov_base = &init;
        }
    }
    return ::writev(fd, parts, count);
}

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

void drop_copy(const fs::path& copy) {
    std::error_code failed;
    for (const fs::path& record : {record_of(copy), resend_of(copy)})
        fs::remove(record, failed);
    fs::remove(copy, failed);
    fs::remove(moving_of(copy), failed);
}

int write_record(const fs::path& record, std::string_view bytes) {
    const fs::path written = fs::path(record.native() + ".new");
    base::Fd file(::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    int error = file.open() ? 0 : errno;
    if (!error)
        if (const auto wrote = base::write_all(file.get(), bytes); !wrote) error = wrote.error();
    file.close();
    if (!error && ::rename(written.c_str(), record.c_str()) != 0) error = errno;
    if (error) ::unlink(written.c_str());
    return error;
}

std::string Resend::json() const {
    return base::json::compact(
               base::Json{{"id", id}, {"parent", parent}, {"name", name}, {"base", base}, {"tries", tries}})
        .value_or("{}");
}

std::optional<Resend> Resend::from(std::string_view text) {
    const auto json = base::json::parse(text);
    if (!json || !json->is_object()) return std::nullopt;
    const auto tries = json->find("tries");
    Resend resend{.id = base::json::text_at(*json, "id"),
                  .parent = base::json::text_at(*json, "parent"),
                  .name = base::json::text_at(*json, "name"),
                  .base = base::json::text_at(*json, "base"),
                  .tries = tries != json->end() && tries->is_number_integer() ? tries->get<int>() : 0};
    if (resend.id.empty() && (resend.parent.empty() || resend.name.empty())) return std::nullopt;
    return resend;
}

namespace {

// What a move record says: the hidden copy, the name it is to take, and the folder it is made in.
std::string moving(const fs::path& sibling, const fs::path& to, const fs::path& into) {
    return sibling.string() + '\n' + to.string() + '\n' + into.string();
}

}  // namespace

std::optional<fs::path> Aside::folder() {
    std::lock_guard hold{mutex_};
    if (made_) return made_;
    std::error_code failed;
    for (int n = 1;; ++n) {
        const fs::path aside = location_.parent_path() /
                               fmt::format(fmt::runtime(n == 1 ? kStraysFolder : kStraysFolderNumbered),
                                           location_.filename().string(), n);
        if (fs::create_directory(aside, failed)) return made_ = aside;
        if (failed && failed != std::errc::file_exists) return std::nullopt;
    }
}

bool Aside::take(int from, const std::string& name) {
    const auto into_path = folder();
    if (!into_path) return false;
    base::Fd into(::open(into_path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!into.open() || ::renameat(from, name.c_str(), into.get(), name.c_str()) != 0) return false;
    std::lock_guard hold{mutex_};
    put_.push_back(name);
    return true;
}

std::expected<fs::path, int> Aside::put(const fs::path& file, std::string_view path) {
    const auto into = folder();
    if (!into) return std::unexpected(EIO);
    // The path below the workspace, as a path below the folder: never above it.
    fs::path below;
    for (const auto piece : std::views::split(path, '/')) {
        const std::string_view name(piece.begin(), piece.end());
        if (!name.empty() && name != "." && name != ".." && !base::has_nul(name)) below /= std::string(name);
    }
    if (below.empty()) below = file.filename();
    std::optional<fs::path> sibling;
    const auto done = [&](fs::path to) -> std::expected<fs::path, int> {
        std::lock_guard hold{mutex_};
        put_.emplace_back(path);
        return to;
    };
    std::error_code failed;
    std::expected<void, int> moved = std::unexpected(EEXIST);
    for (std::int64_t n = 1; n <= wenloxFiles::kAttempts; ++n) {
        const fs::path to = *into / wenloxFiles::numbered(below.string(), n);
        fs::create_directories(to.parent_path(), failed);
        if (!sibling) {
            moved = base::rename_new(file, to);
            if (moved) return done(to);
            if (moved.error() == EEXIST) continue;
            if (moved.error() != EXDEV) return std::unexpected(moved.error());
            // Across volumes: copied whole and flushed under a hidden name first, said in the move record,
            // so that the member's name never holds part of it.
            sibling = base::sibling_of(to);
            if (const int error = write_record(moving_of(file), moving(*sibling, to, *into)))
                return std::unexpected(error);
            auto copied = base::copy_new(file, *sibling);
            if (copied) copied = flushed(*sibling);
            if (!copied) {
                fs::remove(*sibling, failed);
                fs::remove(moving_of(file), failed);
                return std::unexpected(copied.error());
            }
        } else if (const int error = write_record(moving_of(file), moving(*sibling, to, *into))) {
            return std::unexpected(error);
        }
        moved = base::rename_new(*sibling, to);
        if (moved) {
            (void)base::sync_folder(to.parent_path());
            return done(to);
        }
        if (moved.error() != EEXIST) break;
    }
    if (sibling) fs::remove(*sibling, failed);
    fs::remove(moving_of(file), failed);
    return std::unexpected(moved.error());
}

void Aside::tell() {
    std::vector<std::string> put;
    {
        std::lock_guard hold{mutex_};
        if (put_.size() == told_) return;
        told_ = put_.size();
        put = put_;
    }
    const auto into = folder();
    if (!into) return;
    const std::string location = location_.filename().string();
    const std::string folder = into->filename().string();
    post(kAsideTitle, put.size() == 1 ? fmt::format(fmt::runtime(kAsideOne), put.front(), location, folder)
                                      : fmt::format(fmt::runtime(kAsideSome), put.size(), location, folder));
}

void Aside::told_back(const std::string& path) {
    post(kBackTitle, fmt::format(fmt::runtime(kBackBody), path, location_.filename().string()));
}

void Aside::post(std::string_view title, std::string body) {
    auto& center = mac::notifications();
    if (!center.available()) return;
    center.post({.identifier = fmt::format("wenlox-files:{}:{}", workspace_, title),
                 .title = std::string(title),
                 .body = std::move(body),
                 .level = std::nullopt,
                 .thread = std::nullopt,
                 .carried = ""});
}

void settle_moving(const fs::path& copy) {
    const auto record = base::read_regular(moving_of(copy));
    std::error_code failed;
    std::vector<fs::path> lines;
    for (const auto line : std::views::split(record ? std::string_view(*record) : std::string_view{}, '\n'))
        lines.emplace_back(std::string(line.begin(), line.end()));
    if (lines.size() == 3 && base::is_sibling(lines[0].filename().string())) {
        const fs::path& sibling = lines[0];
        const fs::path& to = lines[1];
        const fs::path& into = lines[2];
        fs::remove(sibling, failed);
        const auto size = fs::file_size(copy, failed);
        std::error_code other;
        if (!failed && fs::file_size(to, other) == size && !other) {
            // Named already, whole: only its records and the copy were left.
            for (const fs::path& one : {record_of(copy), resend_of(copy), copy})
                fs::remove(one, failed);
        } else if (const auto inside = sibling.lexically_relative(into);
                   !inside.empty() && *inside.begin() != "..") {
            // The folders made for it alone go with it: it goes where this start puts what it moves out.
            for (fs::path at = sibling.parent_path(); !at.empty(); at = at.parent_path()) {
                if (!fs::is_empty(at, other) || other || !fs::remove(at, other)) break;
                if (at == into) break;
            }
        }
    }
    fs::remove(moving_of(copy), failed);
}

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
    // What a killed host made and never sent is moved out (and said) before the copies go; but for the saves
    // it was still trying again, which this one tries on, and the deletions it had not sent yet.
    Aside aside(folder, id);
    std::vector<fs::path> resending;
    if (move_unsent(*incoming, aside, &resending)) clear_copies(*incoming, resending);
    fs::create_directories(*incoming, failed);
    // The folder itself, under the mount: writable only while it is being mounted (FUSE asks that of the
    // member's own mounts), never while nothing serves it, so that nothing is saved where no host sees it.
    base::Fd underneath(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (underneath.open()) (void)::fchmod(underneath.get(), 0755);

    auto extension = std::make_unique<HostExtension>(id);
    HostExtension* served = extension.get();
    mac::Installed<provider::Extension> installed{std::move(extension)};
    Host host({.identifier = id, .display_name = name}, *incoming, aside, setup);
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
    const fuse_custom_io device{.writev = device_writev,
                                .read = device_read,
                                .splice_receive = device_splice,
                                .splice_send = device_splice};
    (void)fuse_session_custom_io(session, &device, fuse_session_fd(session));
    if (underneath.open()) {
        (void)::fchmod(underneath.get(), 0555);
        if (const auto moved = move_strays(underneath.get(), aside))
            base::say(fmt::runtime(kStraysMoved), folder.string(), moved->string());
    }
    host.serve_on(session);
    host.anchor();
    host.say_signed_out();
    say(loc::kReady);
    quiet();
    // What this start put aside is told to the member at once, in one notification.
    (void)base::blocking().spawn([&aside] { aside.tell(); });
    host.resume(std::move(resending));

    serve(session, folder);
    host.serve_on(nullptr);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    fuse_opt_free_args(&args);
    // What was unlinked here goes from the workspace too, whatever handle still waited for it; what did not
    // go stays noted, for the next start.
    host.end_deletions();
    // The saves on their way end; those that are to be tried again are not, now.
    host.end_saves();
    // What was made or written here and never went up is not lost with the copies: recorded where it is in
    // the workspace now, it is moved out by those paths first, and told.
    (void)host.unsent();
    if (move_unsent(*incoming, aside)) clear_copies(*incoming, {});
    aside.tell();
    // The notification center sends what it was given before it goes.
    (void)mac::Slot<mac::Notifications>::swap(nullptr);
    // Work of the pool may still hold the host: the process ends here, without unwinding under it.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace wenlox_files
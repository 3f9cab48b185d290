#define FUSE_USE_VERSION 312
#include "support/flagless_mount.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {
namespace {

namespace fs = std::filesystem;

constexpr auto kMountAwaitLimit = std::chrono::seconds{60};

// What a test holds: the paths one hold takes, how many reads or listings wait on it now, and whether it
// was let go.
struct Hold {
    std::function<bool(std::string_view)> which;
    std::size_t passing = 0;
    FlaglessMount::Held what = FlaglessMount::Held::reads;
    std::size_t waiting = 0;
    bool let_go = false;
    bool refused = false;
};

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Hold> holds;
    // Once the mount ends, nothing waits any more.
    bool over = false;
    // Files and folders open through the mount: the file system keeps some of its own for each until it is
    // told of the close, which comes a moment after the close itself.
    std::size_t open = 0;

    void opened() {
        std::lock_guard lock{mutex};
        ++open;
    }

    void closed() {
        {
            std::lock_guard lock{mutex};
            --open;
        }
        changed.notify_all();
    }

    bool takes(std::string_view path) {
        std::lock_guard lock{mutex};
        for (const auto& hold : holds)
            if (!hold.let_go && hold.what == FlaglessMount::Held::reads && hold.which(path)) return true;
        return false;
    }

    // Waits on every hold of `what` that takes the path until it is let go, once its passing calls are
    // spent; a hold of torn writes has the write `tear` first. Whether to go on (false: a hold refused what
    // waited).
    bool pass(std::string_view path, FlaglessMount::Held what = FlaglessMount::Held::reads,
              const std::function<void()>& tear = {}) {
        using Held = FlaglessMount::Held;
        std::unique_lock lock{mutex};
        bool goes_on = true;
        for (std::size_t held = 0; held < holds.size(); ++held) {
            const Held holds_what = holds[held].what == Held::torn_writes ? Held::writes : holds[held].what;
            if (holds[held].let_go || holds_what != what || !holds[held].which(path)) continue;
            if (holds[held].passing > 0) {
                --holds[held].passing;
                continue;
            }
            if (holds[held].what == Held::torn_writes && tear) tear();
            ++holds[held].waiting;
            changed.notify_all();
            changed.wait(lock, [&] { return over || holds[held].let_go; });
            --holds[held].waiting;
            goes_on = goes_on && !holds[held].refused;
        }
        return goes_on;
    }
};

// The running file system's own data: the folder beneath, and what the test holds.
struct MountData {
    std::string backing;
    Gate gate;
};

MountData& served() {
    return *static_cast<MountData*>(fuse_get_context()->private_data);
}

const std::string& backing() {
    return served().backing;
}

std::string real(const char* path) {
    return backing() + path;
}

int failed(int result) {
    return result < 0 ? -errno : result;
}

int getattr(const char* path, struct stat* info, fuse_file_info* file) {
    if (file != nullptr) return failed(::fstat(static_cast<int>(file->fh), info));
    return failed(::lstat(real(path).c_str(), info));
}

int readlink(const char* path, char* buffer, size_t size) {
    const ssize_t got = ::readlink(real(path).c_str(), buffer, size - 1);
    if (got < 0) return -errno;
    buffer[got] = '\0';
    return 0;
}

int mkdir(const char* path, mode_t mode) {
    return failed(::mkdir(real(path).c_str(), mode));
}

int unlink(const char* path) {
    return failed(::unlink(real(path).c_str()));
}

int rmdir(const char* path) {
    return failed(::rmdir(real(path).c_str()));
}

int symlink(const char* target, const char* path) {
    return failed(::symlink(target, real(path).c_str()));
}

int rename(const char* from, const char* to, unsigned int flags) {
    if (flags != 0) return -EINVAL;
    return failed(::rename(real(from).c_str(), real(to).c_str()));
}

int link(const char* from, const char* to) {
    return failed(::link(real(from).c_str(), real(to).c_str()));
}

int chmod(const char* path, mode_t mode, fuse_file_info*) {
    return failed(::chmod(real(path).c_str(), mode));
}

int chown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
    return failed(::lchown(real(path).c_str(), uid, gid));
}

int truncate(const char* path, off_t size, fuse_file_info* file) {
    if (file != nullptr) return failed(::ftruncate(static_cast<int>(file->fh), size));
    return failed(::truncate(real(path).c_str(), size));
}

int open(const char* path, fuse_file_info* file) {
    const int fd = ::open(real(path).c_str(), file->flags);
    if (fd < 0) return -errno;
    file->fh = static_cast<uint64_t>(fd);
    served().gate.opened();
    // Past the page cache, each read of a held file comes here to be held.
    if (served().gate.takes(path)) file->direct_io = 1;
    return 0;
}

int create(const char* path, mode_t mode, fuse_file_info* file) {
    const int fd = ::open(real(path).c_str(), file->flags, mode);
    if (fd < 0) return -errno;
    file->fh = static_cast<uint64_t>(fd);
    served().gate.opened();
    if (served().gate.takes(path)) file->direct_io = 1;
    return 0;
}

int read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    if (!served().gate.pass(path)) return -EIO;
    return failed(static_cast<int>(::pread(static_cast<int>(file->fh), buffer, size, offset)));
}

int write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    const int fd = static_cast<int>(file->fh);
    const auto tear = [&] { (void)::pwrite(fd, buffer, size / 2, offset); };
    if (!served().gate.pass(path, FlaglessMount::Held::writes, tear)) return -EIO;
    return failed(static_cast<int>(::pwrite(fd, buffer, size, offset)));
}

int statfs(const char* path, struct statvfs* info) {
    return failed(::statvfs(real(path).c_str(), info));
}

int release(const char*, fuse_file_info* file) {
    ::close(static_cast<int>(file->fh));
    served().gate.closed();
    return 0;
}

int opendir(const char*, fuse_file_info*) {
    served().gate.opened();
    return 0;
}

int releasedir(const char*, fuse_file_info*) {
    served().gate.closed();
    return 0;
}

int fsync(const char*, int, fuse_file_info* file) {
    return failed(::fsync(static_cast<int>(file->fh)));
}

int setxattr(const char* path, const char* name, const char* value, size_t size, int flags) {
    return failed(::lsetxattr(real(path).c_str(), name, value, size, flags));
}

int getxattr(const char* path, const char* name, char* value, size_t size) {
    return failed(static_cast<int>(::lgetxattr(real(path).c_str(), name, value, size)));
}

int listxattr(const char* path, char* list, size_t size) {
    return failed(static_cast<int>(::llistxattr(real(path).c_str(), list, size)));
}

int removexattr(const char* path, const char* name) {
    return failed(::lremovexattr(real(path).c_str(), name));
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    if (!served().gate.pass(path)) return -EIO;
    DIR* dir = ::opendir(real(path).c_str());
    if (dir == nullptr) return -errno;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info {};
        info.st_ino = entry->d_ino;
        info.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &info, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    ::closedir(dir);
    return 0;
}

int utimens(const char* path, const timespec times[2], fuse_file_info*) {
    return failed(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int access(const char* path, int mask) {
    return failed(::access(real(path).c_str(), mask));
}

void* init(fuse_conn_info*, fuse_config* config) {
    // The backing files' own inode numbers, and nothing kept between two looks.
    config->use_ino = 1;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return fuse_get_context()->private_data;
}

fuse_operations operations() {
    fuse_operations ops{};
    ops.getattr = getattr;
    ops.readlink = readlink;
    ops.mkdir = mkdir;
    ops.unlink = unlink;
    ops.rmdir = rmdir;
    ops.symlink = symlink;
    ops.rename = rename;
    ops.link = link;
    ops.chmod = chmod;
    ops.chown = chown;
    ops.truncate = truncate;
    ops.open = open;
    ops.read = read;
    ops.write = write;
    ops.statfs = statfs;
    ops.release = release;
    ops.fsync = fsync;
    ops.setxattr = setxattr;
    ops.getxattr = getxattr;
    ops.listxattr = listxattr;
    ops.removexattr = removexattr;
    ops.opendir = opendir;
    ops.readdir = readdir;
    ops.releasedir = releasedir;
    ops.init = init;
    ops.access = access;
    ops.create = create;
    ops.utimens = utimens;
    return ops;
}

}  // namespace

struct FlaglessMount::State {
    MountData served;
    fs::path mount;
    fuse* session = nullptr;
    bool mounted = false;
    std::thread loop;
};

FlaglessMount::FlaglessMount(fs::path backing, fs::path mount) : state_(std::make_unique<State>()) {
    state_->served.backing = fs::canonical(backing).string();
    state_->mount = std::move(mount);
    const fuse_operations ops = operations();
    char name[] = "flagless";
    char* argv[] = {name};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    state_->session = fuse_new(&args, &ops, sizeof ops, &state_->served);
    fuse_opt_free_args(&args);
    if (state_->session == nullptr) return;
    if (fuse_mount(state_->session, state_->mount.c_str()) != 0) return;
    state_->mounted = true;
    // Threads enough that every read a test holds leaves others to answer the rest.
    state_->loop = std::thread{[session = state_->session] {
        fuse_loop_config* config = fuse_loop_cfg_create();
        fuse_loop_cfg_set_max_threads(config, 512);
        (void)fuse_loop_mt(session, config);
        fuse_loop_cfg_destroy(config);
    }};
}

FlaglessMount::~FlaglessMount() {
    if (state_->session == nullptr) return;
    if (state_->mounted) {
        Gate& gate = state_->served.gate;
        {
            std::unique_lock lock{gate.mutex};
            gate.over = true;
            gate.changed.notify_all();
            // What is still open would keep the file system's own record of it for good: the closes that
            // came just now are taken in first (a program that holds some open ends before its mount).
            (void)gate.changed.wait_for(lock, kMountAwaitLimit, [&] { return gate.open == 0; });
        }
        // The loop ends at the next request it takes in once told to: a look at the mount brings one. It is
        // ended and joined before the mount goes, so that no thread of it is still reading from (or answering
        // through) the session's descriptor as that closes; the look, if no thread was left to answer it,
        // ends as the mount goes.
        fuse_exit(state_->session);
        std::thread look{[mount = state_->mount] {
            struct stat info {};
            (void)::stat(mount.c_str(), &info);
        }};
        if (state_->loop.joinable()) state_->loop.join();
        fuse_unmount(state_->session);
        look.join();
    }
    fuse_destroy(state_->session);
}

bool FlaglessMount::mounted() const {
    return state_->mounted;
}

int FlaglessMount::hold(std::function<bool(std::string_view path)> which, std::size_t passing, Held what) {
    Gate& gate = state_->served.gate;
    std::lock_guard lock{gate.mutex};
    gate.holds.push_back({.which = std::move(which), .passing = passing, .what = what});
    return static_cast<int>(gate.holds.size() - 1);
}

bool FlaglessMount::await_waiting(int held, std::size_t count) const {
    Gate& gate = state_->served.gate;
    std::unique_lock lock{gate.mutex};
    return gate.changed.wait_for(
        lock, kMountAwaitLimit, [&] { return gate.holds.at(static_cast<std::size_t>(held)).waiting >= count; });
}

void FlaglessMount::refuse(int held) {
    Gate& gate = state_->served.gate;
    {
        std::lock_guard lock{gate.mutex};
        auto& hold = gate.holds.at(static_cast<std::size_t>(held));
        hold.refused = true;
        hold.let_go = true;
    }
    gate.changed.notify_all();
}

void FlaglessMount::let_go(int held) {
    Gate& gate = state_->served.gate;
    {
        std::lock_guard lock{gate.mutex};
        gate.holds.at(static_cast<std::size_t>(held)).let_go = true;
    }
    gate.changed.notify_all();
}

}  // namespace test_support

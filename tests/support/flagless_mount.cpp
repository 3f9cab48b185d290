#define FUSE_USE_VERSION 35
#include "support/flagless_mount.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace test_support {
namespace {

namespace fs = std::filesystem;

// The folder beneath, as the running file system's own data.
const std::string& backing() {
    return *static_cast<const std::string*>(fuse_get_context()->private_data);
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
    return 0;
}

int create(const char* path, mode_t mode, fuse_file_info* file) {
    const int fd = ::open(real(path).c_str(), file->flags, mode);
    if (fd < 0) return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return 0;
}

int read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    return failed(static_cast<int>(::pread(static_cast<int>(file->fh), buffer, size, offset)));
}

int write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    return failed(static_cast<int>(::pwrite(static_cast<int>(file->fh), buffer, size, offset)));
}

int statfs(const char* path, struct statvfs* info) {
    return failed(::statvfs(real(path).c_str(), info));
}

int release(const char*, fuse_file_info* file) {
    ::close(static_cast<int>(file->fh));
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

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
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
    ops.readdir = readdir;
    ops.init = init;
    ops.access = access;
    ops.create = create;
    ops.utimens = utimens;
    return ops;
}

}  // namespace

struct FlaglessMount::State {
    std::string backing;
    fs::path mount;
    fuse* served = nullptr;
    bool mounted = false;
    std::thread loop;
};

FlaglessMount::FlaglessMount(fs::path backing, fs::path mount) : state_(std::make_unique<State>()) {
    state_->backing = fs::canonical(backing).string();
    state_->mount = std::move(mount);
    const fuse_operations ops = operations();
    char name[] = "flagless";
    char* argv[] = {name};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    state_->served = fuse_new(&args, &ops, sizeof ops, &state_->backing);
    fuse_opt_free_args(&args);
    if (state_->served == nullptr) return;
    if (fuse_mount(state_->served, state_->mount.c_str()) != 0) return;
    state_->mounted = true;
    state_->loop = std::thread{[served = state_->served] { (void)fuse_loop(served); }};
}

FlaglessMount::~FlaglessMount() {
    if (state_->served == nullptr) return;
    if (state_->mounted) {
        fuse_exit(state_->served);
        fuse_unmount(state_->served);
        if (state_->loop.joinable()) state_->loop.join();
    }
    fuse_destroy(state_->served);
}

bool FlaglessMount::mounted() const {
    return state_->mounted;
}

}  // namespace test_support

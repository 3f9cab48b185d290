// The workspace's folder under load, as file-system testers drive one: a file written, cut, read and mapped
// at random against a model of its bytes, and threads making, writing, renaming and removing files and
// folders side by side, while the stand-in service answers slowly, refuses some requests and answers others
// out of their order. An error answered for a refused request is a fair outcome; bytes that differ from what
// was written, a save that was answered and then lost, or a request that never ends are faults. Each run is
// seeded, and says its seeds and figures. FUSE must be there (as in CI, where the tests run as root).
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/tools.hpp"
#include "mac/file_provider.hpp"
#include "mac/linux/locations.hpp"
#include "support/executor.hpp"
#include "support/files_hosts.hpp"
#include "support/stand_ins.hpp"
#include "support/workspace_service.hpp"
#include "wenlox-finder/finder.hpp"
#include "wenloxFiles/host.hpp"

namespace wenlox_files::stress {
namespace {

namespace fs = std::filesystem;
namespace loc = mac::locations;
using namespace std::chrono_literals;
using base::Json;
using test_support::WorkspaceService;

// However slow the strained service is, every operation ends within the host's own limits (a minute at
// most); a run still going after this long holds a request that never ends.
constexpr auto kHangGuard = 240s;

// The service's strain in both runs: slow answers, one request in twelve refused, one in six answered after
// the one that came next.
WorkspaceService::Strain strain(std::uint32_t seed) {
    return {.seed = seed, .slow = 8ms, .failing = 1.0 / 12, .reordered = 1.0 / 6, .held = 30ms};
}

// What a run did, for its report: operations, and the errors the mount answered, by their names.
class Figures {
public:
    void done(int error) {
        std::lock_guard hold{mutex_};
        ++operations_;
        if (error != 0) ++errors_[error];
    }
    std::string said() const {
        std::lock_guard hold{mutex_};
        std::string errors;
        int count = 0;
        for (const auto& [error, times] : errors_) {
            errors += fmt::format("{}{} {}", errors.empty() ? "" : ", ", strerrorname_np(error), times);
            count += times;
        }
        return fmt::format("{} operations, {} answered with an error ({})", operations_, count,
                           errors.empty() ? "none" : errors);
    }
    // The errors answered other than the I/O errors of refused requests.
    std::map<int, int> unexpected() const {
        std::lock_guard hold{mutex_};
        auto others = errors_;
        others.erase(EIO);
        return others;
    }

private:
    mutable std::mutex mutex_;
    int operations_ = 0;
    std::map<int, int> errors_;
};

// What each worker of a run is doing, said when the run hangs.
class Doing {
public:
    explicit Doing(int workers) : now_(static_cast<std::size_t>(workers)) {}
    void now(int worker, std::string what) {
        std::lock_guard hold{mutex_};
        now_[static_cast<std::size_t>(worker)] = std::move(what);
    }
    std::string said() const {
        std::lock_guard hold{mutex_};
        std::string all;
        for (std::size_t n = 0; n < now_.size(); ++n)
            all += fmt::format("\n  worker {}: {}", n, now_[n]);
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> now_;
};

// A page read through a map of a file that has no such page raises SIGBUS; the worker that mapped it
// hears it as a failed read rather than the process ending.
thread_local sigjmp_buf* mapped_read = nullptr;

void on_bus_error(int) {
    if (mapped_read) siglongjmp(*mapped_read, 1);
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

// Copies `size` bytes to or from a map, or answers false when a page of them could not be had.
bool copy_mapped(char* to, const char* from, std::size_t size) {
    sigjmp_buf here;
    if (sigsetjmp(here, 1) != 0) {
        mapped_read = nullptr;
        return false;
    }
    mapped_read = &here;
    std::memcpy(to, from, size);
    mapped_read = nullptr;
    return true;
}

class Exercised : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::fuse_here()) GTEST_SKIP() << "This computer has no FUSE (/dev/fuse and fusermount3).";
        test_support::pair_files_host(root / "config", service.token(), executor.api());
        service.folder("Docs");
        service.folder("Old");
        service.folder("Shared");
        service.file("Docs/a.txt", "alpha");
        struct sigaction bus {};
        bus.sa_handler = on_bus_error;
        sigemptyset(&bus.sa_mask);
        ::sigaction(SIGBUS, &bus, &bus_before);
    }

    void TearDown() override {
        service.strain(std::nullopt);
        (void)finder({"rest"});
        if (loc::mounted(folder)) (void)loc::unmount(folder, true);
        ::sigaction(SIGBUS, &bus_before, nullptr);
    }

    Json finder(std::vector<std::string> args, std::string input = {}) {
        return wenlox_finder::answer(
            args, [&] { return input; }, base::system_clock());
    }

    void mount() {
        ASSERT_EQ(finder({"sync"}, R"({"workspaces": [{"id": "w1", "name": "Plans"}]})")["ok"], true);
    }

    // Runs the workers, each `work(worker)`, and waits for them all within the hang guard. A run that
    // hangs fails, says what each worker was doing, and ends the host so that they all come back.
    void run(int workers, const std::function<void(int)>& work, Doing& doing) {
        std::vector<std::future<void>> running;
        for (int n = 0; n < workers; ++n)
            running.push_back(std::async(std::launch::async, work, n));
        const auto until = std::chrono::steady_clock::now() + kHangGuard;
        bool hung = false;
        for (auto& one : running)
            hung = hung || one.wait_until(until) != std::future_status::ready;
        if (hung) {
            ADD_FAILURE() << "The run hung; its workers were at:" << doing.said();
            for (const pid_t host : test_support::files_hosts(folder))
                ::kill(host, SIGKILL);
        }
        for (auto& one : running)
            one.get();
    }

    struct sigaction bus_before {};
    test_support::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path folder = root / "home" / "wenlox" / "Plans";
    test_support::ScopedEnv home{"HOME", (root / "home").string()};
    test_support::ScopedEnv config{"XDG_CONFIG_HOME", (root / "config").string()};
    test_support::ScopedEnv state{"XDG_STATE_HOME", (root / "state").string()};
    test_support::ScopedEnv cache{"XDG_CACHE_HOME", (root / "cache").string()};
    test_support::Executor executor;
    WorkspaceService service{executor, "w1"};
    test_support::ScopedEnv origin{"WENLOX_FILES_ORIGIN", executor.api()};
    base::tools::Pointed host{"wenlox-files", test_support::test_build("wenlox-files")};
    mac::Installed<mac::FileProvider> manager{mac::built_in<mac::FileProvider>()};
};

// A system call's error, or 0 when it succeeded.
int error_of(long result) {
    return result < 0 ? errno : 0;
}

std::string random_bytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random() & 0xff);
    return bytes;
}

// Where two texts first differ, for a report.
std::string first_difference(std::string_view got, std::string_view expected) {
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    return fmt::format("{} bytes read, {} expected, first difference at byte {}", got.size(), expected.size(),
                       at);
}

// ---- One file, written, cut, read and mapped at random, against a model of its bytes

constexpr std::uint32_t kFileSeed = 20261217;
constexpr int kFileOperations = 500;
constexpr std::size_t kLargestFile = 256 << 10;
constexpr std::size_t kLargestPiece = 48 << 10;

class FileExerciser {
public:
    FileExerciser(fs::path file, std::string saved, Figures& figures, Doing& doing)
        : file_(std::move(file)),
          saved_(std::move(saved)),
          model_(saved_),
          figures_(figures),
          doing_(doing) {}

    ~FileExerciser() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Runs the operations; a failure is a fault found, said with the operation it came at.
    void run(std::uint32_t seed, int operations, const std::function<std::optional<std::string>()>& kept) {
        random_.seed(seed);
        kept_ = kept;
        if (!reopen()) return;
        for (op_ = 0; op_ < operations && !::testing::Test::HasFailure(); ++op_) {
            const int pick = static_cast<int>(random_() % 100);
            if (pick < 25)
                write();
            else if (pick < 45)
                read();
            else if (pick < 55)
                map_read();
            else if (pick < 65)
                map_write();
            else if (pick < 73)
                truncate();
            else if (pick < 82)
                sync();
            else
                close_and_reopen();
        }
        if (!::testing::Test::HasFailure()) close_and_reopen();
    }

    const std::string& saved() const { return saved_; }

private:
    // Where a fault came: the operation, and those before it.
    std::string at() const {
        std::string before;
        for (const auto& one : history_)
            before += "\n  " + one;
        return fmt::format("operation {} (seed {}), after:{}\n", op_, kFileSeed, before);
    }

    void doing(std::string what) {
        doing_.now(0, fmt::format("operation {}: {}", op_, what));
        history_.push_back(fmt::format("{}: {}", op_, std::move(what)));
        if (history_.size() > 16) history_.erase(history_.begin());
    }

    // The handle met an I/O error (its copy never came): it is closed, and the file opened anew reads what
    // was last saved.
    void broken() {
        const int closed = ::close(fd_);
        figures_.done(closed == 0 ? 0 : errno);
        fd_ = -1;
        written_ = false;
        model_ = saved_;
        (void)reopen();
    }

    bool reopen() {
        for (int tries = 0; tries < 100; ++tries) {
            doing("open");
            fd_ = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
            const int error = error_of(fd_);
            figures_.done(error);
            if (fd_ >= 0) break;
            if (error != EIO) {
                ADD_FAILURE() << at() << ": the file would not open: " << std::strerror(error);
                return false;
            }
        }
        if (fd_ < 0) {
            ADD_FAILURE() << at() << ": the file would not open in 100 tries";
            return false;
        }
        // The whole file reads as it was last saved.
        doing("read whole");
        std::string whole(model_.size() + 4096, '\0');
        std::size_t got = 0;
        for (;;) {
            const ssize_t n = ::pread(fd_, whole.data() + got, whole.size() - got, static_cast<off_t>(got));
            if (n < 0) {
                const int error = errno;
                figures_.done(error);
                if (error == EIO) return broken(), fd_ >= 0;
                ADD_FAILURE() << at() << ": reading the file failed: " << std::strerror(error);
                return false;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
            if (got == whole.size()) whole.resize(whole.size() * 2);
        }
        figures_.done(0);
        whole.resize(got);
        readable_ = true;
        if (whole != model_) {
            ADD_FAILURE() << at() << ": the file reopened differs from what was saved: "
                          << first_difference(whole, model_);
            return false;
        }
        return true;
    }

    void write() {
        const std::size_t size = 1 + random_() % kLargestPiece;
        const std::size_t off = random_() % (kLargestFile - size);
        const std::string bytes = random_bytes(random_, size);
        doing(fmt::format("write {} at {}", size, off));
        const ssize_t wrote = ::pwrite(fd_, bytes.data(), size, static_cast<off_t>(off));
        const int error = error_of(wrote);
        figures_.done(error);
        if (wrote < 0) {
            if (error == EIO) return broken();
            return (void)(ADD_FAILURE() << at() << ": a write failed: " << std::strerror(error));
        }
        if (static_cast<std::size_t>(wrote) != size)
            return (void)(ADD_FAILURE() << at() << ": a write of " << size << " wrote " << wrote);
        if (model_.size() < off + size) model_.resize(off + size, '\0');
        model_.replace(off, size, bytes);
        written_ = true;
        readable_ = true;
    }

    void read() {
        const std::size_t size = 1 + random_() % kLargestPiece;
        const std::size_t off = random_() % (model_.size() + 4096);
        doing(fmt::format("read {} at {}", size, off));
        std::string got(size, '\0');
        const ssize_t n = ::pread(fd_, got.data(), size, static_cast<off_t>(off));
        const int error = error_of(n);
        figures_.done(error);
        if (n < 0) {
            if (error == EIO) return broken();
            return (void)(ADD_FAILURE() << at() << ": a read failed: " << std::strerror(error));
        }
        got.resize(static_cast<std::size_t>(n));
        const std::string expected = off < model_.size() ? model_.substr(off, size) : std::string();
        readable_ = true;
        if (got != expected)
            ADD_FAILURE() << at() << ": a read of " << size << " at " << off
                          << " differs: " << first_difference(got, expected);
    }

    // A page-aligned piece of the file within its size: its offset and size; none when the file is empty.
    std::optional<std::pair<std::size_t, std::size_t>> mappable() {
        if (!readable_ || model_.empty()) return std::nullopt;
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t off = (random_() % model_.size()) / page * page;
        const std::size_t size = 1 + random_() % std::min(model_.size() - off, kLargestPiece);
        return std::pair{off, size};
    }

    void map_read() {
        const auto piece = mappable();
        if (!piece) return;
        const auto [off, size] = *piece;
        doing(fmt::format("mapped read {} at {}", size, off));
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(off));
        if (map == MAP_FAILED) {
            const int error = errno;
            figures_.done(error);
            return (void)(ADD_FAILURE() << at() << ": mmap failed: " << std::strerror(error));
        }
        std::string got(size, '\0');
        const bool read = copy_mapped(got.data(), static_cast<const char*>(map), size);
        ::munmap(map, size);
        figures_.done(read ? 0 : EFAULT);
        if (!read)
            return (void)(ADD_FAILURE() << at() << ": a mapped read of " << size << " at " << off
                                        << " within the file's " << model_.size() << " bytes failed");
        if (got != model_.substr(off, size))
            ADD_FAILURE() << at() << ": a mapped read of " << size << " at " << off
                          << " differs: " << first_difference(got, model_.substr(off, size));
    }

    void map_write() {
        const auto piece = mappable();
        if (!piece) return;
        const auto [off, size] = *piece;
        const std::string bytes = random_bytes(random_, size);
        doing(fmt::format("mapped write {} at {}", size, off));
        void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(off));
        if (map == MAP_FAILED) {
            const int error = errno;
            figures_.done(error);
            return (void)(ADD_FAILURE() << at() << ": mmap failed: " << std::strerror(error));
        }
        const bool wrote = copy_mapped(static_cast<char*>(map), bytes.data(), size);
        if (!wrote) {
            ::munmap(map, size);
            figures_.done(EFAULT);
            return (void)(ADD_FAILURE() << at() << ": a mapped write of " << size << " at " << off
                                        << " within the file's " << model_.size() << " bytes failed");
        }
        model_.replace(off, size, bytes);
        written_ = true;
        // msync writes the pages and syncs the file: a save, as fsync is.
        const int synced = ::msync(map, size, MS_SYNC);
        const int error = errno;
        ::munmap(map, size);
        flushed(synced, error);
    }

    void truncate() {
        const std::size_t size = random_() % kLargestFile;
        doing(fmt::format("truncate to {}", size));
        const int cut = ::ftruncate(fd_, static_cast<off_t>(size));
        const int error = error_of(cut);
        figures_.done(error);
        if (cut != 0) {
            if (error == EIO) return broken();
            return (void)(ADD_FAILURE() << at() << ": ftruncate failed: " << std::strerror(error));
        }
        model_.resize(size, '\0');
        written_ = true;
        readable_ = true;
    }

    // A save that was answered holds what was written up to it: the service has those bytes. One refused
    // is the writer's to hear; what it carried is not the service's, and a later flush that wrote nothing
    // more sends nothing.
    void flushed(int result, int error) {
        figures_.done(result == 0 ? 0 : error);
        if (result != 0) history_.back() += fmt::format(" ({})", strerrorname_np(error));
        if (result != 0 && error != EIO)
            return (void)(ADD_FAILURE() << at() << ": a flush failed: " << std::strerror(error));
        if (result == 0 && written_) saved_ = model_;
        written_ = false;
        const auto kept = kept_();
        if (!kept)
            ADD_FAILURE() << at() << ": the service no longer has the file";
        else if (*kept != saved_)
            ADD_FAILURE() << at() << ": the service holds other bytes than were saved: "
                          << first_difference(*kept, saved_);
    }

    void sync() {
        doing("fsync");
        const int result = ::fsync(fd_);
        flushed(result, errno);
    }

    void close_and_reopen() {
        doing("close");
        const int result = ::close(fd_);
        fd_ = -1;
        flushed(result, errno);
        model_ = saved_;
        (void)reopen();
    }

    const fs::path file_;
    std::string saved_;
    std::string model_;
    Figures& figures_;
    Doing& doing_;
    std::mt19937 random_;
    std::function<std::optional<std::string>()> kept_;
    int fd_ = -1;
    int op_ = 0;
    std::vector<std::string> history_;
    // Whether the handle wrote since its last flush, and whether its copy was seen to come.
    bool written_ = false;
    bool readable_ = false;
};

TEST_F(Exercised, AFileWrittenCutReadAndMappedAtRandomReadsAndKeepsWhatWasSaved) {
    std::mt19937 first(kFileSeed);
    const std::string initial = random_bytes(first, 40 << 10);
    service.file("Docs/exercised.bin", initial);
    mount();
    service.strain(strain(kFileSeed));
    Figures figures;
    Doing doing(1);
    FileExerciser exerciser(folder / "Docs" / "exercised.bin", initial, figures, doing);
    const auto started = std::chrono::steady_clock::now();
    run(
        1,
        [&](int) {
            exerciser.run(kFileSeed, kFileOperations, [&]() -> std::optional<std::string> {
                const auto kept = service.at("Docs/exercised.bin");
                return kept ? std::optional(kept->contents) : std::nullopt;
            });
        },
        doing);
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto strained = service.strained();
    service.strain(std::nullopt);
    std::printf(
        "file exerciser: seed %u, %s; the service: %llu requests, %llu refused with 503, %llu "
        "answered after a later one; %.1f s\n",
        kFileSeed, figures.said().c_str(), static_cast<unsigned long long>(strained.requests),
        static_cast<unsigned long long>(strained.refused),
        static_cast<unsigned long long>(strained.reordered), took);
    EXPECT_TRUE(figures.unexpected().empty()) << figures.said();
    // Every save was based on the one before it: the service kept nothing beside the file.
    EXPECT_FALSE(service.at("Docs/exercised.bin 2"));
    EXPECT_EQ(test_support::read_file(folder / "Docs" / "exercised.bin"), exerciser.saved());
    EXPECT_GT(strained.refused, 0u);
}

// ---- Threads making, writing, renaming and removing files and folders side by side

constexpr std::uint32_t kTreeSeed = 4711;
constexpr int kTreeWorkers = 4;
constexpr int kTreeOperations = 120;
const std::vector<std::string> kSharedFolders = {"Docs", "Old", "Shared"};

// What one worker's own files and folders may be now, by workspace path: a file's possible contents
// (several once an operation that is not one step failed half-way; `std::nullopt` for none), and its folders.
struct Owned {
    std::map<std::string, std::set<std::optional<std::string>>> files;
    std::set<std::string> folders;

    bool certain(const std::string& path) const {
        const auto found = files.find(path);
        return found != files.end() && found->second.size() == 1 && *found->second.begin();
    }
    const std::string& contents(const std::string& path) const { return **files.at(path).begin(); }
    void set(const std::string& path, std::optional<std::string> contents) {
        files[path] = {std::move(contents)};
    }
    void erase(const std::string& path) { files[path] = {std::nullopt}; }
};

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class TreeWorker {
public:
    TreeWorker(int worker, fs::path mount, Figures& figures, Doing& doing)
        : worker_(worker), mount_(std::move(mount)), figures_(figures), doing_(doing) {}

    void run(std::uint32_t seed, int operations) {
        random_.seed(seed);
        seed_ = seed;
        for (op_ = 0; op_ < operations && !::testing::Test::HasFailure(); ++op_) {
            const int pick = static_cast<int>(random_() % 100);
            if (pick < 18)
                make();
            else if (pick < 28)
                overwrite();
            else if (pick < 35)
                append();
            else if (pick < 46)
                verify();
            else if (pick < 52)
                look();
            else if (pick < 61)
                rename_file();
            else if (pick < 65)
                rename_over();
            else if (pick < 72)
                remove_file();
            else if (pick < 79)
                make_folder();
            else if (pick < 83)
                remove_folder();
            else if (pick < 86)
                rename_folder();
            else
                list();
        }
    }

    const Owned& owned() const { return owned_; }

private:
    std::string at() const {
        return fmt::format("worker {} (seed {}) {}", worker_, seed_, history_.empty() ? "" : history_.back());
    }
    fs::path local(const std::string& path) const { return mount_ / path; }
    void doing(std::string what) {
        doing_.now(worker_, fmt::format("operation {}: {}", op_, what));
        history_.push_back(fmt::format("worker {} operation {}: {}", worker_, op_, std::move(what)));
    }

    // What the worker did last, for a report.
    std::string recently() const {
        std::string all;
        for (std::size_t n = history_.size() > 12 ? history_.size() - 12 : 0; n < history_.size(); ++n)
            all += "\n  " + history_[n];
        return all;
    }

public:
    // What the worker did that named the path, or a file renamed to it, for a report.
    std::string done_with(const std::string& path) const {
        std::string name = name_of(path);
        std::set<std::string> names = {name.substr(0, name.find(' '))};
        const auto names_one = [&](const std::string& line) {
            for (const auto& one : names)
                if (line.find(one + " ") != std::string::npos || line.ends_with(one)) return true;
            return false;
        };
        for (auto line = history_.rbegin(); line != history_.rend(); ++line) {
            const auto to = line->find(" to ");
            const auto over = line->find(" over ");
            const auto cut = to != std::string::npos ? to : over;
            if (!line->starts_with("worker") || line->find(": rename ") == std::string::npos ||
                cut == std::string::npos || !names_one(line->substr(cut)))
                continue;
            const auto from = line->find(": rename ") + 9;
            names.insert(name_of(line->substr(from, cut - from)));
        }
        std::string all;
        for (const auto& one : history_)
            if (names_one(one)) all += "\n  " + one;
        return all;
    }

private:
    // Whether a call succeeded, given its error (0 for none). An error is the outcome of a refused request
    // (EIO); any other is a fault.
    bool answered(int error) {
        figures_.done(error);
        if (error != 0) history_.back() += fmt::format(" ({})", strerrorname_np(error));
        if (error == 0 || error == EIO) return error == 0;
        ADD_FAILURE() << at() << ": " << std::strerror(error) << "; before:" << recently();
        return false;
    }

    std::string new_name(char kind) { return fmt::format("t{}-{}{}", worker_, kind, next_++); }

    // A folder to work in: a shared one or one of the worker's own.
    std::string some_folder() {
        const std::size_t count = kSharedFolders.size() + owned_.folders.size();
        std::size_t pick = random_() % count;
        if (pick < kSharedFolders.size()) return kSharedFolders[pick];
        return *std::next(owned_.folders.begin(), static_cast<long>(pick - kSharedFolders.size()));
    }

    // One of the worker's files whose contents are certain, or none.
    std::optional<std::string> some_file() {
        std::vector<std::string> certain;
        for (const auto& [path, _] : owned_.files)
            if (owned_.certain(path)) certain.push_back(path);
        if (certain.empty()) return std::nullopt;
        return certain[random_() % certain.size()];
    }

    std::optional<std::string> some_own_folder() {
        if (owned_.folders.empty()) return std::nullopt;
        return *std::next(owned_.folders.begin(), static_cast<long>(random_() % owned_.folders.size()));
    }

    // Writes the whole of a file through a new descriptor: whether the close answered that it was saved.
    bool write_file(const std::string& path, int flags, const std::string& bytes) {
        const int fd = ::open(local(path).c_str(), flags | O_WRONLY | O_CLOEXEC, 0644);
        if (!answered(error_of(fd))) return false;
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        const bool whole = wrote == static_cast<ssize_t>(bytes.size());
        if (!answered(error_of(wrote))) {
            ::close(fd);
            return false;
        }
        if (!whole) ADD_FAILURE() << at() << ": a write of " << bytes.size() << " wrote " << wrote;
        return answered(error_of(::close(fd))) && whole;
    }

    void make() {
        const std::string path = some_folder() + "/" + new_name('f');
        const std::string bytes = random_bytes(random_, random_() % (16 << 10));
        doing("make " + path);
        if (write_file(path, O_CREAT | O_EXCL, bytes))
            owned_.set(path, bytes);
        else
            owned_.erase(path);
    }

    void overwrite() {
        const auto path = some_file();
        if (!path) return;
        const std::string bytes = random_bytes(random_, random_() % (16 << 10));
        doing("overwrite " + *path);
        if (write_file(*path, O_TRUNC, bytes)) owned_.set(*path, bytes);
    }

    void append() {
        const auto path = some_file();
        if (!path) return;
        const std::string bytes = random_bytes(random_, 1 + random_() % 4096);
        doing("append to " + *path);
        if (write_file(*path, O_APPEND, bytes)) owned_.set(*path, owned_.contents(*path) + bytes);
    }

    void verify() {
        const auto path = some_file();
        if (!path) return;
        doing("read " + *path);
        const int fd = ::open(local(*path).c_str(), O_RDONLY | O_CLOEXEC);
        if (!answered(error_of(fd))) return;
        std::string got;
        char piece[8192];
        ssize_t n = 0;
        while ((n = ::read(fd, piece, sizeof piece)) > 0)
            got.append(piece, static_cast<std::size_t>(n));
        const int error = errno;
        ::close(fd);
        if (!answered(n < 0 ? error : 0)) return;
        if (got != owned_.contents(*path))
            ADD_FAILURE() << at() << ": " << *path << " reads otherwise than it was saved: "
                          << first_difference(got, owned_.contents(*path))
                          << "; what named it:" << done_with(*path);
    }

    void look() {
        const auto path = some_file();
        if (!path) return;
        doing("stat " + *path);
        struct stat seen {};
        if (!answered(error_of(::stat(local(*path).c_str(), &seen)))) return;
        if (static_cast<std::size_t>(seen.st_size) != owned_.contents(*path).size())
            ADD_FAILURE() << at() << ": " << *path << " shows " << seen.st_size << " bytes, not "
                          << owned_.contents(*path).size() << "; what named it:" << done_with(*path);
    }

    void rename_file() {
        const auto from = some_file();
        if (!from) return;
        const std::string to = some_folder() + "/" + new_name('f');
        doing(fmt::format("rename {} to {}", *from, to));
        if (!answered(error_of(::rename(local(*from).c_str(), local(to).c_str())))) return owned_.erase(to);
        owned_.set(to, owned_.contents(*from));
        owned_.erase(*from);
    }

    // A file put in another's place becomes its next version, and its own name goes: two steps, so one
    // refused half-way may leave either.
    void rename_over() {
        const auto from = some_file();
        const auto to = some_file();
        if (!from || !to || from == to) return;
        doing(fmt::format("rename {} over {}", *from, *to));
        const std::string moved = owned_.contents(*from);
        const std::string was = owned_.contents(*to);
        if (answered(error_of(::rename(local(*from).c_str(), local(*to).c_str())))) {
            owned_.set(*to, moved);
            owned_.erase(*from);
        } else {
            owned_.files[*to] = {was, moved};
            owned_.files[*from] = {moved, std::nullopt};
        }
    }

    void remove_file() {
        const auto path = some_file();
        if (!path) return;
        doing("unlink " + *path);
        if (answered(error_of(::unlink(local(*path).c_str())))) owned_.erase(*path);
    }

    void make_folder() {
        const std::string path = some_folder() + "/" + new_name('d');
        doing("mkdir " + path);
        if (answered(error_of(::mkdir(local(path).c_str(), 0755)))) owned_.folders.insert(path);
    }

    // Whether anything of the worker's may be in the folder.
    bool holds_anything(const std::string& folder) const {
        for (const auto& [path, may] : owned_.files)
            if (path.starts_with(folder + "/") && (may.size() > 1 || *may.begin())) return true;
        for (const auto& path : owned_.folders)
            if (path.starts_with(folder + "/")) return true;
        return false;
    }

    void remove_folder() {
        const auto path = some_own_folder();
        if (!path) return;
        const bool empty = !holds_anything(*path);
        doing("rmdir " + *path);
        const int result = ::rmdir(local(*path).c_str());
        const int error = errno;
        if (!empty) {
            figures_.done(result == 0 ? 0 : error);
            if (result == 0)
                ADD_FAILURE() << at() << ": rmdir of " << *path << ", which holds files, answered 0";
            if (result != 0 && error != ENOTEMPTY && error != EIO)
                ADD_FAILURE() << at() << ": rmdir of " << *path << ": " << std::strerror(error);
            return;
        }
        if (answered(result == 0 ? 0 : error)) owned_.folders.erase(*path);
    }

    void rename_folder() {
        const auto from = some_own_folder();
        if (!from) return;
        const std::string to = parent_of(*from) + "/" + new_name('d');
        doing(fmt::format("rename {} to {}", *from, to));
        if (!answered(error_of(::rename(local(*from).c_str(), local(to).c_str())))) return;
        const auto moved = [&](const std::string& path) {
            return path == *from || path.starts_with(*from + "/") ? to + path.substr(from->size()) : path;
        };
        std::set<std::string> folders;
        for (const auto& path : owned_.folders)
            folders.insert(moved(path));
        owned_.folders = std::move(folders);
        std::map<std::string, std::set<std::optional<std::string>>> files;
        for (auto& [path, may] : owned_.files)
            files[moved(path)] = std::move(may);
        owned_.files = std::move(files);
    }

    // A folder lists what the worker made in it and has not removed, and nothing it removed.
    void list() {
        const std::string folder = some_folder();
        doing("list " + folder);
        std::set<std::string> listed;
        std::error_code failed;
        for (fs::directory_iterator entry(local(folder), failed), end; !failed && entry != end;
             entry.increment(failed))
            listed.insert(entry->path().filename().string());
        if (!answered(failed.value())) return;
        for (const auto& [path, may] : owned_.files) {
            if (parent_of(path) != folder || may.size() != 1) continue;
            if (listed.contains(name_of(path)) != may.begin()->has_value())
                ADD_FAILURE() << at() << ": " << folder << " lists " << name_of(path)
                              << (may.begin()->has_value() ? " not" : "") << " although it "
                              << (may.begin()->has_value() ? "was saved" : "was removed") << ":"
                              << recently();
        }
        for (const auto& path : owned_.folders)
            if (parent_of(path) == folder && !listed.contains(name_of(path)))
                ADD_FAILURE() << at() << ": " << folder << " does not list the folder " << name_of(path);
    }

    const int worker_;
    const fs::path mount_;
    Figures& figures_;
    Doing& doing_;
    std::mt19937 random_;
    std::uint32_t seed_ = 0;
    int op_ = 0;
    int next_ = 0;
    Owned owned_;
    std::vector<std::string> history_;
};

TEST_F(Exercised, ThreadsChangingFilesAndFoldersSideBySideLoseNothingThatWasSaved) {
    mount();
    service.strain(strain(kTreeSeed));
    Figures figures;
    Doing doing(kTreeWorkers);
    std::vector<std::unique_ptr<TreeWorker>> workers;
    for (int n = 0; n < kTreeWorkers; ++n)
        workers.push_back(std::make_unique<TreeWorker>(n, folder, figures, doing));
    const auto started = std::chrono::steady_clock::now();
    run(
        kTreeWorkers,
        [&](int n) { workers[static_cast<std::size_t>(n)]->run(kTreeSeed + n, kTreeOperations); }, doing);
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto strained = service.strained();
    service.strain(std::nullopt);
    std::printf(
        "tree exerciser: %d workers, seeds %u to %u, %s; the service: %llu requests, %llu refused "
        "with 503, %llu answered after a later one; %.1f s\n",
        kTreeWorkers, kTreeSeed, kTreeSeed + kTreeWorkers - 1, figures.said().c_str(),
        static_cast<unsigned long long>(strained.requests), static_cast<unsigned long long>(strained.refused),
        static_cast<unsigned long long>(strained.reordered), took);
    if (HasFailure()) return;
    EXPECT_GT(strained.refused, 0u);
    EXPECT_GT(strained.reordered, 0u);

    // What each worker's operations were answered is what the service holds and the mount shows: every file
    // whose save was answered is there with its bytes, every removed one is gone, and nothing else of theirs
    // is anywhere.
    const auto kept = service.all();
    const auto done_with = [&](const std::string& path) {
        std::string all;
        for (const auto& worker : workers)
            all += worker->done_with(path.substr(0, path.find(' ')));
        return all;
    };
    std::set<std::string> accounted;
    for (const auto& worker : workers) {
        const Owned& owned = worker->owned();
        for (const auto& [path, may] : owned.files) {
            const auto there = kept.find(path);
            const std::optional<std::string> held =
                there == kept.end() ? std::nullopt : std::optional(there->second.contents);
            EXPECT_TRUE(may.contains(held)) << path << (held ? " is kept with other bytes" : " is not kept")
                                            << "; what named it:" << done_with(path);
            const bool shown = fs::exists(folder / path);
            EXPECT_EQ(shown, held.has_value()) << path << "; what named it:" << done_with(path);
            if (shown && held) {
                const std::string read = test_support::read_file(folder / path);
                EXPECT_TRUE(read == *held) << path << " reads otherwise than it is kept: "
                                           << first_difference(read, *held)
                                           << "; what named it:" << done_with(path);
            }
            if (held) accounted.insert(path);
        }
        for (const auto& path : owned.folders) {
            EXPECT_TRUE(kept.contains(path) && kept.at(path).folder) << path;
            EXPECT_TRUE(fs::is_directory(folder / path)) << path;
            accounted.insert(path);
        }
    }
    for (const auto& [path, one] : kept) {
        if (!name_of(path).starts_with("t")) continue;
        EXPECT_TRUE(accounted.contains(path))
            << path << " is kept, though no worker's operation left it; what named it:" << done_with(path);
    }
    std::error_code failed;
    for (fs::recursive_directory_iterator entry(folder, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        const std::string path = fs::relative(entry->path(), folder).string();
        if (name_of(path).starts_with("t")) {
            EXPECT_TRUE(accounted.contains(path)) << path << " shows, though no worker's operation left it";
        }
    }
    EXPECT_FALSE(failed) << failed.message();
}

// ---- A program that keeps writing through a map of a file after it closed it

TEST_F(Exercised, BytesWrittenThroughAMapAfterTheFileWasClosedAreSaved) {
    mount();
    struct Case {
        std::string name;
        bool made;   // a new file, rather than one the service has
        bool flush;  // msync before munmap
    };
    const Case cases[] = {
        {"a.txt", false, true},
        {"a.txt", false, false},
        {"made-synced.txt", true, true},
        {"made-unmapped.txt", true, false},
    };
    int round = 0;
    for (const auto& one : cases) {
        SCOPED_TRACE(fmt::format("{}, {}", one.name, one.flush ? "msync then munmap" : "munmap alone"));
        const fs::path file = folder / "Docs" / one.name;
        const std::string before = fmt::format("before {}", round);
        const std::string after = fmt::format("AFTER! {}", round++);
        ASSERT_EQ(before.size(), after.size());
        const auto kept = [&] {
            const auto there = service.at("Docs/" + one.name);
            return there ? there->contents : std::string("(not kept)");
        };
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
        void* map = ::mmap(nullptr, before.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(map, MAP_FAILED) << std::strerror(errno);
        ASSERT_EQ(::close(fd), 0) << std::strerror(errno);
        ASSERT_EQ(kept(), before);
        std::memcpy(map, after.data(), after.size());
        if (one.flush) {
            EXPECT_EQ(::msync(map, after.size(), MS_SYNC), 0) << std::strerror(errno);
        }
        ASSERT_EQ(::munmap(map, after.size()), 0);
        // Saved once the map let go of the file: nothing more answers the program.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (kept() != after && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(kept(), after);
        EXPECT_EQ(test_support::read_file(file), after);
        EXPECT_FALSE(service.at("Docs/" + one.name + " 2"));
    }
}

}  // namespace
}  // namespace wenlox_files::stress

// The workspace as a folder on this computer: this build's domain manager over the host (a test build that
// also accepts the loopback service's origin), as the finder tool drives it, with the member's commands run
// in the mounted folder and what they asked of the service checked there. FUSE must be there (as in CI,
// where the tests run as root).
#include "wenlox-files/host.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/proc.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/config.hpp"
#include "computer/core/executor.hpp"
#include "computer/finder.hpp"
#include "computer/finder/mac.hpp"
#include "computer/workspace/place.hpp"
#include "computer/workspace/shown.hpp"
#include "mac/file_provider.hpp"
#include "mac/linux/locations.hpp"
#include "shell/headless.hpp"
#include "support/executor.hpp"
#include "support/files_hosts.hpp"
#include "support/stand_ins.hpp"
#include "support/workspace_mount.hpp"
#include "support/workspace_service.hpp"
#include "wenlox-files/state.hpp"
#include "wenlox-finder/finder.hpp"
#include "wenloxFiles/host.hpp"
#include "wenloxFiles/pairing.hpp"

namespace wenlox_files {
namespace {

namespace fs = std::filesystem;
namespace loc = mac::locations;
using namespace std::chrono_literals;
using base::Json;
using test_support::Recorded;
using test_support::WorkspaceService;

TEST(HostErrors, EachErrorOfTheLibraryIsAnErrorAFileManagerShows) {
    namespace provider = mac::provider;
    const std::pair<provider::Error, int> cases[] = {
        {provider::kNoSuchItem, ENOENT},        {provider::kNotAuthenticated, EACCES},
        {provider::kNoWritePermission, EACCES}, {provider::kDeletionRejected, EPERM},
        {provider::kFilenameCollision, EEXIST}, {provider::kDirectoryNotEmpty, ENOTEMPTY},
        {provider::kInsufficientQuota, ENOSPC}, {provider::kSyncAnchorExpired, EBUSY},
        {provider::kServerUnreachable, EIO},    {provider::kCannotSynchronize, EIO},
        {provider::kExcludedFromSync, EIO},     {provider::kUserCancelled, ECANCELED},
    };
    for (const auto& [error, number] : cases)
        EXPECT_EQ(errno_of(error), number) << error.code;
}

TEST(HostPlaces, ALocationsFolderAndBookmarkAreTheWorkspacesOwn) {
    const std::pair<std::string, std::string> names[] = {
        {"Plans", "Plans"}, {"Q3/Q4", "Q3-Q4"}, {"", "w1"}, {"..", "w1"}, {"a\nb", "a-b"},
    };
    for (const auto& [name, folder] : names)
        EXPECT_EQ(loc::folder_name(name, "w1"), folder) << name;
    EXPECT_EQ(loc::bookmark_address("/home/m/wenlox/Q&A plans"), "file:///home/m/wenlox/Q%26A%20plans");

    test_support::TempDir dir;
    test_support::ScopedEnv config{"XDG_CONFIG_HOME", dir.path().string()};
    const fs::path bookmarks = dir.path() / "gtk-3.0" / "bookmarks";
    test_support::write_file(bookmarks, "file:///srv Server\n");
    loc::bookmark("/home/m/wenlox/Plans", "Plans");
    loc::bookmark("/home/m/wenlox/Plans", "Plans");
    EXPECT_EQ(test_support::read_file(bookmarks), "file:///srv Server\nfile:///home/m/wenlox/Plans Plans\n");
    loc::unbookmark("/home/m/wenlox/Plans");
    EXPECT_EQ(test_support::read_file(bookmarks), "file:///srv Server\n");
}

// The commands of the member, run in the mount.
base::proc::Result command(std::string program, std::vector<std::string> args) {
    return base::proc::run(
        {.program = fs::path("/usr/bin") / program, .args = std::move(args), .limit = 100s});
}

// How many mounts the system has at the folder.
int mounts_at(const fs::path& folder) {
    const auto table = base::read_regular("/proc/self/mountinfo");
    int count = 0;
    std::istringstream lines(table.value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string skip, point;
        fields >> skip >> skip >> skip >> skip >> point;
        if (point == folder.string()) ++count;
    }
    return count;
}

class Mounted : public ::testing::Test, public test_support::WorkspaceMount {
protected:
    void SetUp() override {
        if (!test_support::fuse_here())
            GTEST_SKIP() << "This computer has no FUSE (/dev/fuse and fusermount3).";
    }

    // The workspace as the program's keep loop makes it, serving.
    void mount() { ASSERT_EQ(sync()["ok"], true); }
};

TEST_F(Mounted, TheMembersCommandsReachTheServiceAsTheExtensionWouldAsk) {
    const Json synced = sync();
    ASSERT_EQ(synced["ok"], true) << synced.dump();
    const Json location = {{"id", "w1"}, {"name", "Plans"}, {"enabled", true}, {"path", folder.string()}};
    EXPECT_EQ(synced["locations"], Json::array({location}));
    EXPECT_EQ(answer({"status"}), (Json{{"ok", true}, {"locations", Json::array({location})}}));
    EXPECT_EQ(test_support::read_file(root / "config" / "gtk-3.0" / "bookmarks"),
              fmt::format("{} Plans\n", loc::bookmark_address(folder)));

    const auto ls = command("ls", {"-1", folder.string()});
    ASSERT_TRUE(ls.ok()) << ls.err;
    EXPECT_EQ(ls.out, "Docs\nEmpty\nOld\n");
    EXPECT_FALSE(asked("GET", WorkspaceService::kFiles).empty());

    const auto stat = command("stat", {"-c", "%s %F", (folder / "Docs" / "a.txt").string()});
    EXPECT_EQ(stat.out, "5 regular file\n") << stat.err;

    const auto cat = command("cat", {(folder / "Docs" / "a.txt").string()});
    EXPECT_EQ(cat.out, "alpha") << cat.err;
    const auto fetched = asked("GET", WorkspaceService::kFile);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].pairs(), (std::vector<std::pair<std::string, std::string>>{{"path", "Docs/a.txt"}}));
    // Reading wrote nothing.
    EXPECT_TRUE(asked("PUT", WorkspaceService::kFile).empty());
    EXPECT_TRUE(asked("POST", WorkspaceService::kFile).empty());

    const fs::path made = test_support::write_file(root / "new.txt", "new bytes");
    const auto cp = command("cp", {made.string(), (folder / "Docs" / "new.txt").string()});
    ASSERT_TRUE(cp.ok()) << cp.err;
    ASSERT_EQ(asked("POST", WorkspaceService::kFile).size(), 1u);
    ASSERT_TRUE(service.at("Docs/new.txt"));
    EXPECT_EQ(service.at("Docs/new.txt")->contents, "new bytes");

    const auto mv =
        command("mv", {(folder / "Docs" / "a.txt").string(), (folder / "Old" / "a.txt").string()});
    ASSERT_TRUE(mv.ok()) << mv.err;
    const auto moves = asked("POST", WorkspaceService::kMove);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(base::json::parse(moves[0].body).value_or(Json())["new_path"], "Old/a.txt");
    EXPECT_FALSE(service.at("Docs/a.txt"));
    ASSERT_TRUE(service.at("Old/a.txt"));

    const auto rm = command("rm", {(folder / "Docs" / "new.txt").string()});
    ASSERT_TRUE(rm.ok()) << rm.err;
    const auto rmdir = command("rmdir", {(folder / "Empty").string()});
    ASSERT_TRUE(rmdir.ok()) << rmdir.err;
    const auto trashed = asked("POST", WorkspaceService::kTrash);
    ASSERT_EQ(trashed.size(), 2u);
    EXPECT_EQ(base::json::parse(trashed[0].body).value_or(Json())["path"], "Docs/new.txt");
    EXPECT_EQ(base::json::parse(trashed[1].body).value_or(Json())["path"], "Empty");
    EXPECT_FALSE(service.at("Docs/new.txt"));
    EXPECT_FALSE(service.at("Empty"));
    // A folder with something in it stays.
    EXPECT_FALSE(command("rmdir", {(folder / "Old").string()}).ok());
    EXPECT_TRUE(service.at("Old"));

    // Changed on the service by someone else: once the working set is signalled, the new bytes show.
    EXPECT_EQ(command("cat", {(folder / "Old" / "a.txt").string()}).out, "alpha");
    service.change("Old/a.txt", "changed elsewhere");
    EXPECT_EQ(answer({"signal", "w1"}), (Json{{"ok", true}}));
    EXPECT_EQ(command("cat", {(folder / "Old" / "a.txt").string()}).out, "changed elsewhere");
    // Nothing the member did not write went up.
    EXPECT_TRUE(asked("PUT", WorkspaceService::kFile).empty());
}

TEST_F(Mounted, AFileWrittenInPlaceIsSavedAgainstTheVersionItWasOpenedAt) {
    ASSERT_EQ(sync()["ok"], true);
    const fs::path file = folder / "Docs" / "a.txt";
    const auto append = base::proc::run({.program = "/bin/sh",
                                         .args = {"-c", fmt::format("printf ' beta' >> '{}'", file.string())},
                                         .limit = 60s});
    ASSERT_TRUE(append.ok()) << append.err;
    const auto saved = asked("PUT", WorkspaceService::kFile);
    ASSERT_EQ(saved.size(), 1u);
    const auto pairs = saved[0].pairs();
    EXPECT_NE(std::ranges::find(pairs, std::pair<std::string, std::string>{"path", "Docs/a.txt"}),
              pairs.end());
    EXPECT_EQ(service.at("Docs/a.txt")->contents, "alpha beta");
    EXPECT_EQ(command("cat", {file.string()}).out, "alpha beta");
}

TEST_F(Mounted, AFileReadsWholeAndItsFirstBytesReadBeforeItsDownloadEnds) {
    // Of a size no piece of the way divides: every byte in its place.
    std::string contents((3 << 20) + 5, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<char>(i * 131 % 251);
    service.file("Docs/whole.bin", contents);
    service.file("Docs/big.bin", contents);
    // A quiet service soon answers an I/O error rather than holding the test.
    test_support::ScopedEnv quiet{"WENLOX_FILES_QUIET_MS", "5000"};
    ASSERT_EQ(sync()["ok"], true);
    const fs::path whole = folder / "Docs" / "whole.bin";
    EXPECT_EQ(test_support::read_file(whole), contents);
    // Written in place after it was read: what reads next is what was written.
    {
        base::Fd written(::open(whole.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(written.open());
        ASSERT_EQ(::pwrite(written.get(), "XYZ", 3, 2 << 20), 3);
    }
    contents.replace(2 << 20, 3, "XYZ");
    EXPECT_EQ(test_support::read_file(whole), contents);
    EXPECT_EQ(service.at("Docs/whole.bin")->contents, contents);

    // Its first part comes, then the service waits: what came reads meanwhile.
    const std::string part = contents.substr(0, 256 << 10);
    executor.answer("GET", std::string(WorkspaceService::kFile),
                    test_support::Reply{.body = part,
                                        .content_type = "application/octet-stream",
                                        .ending = test_support::Reply::Ending::open});
    base::Fd file(::open((folder / "Docs" / "big.bin").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.open());
    std::string first(4096, '\0');
    EXPECT_EQ(::read(file.get(), first.data(), first.size()), 4096);
    EXPECT_EQ(first, part.substr(0, first.size()));
    // Unlinked while the rest is on its way, it still answers its whole size, not the part that came.
    ASSERT_EQ(::unlink((folder / "Docs" / "big.bin").c_str()), 0);
    struct stat seen {};
    ASSERT_EQ(::fstat(file.get(), &seen), 0) << std::strerror(errno);
    EXPECT_EQ(seen.st_nlink, 0u);
    EXPECT_EQ(seen.st_size, static_cast<off_t>(contents.size()));
    executor.release();
}

TEST_F(Mounted, AServiceThatFailsAnswersAnIOErrorRatherThanHanging) {
    ASSERT_EQ(sync()["ok"], true);
    service.fail(std::string(WorkspaceService::kFile), 503);
    const auto cat = command("cat", {(folder / "Docs" / "a.txt").string()});
    EXPECT_FALSE(cat.ok());
    EXPECT_NE(cat.err.find("Input/output error"), std::string::npos) << cat.err;
    service.heal();
    EXPECT_EQ(command("cat", {(folder / "Docs" / "a.txt").string()}).out, "alpha");
}

TEST_F(Mounted, AServiceThatFallsSilentAnswersAnIOErrorOnceTheHostGivesUpOnIt) {
    // The host gives up on a request after a short quiet while.
    test_support::ScopedEnv quiet{"WENLOX_FILES_QUIET_MS", "300"};
    ASSERT_EQ(sync()["ok"], true);
    executor.hold(std::string(WorkspaceService::kFile));
    const auto cat = command("cat", {(folder / "Docs" / "a.txt").string()});
    executor.release();
    EXPECT_FALSE(cat.ok());
    EXPECT_NE(cat.err.find("Input/output error"), std::string::npos) << cat.err;
}

TEST_F(Mounted, AKilledHostLeavesNoStaleMountAndQuittingUnmounts) {
    ASSERT_EQ(sync()["ok"], true);
    const auto first = test_support::files_hosts(folder);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(::kill(first[0], SIGKILL), 0);
    // Its mount answers nothing now...
    for (int tries = 0; loc::answering(folder) && tries < 1000; ++tries)
        std::this_thread::yield();
    EXPECT_FALSE(loc::answering(folder));

    // ...until the locations are next asked for, as the program does at its start.
    EXPECT_EQ(answer({"status"})["locations"][0]["path"], folder.string());
    EXPECT_EQ(mounts_at(folder), 1);
    EXPECT_EQ(command("ls", {"-1", folder.string()}).out, "Docs\nEmpty\nOld\n");
    ASSERT_EQ(test_support::files_hosts(folder).size(), 1u);
    EXPECT_NE(test_support::files_hosts(folder)[0], first[0]);

    // A host asked to end unmounts its folder and ends.
    const pid_t second = test_support::files_hosts(folder)[0];
    ASSERT_EQ(::kill(second, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(mounts_at(folder), 0);
    (void)::waitpid(first[0], &status, 0);
    EXPECT_EQ(answer({"status"})["locations"][0]["path"], folder.string());
    EXPECT_EQ(mounts_at(folder), 1);

    // The program quits: the folder is unmounted, and stays registered for the next start.
    EXPECT_EQ(answer({"rest"}), (Json{{"ok", true}}));
    EXPECT_EQ(mounts_at(folder), 0);
    EXPECT_FALSE(loc::mounted(folder));
    EXPECT_EQ(answer({"status"})["locations"][0]["path"], folder.string());
    EXPECT_EQ(mounts_at(folder), 1);

    // A removed location leaves no mount, no bookmark and no folder.
    EXPECT_EQ(answer({"sync"}, R"({"workspaces": []})")["locations"], Json::array());
    EXPECT_EQ(mounts_at(folder), 0);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(test_support::read_file(root / "config" / "gtk-3.0" / "bookmarks"), "");
}

// Whether a thread (/proc/<pid>/task/<tid>) is inside a system call whose number and first arguments are
// `call` (as the kernel shows them: "3 0x4"), and, when `asleep`, sleeping there rather than running.
bool inside(const fs::path& task, const std::string& call, bool asleep = false) {
    const auto syscall = base::read_regular(task / "syscall");
    if (!syscall || !syscall->starts_with(call + ' ')) return false;
    if (!asleep) return true;
    const auto stat = base::read_regular(task / "stat");
    const auto name_end = stat ? stat->rfind(')') : std::string::npos;
    if (name_end == std::string::npos || name_end + 2 >= stat->size()) return false;
    const char state = (*stat)[name_end + 2];
    return state == 'S' || state == 'D';
}

// Whether the host serving the folder has taken every request the kernel has for it: each of its threads that
// take them sleeps in a read of the kernel's device, waiting for the next. A request the kernel queues wakes
// one of them, which runs until it has answered the request or handed it on, so a request this process waits
// on (its thread asleep in the system call) is then in the host's hands.
bool host_idle(const fs::path& folder) {
    const auto serving = test_support::files_hosts(folder);
    if (serving.size() != 1) return false;
    const fs::path process = fmt::format("/proc/{}", serving[0]);
    std::error_code failed;
    std::string device;
    for (const auto& fd : fs::directory_iterator(process / "fd", failed)) {
        std::error_code closed;
        if (fs::read_symlink(fd.path(), closed) == "/dev/fuse") device = fd.path().filename().string();
    }
    if (failed || device.empty()) return false;
    const std::string taking = fmt::format("{} {:#x}", SYS_read, std::stoi(device));
    int waiting = 0;
    for (const auto& task : fs::directory_iterator(process / "task", failed))
        waiting += inside(task.path(), taking, true) ? 1 : 0;
    return !failed && waiting == kWorkers;
}

// Waits, polling, until `now` holds (at most a minute of real time).
bool eventually(const std::function<bool()>& now) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!now()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs a system call on a thread of its own: its errno, or 0; and the thread's id while it runs.
struct Calling {
    Calling(long number, std::function<int()> call)
        : number(number), done(std::async(std::launch::async, [this, call = std::move(call)] {
              thread.set_value(static_cast<pid_t>(::gettid()));
              return call() == 0 ? 0 : errno;
          })) {}
    fs::path task() { return fmt::format("/proc/self/task/{}", tid.get()); }
    // Once it is in the kernel's call (the request on its way to the host).
    bool underway() {
        return eventually([&] { return inside(task(), std::to_string(number)); });
    }
    // Whether the host holds the request it made now: it waits for an answer the host has not given yet.
    bool in_host(const fs::path& folder) {
        return inside(task(), std::to_string(number), true) && host_idle(folder);
    }
    bool waiting_on_host(const fs::path& folder) {
        return eventually([&] { return in_host(folder); });
    }
    long number;
    std::promise<pid_t> thread;
    std::shared_future<pid_t> tid = thread.get_future().share();
    std::future<int> done;
};

// Closes the descriptor on a thread of its own.
struct Closing : Calling {
    explicit Closing(int fd) : Calling(SYS_close, [fd] { return ::close(fd); }) {}
};

TEST_F(Mounted, ACloseSendsOnlyWhatItsHandleWroteAndARefusalStaysTheWriters) {
    service.file("Docs/big.txt", std::string(64 << 10, 'b'));
    mount();
    // The shell opens with O_TRUNC and closes that descriptor before it writes: only what it wrote goes up.
    ASSERT_TRUE(shell("printf new > big.txt").ok());
    auto saves = asked("PUT", WorkspaceService::kFile);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].body, "new");
    EXPECT_EQ(service.at("Docs/big.txt")->contents, "new");

    // A reader's close while a writer is half-way sends nothing of the writer's. (Both in this process: a
    // program started meanwhile would close a copy of the writer's descriptor, which is the writer's close.)
    const fs::path file = folder / "Docs" / "big.txt";
    base::Fd writer(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(writer.open());
    ASSERT_EQ(::pwrite(writer.get(), "half", 4, 0), 4);
    {
        base::Fd reader(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        char four[4];
        ASSERT_EQ(::read(reader.get(), four, sizeof four), 4);
        EXPECT_EQ(::close(reader.release()), 0);
    }
    EXPECT_EQ(asked("PUT", WorkspaceService::kFile).size(), 1u);
    ASSERT_EQ(::close(writer.release()), 0);
    EXPECT_EQ(service.at("Docs/big.txt")->contents, "half");

    // The service refuses saves: the writer's close fails, the service keeps its bytes, and they read again.
    executor.answer("PUT", std::string(WorkspaceService::kFile), test_support::Reply{.status = 503});
    const int first = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(first, 0);
    const int second = ::dup(first);
    EXPECT_EQ(::close(first), 0);
    ASSERT_EQ(::write(second, "refused", 7), 7);
    EXPECT_EQ(::close(second), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(service.at("Docs/big.txt")->contents, "half");
    EXPECT_EQ(command("cat", {file.string()}).out, "half");
    // Nobody else's close sends it later.
    EXPECT_EQ(asked("PUT", WorkspaceService::kFile).size(), 3u);
}

// A refused close drops what its handle wrote, and the kernel has forgotten it by the time the writer hears
// the refusal: the file opened right after is the service's, its size and its bytes, not what was refused.
TEST_F(Mounted, AFileOpenedRightAfterItsCloseWasRefusedIsTheServicesAtOnce) {
    mount();
    const fs::path file = folder / "Docs" / "a.txt";
    executor.answer("PUT", std::string(WorkspaceService::kFile), test_support::Reply{.status = 503});
    const std::string refused(48 << 10, 'r');
    for (int round = 0; round < 20 && !HasFailure(); ++round) {
        base::Fd writer(::open(file.c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(writer.open());
        ASSERT_EQ(::pwrite(writer.get(), refused.data(), refused.size(), 0),
                  static_cast<ssize_t>(refused.size()));
        ASSERT_EQ(::close(writer.release()), -1) << "round " << round;
        EXPECT_EQ(errno, EIO);
        const std::string read = test_support::read_file(file);
        EXPECT_TRUE(read == "alpha") << "round " << round << ": " << read.size() << " bytes read";
        struct stat seen {};
        ASSERT_EQ(::stat(file.c_str(), &seen), 0);
        EXPECT_EQ(seen.st_size, 5) << "round " << round;
    }
    EXPECT_EQ(service.at("Docs/a.txt")->contents, "alpha");
}

// A file opened to append is written at the end of its copy, though the kernel, which keeps one size for the
// file and puts an append there, last took the size of another handle's copy: one whose save the service
// refused, written on past the service's end.
TEST_F(Mounted, AnAppendGoesAtTheEndOfItsCopyThoughAnotherHandleWroteFurther) {
    mount();
    const fs::path file = folder / "Docs" / "a.txt";
    base::Fd editor(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(editor.open());
    ASSERT_EQ(::pwrite(editor.get(), "ALPHA and more", 14, 0), 14);
    service.fail(std::string(WorkspaceService::kFile), 503);
    EXPECT_EQ(::fsync(editor.get()), -1);
    service.heal();

    base::Fd appender(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(appender.open());
    ASSERT_EQ(::pwrite(editor.get(), "!", 1, 13), 1);
    ASSERT_EQ(::write(appender.get(), "+log", 4), 4);
    ASSERT_EQ(::close(appender.release()), 0) << std::strerror(errno);
    EXPECT_EQ(service.at("Docs/a.txt")->contents, "alpha+log");
    EXPECT_EQ(test_support::read_file(file), "alpha+log");
}

// The kernel keeps one size for a file; a handle that reads and writes on after the service refused its save
// must be told the size of what it holds, not the service's, or it reads an end of file inside its own bytes.
TEST_F(Mounted, AHandleWritingOnAfterARefusedSaveIsToldTheSizeOfWhatItHolds) {
    mount();
    const fs::path file = folder / "Docs" / "a.txt";
    base::Fd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(fd.open());
    const auto read_at = [&](off_t off, std::size_t size) {
        std::string got(size, '\0');
        const ssize_t n = ::pread(fd.get(), got.data(), size, off);
        got.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return got;
    };
    const auto size = [&] {
        struct stat seen {};
        return ::fstat(fd.get(), &seen) == 0 ? seen.st_size : off_t{-1};
    };
    ASSERT_EQ(::pwrite(fd.get(), "ALPHA and more", 14, 0), 14);
    service.fail(std::string(WorkspaceService::kFile), 503);
    EXPECT_EQ(::fsync(fd.get()), -1);
    EXPECT_EQ(errno, EIO);
    service.heal();
    EXPECT_EQ(service.at("Docs/a.txt")->contents, "alpha");
    // Refused: the handle still reads what it wrote, past what the service holds.
    EXPECT_EQ(read_at(6, 20), "and more");

    // Cut, saved, and written on past the cut.
    ASSERT_EQ(::ftruncate(fd.get(), 3), 0);
    ASSERT_EQ(::fsync(fd.get()), 0) << std::strerror(errno);
    EXPECT_EQ(service.at("Docs/a.txt")->contents, "ALP");
    ASSERT_EQ(::pwrite(fd.get(), "0123456789", 10, 8), 10);
    EXPECT_EQ(size(), 18);
    EXPECT_EQ(read_at(8, 20), "0123456789");
    ASSERT_EQ(::close(fd.release()), 0);
    EXPECT_EQ(service.at("Docs/a.txt")->contents, std::string("ALP\0\0\0\0\0" "0123456789", 18));
    EXPECT_EQ(test_support::read_file(file), std::string("ALP\0\0\0\0\0" "0123456789", 18));
}

// The host itself, without a mount: a folder's listing asked before changes made here (a file saved with
// more bytes, a new file made) and answered after them, as it stood when it was asked. It neither loses the
// new file nor tells the saved one's older size, when it is answered or later.
TEST_F(Mounted, AListingAskedBeforeChangesMadeHereNeitherLosesNorAgesWhatTheyMade) {
    base::ManualClock clock;
    test_support::TempDir copies;
    Aside aside(folder, "w1");
    Host host({.identifier = "w1", .display_name = "Plans"}, copies.path(), aside,
              wenlox_files::Setup{.origins = {executor.api()}, .clock = &clock});
    using Listed = std::expected<Host::Names, int>;
    const auto names_of = [&](fuse_ino_t folder) {
        std::promise<Listed> got;
        host.names(folder, [&](Listed all) { got.set_value(std::move(all)); });
        return got.get_future().get();
    };
    const auto ino_of = [](const Listed& all, std::string_view name) -> std::optional<fuse_ino_t> {
        if (!all) return std::nullopt;
        for (const auto& [one, ino] : *all)
            if (one == name) return ino;
        return std::nullopt;
    };
    const auto docs = ino_of(names_of(FUSE_ROOT_ID), "Docs");
    ASSERT_TRUE(docs);
    const auto a = ino_of(names_of(*docs), "a.txt");
    // Held as the kernel holds what it was answered.
    ASSERT_TRUE(a && host.reference(*docs) && host.reference(*a));
    const auto saved = [&](fuse_ino_t ino, bool truncates, std::string_view bytes) {
        auto copy = host.open(ino, truncates);
        if (!copy) return copy.error();
        if (::pwrite((*copy)->fd.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            return errno;
        {
            std::lock_guard hold{(*copy)->mutex};
            ++(*copy)->written;
        }
        std::promise<int> done;
        host.save(ino, *copy, true, [&](int error) { done.set_value(error); });
        const int error = done.get_future().get();
        host.release(ino, *copy);
        return error;
    };

    // The first listing asked from now on waits, and then answers the workspace as it was before the changes.
    host.provider().workspace()->wrote();
    host.renamed_in(*docs);
    const std::string before = base::json::compact(service.listing()).value_or("");
    std::promise<void> go;
    const std::shared_future<void> gone = go.get_future().share();
    std::atomic<int> listings = 0;
    executor.answer("GET", std::string(WorkspaceService::kFiles), [&, gone](const test_support::Recorded&) {
        if (listings++ == 0) {
            gone.wait();
            return test_support::Reply{.body = before};
        }
        return test_support::Reply{.body = base::json::compact(service.listing()).value_or("")};
    });
    std::promise<Listed> first;
    host.names(*docs, [&](Listed all) { first.set_value(std::move(all)); });
    ASSERT_TRUE(eventually([&] { return listings.load() == 1; }));

    ASSERT_EQ(saved(*a, true, "alpha more"), 0);
    const auto made = host.make_pending(*docs, "n.txt");
    ASSERT_TRUE(made);
    ASSERT_EQ(saved(*made, false, "new"), 0);
    ASSERT_EQ(service.at("Docs/a.txt")->contents, "alpha more");
    ASSERT_TRUE(service.at("Docs/n.txt"));
    go.set_value();

    const auto answered = first.get_future().get();
    EXPECT_TRUE(ino_of(answered, "n.txt"));
    EXPECT_TRUE(ino_of(names_of(*docs), "n.txt"));
    EXPECT_EQ(ino_of(names_of(*docs), "a.txt"), a);
    const auto now = host.node(*a);
    ASSERT_TRUE(now && now->item);
    EXPECT_EQ(now->item->size, 10);
}

TEST_F(Mounted, AFlushAnswersTheSaveOnItsWayAndSavesOfAFileGoOneAfterAnother) {
    mount();
    const fs::path file = folder / "Docs" / "a.txt";
    // Two closes at once: the second save waits for the first and is based on what it answered, so the
    // service keeps no copy beside the file.
    {
        const int one = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        const int two = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_TRUE(one >= 0 && two >= 0);
        ASSERT_EQ(::pwrite(one, "ONE", 3, 0), 3);
        executor.hold(std::string(WorkspaceService::kFile));
        Closing first(one);
        ASSERT_TRUE(executor.await_held(1));
        ASSERT_EQ(::pwrite(two, "TWO", 3, 0), 3);
        Closing then(two);
        ASSERT_TRUE(then.underway());
        executor.release();
        EXPECT_EQ(first.done.get(), 0);
        EXPECT_EQ(then.done.get(), 0);
    }
    EXPECT_FALSE(service.at("Docs/a.txt 2"));
    EXPECT_EQ(service.at("Docs/a.txt")->contents, "TWOha");

    // A parent and its child share a descriptor; the child's close sends what it wrote, and the parent's,
    // which wrote nothing more, answers how that save went.
    const int shared = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(shared, 0);
    executor.hold(std::string(WorkspaceService::kFile));
    const pid_t child = ::fork();
    if (child == 0) {
        (void)!::write(shared, "child", 5);
        ::_exit(0);
    }
    ASSERT_TRUE(executor.await_held(1));
    Closing parent(shared);
    ASSERT_TRUE(parent.waiting_on_host(folder));
    service.fail(std::string(WorkspaceService::kFile), 503);
    executor.release();
    EXPECT_EQ(parent.done.get(), EIO);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    service.heal();
    EXPECT_EQ(service.at("Docs/a.txt")->contents, "TWOha");
}

TEST_F(Mounted, AnOpenFileReadsTheCopyItOpenedAfterTheWorkspaceChanges) {
    mount();
    const fs::path file = folder / "Docs" / "a.txt";
    // Read past the kernel's pages, which the openings of a file share, so that every read asks the host.
    base::Fd open(::open(file.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC));
    ASSERT_TRUE(open.open());
    std::string read(5, '\0');
    ASSERT_EQ(::pread(open.get(), read.data(), read.size(), 0), 5);
    service.change("Docs/a.txt", "changed");
    ASSERT_EQ(answer({"signal", "w1"}), (Json{{"ok", true}}));
    // A new opening reads the new bytes ...
    EXPECT_EQ(command("cat", {file.string()}).out, "changed");
    // ... while the one opened before reads on what it opened.
    EXPECT_EQ(::pread(open.get(), read.data(), read.size(), 0), 5) << std::strerror(errno);
    EXPECT_EQ(read, "alpha") << base::Json(base::text::lossy(read)).dump();
}

TEST_F(Mounted, ReadingThousandsOfFilesHoldsFewDescriptorsAndACacheWithinItsBudget) {
    constexpr int kFiles = 2000;
    const std::string bytes(1024, 'x');
    std::vector<std::string> paths;
    for (int n = 0; n < kFiles; ++n) {
        service.file(fmt::format("Docs/f{:04}.txt", n), bytes);
        paths.push_back((folder / "Docs" / fmt::format("f{:04}.txt", n)).string());
    }
    test_support::ScopedEnv budget{"WENLOX_FILES_CACHE_KB", "64"};
    // The host starts under the usual limit of open files.
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    rlimit usual = was;
    usual.rlim_cur = std::min<rlim_t>(1024, was.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
    mount();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);

    const auto cat = command("cat", paths);
    ASSERT_TRUE(cat.ok()) << cat.err.substr(0, 300);
    EXPECT_EQ(cat.out.size(), bytes.size() * kFiles);
    EXPECT_EQ(command("cat", {paths.front()}).out, bytes);
    const auto served = test_support::files_hosts(folder);
    ASSERT_EQ(served.size(), 1u);
    const auto descriptors = std::distance(fs::directory_iterator(fmt::format("/proc/{}/fd", served[0])), {});
    EXPECT_LT(descriptors, 100);
    std::uintmax_t kept = 0;
    for (const auto& one : fs::directory_iterator(copies()))
        if (one.is_regular_file()) kept += one.file_size();
    EXPECT_LE(kept, (64u << 10) + bytes.size());
}

TEST_F(Mounted, ASilentOrDrippingRequestHoldsNothingElseForLong) {
    test_support::ScopedEnv total{"WENLOX_FILES_TOTAL_MS", "3000"};
    mount();
    ASSERT_TRUE(command("ls", {folder.string()}).ok());
    // A folder that goes to the Trash and never hears back: the rest of the mount answers meanwhile.
    executor.hold(std::string(WorkspaceService::kTrash));
    auto rmdir =
        std::async(std::launch::async, [&] { return command("rmdir", {(folder / "Empty").string()}); });
    ASSERT_TRUE(executor.await_held(1));
    const auto ls = base::proc::run({.program = "/usr/bin/ls",
                                     .args = {"-l", (folder / "Docs").string(), (folder / "Old").string()},
                                     .limit = 20s});
    EXPECT_TRUE(ls.ok()) << ls.why << ls.err;
    executor.release();
    // However the trash ended (answered, or given up at its deadline), it ended.
    EXPECT_EQ(rmdir.get().end, base::proc::Result::End::exited);

    // A listing that drips a byte at a time fails at the deadline rather than when the service is done.
    executor.answer("GET", std::string(WorkspaceService::kFiles),
                    test_support::Reply{.body = service.listing().dump() + std::string(4096, ' '),
                                        .trickle = std::chrono::milliseconds{20}});
    ASSERT_EQ(answer({"signal", "w1"}), (Json{{"ok", true}}));
    const auto dripped =
        base::proc::run({.program = "/usr/bin/ls", .args = {(folder / "Old").string()}, .limit = 30s});
    EXPECT_EQ(dripped.end, base::proc::Result::End::exited);
    EXPECT_NE(dripped.err.find("Input/output error"), std::string::npos) << dripped.err;
}

// The most this process's child has had in memory at once, in KiB.
std::int64_t peak_kib(pid_t pid) {
    const auto status = base::read_regular(fmt::format("/proc/{}/status", pid)).value_or("");
    const auto at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + 6);
}

TEST_F(Mounted, OversizedAnswersLeaveTheHostsMemoryAndCacheBounded) {
    test_support::ScopedEnv listing{"WENLOX_FILES_LISTING_KB", "1024"};
    mount();
    const fs::path file = folder / "Docs" / "a.txt";
    // Listed at 5 bytes, sent as 64 MiB: cut, and nothing of it stays.
    const fs::path huge = root / "huge.bin";
    {
        std::ofstream out(huge, std::ios::binary);
        const std::string mebibyte(1 << 20, 'h');
        for (int n = 0; n < 64; ++n)
            out << mebibyte;
    }
    executor.answer("GET", std::string(WorkspaceService::kFile),
                    test_support::Reply{.content_type = "application/octet-stream", .file = huge});
    const auto cut = command("cat", {file.string()});
    // A reader is served the listed bytes as they arrive, so cat may be done before the rest is cut; a read
    // that waited for the cut fails as one.
    if (!cut.ok()) {
        EXPECT_NE(cut.err.find("Input/output error"), std::string::npos) << cut.err;
    }
    // The cut's partial file may go while it is counted.
    std::uintmax_t kept = 0;
    std::error_code error;
    for (auto one = fs::recursive_directory_iterator(copies(), error);
         !error && one != fs::recursive_directory_iterator(); one.increment(error)) {
        std::error_code gone;
        if (const auto size = fs::file_size(one->path(), gone); !gone) kept += size;
    }
    EXPECT_LT(kept, 4u << 20);
    // Sent with no body at all: no empty file.
    executor.answer("GET", std::string(WorkspaceService::kFile),
                    test_support::Reply{.body = "", .content_type = "application/octet-stream"});
    EXPECT_FALSE(command("cat", {file.string()}).ok());

    // A listing larger than is taken: refused before it is held.
    Json items = Json::array();
    for (int n = 0; n < 100000; ++n)
        items.push_back(Json{{"id", fmt::format("i{}", n)},
                             {"path", fmt::format("Docs/n{}.txt", n)},
                             {"folder", false},
                             {"size", 1}});
    const std::string big = Json{{"tag", "big"}, {"items", items}}.dump();
    ASSERT_GT(big.size(), 4u << 20);
    const auto host = test_support::files_hosts(folder).at(0);
    const auto before = peak_kib(host);
    executor.answer("GET", std::string(WorkspaceService::kFiles), test_support::Reply{.body = big});
    ASSERT_EQ(answer({"signal", "w1"}), (Json{{"ok", true}}));
    EXPECT_FALSE(command("ls", {(folder / "Old").string()}).ok());
    EXPECT_LT(peak_kib(host) - before, 8 << 10);
}

TEST_F(Mounted, AnEntryThatCanBeNoNameIsPassedOverAndTheRestServed) {
    executor.answer("GET", std::string(WorkspaceService::kFiles), [&](const Recorded&) {
        std::string listing = service.listing().dump();
        const std::string bad =
            R"({"path": "", "folder": true}, {"path": "Docs/bad\ud800.txt", "folder": false, "id": "x1"}, )"
            R"({"path": "Docs/../up", "folder": true}, {"path": "Docs/)" +
            std::string(300, 'n') + R"(", "folder": false, "id": "x2"}, )";
        listing.insert(listing.find("[{") + 1, bad);
        // The listing's tag too holds half a surrogate pair.
        listing.insert(listing.find(R"("tag":")") + 7, R"(\udc00)");
        return test_support::Reply{.body = listing};
    });
    mount();
    EXPECT_EQ(command("ls", {folder.string()}).out, "Docs\nEmpty\nOld\n");
    EXPECT_EQ(command("ls", {(folder / "Docs").string()}).out, "a.txt\n");
    EXPECT_EQ(command("cat", {(folder / "Docs" / "a.txt").string()}).out, "alpha");
    // A change made here: the workspace is listed again, as it is held.
    ASSERT_TRUE(command("mkdir", {(folder / "Docs" / "New").string()}).ok());
    const auto ls = command("ls", {(folder / "Docs").string()});
    EXPECT_EQ(ls.out, "New\na.txt\n") << ls.err;
    EXPECT_EQ(command("cat", {(folder / "Docs" / "a.txt").string()}).out, "alpha");
}

TEST_F(Mounted, AFilePutInAnothersPlaceIsItsNextVersion) {
    mount();
    const std::string id = service.at("Docs/a.txt")->id;
    const std::string head = service.at("Docs/a.txt")->head;
    const fs::path file = folder / "Docs" / "a.txt";
    // As a shell saves through a temporary file, closed before the rename, and as GLib's editors do, the
    // temporary still open while it is renamed.
    ASSERT_TRUE(shell("printf 'saved once' > .goutputstream-ONE && mv .goutputstream-ONE a.txt").ok());
    EXPECT_EQ(service.at("Docs/a.txt")->contents, "saved once");
    const fs::path temporary = folder / "Docs" / ".goutputstream-TWO";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "saved twice", 11), 11);
    ASSERT_EQ(::rename(temporary.c_str(), file.c_str()), 0) << std::strerror(errno);
    EXPECT_EQ(::close(fd), 0);

    const auto kept = service.at("Docs/a.txt");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->id, id);
    EXPECT_NE(kept->head, head);
    EXPECT_EQ(kept->contents, "saved twice");
    EXPECT_EQ(command("cat", {file.string()}).out, "saved twice");
    EXPECT_EQ(command("ls", {"-A", (folder / "Docs").string()}).out, "a.txt\n");
    EXPECT_TRUE(asked("POST", WorkspaceService::kFile).empty());
    EXPECT_TRUE(asked("POST", WorkspaceService::kTrash).empty());
    EXPECT_EQ(asked("PUT", WorkspaceService::kFile).size(), 2u);
}

// Put in another's place, then refused the removal of its own name: the rename fails, the service keeps the
// file's bytes as the other's next version and the file under its own name too, and each name reads the file
// the service keeps under it, not an inode the kernel was told of before.
TEST_F(Mounted, AFilePutInAnothersPlaceWhoseOwnNameCouldNotGoReadsAsTheServiceKeepsBoth) {
    service.file("Docs/b.txt", "beta");
    mount();
    const fs::path a = folder / "Docs" / "a.txt";
    const fs::path b = folder / "Docs" / "b.txt";
    EXPECT_EQ(test_support::read_file(a), "alpha");
    EXPECT_EQ(test_support::read_file(b), "beta");
    service.fail(std::string(WorkspaceService::kTrash), 503);
    EXPECT_NE(::rename(b.c_str(), a.c_str()), 0);
    EXPECT_EQ(errno, EIO);
    service.heal();
    EXPECT_EQ(service.at("Docs/a.txt")->contents, "beta");
    EXPECT_EQ(service.at("Docs/b.txt")->contents, "beta");
    EXPECT_EQ(command("cat", {a.string()}).out, "beta");
    EXPECT_EQ(command("cat", {b.string()}).out, "beta");
}

// A folder opened before a file in it was renamed away still lists the name, as it was, but the kernel is
// given nothing of that name to keep: looked up afterwards, it is gone.
TEST_F(Mounted, ANameListedFromBeforeARenameDoesNotAnswerForTheFileAfterIt) {
    mount();
    const fs::path docs = folder / "Docs";
    EXPECT_EQ(command("ls", {docs.string()}).out, "a.txt\n");
    DIR* opened = ::opendir(docs.c_str());
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(::rename((docs / "a.txt").c_str(), (folder / "Old" / "a.txt").c_str()), 0)
        << std::strerror(errno);
    std::vector<std::string> listed;
    while (const dirent* one = ::readdir(opened))
        listed.emplace_back(one->d_name);
    ::closedir(opened);
    EXPECT_NE(std::ranges::find(listed, "a.txt"), listed.end());
    struct stat seen {};
    EXPECT_NE(::stat((docs / "a.txt").c_str(), &seen), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(command("cat", {(folder / "Old" / "a.txt").string()}).out, "alpha");
}

TEST_F(Mounted, WhatWasSavedInTheFolderWhileNothingWasMountedIsMovedAsideAndSaid) {
    mount();
    ASSERT_EQ(answer({"rest"}), (Json{{"ok", true}}));
    // Nothing mounted: the folder takes nothing (but from the system's own user, as the tests run).
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::owner_write, fs::perms::none);
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    test_support::write_file(folder / "left.txt", "left here");
    testing::internal::CaptureStderr();
    EXPECT_EQ(answer({"status"})["locations"][0]["path"], folder.string());
    const std::string said = testing::internal::GetCapturedStderr();
    const fs::path aside = folder.parent_path() / "Plans (not in the workspace)";
    EXPECT_EQ(test_support::read_file(aside / "left.txt"), "left here");
    EXPECT_NE(said.find(fmt::format(fmt::runtime(kStraysMoved), folder.string(), aside.string())),
              std::string::npos)
        << said;
    EXPECT_EQ(command("ls", {folder.string()}).out, "Docs\nEmpty\nOld\n");
}

TEST_F(Mounted, APairingThisBuildDoesNotTakeIsSaidOnce) {
    const Json computer = {{"pairing", {{"token", service.token()}, {"api", "http://127.0.0.1:1"}}}};
    test_support::write_file(root / "config" / wenloxFiles::hostIdentifier() / "computer.json",
                             base::json::compact(computer).value_or(""));
    testing::internal::CaptureStderr();
    mount();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string why = fmt::format(fmt::runtime(wenloxFiles::kOriginNotTaken), "\"http://127.0.0.1:1\"");
    EXPECT_NE(said.find(why), std::string::npos) << said;
    EXPECT_EQ(said.find(why), said.rfind(why)) << said;
    const auto ls = command("ls", {folder.string()});
    EXPECT_NE(ls.err.find("Permission denied"), std::string::npos) << ls.err;
}

TEST_F(Mounted, NamesModesUnlinkedFilesNewNamesTakenVersionsAndTimesAnswerAsTheyAre) {
    const auto mounted_at = std::chrono::system_clock::now() - 5s;
    mount();
    const fs::path docs = folder / "Docs";
    // Longer names than the mount says it takes are refused, not made.
    const std::string long_name(256, 'n');
    errno = 0;
    EXPECT_EQ(::open((docs / long_name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(::mkdir((docs / long_name).c_str(), 0755), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(command("stat", {"-f", "-c", "%l", folder.string()}).out, "255\n");

    // An open file that was unlinked still answers for itself, with no link left, and reads what it opened,
    // even when the unlink came before its copy did.
    {
        executor.hold(std::string(WorkspaceService::kFile));
        base::Fd open(::open((docs / "a.txt").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(open.open());
        ASSERT_TRUE(executor.await_held(1));
        const fs::path name = docs / "a.txt";
        Calling unlinked(SYS_unlink, [&] { return ::unlink(name.c_str()); });
        // The copy comes once the unlink is done or in the host's hands.
        ASSERT_TRUE(eventually([&] {
            return unlinked.done.wait_for(0s) == std::future_status::ready || unlinked.in_host(folder);
        }));
        executor.release();
        EXPECT_EQ(unlinked.done.get(), 0);
        struct stat seen {};
        ASSERT_EQ(::fstat(open.get(), &seen), 0) << std::strerror(errno);
        EXPECT_EQ(seen.st_nlink, 0u);
        EXPECT_EQ(seen.st_size, 5);
        std::string read(5, '\0');
        EXPECT_EQ(::pread(open.get(), read.data(), read.size(), 0), 5) << std::strerror(errno);
        EXPECT_EQ(read, "alpha");
        // Deleted once its bytes came.
        EXPECT_TRUE(eventually([&] { return !service.at("Docs/a.txt"); }));
    }

    // Modes are not kept: a change is refused, the mode shown is no change.
    service.file("Docs/b.txt", "bravo");
    EXPECT_EQ(::chmod((docs / "b.txt").c_str(), 0600), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(::chmod((docs / "b.txt").c_str(), 0644), 0);

    // A download whose versions are not the listing's is not fetched again at the next opening.
    const auto fetched = asked("GET", WorkspaceService::kFile).size();
    executor.answer(
        "GET", std::string(WorkspaceService::kFile),
        test_support::Reply{.body = "bravo",
                            .content_type = "application/octet-stream",
                            .headers = {{"X-Wenlox-Head", "other"}, {"X-Wenlox-Bytes", "other"}}});
    EXPECT_EQ(command("cat", {(docs / "b.txt").string()}).out, "bravo");
    EXPECT_EQ(command("cat", {(docs / "b.txt").string()}).out, "bravo");
    EXPECT_EQ(asked("GET", WorkspaceService::kFile).size(), fetched + 1);

    // A new file whose name the service has taken meanwhile: its writer hears it, and no other name is made.
    executor.answer("POST", std::string(WorkspaceService::kFile), test_support::Reply{.status = 409});
    const int made = ::open((docs / "c.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(made, 0);
    ASSERT_EQ(::write(made, "charlie", 7), 7);
    EXPECT_EQ(::close(made), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(asked("POST", WorkspaceService::kFile).size(), 1u);

    // The mount point's times are those of its mounting.
    struct stat top {};
    ASSERT_EQ(::stat(folder.c_str(), &top), 0);
    EXPECT_GE(std::chrono::system_clock::from_time_t(top.st_mtime), mounted_at);
}

TEST_F(Mounted, ComputerOpenOfAWorkspaceFileOpensItInItsPlaceUnderTheMount) {
    ASSERT_EQ(sync()["ok"], true);
    computer::finder::Finder finder;
    finder.replace_locations(computer::finder::mac::locations_of(answer({"status"})).value());
    EXPECT_EQ(computer::finder::location_folder(finder.locations(), "w1"), folder);
    executor.answer("GET", std::string(computer::workspace::kEntryPath),
                    test_support::Reply{.body = Json{{"workspace", "w1"}, {"path", "Docs/a.txt"}}.dump()});

    // The program's own Finder state is made at its start; here the test's stands in for it.
    base::Replaced placing{computer::workspace::place,
                           [&](shell::App&, const computer::Pairing& pairing, std::string_view workspace,
                               std::string_view path, bool) -> computer::workspace::Placed {
                               auto local = computer::workspace::local_of(pairing, finder, workspace, path);
                               if (!local) return std::unexpected(local.error().text);
                               return *local;
                           }};
    // The opener only records what it was to open.
    std::vector<std::string> opened;
    base::Replaced opening{computer::workspace::open_placed, [&](computer::Computer&, const Json& arguments) {
                               opened.push_back(arguments["path"].get<std::string>());
                               return computer::acts::ok("Opened.");
                           }};
    computer::Computer computer{root / "computer.json", computer::Config{}};
    computer.update([](computer::Config& config) { config.enabled = true; });
    shell::Headless app;
    const computer::Pairing pairing{"tok", executor.api(), "m"};
    const Json open = {{"name", "ComputerOpen"},
                       {"arguments", {{"workspace_file", "/workspace/Docs/a.txt"}, {"workspace", "w1"}}}};
    EXPECT_EQ(
        computer::workspace::see_or_open(app, computer::executor_client(), pairing, "1.2.3", computer, open),
        computer::acts::ok("Opened."));
    EXPECT_EQ(opened, std::vector<std::string>{(folder / "Docs" / "a.txt").string()});
    EXPECT_EQ(test_support::read_file(folder / "Docs" / "a.txt"), "alpha");
}

// Makes a new file in the mount as an editor saves it: written, flushed to the disk and closed, each answered
// without an error.
void save_synced(const fs::path& file, std::string_view bytes) {
    base::Fd made(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(made.open()) << file << ": " << std::strerror(errno);
    ASSERT_EQ(::write(made.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::fsync(made.get()), 0) << file << ": " << std::strerror(errno);
    ASSERT_EQ(::close(made.release()), 0) << file << ": " << std::strerror(errno);
}

// Kills the host serving the folder, as a crash would, and waits until it is gone.
void kill_host(const fs::path& folder) {
    const auto serving = test_support::files_hosts(folder);
    ASSERT_EQ(serving.size(), 1u);
    ASSERT_EQ(::kill(serving[0], SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(serving[0], &status, 0), serving[0]);
}

TEST_F(Mounted, NewHiddenFilesGoUpAndOnlyTheTemporariesOfEditorsAndSystemsStayHere) {
    mount();
    const std::pair<std::string, bool> names[] = {
        {".env", true},
        {".gitignore", true},
        {".config.json", true},
        {".notes.swift", true},
        {".~lock.report.odt#", false},
        {".a.txt.swp", false},
        {".a.txt.swo", false},
        {".a.txt.swx", false},
        {".a.txt.swp~", false},
        {".goutputstream-X1Y2Z3", false},
        {".#a.txt", false},
        {".DS_Store", false},
        {"._a.txt", false},
        {base::sibling_of(folder / "Docs" / "a.txt").filename().string(), false},
    };
    for (const auto& [name, sent] : names) {
        save_synced(folder / "Docs" / name, "bytes of " + name);
        const auto kept = service.at("Docs/" + name);
        EXPECT_EQ(kept.has_value(), sent) << name;
        if (kept) {
            EXPECT_EQ(kept->contents, "bytes of " + name);
        }
        // Either way the member reads what was saved.
        EXPECT_EQ(test_support::read_file(folder / "Docs" / name), "bytes of " + name) << name;
    }
}

TEST_F(Mounted, ASavedHiddenFileIsInTheWorkspaceAfterItsHostIsKilled) {
    mount();
    const fs::path env = folder / "Docs" / ".env";
    save_synced(env, "KEY=value\n");
    kill_host(folder);
    // The next host, started as the program starts it.
    EXPECT_EQ(answer({"status"})["locations"][0]["path"], folder.string());
    ASSERT_TRUE(service.at("Docs/.env"));
    EXPECT_EQ(service.at("Docs/.env")->contents, "KEY=value\n");
    EXPECT_EQ(command("cat", {env.string()}).out, "KEY=value\n");
}

TEST_F(Mounted, TemporariesThatNeverWentUpAreKeptByTheirPathsWhenTheHostEnds) {
    mount();
    save_synced(folder / "Docs" / ".~lock.a#", "docs lock");
    save_synced(folder / "Old" / ".~lock.a#", "old lock");
    save_synced(folder / "Docs" / ".a.txt.swp", "swap");
    const pid_t serving = test_support::files_hosts(folder).at(0);
    ASSERT_EQ(answer({"rest"}), (Json{{"ok", true}}));
    int status = 0;
    ASSERT_EQ(::waitpid(serving, &status, 0), serving);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const fs::path aside = folder.parent_path() / "Plans (not in the workspace)";
    EXPECT_EQ(test_support::read_file(aside / "Docs" / ".~lock.a#"), "docs lock");
    EXPECT_EQ(test_support::read_file(aside / "Old" / ".~lock.a#"), "old lock");
    EXPECT_EQ(test_support::read_file(aside / "Docs" / ".a.txt.swp"), "swap");
    EXPECT_TRUE(asked("POST", WorkspaceService::kFile).empty());
}

TEST_F(Mounted, TemporariesOfAKilledHostAreKeptByTheirPathsAndSaidByTheNextOne) {
    mount();
    save_synced(folder / "Docs" / ".~lock.a#", "docs lock");
    save_synced(folder / "Old" / ".~lock.a#", "old lock");
    // Moved while here: kept where it went. Unlinked: gone for good.
    save_synced(folder / "Docs" / ".#moved", "moved");
    ASSERT_EQ(::rename((folder / "Docs" / ".#moved").c_str(), (folder / "Old" / ".#there").c_str()), 0)
        << std::strerror(errno);
    save_synced(folder / "Docs" / ".goutputstream-GONE", "gone");
    ASSERT_EQ(::unlink((folder / "Docs" / ".goutputstream-GONE").c_str()), 0) << std::strerror(errno);
    kill_host(folder);

    testing::internal::CaptureStderr();
    EXPECT_EQ(answer({"status"})["locations"][0]["path"], folder.string());
    const std::string said = testing::internal::GetCapturedStderr();
    const fs::path aside = folder.parent_path() / "Plans (not in the workspace)";
    EXPECT_EQ(test_support::read_file(aside / "Docs" / ".~lock.a#"), "docs lock");
    EXPECT_EQ(test_support::read_file(aside / "Old" / ".~lock.a#"), "old lock");
    EXPECT_EQ(test_support::read_file(aside / "Old" / ".#there"), "moved");
    EXPECT_FALSE(fs::exists(aside / "Docs" / ".goutputstream-GONE"));
    EXPECT_FALSE(fs::exists(aside / "Docs" / ".#moved"));
    EXPECT_NE(said.find(fmt::format(fmt::runtime(kUnsentMoved), folder.string(), aside.string())),
              std::string::npos)
        << said;
    // Out of the workspace, and nothing of them went up.
    EXPECT_EQ(command("ls", {"-A", (folder / "Old").string()}).out, "");
    EXPECT_TRUE(asked("POST", WorkspaceService::kFile).empty());
}

TEST_F(Mounted, AFolderHoldingANewFileNotSentYetIsNotEmptyAndTheFileGoesUpIntoIt) {
    mount();
    const fs::path empty = folder / "Empty";
    const fs::path draft = empty / "draft.txt";
    // Written, and still open for writing.
    const int fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "draft", 5), 5);
    EXPECT_EQ(::rmdir(empty.c_str()), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    // Closed, and on its way while the service holds the upload.
    executor.hold(std::string(WorkspaceService::kFile));
    Closing closing(fd);
    ASSERT_TRUE(executor.await_held(1));
    EXPECT_EQ(::rmdir(empty.c_str()), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    executor.release();
    EXPECT_EQ(closing.done.get(), 0);

    ASSERT_TRUE(service.at("Empty"));
    ASSERT_TRUE(service.at("Empty/draft.txt"));
    EXPECT_EQ(service.at("Empty/draft.txt")->contents, "draft");
    EXPECT_TRUE(service.trash().empty());
    EXPECT_EQ(command("cat", {draft.string()}).out, "draft");
}

// Saves a document as an office suite does: the whole document under a temporary name beside it, synced and
// closed, then renamed over the document.
void office_save(const fs::path& temporary, const fs::path& document, std::string_view bytes) {
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(::fsync(fd), 0) << std::strerror(errno);
    EXPECT_EQ(::close(fd), 0) << std::strerror(errno);
    EXPECT_EQ(::rename(temporary.c_str(), document.c_str()), 0) << std::strerror(errno);
}

// Every file the folder set aside holds, by name, with its bytes.
std::map<std::string, std::string> set_aside(const fs::path& aside) {
    std::map<std::string, std::string> found;
    std::error_code failed;
    for (auto one = fs::recursive_directory_iterator(aside, failed);
         !failed && one != fs::recursive_directory_iterator(); one.increment(failed))
        if (one->is_regular_file())
            found[one->path().filename().string()] = test_support::read_file(one->path());
    return found;
}

TEST_F(Mounted, AnOfficeSuitesSafeSaveIsTheDocumentsNextVersionAndLeavesNothingInTheTrash) {
    // However slow the machine, each rename comes well within the settle.
    test_support::ScopedEnv settle{"WENLOX_FILES_SETTLE_MS", "60000"};
    mount();
    const fs::path docs = folder / "Docs";
    const fs::path document = docs / "report.odt";
    // A new document's first save: it goes up under its own name.
    office_save(docs / "lu1a2b.tmp", document, "first draft");
    const auto first = service.at("Docs/report.odt");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->contents, "first draft");
    // Saved again, twice: the same document, one version newer each time.
    std::string head = first->head;
    for (const std::string_view bytes : {"second draft", "third draft"}) {
        office_save(docs / fmt::format("lu{}.tmp", bytes.size()), document, bytes);
        const auto now = service.at("Docs/report.odt");
        ASSERT_TRUE(now);
        EXPECT_EQ(now->id, first->id);
        EXPECT_NE(now->head, head);
        EXPECT_EQ(now->contents, bytes);
        head = now->head;
    }
    EXPECT_EQ(command("cat", {document.string()}).out, "third draft");
    EXPECT_EQ(command("ls", {"-A", docs.string()}).out, "a.txt\nreport.odt\n");
    EXPECT_EQ(asked("PUT", WorkspaceService::kFile).size(), 2u);
    const auto made = asked("POST", WorkspaceService::kFile);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].pairs(),
              (std::vector<std::pair<std::string, std::string>>{{"path", "Docs/report.odt"}}));
    EXPECT_TRUE(service.trash().empty());

    // The suite ends before its rename: the temporary, told it was saved, is kept when the host quits.
    const fs::path left = docs / "lu99.tmp";
    base::Fd fd(::open(left.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.open());
    ASSERT_EQ(::write(fd.get(), "fourth draft", 12), 12);
    EXPECT_EQ(::close(fd.release()), 0);
    EXPECT_EQ(answer({"rest"}), (Json{{"ok", true}}));
    ASSERT_TRUE(eventually([&] { return test_support::files_hosts(folder).empty(); }));
    EXPECT_EQ(set_aside(folder.parent_path() / "Plans (not in the workspace)")["lu99.tmp"], "fourth draft");
    EXPECT_EQ(asked("POST", WorkspaceService::kFile).size(), 1u);
}

TEST_F(Mounted, ASavesTemporaryPutInNoOthersPlaceGoesUpOnceItSettled) {
    test_support::ScopedEnv settle{"WENLOX_FILES_SETTLE_MS", "200"};
    mount();
    const fs::path notes = folder / "Docs" / "notes.tmp";
    const int fd = ::open(notes.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "kept notes", 10), 10);
    // Its close does not wait for the service: what it wrote is safe here meanwhile.
    executor.hold(std::string(WorkspaceService::kFile));
    Closing closing(fd);
    const bool answered = eventually([&] { return closing.done.wait_for(0s) == std::future_status::ready; });
    EXPECT_EQ(command("cat", {notes.string()}).out, "kept notes");
    executor.release();
    EXPECT_TRUE(answered);
    EXPECT_EQ(closing.done.get(), 0);
    ASSERT_TRUE(eventually([&] { return service.at("Docs/notes.tmp").has_value(); }));
    EXPECT_EQ(service.at("Docs/notes.tmp")->contents, "kept notes");
    EXPECT_EQ(asked("POST", WorkspaceService::kFile).size(), 1u);
}

TEST_F(Mounted, AnUnlinkWaitingForAnOpenFilesFirstBytesHoldsNotItsFolder) {
    // The service falls silent on downloads; the host gives up on a silent one after this long.
    constexpr auto kSilence = 20s;
    test_support::ScopedEnv quiet{"WENLOX_FILES_QUIET_MS", std::to_string(kSilence / 1ms)};
    mount();
    const fs::path docs = folder / "Docs";
    ASSERT_EQ(command("ls", {docs.string()}).out, "a.txt\n");
    executor.hold(std::string(WorkspaceService::kFile));
    base::Fd open(::open((docs / "a.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(open.open());
    ASSERT_TRUE(executor.await_held(1));
    const fs::path name = docs / "a.txt";
    Calling unlinked(SYS_unlink, [&] { return ::unlink(name.c_str()); });
    ASSERT_TRUE(eventually([&] {
        return unlinked.done.wait_for(0s) == std::future_status::ready || unlinked.in_host(folder);
    }));

    // The folder answers meanwhile: the name is gone, and a new one is made in it.
    const auto started = std::chrono::steady_clock::now();
    const auto ls = command("ls", {"-A", docs.string()});
    const auto mkdir = command("mkdir", {(docs / "New").string()});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(ls.ok()) << ls.err;
    EXPECT_EQ(ls.out, "");
    EXPECT_TRUE(mkdir.ok()) << mkdir.err;
    EXPECT_LT(took, kSilence / 2);
    ASSERT_EQ(unlinked.done.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(unlinked.done.get(), 0);
    // Nothing is deleted while the open handle's bytes have not come: the service would send none.
    EXPECT_TRUE(asked("POST", WorkspaceService::kTrash).empty());
    EXPECT_TRUE(service.at("Docs/a.txt"));
    // Made again under its name meanwhile: it goes up once the deletion has gone, not refused as taken.
    auto again = std::async(std::launch::async, [&] { return shell("printf again > a.txt"); });

    executor.release();
    std::string read(5, '\0');
    EXPECT_EQ(::pread(open.get(), read.data(), read.size(), 0), 5) << std::strerror(errno);
    EXPECT_EQ(read, "alpha");
    ASSERT_TRUE(eventually([&] { return !asked("POST", WorkspaceService::kTrash).empty(); }));
    const auto trashed = asked("POST", WorkspaceService::kTrash);
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(base::json::parse(trashed[0].body).value_or(Json())["path"], "Docs/a.txt");
    const auto made = again.get();
    EXPECT_TRUE(made.ok()) << made.err;
    const auto now = service.at("Docs/a.txt");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->contents, "again");
    EXPECT_EQ(command("ls", {"-A", docs.string()}).out, "New\na.txt\n");
}


TEST_F(Mounted, ListingsOfDifferentFoldersStartedTogetherEachEndWithinTheirOwnDeadline) {
    constexpr auto kDeadline = 4s;
    test_support::ScopedEnv total{"WENLOX_FILES_TOTAL_MS", std::to_string(kDeadline / 1ms)};
    mount();
    ASSERT_EQ(command("ls", {folder.string()}).out, "Docs\nEmpty\nOld\n");
    // Three folders the kernel has not looked up yet, and every listing drips from now on: never quiet,
    // never whole before the deadline.
    for (const auto* name : {"One", "Two", "Three"})
        service.folder(name);
    executor.answer("GET", std::string(WorkspaceService::kFiles),
                    test_support::Reply{.body = service.listing().dump() + std::string(4096, ' '),
                                        .trickle = std::chrono::milliseconds{20}});
    // A change made here: the listing held is asked afresh by whatever comes next.
    ASSERT_TRUE(command("mkdir", {(folder / "New").string()}).ok());

    struct Listed {
        base::proc::Result result;
        std::chrono::steady_clock::duration took;
    };
    std::vector<std::future<Listed>> listings;
    for (const fs::path& one : {folder / "One", folder / "Two", folder / "Three"})
        listings.push_back(std::async(std::launch::async, [one] {
            const auto started = std::chrono::steady_clock::now();
            auto result = command("ls", {one.string()});
            return Listed{std::move(result), std::chrono::steady_clock::now() - started};
        }));
    // Each waited for its own listing alone: one deadline, not one for every listing before it.
    for (auto& listing : listings) {
        const auto [result, took] = listing.get();
        EXPECT_EQ(result.end, base::proc::Result::End::exited);
        EXPECT_NE(result.err.find("Input/output error"), std::string::npos) << result.err;
        EXPECT_LT(took, kDeadline * 3 / 2);
    }
}

// Writes `bytes` over the start of a file through a shared map of it that outlives the descriptor: the
// descriptor is closed first, and `before_unmap` runs just before the map lets go of the file (when the
// kernel sends what the map wrote, and the file's last handle closes).
void write_through_map(const fs::path& file, std::string_view bytes, int flags,
                       const std::function<void()>& before_unmap) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | flags, 0644);
    ASSERT_GE(fd, 0) << file << ": " << std::strerror(errno);
    if (flags & O_CREAT) {
        ASSERT_EQ(::write(fd, std::string(bytes.size(), '-').data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    } else {
        // Its copy here, before the map reads it.
        std::string had(bytes.size(), '\0');
        ASSERT_EQ(::pread(fd, had.data(), had.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    void* map = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED) << std::strerror(errno);
    ASSERT_EQ(::close(fd), 0) << std::strerror(errno);
    std::memcpy(map, bytes.data(), bytes.size());
    before_unmap();
    ASSERT_EQ(::munmap(map, bytes.size()), 0);
}

// Whatever road a save takes to have nobody waiting for its answer, a refusal (or a name the service has
// taken meanwhile) keeps its bytes here and they go up on a later try.
TEST_F(Mounted, ASaveNobodyWaitsForIsTriedAgainUntilTheServiceTakesIt) {
    test_support::ScopedEnv settle{"WENLOX_FILES_SETTLE_MS", "200"};
    test_support::ScopedEnv retry{"WENLOX_FILES_RETRY_MS", "100"};
    mount();
    const fs::path docs = folder / "Docs";
    const auto refuse_once = [&] { service.fail(std::string(WorkspaceService::kFile), 503, 1); };
    struct Road {
        std::string name;
        std::string kept_as;  // below Docs on the service
        std::string bytes;
        std::function<void()> save;
    };
    const Road roads[] = {
        {"a new save's temporary, settled", "notes.tmp", "settled notes",
         [&] {
             base::Fd made(
                 ::open((docs / "notes.tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
             ASSERT_TRUE(made.open());
             ASSERT_EQ(::write(made.get(), "settled notes", 13), 13);
             refuse_once();
             ASSERT_EQ(::close(made.release()), 0);
         }},
        {"a settled temporary whose name the service took meanwhile", "taken 2.tmp", "mine",
         [&] {
             base::Fd made(
                 ::open((docs / "taken.tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
             ASSERT_TRUE(made.open());
             ASSERT_EQ(::write(made.get(), "mine", 4), 4);
             service.file("Docs/taken.tmp", "theirs");
             ASSERT_EQ(::close(made.release()), 0);
         }},
        {"a file written through a map after its descriptor closed", "a.txt", "ALPHA",
         [&] { write_through_map(docs / "a.txt", "ALPHA", 0, refuse_once); }},
        {"a new file written through a map after its descriptor closed", "mapped.txt", "MAPPED",
         [&] { write_through_map(docs / "mapped.txt", "MAPPED", O_CREAT | O_EXCL, refuse_once); }},
        {"a hidden temporary renamed to a new name while open", "fresh.txt", "fresh bytes",
         [&] {
             const fs::path temporary = docs / ".goutputstream-FRESH";
             base::Fd made(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
             ASSERT_TRUE(made.open());
             ASSERT_EQ(::write(made.get(), "fresh bytes", 11), 11);
             ASSERT_EQ(::fsync(made.get()), 0);
             ASSERT_EQ(::rename(temporary.c_str(), (docs / "fresh.txt").c_str()), 0) << std::strerror(errno);
             refuse_once();
             ASSERT_EQ(::close(made.release()), 0);
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        road.save();
        EXPECT_TRUE(eventually([&] {
            const auto kept = service.at("Docs/" + road.kept_as);
            return kept && kept->contents == road.bytes;
        }));
        // The folder shows it under that name once the host has heard the service's answer, which comes a
        // moment after the service holds it.
        EXPECT_TRUE(eventually([&] { return test_support::read_file(docs / road.kept_as) == road.bytes; }))
            << test_support::read_file(docs / road.kept_as);
    }
    EXPECT_EQ(service.at("Docs/taken.tmp")->contents, "theirs");
    EXPECT_FALSE(fs::exists(aside()));
}

// (What the member is told of it: notice_desktop_test.cpp.)
TEST_F(Mounted, ASaveNobodyWaitsForRefusedForGoodIsPutBesideTheFolder) {
    test_support::ScopedEnv retry{"WENLOX_FILES_RETRY_MS", "100"};
    mount();
    const fs::path file = folder / "Docs" / "a.txt";
    // Not permitted: no later try would change that.
    write_through_map(file, "ALPHA", 0, [&] { service.fail(std::string(WorkspaceService::kFile), 403); });
    const fs::path put = aside() / "Docs" / "a.txt";
    EXPECT_TRUE(eventually([&] { return fs::exists(put) && test_support::read_file(put) == "ALPHA"; }));
    // The file reads as the service has it.
    service.heal();
    EXPECT_EQ(service.at("Docs/a.txt")->contents, "alpha");
    EXPECT_EQ(command("cat", {file.string()}).out, "alpha");
    EXPECT_FALSE(fs::exists(aside(2)));
}

TEST_F(Mounted, ASaveStillToBeTriedAgainWhenItsHostIsKilledIsSentByTheNextOne) {
    // Not tried again while the first host lives.
    test_support::ScopedEnv retry{"WENLOX_FILES_RETRY_MS", "600000"};
    mount();
    write_through_map(folder / "Docs" / "a.txt", "ALPHA", 0,
                      [&] { service.fail(std::string(WorkspaceService::kFile), 503); });
    // Refused, and noted on the disk to be sent again.
    EXPECT_TRUE(eventually([&] {
        std::error_code failed;
        for (const auto& one : fs::directory_iterator(copies(), failed))
            if (one.path().native().ends_with(kResendSuffix)) return true;
        return false;
    }));
    kill_host(folder);
    service.heal();
    EXPECT_EQ(answer({"status"})["locations"][0]["path"], folder.string());
    EXPECT_TRUE(eventually([&] { return service.at("Docs/a.txt")->contents == "ALPHA"; }));
    EXPECT_EQ(command("cat", {(folder / "Docs" / "a.txt").string()}).out, "ALPHA");
    EXPECT_FALSE(fs::exists(aside()));
}

TEST_F(Mounted, ASaveStillToBeTriedAgainWhenTheFolderIsUnmountedIsPutBesideIt) {
    test_support::ScopedEnv retry{"WENLOX_FILES_RETRY_MS", "600000"};
    mount();
    write_through_map(folder / "Docs" / "a.txt", "ALPHA", 0,
                      [&] { service.fail(std::string(WorkspaceService::kFile), 503); });
    EXPECT_TRUE(eventually([&] { return asked("PUT", WorkspaceService::kFile).size() == 1; }));
    const pid_t serving = test_support::files_hosts(folder).at(0);
    ASSERT_EQ(answer({"rest"}), (Json{{"ok", true}}));
    int status = 0;
    ASSERT_EQ(::waitpid(serving, &status, 0), serving);
    EXPECT_EQ(test_support::read_file(aside() / "Docs" / "a.txt"), "ALPHA");
}

TEST_F(Mounted, ADeletionNotSentWhenItsHostIsKilledIsSentByTheNextOne) {
    mount();
    const fs::path file = folder / "Docs" / "a.txt";
    executor.hold(std::string(WorkspaceService::kFile));
    base::Fd open(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(open.open());
    ASSERT_TRUE(executor.await_held(1));
    Calling unlinked(SYS_unlink, [&] { return ::unlink(file.c_str()); });
    ASSERT_TRUE(eventually(
        [&] { return unlinked.done.wait_for(0s) == std::future_status::ready || unlinked.in_host(folder); }));
    EXPECT_EQ(unlinked.done.get(), 0);
    kill_host(folder);
    open.close();
    executor.release();
    ASSERT_TRUE(service.at("Docs/a.txt"));
    EXPECT_EQ(answer({"status"})["locations"][0]["path"], folder.string());
    EXPECT_TRUE(eventually([&] { return !service.at("Docs/a.txt"); }));
    EXPECT_EQ(service.trash(), std::vector<std::string>{"Docs/a.txt"});
    EXPECT_EQ(command("ls", {"-A", (folder / "Docs").string()}).out, "");
}

// The copies' folder on another volume than the location's: a host killed while it moves a file out
// leaves nothing of it under the member's name, and the next one moves it whole, once.
TEST_F(Mounted, AHostKilledWhileMovingAFileOutAcrossVolumesLeavesNoPartOfItUnderItsName) {
    // The system's shared memory, a volume of its own.
    struct stat here {
    }, there{};
    if (::stat(root.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "No other volume to keep the copies on.";
    char made[] = "/dev/shm/wenlox-copies-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const fs::path other = made;
    test_support::ScopedEnv elsewhere{"XDG_CACHE_HOME", other.string()};
    mount();
    std::string bytes(4 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 % 251);
    save_synced(folder / "Docs" / ".~lock.big#", bytes);
    // The host may write no file past its first megabyte from now on: moving the file out kills it there.
    const pid_t serving = test_support::files_hosts(folder).at(0);
    const rlimit small{1 << 20, 1 << 20};
    ASSERT_EQ(::prlimit(serving, RLIMIT_FSIZE, &small, nullptr), 0) << std::strerror(errno);
    (void)answer({"rest"});
    int status = 0;
    ASSERT_EQ(::waitpid(serving, &status, 0), serving);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_FALSE(fs::exists(aside() / "Docs" / ".~lock.big#"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(answer({"status"})["locations"][0]["path"], folder.string());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(set_aside(aside()), (std::map<std::string, std::string>{{".~lock.big#", bytes}}));
    EXPECT_FALSE(fs::exists(aside(2)));
    EXPECT_NE(said.find(fmt::format(fmt::runtime(kUnsentMoved), folder.string(), aside().string())),
              std::string::npos)
        << said;
    (void)answer({"rest"});
    std::error_code failed;
    fs::remove_all(other, failed);
}

// While a file's deletion waits for an open reader's bytes, the service still has it: a rename onto its
// name and the removal of its folder wait for it as a creation does, rather than failing.
TEST_F(Mounted, ARenameOntoAndTheRemovalOfTheFolderOfAFileWhoseDeletionWaitsGoOnceItIsGone) {
    service.file("Docs/b.txt", "beta");
    service.folder("Gone");
    service.file("Gone/g.txt", "gamma");
    mount();
    const fs::path a = folder / "Docs" / "a.txt";
    const fs::path g = folder / "Gone" / "g.txt";
    executor.hold(std::string(WorkspaceService::kFile));
    base::Fd reading_a(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
    base::Fd reading_g(::open(g.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(reading_a.open() && reading_g.open());
    ASSERT_TRUE(executor.await_held(2));
    ASSERT_EQ(::unlink(a.c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(::unlink(g.c_str()), 0) << std::strerror(errno);

    const fs::path b = folder / "Docs" / "b.txt";
    const fs::path gone = folder / "Gone";
    Calling renamed(SYS_rename,
                    [&] { return static_cast<int>(::syscall(SYS_rename, b.c_str(), a.c_str())); });
    Calling removed(SYS_rmdir, [&] { return ::rmdir(gone.c_str()); });
    for (auto* call : {&renamed, &removed})
        ASSERT_TRUE(eventually(
            [&] { return call->done.wait_for(0s) == std::future_status::ready || call->in_host(folder); }));
    executor.release();
    EXPECT_EQ(renamed.done.get(), 0);
    EXPECT_EQ(removed.done.get(), 0);
    ASSERT_TRUE(service.at("Docs/a.txt"));
    EXPECT_EQ(service.at("Docs/a.txt")->contents, "beta");
    EXPECT_FALSE(service.at("Docs/b.txt"));
    EXPECT_FALSE(service.at("Gone"));
    EXPECT_EQ(command("cat", {a.string()}).out, "beta");
}

TEST_F(Mounted, ADownloadNamingAnOlderVersionIsSavedAgainstTheListingsOwn) {
    service.file("Docs/back.txt", "back");
    const std::string older = service.at("Docs/a.txt")->bytes;
    mount();
    executor.answer("GET", std::string(WorkspaceService::kFile),
                    test_support::Reply{.body = "back",
                                        .content_type = "application/octet-stream",
                                        .headers = {{"X-Wenlox-Head", older}, {"X-Wenlox-Bytes", older}}});
    ASSERT_TRUE(shell("printf ' more' >> back.txt").ok());
    EXPECT_EQ(service.at("Docs/back.txt")->contents, "back more");
    EXPECT_FALSE(service.at("Docs/back.txt 2"));
}

TEST_F(Mounted, AListingThatDripsHoldsNoOtherFoldersListing) {
    constexpr auto kDeadline = 20s;
    test_support::ScopedEnv total{"WENLOX_FILES_TOTAL_MS", std::to_string(kDeadline / 1ms)};
    service.folder("Slow");
    service.folder("Other");
    service.file("Other/o.txt", "other");
    mount();
    ASSERT_EQ(command("ls", {folder.string()}).out, "Docs\nEmpty\nOld\nOther\nSlow\n");
    // From now on the first listing asked drips, never quiet and never whole before the deadline; the
    // service answers the others at once.
    std::atomic<int> listings = 0;
    executor.answer("GET", std::string(WorkspaceService::kFiles), [&](const test_support::Recorded&) {
        const std::string listing = service.listing().dump();
        if (listings++ > 0) return test_support::Reply{.body = listing};
        return test_support::Reply{.body = listing + std::string(100000, ' '),
                                   .trickle = std::chrono::milliseconds{50}};
    });
    // A change made here: the listing held is asked afresh by whatever comes next.
    ASSERT_TRUE(command("mkdir", {(folder / "New").string()}).ok());
    auto slow = std::async(std::launch::async, [&] { return command("ls", {(folder / "Slow").string()}); });
    ASSERT_TRUE(eventually([&] { return listings.load() > 0; }));

    const auto started = std::chrono::steady_clock::now();
    const auto top = command("ls", {folder.string()});
    const auto other = command("ls", {(folder / "Other").string()});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(top.out, "Docs\nEmpty\nNew\nOld\nOther\nSlow\n") << top.err;
    EXPECT_EQ(other.out, "o.txt\n") << other.err;
    EXPECT_LT(took, kDeadline / 2);
    EXPECT_EQ(slow.get().end, base::proc::Result::End::exited);
}

}  // namespace
}  // namespace wenlox_files

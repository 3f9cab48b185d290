#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/family.hpp"
#include "base/proc.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using base::proc::Ended;
using base::proc::Started;
using test_support::ends;

// Reads what comes through the pipe until `until` has come, or to its end when `until` is empty.
std::string read_from(const base::Fd& fd, std::string_view until = {}) {
    std::string got;
    char buffer[4096];
    while (until.empty() || got.find(until) == std::string::npos) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// The leave-child stand-in, which prints "started" and leaves a sleeping child holding its streams; it
// exits at once with `exit`, or sleeps too.
Started leave_child(const fs::path& pid_file, std::optional<int> exit = std::nullopt) {
    std::string script = "STAND_IN_PID=\"$1\"";
    if (exit) script += " STAND_IN_EXIT=" + std::to_string(*exit);
    auto started =
        base::proc::start({.program = "/bin/sh",
                           .args = {"-c", script + " exec \"$0\"",
                                    test_support::stand_in("leave-child").string(), pid_file.string()}});
    EXPECT_TRUE(started) << started.error();
    return std::move(*started);
}

TEST(Started, RunsInItsFolderWithItsVariablesAsTheLeaderOfAGroupOfItsOwn) {
    test_support::TempDir dir;
    auto started =
        base::proc::start({.program = "/bin/sh",
                           .args = {"-c", "pwd; echo \"$STAND_IN_SAID\"; cat; echo warned >&2; exit 3"},
                           .folder = dir.path(),
                           .env = {{"STAND_IN_SAID", "first"}, {"STAND_IN_SAID", "said"}}});
    ASSERT_TRUE(started) << started.error();

    EXPECT_EQ(getpgid(started->pid()), started->pid());
    EXPECT_EQ(started->ended(), std::nullopt);  // it waits for its input
    ASSERT_TRUE(base::proc::write_all(started->input, "fed\n"));
    started->input.close();
    EXPECT_EQ(read_from(started->output), dir.path().string() + "\nsaid\nfed\n");
    EXPECT_EQ(read_from(started->errors), "warned\n");
    EXPECT_EQ(ends(*started), (Ended{.exited = true, .code = 3}));
    EXPECT_EQ(started->ended(), (Ended{.exited = true, .code = 3}));  // told again, not asked again
}

TEST(Started, SignalsReachItsGroupAlsoAfterItEnded) {
    test_support::TempDir dir;
    Started started = leave_child(dir.path() / "pid", 0);
    EXPECT_EQ(read_from(started.output, "started\n"), "started\n");
    EXPECT_EQ(ends(started), (Ended{.exited = true, .code = 0}));

    // Its child lives on in its group, holding the pipes.
    EXPECT_TRUE(started.group_alive());
    EXPECT_TRUE(started.signal(SIGKILL));
    EXPECT_TRUE(test_support::group_ends(started.pid()));
}

TEST(Started, TellsTheSignalThatEndedIt) {
    test_support::TempDir dir;
    Started started = leave_child(dir.path() / "pid");
    read_from(started.output, "started\n");
    EXPECT_TRUE(started.signal(SIGTERM));
    EXPECT_EQ(ends(started), (Ended{.signalled = true, .code = SIGTERM}));
    started.signal(SIGKILL);  // the sleeping child
}

TEST(Started, AProgramNobodyReapedIsEndedWithItsGroup) {
    test_support::TempDir dir;
    pid_t group = 0;
    {
        Started started = leave_child(dir.path() / "pid");
        read_from(started.output, "started\n");
        group = started.pid();
    }
    EXPECT_TRUE(test_support::group_ends(group));
}

TEST(Started, WritingToAProgramThatStoppedReadingFailsQuietly) {
    auto started = base::proc::start({.program = "/bin/true"});
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(ends(*started));
    // More than a pipe holds, so the write cannot end before the reader is found gone.
    EXPECT_FALSE(base::proc::write_all(started->input, std::string(1 << 20, 'x')));
}

TEST(Started, TellsWhyItDidNotStart) {
    test_support::TempDir dir;
    EXPECT_EQ(base::proc::start({.program = ""}).error(), "this computer does not have the program");
    EXPECT_EQ(base::proc::start({.program = dir.path() / "missing"}).error(), "No such file or directory");
    EXPECT_EQ(base::proc::start({.program = "/bin/true", .folder = dir.path() / "missing"}).error(),
              "No such file or directory");
}

TEST(Started, ADetachedProgramRunsOnWithItsStreamsOnDevNullOnceReleased) {
    test_support::TempDir dir;
    const auto gate = dir.path() / "gate";
    const auto said = dir.path() / "said";
    auto started = base::proc::start(
        {.program = "/bin/sh",
         .args = {"-c",
                  "while [ ! -e \"$0\" ]; do sleep 0.01; done; a=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 "
                  "/proc/$$/fd/2); echo \"$a\" > \"$1.part\"; mv \"$1.part\" \"$1\"",
                  gate.string(), said.string()},
         .detached = true});
    ASSERT_TRUE(started) << started.error();
    const pid_t pid = started->pid();
    {
        // Ending the handle no longer ends the program.
        Started handle = std::move(*started);
        handle.release();
        EXPECT_EQ(handle.pid(), 0);
    }
    test_support::write_file(gate, "");
    ASSERT_TRUE(test_support::eventually([&] { return std::filesystem::exists(said); }));
    EXPECT_EQ(test_support::read_file(said), "/dev/null\n/dev/null\n/dev/null\n");
    EXPECT_TRUE(test_support::process_ends(pid));
    ::waitpid(pid, nullptr, WNOHANG);
}

// In its family's control group a program starts as any other does: in its folder, with its variables and its
// streams, the leader of a group of its own, nothing blocked and SIGTERM not ignored though this thread blocks
// and ignores it; and a program that cannot start says why as any other does.
TEST(Started, InItsFamilysControlGroupItStartsAsAnyOther) {
    if (!test_support::families_held_in_groups()) GTEST_SKIP() << "no control group can be made here";
    test_support::TempDir dir;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction was {};
    sigaction(SIGTERM, &ignore, &was);
    sigset_t term, mask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &mask);
    base::proc::Family family{"FAMILY_MARK=run-4"};
    auto started = base::proc::start(
        {.program = "/bin/sh",
         .args = {"-c",
                  // Its masks read by the shell's own builtins before it starts anything: around a fork
                  // the shell blocks every signal for a moment, which a child reading them would catch.
                  "pwd; echo \"$STAND_IN_SAID\"; while read -r line; do case $line in SigBlk:*|SigIgn:*) "
                  "echo \"$line\";; esac; done < /proc/$$/status; cat; grep '^0::' /proc/$$/cgroup; "
                  "echo warned >&2; exit 3"},
         .folder = dir.path(),
         .env = {{"STAND_IN_SAID", "said"}},
         .family = &family});
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGTERM, &was, nullptr);
    ASSERT_TRUE(started) << started.error();

    EXPECT_EQ(getpgid(started->pid()), started->pid());
    ASSERT_TRUE(base::proc::write_all(started->input, "fed\n"));
    started->input.close();
    const std::string said = read_from(started->output);
    EXPECT_TRUE(said.starts_with(dir.path().string() + "\nsaid\nSigBlk:\t0000000000000000\nSigIgn:\t"))
        << said;
    const std::size_t ignored = said.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << said;
    EXPECT_EQ(std::stoull(said.substr(ignored + 8, 16), nullptr, 16) & (1ull << (SIGTERM - 1)), 0u) << said;
    EXPECT_NE(said.find("\nfed\n0::/wenlox-family-"), std::string::npos) << said;
    EXPECT_EQ(read_from(started->errors), "warned\n");
    EXPECT_EQ(ends(*started), (Ended{.exited = true, .code = 3}));

    base::proc::Family other{"FAMILY_MARK=run-5"};
    EXPECT_EQ(base::proc::start({.program = dir.path() / "missing", .family = &other}).error(),
              "No such file or directory");
    EXPECT_EQ(base::proc::start({.program = "/bin/true", .folder = dir.path() / "missing", .family = &other})
                  .error(),
              "No such file or directory");
    const auto streams = dir.path() / "streams";
    auto detached = base::proc::start(
        {.program = "/bin/sh",
         .args = {"-c", "a=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$a\" > \"$0\"",
                  streams.string()},
         .detached = true,
         .family = &other});
    ASSERT_TRUE(detached) << detached.error();
    EXPECT_EQ(ends(*detached), (Ended{.exited = true, .code = 0}));
    EXPECT_EQ(test_support::read_file(streams), "/dev/null\n/dev/null\n/dev/null\n");
}

// A program is given the mask asked for, whatever this process's own, or else this process's: what it makes
// is no more open than asked, also in its family's control group, and it starts as any other does.
TEST(Started, RunsWithTheMaskAskedForElseOurs) {
    const auto ours = base::proc::own_mask();
    ASSERT_TRUE(ours);
    test_support::TempDir dir;
    base::proc::Family family{"FAMILY_MARK=mask"};
    struct Case {
        std::string name;
        std::optional<mode_t> mask;
        base::proc::Family* family;
        mode_t expected;
    };
    const std::vector<Case> cases = {
        {"ours", std::nullopt, nullptr, *ours},
        {"private", 077, nullptr, 077},
        {"open", 0, nullptr, 0},
        {"private in a family", 027, &family, 027},
    };
    for (const auto& c : cases) {
        const fs::path made = dir.path() / c.name;
        auto started = base::proc::start(
            {.program = "/bin/sh",
             .args = {"-c", "pwd; umask; : > \"$0\"", made.string()},
             .folder = dir.path(),
             .family = c.family,
             .mask = c.mask});
        ASSERT_TRUE(started) << c.name << ": " << started.error();
        EXPECT_EQ(read_from(started->output), fmt::format("{}\n{:04o}\n", dir.path().string(), c.expected))
            << c.name;
        EXPECT_EQ(ends(*started), (Ended{.exited = true, .code = 0})) << c.name;
        struct stat file {};
        ASSERT_EQ(::stat(made.c_str(), &file), 0) << c.name;
        EXPECT_EQ(file.st_mode & 0777, 0666 & ~c.expected) << c.name;
    }
    EXPECT_EQ(base::proc::start({.program = dir.path() / "missing", .mask = 077}).error(),
              "No such file or directory");
}

}  // namespace

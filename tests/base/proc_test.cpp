#include "base/proc.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/family.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using End = base::proc::Result::End;
using test_support::read_file;
using test_support::split_at_nul;
using test_support::stand_in;

// Long enough never to matter for a program that behaves; a runner that stalls shows as a time-out.
constexpr auto kAmple = 60s;

pid_t pid_in(const fs::path& file) {
    std::istringstream in{read_file(file)};
    pid_t pid = 0;
    in >> pid;
    return pid;
}

TEST(Proc, GivesTheProgramItsArgumentsExactlyWithoutAShell) {
    test_support::TempDir dir;
    const std::vector<std::string> args = {
        "two words",
        R"("double" 'single' \back)",
        "",
        "-n",
        "--flag=x",
        "Grüße ✓ 名前",
        "$HOME",
        "a; echo b",
        "line\nbreak",
        "*",
        "`id`",
    };

    auto run = base::proc::run({.program = stand_in("record-args"),
                                .args = args,
                                .limit = kAmple,
                                .env = {{"STAND_IN_ARGS", (dir.path() / "args").string()},
                                        {"STAND_IN_OUT", "said"},
                                        {"STAND_IN_ERR", "warned"}}});

    ASSERT_TRUE(run.ok()) << run.why << run.err;
    EXPECT_EQ(split_at_nul(read_file(dir.path() / "args")), args);
    EXPECT_EQ(run.out, "said");
    EXPECT_EQ(run.err, "warned");
}

TEST(Proc, GivesTheProgramItsInputThenClosesIt) {
    const std::optional<std::string> inputs[] = {std::nullopt, "", "hello\n", std::string(300'000, 'x')};
    for (const auto& input : inputs) {
        test_support::TempDir dir;
        auto run = base::proc::run({.program = stand_in("record-args"),
                                    .limit = kAmple,
                                    .input = input,
                                    .env = {{"STAND_IN_INPUT", (dir.path() / "input").string()}}});

        ASSERT_TRUE(run.ok()) << run.why << run.err;
        EXPECT_EQ(read_file(dir.path() / "input"), input.value_or("")) << input.value_or("(none)").size();
    }
}

TEST(Proc, WritesTheInputWhileDrainingTheOutput) {
    // cat answers as it reads: a runner that wrote all of the input before reading would stall both.
    std::string input;
    for (int i = 0; input.size() < 3'000'000; ++i)
        input += std::to_string(i) + '\n';

    auto run = base::proc::run({.program = "/bin/cat", .limit = kAmple, .input = input});

    ASSERT_TRUE(run.ok()) << run.why << run.err;
    EXPECT_TRUE(run.out == input) << run.out.size() << " of " << input.size() << " bytes came back";
}

TEST(Proc, SurvivesAProgramThatDoesNotReadItsInput) {
    // Writing to a pipe nobody reads raises SIGPIPE, which would end this test program.
    auto run =
        base::proc::run({.program = "/bin/true", .limit = kAmple, .input = std::string(4'000'000, 'x')});

    EXPECT_EQ(run.end, End::exited);
    EXPECT_EQ(run.code, 0);
}

TEST(Proc, SetsExtraVariablesOnTopOfOurOwn) {
    test_support::ScopedEnv ours{"WENLOX_PROC_OURS", "ours"};
    test_support::ScopedEnv kept{"WENLOX_PROC_KEPT", "kept"};

    auto run = base::proc::run({.program = "/usr/bin/env",
                                .limit = kAmple,
                                .env = {{"WENLOX_PROC_OURS", "theirs"}, {"WENLOX_PROC_NEW", "new value"}}});

    ASSERT_TRUE(run.ok()) << run.why << run.err;
    std::vector<std::string> ours_lines;
    std::istringstream lines{run.out};
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("WENLOX_PROC_")) ours_lines.push_back(line);
    std::ranges::sort(ours_lines);
    EXPECT_EQ(ours_lines, (std::vector<std::string>{"WENLOX_PROC_KEPT=kept", "WENLOX_PROC_NEW=new value",
                                                    "WENLOX_PROC_OURS=theirs"}));
}

TEST(Proc, RunsInTheGivenFolderOrOurs) {
    test_support::TempDir dir;

    auto there = base::proc::run({.program = "/bin/pwd", .limit = kAmple, .folder = dir.path()});
    auto here = base::proc::run({.program = "/bin/pwd", .limit = kAmple});

    EXPECT_EQ(there.out, dir.path().string() + "\n");
    EXPECT_EQ(here.out, fs::current_path().string() + "\n");
}

// This process holds a pipe and a socket opened without close-on-exec, as a library's may be: a program it
// starts, in any of the ways it starts one, is handed its three standard streams and nothing of them.
TEST(Proc, AProgramIsGivenItsStreamsAndNoOtherDescriptorOfOurs) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const base::Fd read_end{ends[0]}, write_end{ends[1]};
    const base::Fd socket{::socket(AF_INET, SOCK_STREAM, 0)};
    ASSERT_TRUE(socket.open());
    test_support::TempDir dir;
    const fs::path listed = dir.path() / "fds";
    const std::vector<std::pair<std::string, std::string>> env = {{"STAND_IN_FDS", listed.string()}};
    const auto started = [&](base::proc::Start start) {
        start.program = stand_in("record-args");
        start.env = env;
        auto program = base::proc::start(start);
        if (!program) return program.error();
        const auto ended = test_support::ends(*program);
        return ended && ended->exited && ended->code == 0 ? std::string{} : std::string{"did not end well"};
    };
    base::proc::Family family{"FAMILY_MARK=fds"};
    struct Way {
        std::string name;
        std::function<std::string()> start;
    };
    const std::vector<Way> ways = {
        {"run",
         [&] {
             const auto run =
                 base::proc::run({.program = stand_in("record-args"), .limit = kAmple, .env = env});
             return run.ok() ? std::string{} : run.why + run.err;
         }},
        {"start", [&] { return started({}); }},
        {"start detached", [&] { return started({.detached = true}); }},
        // Into its family's control group where one can be made (the system's clone3), else as any other.
        {"start in a family", [&] { return started({.family = &family}); }},
        // With a mask of its own, which posix_spawn cannot give it (the system's clone3).
        {"start with a mask", [&] { return started({.mask = 077}); }},
    };
    for (const auto& way : ways) {
        fs::remove(listed);
        EXPECT_EQ(way.start(), "") << way.name;
        EXPECT_TRUE(fs::exists(listed)) << way.name;
        EXPECT_EQ(read_file(listed), "") << way.name;
    }
}

TEST(Proc, DrainsBothPipesWhileTheProgramRuns) {
    constexpr std::size_t kBytes = 5 * 1024 * 1024;
    std::string expected;
    while (expected.size() < kBytes)
        expected += "0123456789abcdef";
    expected.resize(kBytes);

    auto run = base::proc::run(
        {.program = stand_in("write-bytes"), .args = {std::to_string(kBytes)}, .limit = kAmple});

    ASSERT_EQ(run.end, End::exited) << run.why;
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out.size(), kBytes);
    EXPECT_EQ(run.err.size(), kBytes);
    EXPECT_TRUE(run.out == expected);
    EXPECT_TRUE(run.err == expected);
}

TEST(Proc, KillsTheWholeGroupAtTheLimit) {
    test_support::TempDir dir;
    const fs::path pid_file = dir.path() / "pid";

    auto run = base::proc::run(
        {.program = stand_in("leave-child"), .limit = 300ms, .env = {{"STAND_IN_PID", pid_file.string()}}});

    EXPECT_EQ(run.end, End::timed_out);
    EXPECT_EQ(run.out, "started\n");  // what came before the limit is kept
    pid_t grandchild = pid_in(pid_file);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test_support::process_ends(grandchild))
        << "the program's own child " << grandchild << " outlived the time-out";
}

TEST(Proc, EndsAProgramThatLeftItsGroupAtTheLimit) {
    // The program moves into a group of its own: killing the group it was started in ends only its child.
    test_support::TempDir dir;
    const fs::path pid_file = dir.path() / "pids";

    auto started = std::chrono::steady_clock::now();
    auto run = base::proc::run(
        {.program = stand_in("leave-group"), .limit = 3s, .env = {{"STAND_IN_PID", pid_file.string()}}});
    auto took = std::chrono::steady_clock::now() - started;

    ASSERT_EQ(run.out, "left\n") << "the program never left its group: " << run.err;
    EXPECT_EQ(run.end, End::timed_out);
    // Not a measure of speed: a runner that waited for the program would sit out its whole sleep.
    EXPECT_LT(took, 15s);
    std::istringstream pids{read_file(pid_file)};
    pid_t program = 0, child = 0;
    pids >> program >> child;
    ASSERT_GT(child, 0);
    EXPECT_TRUE(test_support::process_ends(program)) << "the program " << program << " outlived the time-out";
    EXPECT_TRUE(test_support::process_ends(child)) << "its child " << child << " outlived the time-out";
}

TEST(Proc, RunsAQuickProgramNormallyUnderALimitOfCenturies) {
    // Added to the clock's time, such a limit would overflow the deadline.
    auto run = base::proc::run({.program = "/bin/echo", .args = {"done"}, .limit = std::chrono::years{300}});

    EXPECT_EQ(run.end, End::exited);
    EXPECT_EQ(run.out, "done\n");
}

TEST(Proc, StopsAProgramThatWritesMoreThanTheBoundAndSaysSo) {
    struct Case {
        std::size_t bytes;     // what the program writes to each of its two streams
        std::size_t most_out;  // the run's bound on standard output
        End end;
    };
    const Case cases[] = {
        {5 * 1024 * 1024, 1024 * 1024, End::too_much_output},
        {1024 * 1024, 1024 * 1024, End::exited},  // exactly the bound is kept whole
    };
    for (const auto& c : cases) {
        auto run = base::proc::run({.program = stand_in("write-bytes"),
                                    .args = {std::to_string(c.bytes)},
                                    .limit = kAmple,
                                    .most_out = c.most_out});

        EXPECT_EQ(run.end, c.end) << c.bytes;
        EXPECT_EQ(run.out.size(), std::min(c.bytes, c.most_out));
        EXPECT_EQ(run.out.substr(0, 16), "0123456789abcdef");  // the first bytes are the ones kept
        EXPECT_EQ(run.ok(), c.end == End::exited);
    }
}

TEST(Proc, StopsAnEndlessWriterAtTheDefaultBound) {
    auto run = base::proc::run({.program = "/bin/cat", .args = {"/dev/zero"}, .limit = kAmple});

    EXPECT_EQ(run.end, End::too_much_output);
    EXPECT_EQ(run.out.size(), base::proc::kMostOut);
    EXPECT_EQ(run.out.find_first_not_of('\0'), std::string::npos);
}

TEST(Proc, KeepsTheLastBytesOfALongStandardError) {
    // Standard error says why a program failed at its end; too much of it drops the oldest bytes and
    // does not stop the program.
    constexpr std::size_t kBytes = base::proc::kMostErr + 1024 * 1024 + 16 * 3;
    std::string written;
    while (written.size() < kBytes)
        written += "0123456789abcdef";
    written.resize(kBytes);

    auto run = base::proc::run(
        {.program = stand_in("write-bytes"), .args = {std::to_string(kBytes)}, .limit = kAmple});

    EXPECT_EQ(run.end, End::exited) << run.why;
    EXPECT_EQ(run.out.size(), kBytes);
    ASSERT_EQ(run.err.size(), base::proc::kMostErr);
    EXPECT_TRUE(run.err == written.substr(kBytes - base::proc::kMostErr));
}

TEST(Proc, EndsShortlyAfterTheProgramWhenItsChildKeepsThePipes) {
    // The program exits at once but leaves a child holding its output for a minute: the run ends with the
    // program's status, well within the limit, and leaves the child alone.
    test_support::TempDir dir;
    const fs::path pid_file = dir.path() / "pid";

    auto started = std::chrono::steady_clock::now();
    auto run = base::proc::run({.program = stand_in("leave-child"),
                                .limit = 30s,
                                .env = {{"STAND_IN_PID", pid_file.string()}, {"STAND_IN_EXIT", "7"}}});
    auto took = std::chrono::steady_clock::now() - started;

    // Not a measure of speed: a runner that waited on the child's pipes would sit out the whole limit.
    EXPECT_LT(took, 15s);
    EXPECT_EQ(run.end, End::exited);
    EXPECT_EQ(run.code, 7);
    EXPECT_EQ(run.out, "started\n");
    pid_t grandchild = pid_in(pid_file);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test_support::process_runs(grandchild));
    kill(grandchild, SIGKILL);
}

TEST(Proc, TellsWhyAProgramDidNotStart) {
    test_support::TempDir dir;
    const fs::path not_executable = dir.path() / "plain";
    std::ofstream{not_executable} << "#!/bin/sh\n";
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        fs::path program;
        std::vector<std::string> args;
        std::optional<fs::path> folder;
        std::vector<std::pair<std::string, std::string>> env;
        std::string why;
    };
    const Case cases[] = {
        {"", {}, {}, {}, "this computer does not have the program"},
        {dir.path() / "missing", {}, {}, {}, "No such file or directory"},
        {not_executable, {}, {}, {}, "Permission denied"},
        {"/bin/true", {}, dir.path() / "missing", {}, "No such file or directory"},
        {"/bin/true",
         {std::string("a\0b", 3)},
         {},
         {},
         "an argument or an environment variable holds a NUL byte"},
        {"/bin/true",
         {},
         {},
         {{"A", std::string("b\0c", 3)}},
         "an argument or an environment variable holds a NUL byte"},
        {"/bin/true", {}, {}, {{"A=B", "c"}}, "an environment variable has no usable name"},
        {"/bin/true", {}, {}, {{"", "c"}}, "an environment variable has no usable name"},
        // The system would take the path only up to the NUL: /bin/true, or this very folder.
        {std::string("/bin/true\0/x", 11),
         {},
         {},
         {},
         "the program's path or its working folder holds a NUL byte"},
        {"/bin/true",
         {},
         dir.path().string() + std::string("\0/missing", 9),
         {},
         "the program's path or its working folder holds a NUL byte"},
    };
    for (const auto& c : cases) {
        auto run = base::proc::run(
            {.program = c.program, .args = c.args, .limit = kAmple, .env = c.env, .folder = c.folder});

        EXPECT_EQ(run.end, End::not_started) << c.program << " " << c.why;
        EXPECT_EQ(run.why, c.why) << c.program;
        EXPECT_FALSE(run.ok());
    }
}

TEST(Proc, TellsTheExitStatus) {
    for (const int status : {0, 3, 255}) {
        auto run = base::proc::run({.program = stand_in("record-args"),
                                    .limit = kAmple,
                                    .env = {{"STAND_IN_EXIT", std::to_string(status)}}});

        EXPECT_EQ(run.end, End::exited) << status;
        EXPECT_EQ(run.code, status);
        EXPECT_EQ(run.ok(), status == 0);
    }
}

// Ignores and blocks signals in this thread for its scope, as a program might before running others.
class SignalsShut {
public:
    explicit SignalsShut(std::initializer_list<int> signals) {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : signals) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigaction(signal, &ignore, &before_.emplace_back(signal, sigaction_t{}).second);
            sigaddset(&set, signal);
        }
        pthread_sigmask(SIG_BLOCK, &set, &mask_);
    }
    ~SignalsShut() {
        pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
        for (auto& [signal, action] : before_)
            sigaction(signal, &action, nullptr);
    }

private:
    using sigaction_t = struct sigaction;
    std::vector<std::pair<int, sigaction_t>> before_;
    sigset_t mask_;
};

TEST(Proc, TellsTheSignalThatEndedItWhateverThisProcessIgnores) {
    // Ignored and blocked here, yet the program gets them as it would from a fresh shell.
    SignalsShut shut{SIGTERM, SIGHUP, SIGPIPE};
    const std::pair<const char*, int> cases[] = {
        {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"PIPE", SIGPIPE}, {"KILL", SIGKILL}};
    for (const auto& [name, number] : cases) {
        auto run = base::proc::run(
            {.program = stand_in("kill-self"), .limit = kAmple, .env = {{"STAND_IN_SIGNAL", name}}});

        EXPECT_EQ(run.end, End::signalled) << name;
        EXPECT_EQ(run.code, number) << name;
    }
}

TEST(Proc, AProgramReapedElsewhereHasEndedWithItsStatusUnknown) {
    // With SIGCHLD ignored the system reaps every child itself, so waiting for it finds none.
    SignalsShut shut{SIGCHLD};
    for (const char* program : {"/bin/true", "/bin/false"}) {
        auto started = std::chrono::steady_clock::now();
        auto run = base::proc::run({.program = program, .limit = kAmple});
        auto took = std::chrono::steady_clock::now() - started;

        EXPECT_EQ(run.end, End::status_unknown) << program;
        EXPECT_FALSE(run.ok()) << program;
        // Not a measure of speed: a runner that took "no such child" for "still running" sits out the limit.
        EXPECT_LT(took, 15s) << program;
    }
}

TEST(Proc, RunsProgramsFromSeveralThreadsAtOnce) {
    // A pipe that leaked into another thread's program would keep that program's input from ending.
    constexpr int kThreads = 8;
    constexpr int kRuns = 20;
    std::vector<std::string> wrong(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &wrong] {
                for (int r = 0; r < kRuns; ++r) {
                    std::string input = "thread " + std::to_string(t) + " run " + std::to_string(r);
                    auto run = base::proc::run({.program = "/bin/cat", .limit = kAmple, .input = input});
                    if (!run.ok() || run.out != input) wrong[t] += input + ": " + run.out + run.why + "\n";
                }
            });
        }
    }
    for (const auto& w : wrong)
        EXPECT_EQ(w, "");
}

}  // namespace

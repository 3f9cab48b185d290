#include "base/family.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/hook.hpp"
#include "base/proc.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;

// The parent of a process as the system shows it now; 0 once it is gone.
pid_t parent_of(pid_t pid) {
    for (const auto& process : base::proc::processes())
        if (process.pid == pid) return process.parent;
    return 0;
}

bool among(const std::vector<pid_t>& pids, pid_t pid) {
    return std::ranges::find(pids, pid) != pids.end();
}

// An orphan read before it carries the mark (a process is read between its start and the program it becomes)
// is asked again at the next look, and joins once it carries it.
TEST(Family, AnAdoptedOrphanIsAskedForTheMarkAtEveryLook) {
    base::proc::adopt_orphans();
    test_support::TempDir dir;
    const fs::path left = dir.path() / "left";
    const fs::path go = dir.path() / "go";
    // The orphan starts without the mark, waits for the word, then becomes a program that carries it.
    const std::string orphan =
        "echo $$ > \"$LEFT.new\"; mv \"$LEFT.new\" \"$LEFT\"; while [ ! -e \"$GO\" ]; do sleep 0.01; done; "
        "exec env FAMILY_MARK=run-1 sleep 60";
    base::proc::Family family{"FAMILY_MARK=run-1", base::proc::Family::Holding::marks_only};
    auto leader =
        base::proc::start({.program = "/bin/sh",
                           .args = {"-c", "env -i LEFT=\"$LEFT\" GO=\"$GO\" /bin/sh -c '" + orphan + "' &"},
                           .env = {{"FAMILY_MARK", "run-1"}, {"LEFT", left.string()}, {"GO", go.string()}},
                           .family = &family});
    ASSERT_TRUE(leader.has_value()) << leader.error();
    ASSERT_TRUE(test_support::ends(*leader));
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(left); }));
    const pid_t pid = std::stoi(test_support::read_file(left));
    ASSERT_TRUE(test_support::eventually([&] { return parent_of(pid) == ::getpid(); }));

    family.look();
    EXPECT_FALSE(among(family.living(), pid));
    test_support::write_file(go, "");
    ASSERT_TRUE(test_support::eventually([&] {
        family.look();
        return among(family.living(), pid);
    }));
    EXPECT_GE(family.signal(SIGKILL), 1u);
    EXPECT_TRUE(test_support::process_ends(pid));
    base::proc::reap_orphans();
}

// Where the system lets this process make a control group, nothing the family starts can leave it: not even
// an orphan of its own session that cleared its environment, the mark with it.
TEST(Family, AControlGroupHoldsWhatLeavesEverythingElse) {
    if (!test_support::families_held_in_groups()) GTEST_SKIP() << "no control group can be made here";
    base::proc::adopt_orphans();
    test_support::TempDir dir;
    const fs::path left = dir.path() / "left";
    base::proc::Family family{"FAMILY_MARK=run-2"};
    auto leader = base::proc::start(
        {.program = "/bin/sh",
         .args = {"-c",
                  "env -i LEFT=\"$LEFT\" setsid /bin/sh -c 'sleep 60 & echo $! > \"$LEFT.new\"; "
                  "mv \"$LEFT.new\" \"$LEFT\"'"},
         .env = {{"FAMILY_MARK", "run-2"}, {"LEFT", left.string()}},
         .family = &family});
    ASSERT_TRUE(leader.has_value()) << leader.error();
    ASSERT_TRUE(family.contained());
    ASSERT_TRUE(test_support::ends(*leader));
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(left); }));
    const pid_t pid = std::stoi(test_support::read_file(left));
    ASSERT_TRUE(test_support::eventually([&] { return parent_of(pid) == ::getpid(); }));

    family.look();
    EXPECT_TRUE(family.alive());
    EXPECT_TRUE(among(family.living(), pid));
    EXPECT_EQ(family.signal(SIGKILL), 1u);
    EXPECT_TRUE(test_support::process_ends(pid));
    base::proc::reap_orphans();
    EXPECT_TRUE(test_support::eventually([&] { return !family.alive(); }));
}

// The leader is in its family's control group from its first step: a child it starts at once and sends away
// (no mark, a session of its own) before it ends is of the family even when the start is held, before the
// leader joins its family, until the leader has ended.
TEST(Family, WhatTheLeaderStartsBeforeItsStartReturnsIsInTheGroup) {
    if (!test_support::families_held_in_groups()) GTEST_SKIP() << "no control group can be made here";
    base::proc::adopt_orphans();
    test_support::TempDir dir;
    const fs::path left = dir.path() / "left";
    base::proc::Family family{"FAMILY_MARK=run-3"};
    const base::Replaced held{base::proc::joining, [&](pid_t leader) {
                                  EXPECT_TRUE(test_support::eventually([&] {
                                      return fs::exists(left) && !test_support::process_runs(leader);
                                  }));
                              }};
    auto leader = base::proc::start(
        {.program = "/bin/sh",
         .args = {"-c", "env -i setsid /bin/sleep 60 & echo $! > \"$LEFT.new\"; mv \"$LEFT.new\" \"$LEFT\""},
         .env = {{"FAMILY_MARK", "run-3"}, {"LEFT", left.string()}},
         .family = &family});
    ASSERT_TRUE(leader.has_value()) << leader.error();
    const pid_t pid = std::stoi(test_support::read_file(left));
    ASSERT_TRUE(test_support::ends(*leader));
    ASSERT_TRUE(test_support::eventually([&] { return parent_of(pid) == ::getpid(); }));

    family.look();
    EXPECT_TRUE(family.contained());
    EXPECT_TRUE(among(family.living(), pid));
    EXPECT_EQ(family.signal(SIGKILL), 1u);
    EXPECT_TRUE(test_support::process_ends(pid));
    // One that escaped is still this process's child, unreaped: its id is its own.
    if (test_support::process_runs(pid)) ::kill(pid, SIGKILL);
    base::proc::reap_orphans();
}

}  // namespace

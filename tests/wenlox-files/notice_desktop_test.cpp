// What the workspace folders' host puts beside a folder, or brings back to it, is told to the member in a
// notification, on the private session bus the desktop tests run on, with python3-dbusmock's notification
// daemon as the server. FUSE must be there.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "mac/linux/locations.hpp"
#include "support/files_hosts.hpp"
#include "support/notification_server.hpp"
#include "support/processes.hpp"
#include "support/workspace_mount.hpp"
#include "wenlox-files/host.hpp"

namespace wenlox_files {
namespace {

namespace fs = std::filesystem;
using test_support::WorkspaceService;

class Told : public ::testing::Test, public test_support::WorkspaceMount {
protected:
    void SetUp() override {
        if (!test_support::fuse_here())
            GTEST_SKIP() << "This computer has no FUSE (/dev/fuse and fusermount3).";
    }

    void mount() { ASSERT_EQ(sync()["ok"], true); }

    // The one notification the server was asked to show by now.
    test_support::Posted shown() {
        EXPECT_TRUE(test_support::eventually([&] { return !server.posted().empty(); }));
        const auto posted = server.posted();
        EXPECT_EQ(posted.size(), 1u);
        return posted.empty() ? test_support::Posted{} : posted.back();
    }

    test_support::ScopedEnv notices{"WENLOX_FILES_NOTICES", "1"};
    test_support::NotificationServer server;
};

// After a crash: a file its host kept here and never sent, and one saved in the folder while nothing was
// mounted on it.
TEST_F(Told, WhatAStartPutBesideTheFolderIsToldInOneNotification) {
    mount();
    {
        base::Fd kept(
            ::open((folder / "Docs" / ".~lock.a#").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE(kept.open());
        ASSERT_EQ(::write(kept.get(), "lock", 4), 4);
        ASSERT_EQ(::fsync(kept.get()), 0);
    }
    const auto serving = test_support::files_hosts(folder);
    ASSERT_EQ(serving.size(), 1u);
    ASSERT_EQ(::kill(serving[0], SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(serving[0], &status, 0), serving[0]);
    ASSERT_TRUE(mac::locations::unmount(folder, true));
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    test_support::write_file(folder / "left.txt", "left");
    EXPECT_EQ(answer({"status"})["locations"][0]["path"], folder.string());
    const auto posted = shown();
    EXPECT_EQ(posted.summary, kAsideTitle);
    EXPECT_EQ(posted.body,
              "2 files could not be saved in Plans. wenlox put them in "
              "\u201cPlans (not in the workspace)\u201d, beside that folder.");
}

TEST_F(Told, ASaveRefusedForGoodIsToldByItsPath) {
    test_support::ScopedEnv retry{"WENLOX_FILES_RETRY_MS", "100"};
    mount();
    const fs::path file = folder / "Docs" / "a.txt";
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char had[5];
    ASSERT_EQ(::pread(fd, had, sizeof had, 0), 5);
    void* map = ::mmap(nullptr, 5, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(::close(fd), 0);
    std::memcpy(map, "ALPHA", 5);
    service.fail(std::string(WorkspaceService::kFile), 403);
    ASSERT_EQ(::munmap(map, 5), 0);
    const auto posted = shown();
    EXPECT_EQ(posted.summary, kAsideTitle);
    EXPECT_EQ(posted.body,
              "\u201cDocs/a.txt\u201d could not be saved in Plans. wenlox put it in "
              "\u201cPlans (not in the workspace)\u201d, beside that folder.");
    EXPECT_EQ(test_support::read_file(aside() / "Docs" / "a.txt"), "ALPHA");
}

TEST_F(Told, AFileWhoseDeletionTheServiceRefusedComesBackAndIsTold) {
    mount();
    const fs::path file = folder / "Docs" / "a.txt";
    // Removed while an open reader still waits for its bytes: answered at once, sent once they came.
    executor.hold(std::string(WorkspaceService::kFile));
    base::Fd reading(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(reading.open());
    ASSERT_TRUE(executor.await_held(1));
    ASSERT_EQ(::unlink(file.c_str()), 0) << std::strerror(errno);
    service.fail(std::string(WorkspaceService::kTrash), 403);
    executor.release();
    const auto posted = shown();
    EXPECT_EQ(posted.summary, kBackTitle);
    EXPECT_EQ(posted.body,
              "\u201cDocs/a.txt\u201d was removed here, but the workspace keeps it, so it is back in Plans.");
    EXPECT_TRUE(test_support::eventually([&] { return fs::exists(file); }));
    EXPECT_TRUE(service.at("Docs/a.txt"));
}

}  // namespace
}  // namespace wenlox_files

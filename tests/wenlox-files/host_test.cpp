// The workspace as a folder on this computer: this build's domain manager over the host (a test build that
// also accepts the loopback service's origin), as the finder tool drives it, with the member's commands run
// in the mounted folder and what they asked of the service checked there. FUSE must be there (as in CI,
// where the tests run as root).
#include "wenlox-files/host.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/proc.hpp"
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
#include "support/stand_ins.hpp"
#include "support/workspace_service.hpp"
#include "wenlox-finder/finder.hpp"
#include "wenloxFiles/host.hpp"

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
        {.program = fs::path("/usr/bin") / program, .args = std::move(args), .limit = 60s});
}

bool fuse_here() {
    std::error_code failed;
    return fs::exists(computer::finder::mac::kFuseDevice, failed) && !tools::path("fusermount3").empty() &&
           fs::exists(tools::path("fusermount3"), failed);
}

// The hosts of this test: processes of the host's test build serving a folder under the test's home.
std::vector<pid_t> hosts(const fs::path& folder) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline");
        std::string line((std::istreambuf_iterator<char>(in)), {});
        if (line.find("wenlox-files") != std::string::npos &&
            line.find(folder.string()) != std::string::npos) {
            // A host that ended and waits to be reaped serves nothing.
            std::ifstream stat(entry.path() / "stat");
            std::string stats((std::istreambuf_iterator<char>(stat)), {});
            const auto close = stats.rfind(')');
            if (close != std::string::npos && close + 2 < stats.size() && stats[close + 2] == 'Z') continue;
            found.push_back(std::stoi(name));
        }
    }
    return found;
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

class Mounted : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fuse_here()) GTEST_SKIP() << "This computer has no FUSE (/dev/fuse and fusermount3).";
        const Json computer = {{"pairing", {{"token", service.token()}, {"api", executor.api()}}}};
        test_support::write_file(root / "config" / wenloxFiles::hostIdentifier() / "computer.json",
                                 base::json::compact(computer).value_or(""));
        service.folder("Docs");
        service.folder("Old");
        service.folder("Empty");
        service.file("Docs/a.txt", "alpha");
    }

    void TearDown() override {
        (void)answer({"rest"});
        if (loc::mounted(folder)) (void)loc::unmount(folder, true);
    }

    Json answer(std::vector<std::string> args, std::string input = {}) {
        return wenlox_finder::answer(
            args, [&] { return input; }, base::system_clock());
    }

    // Makes the workspace's location, as the program's keep loop does.
    Json sync() { return answer({"sync"}, R"({"workspaces": [{"id": "w1", "name": "Plans"}]})"); }

    std::vector<Recorded> asked(std::string_view method, std::string_view path) const {
        std::vector<Recorded> found;
        for (auto& request : executor.requests())
            if (request.method == method && request.path == path) found.push_back(std::move(request));
        return found;
    }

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
    tools::Pointed host{"wenlox-files", test_support::test_build("wenlox-files")};
    mac::Installed<mac::FileProvider> manager{mac::built_in<mac::FileProvider>()};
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
    const auto first = hosts(folder);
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
    ASSERT_EQ(hosts(folder).size(), 1u);
    EXPECT_NE(hosts(folder)[0], first[0]);

    // A host asked to end unmounts its folder and ends.
    const pid_t second = hosts(folder)[0];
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

TEST_F(Mounted, ComputerOpenOfAWorkspaceFileOpensItInItsPlaceUnderTheMount) {
    ASSERT_EQ(sync()["ok"], true);
    computer::finder::Finder finder;
    finder.replace_locations(computer::finder::mac::locations_of(answer({"status"})).value());
    EXPECT_EQ(computer::finder::location_folder(finder.locations(), "w1"), folder);
    executor.answer("GET", std::string(computer::edit_in_office::kEntryPath),
                    test_support::Reply{.body = Json{{"workspace", "w1"}, {"path", "Docs/a.txt"}}.dump()});

    // The program's own Finder state is made at its start; here the test's stands in for it.
    base::Replaced placing{computer::held::place,
                           [&](shell::App&, const computer::Pairing& pairing, std::string_view workspace,
                               std::string_view path, bool) -> computer::held::Placed {
                               auto local =
                                   computer::edit_in_office::local_of(pairing, finder, workspace, path);
                               if (!local) return std::unexpected(local.error().text);
                               return *local;
                           }};
    // The opener only records what it was to open.
    std::vector<std::string> opened;
    base::Replaced opening{computer::held::open_placed, [&](computer::Computer&, const Json& arguments) {
                               opened.push_back(arguments["path"].get<std::string>());
                               return computer::acts::ok("Opened.");
                           }};
    computer::Computer computer{root / "computer.json", computer::Config{}};
    computer.update([](computer::Config& config) { config.enabled = true; });
    shell::Headless app;
    const computer::Pairing pairing{"tok", executor.api(), "m"};
    const Json open = {{"name", "ComputerOpen"},
                       {"arguments", {{"workspace_file", "/workspace/Docs/a.txt"}, {"workspace", "w1"}}}};
    EXPECT_EQ(computer::held::perform(app, computer::executor_client(), pairing, "1.2.3", computer, open),
              computer::acts::ok("Opened."));
    EXPECT_EQ(opened, std::vector<std::string>{(folder / "Docs" / "a.txt").string()});
    EXPECT_EQ(test_support::read_file(folder / "Docs" / "a.txt"), "alpha");
}

}  // namespace
}  // namespace wenlox_files

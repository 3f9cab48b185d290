// The pipes of the program's own LibreOffices: each of a name never used before, in a folder only the member
// can enter, and spoken over only once the system says that what listens there is the member's.
#include "computer/uno/office.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/fd.hpp"
#include "support/stranger.hpp"

namespace computer::uno {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A socket listening at the path, as LibreOffice's pipe listens.
base::Fd listening_at(const fs::path& path) {
    base::Fd socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << path << ": " << std::strerror(errno);
    EXPECT_EQ(::listen(socket.get(), 4), 0);
    return socket;
}

const std::string kRefusedEntry = fmt::format("refused {}", EACCES);

TEST(UnoPipes, EachIsANewNameInAFolderOnlyTheMemberEnters) {
    const auto first = new_pipe("member");
    const auto second = new_pipe("member");
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_NE(*first, *second);
    const fs::path path = pipe_path(*first);
    EXPECT_NE(pipe_path(*second).parent_path(), path.parent_path());
    struct stat folder {};
    ASSERT_EQ(::lstat(path.parent_path().c_str(), &folder), 0) << path;
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, ::geteuid());

    // Another user of the computer reaches nothing there: neither the pipe nor a name of their own beside it.
    const base::Fd pipe = listening_at(path);
    if (test_support::Stranger::here()) {
        test_support::Stranger knocking{"connect", path};
        EXPECT_EQ(knocking.said(), kRefusedEntry);
        test_support::Stranger waiting{"listen", pipe_path(*second)};
        EXPECT_EQ(waiting.said(), kRefusedEntry);
    }

    // Once its LibreOffice ended, its folder goes, and its name with it.
    let_go(*first);
    let_go(*second);
    EXPECT_FALSE(fs::exists(path.parent_path()));
    EXPECT_FALSE(fs::exists(pipe_path(*second).parent_path()));
}

// A name of another form (an earlier program's, one leading out of its folder) lets go of nothing.
TEST(UnoPipes, OnlyTheFolderOfANameTheyMadeIsLetGo) {
    const std::string made = "wenlox-" + base::uuid4();
    const fs::path folder = pipe_path(made);
    fs::create_directory(folder);
    for (const std::string& other :
         {made, made + "/..", made + "/../" + made, std::string("wenlox-member-1")})
        let_go(other);
    EXPECT_TRUE(fs::is_directory(folder));
    fs::remove(folder);
}

// Nothing is said to what another user listens with at a pipe's name: the script asks the system who the
// peer is before a word goes over.
TEST(UnoPipes, NothingIsSaidOverAPipeAnotherUserListensOn) {
    if (!test_support::Stranger::here()) GTEST_SKIP() << "another user is had only by a test run as root";
    ASSERT_TRUE(here()) << "LibreOffice or python3-uno is not installed here (scripts/deps)";
    // A name of the shared temporary folder, where anyone may make one.
    const std::string pipe = "wenlox-test-" + base::uuid4();
    test_support::Stranger waiting{"listen", pipe_path(pipe)};
    ASSERT_EQ(waiting.said(), "listening");

    const Asked asked = ask(kState, pipe, {"/nowhere/plan.docx"}, 20s);
    EXPECT_EQ(asked.came, Asked::Came::stranger) << asked.words;
    EXPECT_EQ(waiting.heard(), "heard 1 0");
}

}  // namespace
}  // namespace computer::uno

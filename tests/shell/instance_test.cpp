#include "shell/instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace shell::instance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The messages a first launch took, in order.
struct Taken {
    void operator()(Message message) {
        std::lock_guard hold{mutex};
        messages.push_back(std::move(message));
    }
    std::vector<Message> all() {
        std::lock_guard hold{mutex};
        return messages;
    }
    std::mutex mutex;
    std::vector<Message> messages;
};

Message launch(std::vector<std::string> arguments) {
    return {.arguments = std::move(arguments), .working_folder = "/home/member"};
}

// A connection to the folder's socket, as a launch's would be, that sends nothing yet; closed when none
// could be made.
base::Fd connected(const fs::path& folder) {
    base::Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    base::Fd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const std::string path = (base::through(dir.get()) / kSocket).string();
    std::memcpy(where.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) return base::Fd{};
    return fd;
}

// Sends raw bytes to the folder's socket as a launch would, and gives what came back.
std::string raw(const fs::path& folder, std::string_view bytes) {
    const base::Fd fd = connected(folder);
    if (!fd.open()) return "not connected";
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t sent = ::send(fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    ::shutdown(fd.get(), SHUT_WR);
    char answer[8];
    const ssize_t got = ::recv(fd.get(), answer, sizeof answer, 0);
    return got > 0 ? std::string(answer, static_cast<std::size_t>(got)) : "";
}

// Whether the first has let go of the connection, waiting up to `span` for it to.
bool let_go(const base::Fd& fd, std::chrono::milliseconds span) {
    pollfd watched{.fd = fd.get(), .events = POLLIN, .revents = 0};
    if (::poll(&watched, 1, static_cast<int>(span.count())) <= 0) return false;
    char byte = 0;
    return ::recv(fd.get(), &byte, 1, MSG_DONTWAIT) == 0;
}

// A folder another user owns: one given away where this test may, else the root folder.
fs::path someone_elses(const fs::path& made) {
    if (::geteuid() != 0) return "/";
    fs::create_directories(made);
    EXPECT_EQ(::chown(made.c_str(), 65534, 65534), 0);
    return made;
}

TEST(Instance, MessagesCarryArgumentsAndTheWorkingFolder) {
    const Message message{.arguments = {"/usr/bin/wenlox", "--share", "a b", ""},
                          .working_folder = "/home/m"};
    EXPECT_EQ(encode(message), std::string("/home/m\0/usr/bin/wenlox\0--share\0a b\0\0", 37));
    EXPECT_EQ(decode(encode(message)), message);
    for (const std::string_view garbled :
         {std::string_view(""), std::string_view("/home/m"), std::string_view("/home/m\0", 8),
          std::string_view("/home/m\0wenlox", 14)})
        EXPECT_EQ(decode(garbled), std::nullopt) << garbled;
}

TEST(Instance, TakesOnlyTheMembersOwnPeers) {
    EXPECT_TRUE(peer_allowed(1000, 1000));
    EXPECT_FALSE(peer_allowed(1001, 1000));
    EXPECT_FALSE(peer_allowed(0, 1000));
    EXPECT_FALSE(peer_allowed(1000, 0));
}

TEST(Instance, LiesInTheMembersRuntimeFolderElseTheConfigurationFolder) {
    test_support::TempDir temp;
    const fs::path config = temp.path() / "config";
    const fs::path mine = temp.path() / "run";
    fs::create_directory(mine);
    const fs::path link = temp.path() / "link";
    fs::create_directory_symlink(mine, link);
    const fs::path theirs = someone_elses(temp.path() / "theirs");

    EXPECT_EQ(place(nullptr, "com.wenlox.desktop", config), config / "instance");
    EXPECT_EQ(place("", "com.wenlox.desktop", config), config / "instance");
    EXPECT_EQ(place(mine.c_str(), "com.wenlox.desktop", config), mine / "com.wenlox.desktop");
    EXPECT_EQ(place(theirs.c_str(), "com.wenlox.desktop", config), config / "instance");
    EXPECT_EQ(place(link.c_str(), "com.wenlox.desktop", config), config / "instance");
    EXPECT_EQ(place("relative", "com.wenlox.desktop", config), config / "instance");
    EXPECT_EQ(place(nullptr, "com.wenlox.desktop", std::nullopt), std::nullopt);
}

TEST(Instance, TheFolderIsMadePrivateAndMustBeTheMembersOwn) {
    test_support::TempDir temp;
    const fs::path folder = temp.path() / "deep" / "instance";
    ASSERT_TRUE(open_folder(folder));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700);
    // The folder it lies in (the configuration folder, where the runtime folder is missing), made here first,
    // is private too.
    ASSERT_EQ(::stat(folder.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700);
    // Loosened, it is made private again.
    fs::permissions(folder, fs::perms::all);
    ASSERT_TRUE(open_folder(folder));
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700);

    fs::create_directory_symlink(folder, temp.path() / "link");
    EXPECT_FALSE(open_folder(temp.path() / "link"));
    EXPECT_FALSE(open_folder(someone_elses(temp.path() / "theirs")));
}

TEST(Instance, TheFirstListensAndALaterLaunchHandsItsMessageOver) {
    test_support::TempDir temp;
    // Deep enough that the socket's own path would not fit in an address.
    fs::path folder = temp.path();
    while (folder.native().size() < 160)
        folder /= "a-rather-long-folder-name";
    Taken taken;
    auto first = claim(folder, launch({"/usr/bin/wenlox"}), std::ref(taken));
    ASSERT_FALSE(first.forwarded);
    ASSERT_NE(first.listener, nullptr);
    EXPECT_GT((folder / kSocket).native().size(), sizeof(sockaddr_un::sun_path));

    for (const auto& arguments : {std::vector<std::string>{"/usr/bin/wenlox"},
                                  std::vector<std::string>{"/usr/bin/wenlox", "--share", "a", "b"}}) {
        auto later =
            claim(folder, launch(arguments), [](Message) { ADD_FAILURE() << "a later launch listened"; });
        EXPECT_TRUE(later.forwarded);
        EXPECT_EQ(later.listener, nullptr);
    }
    ASSERT_TRUE(test_support::eventually([&] { return taken.all().size() == 2; }));
    EXPECT_EQ(taken.all()[1], launch({"/usr/bin/wenlox", "--share", "a", "b"}));
}

TEST(Instance, ASocketLeftByAnEndedLaunchIsReplaced) {
    test_support::TempDir temp;
    const fs::path folder = temp.path() / "instance";
    {
        auto first = claim(folder, launch({"wenlox"}), [](Message) {});
        ASSERT_NE(first.listener, nullptr);
    }
    // The listener is gone; its socket file stays, refusing connections, as a killed launch's would.
    ASSERT_TRUE(fs::exists(folder / kSocket));
    Taken taken;
    auto next = claim(folder, launch({"wenlox"}), std::ref(taken));
    EXPECT_FALSE(next.forwarded);
    ASSERT_NE(next.listener, nullptr);
    EXPECT_TRUE(claim(folder, launch({"wenlox", "x"}), [](Message) {}).forwarded);
    ASSERT_TRUE(test_support::eventually([&] { return taken.all().size() == 1; }));
}

TEST(Instance, OfTwoLaunchesTogetherOneListensAndTheOtherHandsOver) {
    test_support::TempDir temp;
    const fs::path folder = temp.path() / "instance";
    Taken taken;
    std::promise<void> go;
    const auto gate = go.get_future().share();
    auto one = std::async(std::launch::async, [&] {
        gate.wait();
        return claim(folder, launch({"wenlox", "one"}), std::ref(taken));
    });
    auto other = std::async(std::launch::async, [&] {
        gate.wait();
        return claim(folder, launch({"wenlox", "other"}), std::ref(taken));
    });
    go.set_value();
    auto first = one.get();
    auto second = other.get();
    EXPECT_NE(first.forwarded, second.forwarded);
    EXPECT_NE(first.listener == nullptr, second.listener == nullptr);
    ASSERT_TRUE(test_support::eventually([&] { return taken.all().size() == 1; }));
}

TEST(Instance, AskingWhetherALaunchListensMakesNothingAndHandsNothingOn) {
    test_support::TempDir temp;
    const fs::path folder = temp.path() / "instance";
    EXPECT_FALSE(answering(folder));
    EXPECT_FALSE(fs::exists(folder));
    {
        Taken taken;
        auto first = claim(folder, launch({"wenlox"}), std::ref(taken));
        ASSERT_NE(first.listener, nullptr);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(answering(folder));
        // The launch after the question is the one handed on, and the question left no line.
        EXPECT_TRUE(claim(folder, launch({"wenlox", "x"}), [](Message) {}).forwarded);
        ASSERT_TRUE(test_support::eventually([&] { return taken.all().size() == 1; }));
        EXPECT_EQ(taken.all().front(), launch({"wenlox", "x"}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // The socket an ended launch left answers nothing; nor does a folder of someone else's or a link.
    EXPECT_FALSE(answering(folder));
    fs::create_directory_symlink(folder, temp.path() / "link");
    EXPECT_FALSE(answering(temp.path() / "link"));
    EXPECT_FALSE(answering(someone_elses(temp.path() / "theirs")));
}

TEST(Instance, TheMembersProgramAnswersInTheirOwnRuntimeFolderAlone) {
    constexpr std::string_view kIdentifier = "com.wenlox.answer-test";
    test_support::TempDir mine;
    test_support::TempDir another;
    const test_support::ScopedEnv runtime{"XDG_RUNTIME_DIR", mine.path().string()};
    EXPECT_FALSE(answering(kIdentifier));
    // Another home's program, listening in a runtime folder of its own, is not this member's.
    auto elsewhere = claim(another.path() / kIdentifier, launch({"wenlox"}), [](Message) {});
    ASSERT_NE(elsewhere.listener, nullptr);
    EXPECT_FALSE(answering(kIdentifier));
    auto own = claim(kIdentifier, launch({"wenlox"}), [](Message) {});
    ASSERT_NE(own.listener, nullptr);
    EXPECT_TRUE(answering(kIdentifier));
    EXPECT_FALSE(answering(std::string_view("com.wenlox.other-test")));
}

TEST(Instance, GarbledAndOversizedMessagesAreDropped) {
    test_support::TempDir temp;
    const fs::path folder = temp.path() / "instance";
    Taken taken;
    auto first = claim(folder, launch({"wenlox"}), std::ref(taken));
    ASSERT_NE(first.listener, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(raw(folder, "no ending"), "");
    EXPECT_EQ(raw(folder, std::string(kLongest + 1, 'a') + '\0'), "");
    const std::string stderr_text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stderr_text,
              "[shell] a second launch was not taken: its message does not read\n"
              "[shell] a second launch was not taken: its message is longer than the 262144 bytes "
              "taken\n");
    // A good one still goes through after them.
    EXPECT_EQ(raw(folder, encode(launch({"wenlox"}))), "k");
    ASSERT_TRUE(test_support::eventually([&] { return taken.all().size() == 1; }));
}

// A process of the member's that connects and sends nothing holds no one up: a real launch that comes
// meanwhile is taken at once, while the slow one is still being heard.
TEST(Instance, ASlowPeerDoesNotHoldUpALaunch) {
    test_support::TempDir temp;
    const fs::path folder = temp.path() / "instance";
    Taken taken;
    auto first = claim(folder, launch({"wenlox"}), std::ref(taken), 120s);
    ASSERT_NE(first.listener, nullptr);
    const base::Fd slow = connected(folder);
    ASSERT_TRUE(slow.open());
    ASSERT_EQ(::send(slow.get(), "/", 1, MSG_NOSIGNAL), 1);

    EXPECT_TRUE(claim(folder, launch({"wenlox", "--share", "a"}), [](Message) {}).forwarded);
    ASSERT_TRUE(test_support::eventually([&] { return taken.all().size() == 1; }));
    EXPECT_EQ(taken.all()[0], launch({"wenlox", "--share", "a"}));
    EXPECT_FALSE(let_go(slow, 0ms));
}

// A peer that sends its message a byte at a time, each well inside any wait for one, is let go once the
// whole is overdue.
TEST(Instance, AMessageThatIsNotWholeInTimeIsDropped) {
    test_support::TempDir temp;
    const fs::path folder = temp.path() / "instance";
    Taken taken;
    auto first = claim(folder, launch({"wenlox"}), std::ref(taken), 500ms);
    ASSERT_NE(first.listener, nullptr);
    testing::internal::CaptureStderr();
    const base::Fd trickle = connected(folder);
    ASSERT_TRUE(trickle.open());
    bool dropped = false;
    for (int sent = 0; sent < 600 && !dropped; ++sent) {
        if (::send(trickle.get(), "a", 1, MSG_NOSIGNAL) != 1) break;
        dropped = let_go(trickle, 100ms);
    }
    if (!dropped) dropped = let_go(trickle, 0ms);
    const std::string stderr_text = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(dropped);
    EXPECT_EQ(stderr_text, "[shell] a second launch was not taken: its message did not come whole in time\n");
    EXPECT_TRUE(taken.all().empty());
}

}  // namespace
}  // namespace shell::instance

// The `wenlox` program as it is shipped: started with a home of its own holding a paired computer.json that
// points at a loopback executor.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <poll.h>
#include <sys/inotify.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/json.hpp"
#include "base/proc.hpp"
#include "computer/core/config.hpp"
#include "main/display.hpp"
#include "support/cups.hpp"
#include "support/executor.hpp"
#include "support/long_poll.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "wenlox/build.hpp"

namespace {

namespace fs = std::filesystem;

// Everything the program has written to its standard error by the time it ended.
std::string all_of(base::Fd& errors) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(errors.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Reads what the program writes to its standard error, as it comes, into `so_far`, until it holds `text`
// (or a bounded while of real time passed); whether it does.
bool awaits(base::Fd& errors, std::string& so_far, std::string_view text) {
    const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (so_far.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            given_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{.fd = errors.get(), .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(errors.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        so_far.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// The program, switched on and paired with the loopback executor, in a home of its own.
class Program : public ::testing::Test {
protected:
    Program() { pair({}); }

    // Writes the settings of a computer that is switched on and paired, sharing these folders.
    void pair(std::vector<std::string> folders) {
        computer::Config config;
        config.schema = 1;
        config.enabled = true;
        config.machine = "m-1";
        config.folders = std::move(folders);
        config.pairing = computer::Pairing{.token = "tok", .api = executor.api(), .user = "member"};
        const fs::path folder = home.path() / ".config" / computer::kIdentifier;
        fs::create_directories(folder);
        test_support::write_file(folder / "computer.json", *computer::serialise(config));
    }

    base::proc::Started start(std::vector<std::string> arguments = {},
                              std::vector<std::pair<std::string, std::string>> more = {}) {
        std::vector<std::pair<std::string, std::string>> env = {{"HOME", home.path().string()},
                                                                {"XDG_CONFIG_HOME", ""},
                                                                {"XDG_DATA_HOME", ""},
                                                                {"XDG_RUNTIME_DIR", ""}};
        env.insert(env.end(), more.begin(), more.end());
        auto started =
            base::proc::start({.program = program, .args = std::move(arguments), .env = std::move(env)});
        EXPECT_TRUE(started) << started.error();
        return started ? std::move(*started) : base::proc::Started{};
    }

    // Ends it as the member's system would, and gives the bodies of the answers it posted to the call.
    std::vector<std::string> ended(base::proc::Started& started, std::string_view call) {
        EXPECT_TRUE(started.signal(SIGTERM));
        EXPECT_EQ(test_support::ends(started), (base::proc::Ended{.exited = true, .code = 0}));
        std::vector<std::string> answers;
        for (const auto& request : executor.requests()) {
            if (request.method != "POST") continue;
            EXPECT_EQ(request.path, "/api/executor/acts/" + std::string(call));
            answers.push_back(request.body);
        }
        return answers;
    }

    // Waits until the program has posted an answer: the next poll and other requests can come before it.
    bool answered() const {
        const auto posted = [&] {
            for (const auto& request : executor.requests())
                if (request.method == "POST") return true;
            return false;
        };
        // Each wait is ten seconds; a slow act on a busy machine is given six of them in a row.
        for (std::size_t count = 1, quiet = 0; !posted() && quiet < 6;) {
            if (executor.await_requests(count))
                ++count;
            else
                ++quiet;
        }
        return posted();
    }

    // Starts the program (with `more` in its environment), hands it the one act `name` with `arguments` (an
    // object's JSON) at its first poll and ends it once it answered: the result of its one answer; an empty
    // object (the test failed) when there was none.
    base::Json result_of(std::string_view name, std::string_view arguments,
                         std::vector<std::pair<std::string, std::string>> more = {}) {
        auto started = start({}, std::move(more));
        if (!polls.await(0)) {
            ADD_FAILURE() << "the program never polled";
            return base::Json::object();
        }
        polls.answer(
            0, {.body = fmt::format(R"({{"acts":[{{"name":"{}","call_id":"c-1","nonce":"n-1","by":"Ada",)"
                                    R"("arguments":{}}}]}})",
                                    name, arguments)});
        if (!polls.await(1) || !answered()) {
            ADD_FAILURE() << "the act was not answered";
            return base::Json::object();
        }
        const auto answers = ended(started, "c-1");
        if (answers.size() != 1) {
            ADD_FAILURE() << answers.size() << " answers";
            return base::Json::object();
        }
        const auto answer = base::json::parse(answers[0]);
        if (!answer) {
            ADD_FAILURE() << answers[0];
            return base::Json::object();
        }
        return (*answer)["result"];
    }

    // A launch while the first runs: how it ended.
    std::optional<base::proc::Ended> later(std::vector<std::string> arguments) {
        auto started = start(std::move(arguments));
        return test_support::ends(started);
    }

    test_support::Executor executor;
    test_support::LongPoll polls{executor};
    test_support::TempDir home;
    fs::path program = test_support::tool("wenlox");
};

constexpr std::string_view kShown = "[shell] main: show\n[shell] main: unminimise\n[shell] main: focus\n";

TEST_F(Program, RemovePlacesEndsAtOnceWritingNothingAndTellingNobody) {
    const fs::path empty = home.path() / "empty";
    fs::create_directory(empty);
    auto alone = base::proc::start({.program = program,
                                    .args = {"--share", "a", "--remove-places"},
                                    .env = {{"HOME", empty.string()},
                                            {"XDG_CONFIG_HOME", ""},
                                            {"XDG_DATA_HOME", ""},
                                            {"XDG_RUNTIME_DIR", ""}}});
    ASSERT_TRUE(alone) << alone.error();
    EXPECT_EQ(test_support::ends(*alone), (base::proc::Ended{.exited = true, .code = 0}));
    EXPECT_EQ(all_of(alone->errors), "");
    EXPECT_TRUE(fs::is_empty(empty));

    auto first = start();
    std::string said;
    ASSERT_TRUE(awaits(first.errors, said, "[shell] main: focus\n"));
    EXPECT_EQ(later({"--remove-places"}), (base::proc::Ended{.exited = true, .code = 0}));
    // A launch that is told something shows the window: the one that removed places told nothing.
    EXPECT_EQ(later({}), (base::proc::Ended{.exited = true, .code = 0}));
    ASSERT_TRUE(awaits(first.errors, said, kShown));
    EXPECT_EQ(said.find(kShown), said.rfind(kShown));
    ASSERT_TRUE(first.signal(SIGTERM));
    EXPECT_EQ(test_support::ends(first), (base::proc::Ended{.exited = true, .code = 0}));
}

TEST_F(Program, ASecondLaunchShowsTheMainWindowUnlessItHandsFilesOver) {
    auto first = start({"--hidden"});
    std::string said;
    ASSERT_TRUE(awaits(first.errors, said, "[shell] main: made hidden, not focused, 1280 × 860\n"));
    ASSERT_TRUE(polls.await(0));
    EXPECT_EQ(later({"--share", "a", "b"}), (base::proc::Ended{.exited = true, .code = 0}));
    EXPECT_EQ(later({"--share"}), (base::proc::Ended{.exited = true, .code = 0}));
    EXPECT_EQ(later({}), (base::proc::Ended{.exited = true, .code = 0}));
    ASSERT_TRUE(awaits(first.errors, said, kShown));
    // Only the last launch showed it.
    EXPECT_EQ(said.find("[shell] main: show"), said.rfind("[shell] main: show"));
    ASSERT_TRUE(first.signal(SIGTERM));
    EXPECT_EQ(test_support::ends(first), (base::proc::Ended{.exited = true, .code = 0}));
}

TEST_F(Program, ASignInLinkRemembersTheBrowser) {
    auto first = start();
    std::string said;
    ASSERT_TRUE(awaits(first.errors, said, "[shell] main: focus\n"));
    EXPECT_EQ(later({"wenlox://auth/session?browser=Chrome"}),
              (base::proc::Ended{.exited = true, .code = 0}));
    const fs::path links = home.path() / ".config" / computer::kIdentifier / "links.json";
    ASSERT_TRUE(test_support::eventually([&] {
        std::error_code failed;
        return fs::exists(links, failed) &&
               test_support::read_file(links).find("Chrome") != std::string::npos;
    }));
    ASSERT_TRUE(first.signal(SIGTERM));
    EXPECT_EQ(test_support::ends(first), (base::proc::Ended{.exited = true, .code = 0}));
}

TEST_F(Program, AFirstLaunchHandsItsFilesOverAfterTheAgentStartedAndShowsItsWindow) {
    // A copy of the program with the share front beside it, so that it runs the hand-off.
    test_support::TempDir bundle;
    program = bundle.path() / "wenlox";
    fs::copy_file(test_support::tool("wenlox"), program);
    test_support::write_file(bundle.path() / "wenlox-share", "");
    const fs::path file = home.path() / "note.txt";
    test_support::write_file(file, "hello");

    auto first = start({"--share", file.string()});
    std::string said;
    ASSERT_TRUE(awaits(first.errors, said, "[shell] main: made visible, focused, 1280 × 860\n"));
    EXPECT_LT(said.find("This computer is paired"), said.find("[shell] main: made"));
    const fs::path share = home.path() / ".config" / computer::kIdentifier / "share";
    // The item was staged, and taken in, answered or sent on since.
    ASSERT_TRUE(test_support::eventually([&] {
        std::error_code failed;
        return !fs::is_empty(share / "in", failed) || !fs::is_empty(share / "out", failed);
    }));
    ASSERT_TRUE(first.signal(SIGTERM));
    EXPECT_EQ(test_support::ends(first), (base::proc::Ended{.exited = true, .code = 0}));
}

TEST_F(Program, PollsPerformsAnActWithOneAnswerAndEndsOnSigterm) {
    auto started = start();
    const auto first = polls.await(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, "/api/executor/acts");
    EXPECT_EQ(first->header("Authorization"), "Bearer tok");
    EXPECT_EQ(first->header("X-Wenlox-Executor"), "desktop/0.14.41");
    EXPECT_TRUE(first->query.starts_with("enabled=true&machine=m-1&")) << first->query;

    polls.answer(0, {.body = R"({"acts":[{"name":"Frobnicate","call_id":"c-1","nonce":"n-1","by":"Ada",)"
                             R"("arguments":{}}]})"});
    // The next poll follows at once and is held; the act's answer comes beside it.
    ASSERT_TRUE(polls.await(1));
    ASSERT_TRUE(answered());
    const auto answers = ended(started, "c-1");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].starts_with(R"({"nonce":"n-1","result":{"success":false,)")) << answers[0];
}

// Waiting on the service, with no bus and no display to ask, costs the program none of the desktop's
// libraries: the notification center's listener and the running apps of each poll's report leave the desktop
// module unloaded. Nor does it, or an act that reads (and so hashes) a file, ready OpenSSL, which would read
// its configuration first: the requests go through GnuTLS, which libcurl's own libraries ready anyway.
TEST_F(Program, WaitsOnItsPollAndReadsAFileWithoutTheDesktopModuleOrOpenSsl) {
    pair({home.path().string()});
    test_support::write_file(home.path() / "notes.txt", "A short note.\n");
    const fs::path settings = home.path() / "openssl.cnf";
    test_support::write_file(settings, "# read by OpenSSL as it is readied\n");
    const base::Fd opened{::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    ASSERT_TRUE(opened.open());
    ASSERT_GE(::inotify_add_watch(opened.get(), settings.c_str(), IN_OPEN), 0);

    auto started = base::proc::start({.program = program,
                                      .env = {{"HOME", home.path().string()},
                                              {"XDG_CONFIG_HOME", ""},
                                              {"XDG_DATA_HOME", ""},
                                              {"XDG_RUNTIME_DIR", ""},
                                              {"DISPLAY", ""},
                                              {"DBUS_SESSION_BUS_ADDRESS", ""},
                                              {"AT_SPI_BUS_ADDRESS", ""},
                                              {"OPENSSL_CONF", settings.string()}}});
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(polls.await(0));
    polls.answer(0,
                 {.body = R"({"acts":[{"name":"ComputerReadFile","call_id":"c-1","nonce":"n-1","by":"Ada",)"
                          R"("arguments":{"path":"~/notes.txt"}}]})"});
    ASSERT_TRUE(polls.await(1));
    // The act has read the file once its answer came.
    ASSERT_TRUE(answered());

    std::ifstream maps{"/proc/" + std::to_string(started->pid()) + "/maps"};
    std::ostringstream mapped;
    mapped << maps.rdbuf();
    ASSERT_NE(mapped.str().find("libglib-2.0"), std::string::npos) << "the maps were not read";
    for (const char* library :
         {"wenlox-desktop.so", "libgio-2.0", "libnotify", "libtracker", "libicui18n", "libssl.so",
          "wenlox-records.so", "libcamel"})
        EXPECT_EQ(mapped.str().find(library), std::string::npos) << library;
    inotify_event event;
    EXPECT_EQ(::read(opened.get(), &event, sizeof event), -1) << "OpenSSL read its configuration";

    const auto answers = ended(*started, "c-1");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("A short note."), std::string::npos) << answers[0];
}

TEST_F(Program, SigtermWhileAnActIsUnderWayLetsItPostItsAnswerThenEnds) {
    // The act's answer is held on its way: the act is under way until the service takes it.
    executor.hold("/api/executor/acts/c-1");
    auto started = start();
    ASSERT_TRUE(polls.await(0));
    polls.answer(0, {.body = R"({"acts":[{"name":"Frobnicate","call_id":"c-1","nonce":"n-1","by":"Ada",)"
                             R"("arguments":{}}]})"});
    ASSERT_TRUE(executor.await_held(1));
    ASSERT_TRUE(started.signal(SIGTERM));
    // The program waits for the answer it is posting.
    EXPECT_TRUE(test_support::process_runs(started.pid()));
    executor.release();
    EXPECT_EQ(test_support::ends(started), (base::proc::Ended{.exited = true, .code = 0}));
    const std::string said = all_of(started.errors);
    EXPECT_EQ(said.find("stopped before every act under way"), std::string::npos) << said;
    std::size_t answers = 0;
    for (const auto& request : executor.requests())
        if (request.method == "POST" && request.path == "/api/executor/acts/c-1") ++answers;
    EXPECT_EQ(answers, 1u);
}

TEST_F(Program, SetsUpTheOfficeAddInFromItsOwnResources) {
    base::Json result = result_of("ComputerSetUp", R"({"hand":"office","pair":{"Word":"a.b"}})");
    // A Linux home has no Office app; the manifest this copy carries was read, or the answer would say so.
    EXPECT_EQ(result["receipt"], "Nothing was set up. Word, Excel and PowerPoint are not on this computer.");
    EXPECT_EQ(result["office"]["missing"], base::Json::array({"Word", "Excel", "PowerPoint"}));
    EXPECT_NE(test_support::read_file(test_support::tool("wenlox").parent_path() /
                                      "resources/hands/office/manifest.xml")
                  .find(std::string(build::kWebOrigin) + "/office/taskpane.html"),
              std::string::npos);
}

TEST_F(Program, SendsTheMemberToThisComputersOwnSettingsToAddAPrinter) {
    // Nobody listens where CUPS_SERVER points, so the real lpstat finds no printer.
    base::Json result = result_of(
        "PrinterRead", "{}", {{"CUPS_SERVER", fmt::format("127.0.0.1:{}", test_support::free_port())}});
    EXPECT_EQ(result["receipt"],
              "This computer has no printer added; the member adds one in the desktop's printer settings (or CUPS's own page, http://localhost:631).");
    EXPECT_EQ(result["record"]["subject"], "the printers on this computer");
}

TEST(OneProgramPerSettings, ASecondStartThatCannotReachTheFirstSaysWhichRunsAndEnds) {
    test_support::Executor executor;
    test_support::LongPoll polls{executor};
    test_support::TempDir home;
    // No settings yet: a first start makes them, and only one of the two may.
    const fs::path file = home.path() / ".config" / computer::kIdentifier / "computer.json";
    const base::proc::Start wenlox{
        .program = test_support::tool("wenlox"),
        .env = {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}}};

    auto first = base::proc::start(wenlox);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(file); }));
    const std::string made = test_support::read_file(file);

    // A launch of its own runtime folder has no channel to the first: the settings' lock turns it away.
    test_support::TempDir runtime;
    base::proc::Start apart = wenlox;
    apart.env.emplace_back("XDG_RUNTIME_DIR", runtime.path().string());
    auto second = base::proc::start(apart);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(test_support::ends(*second), (base::proc::Ended{.exited = true, .code = 3}));
    // The one line on the display comes first: the test names none.
    EXPECT_EQ(all_of(second->errors),
              fmt::format(fmt::runtime(wenlox::kHeadless), wenlox::kNoDisplayNamed) +
                  "[wenlox] This computer already runs in another wenlox (process " +
                  std::to_string(first->pid()) +
                  ") with these settings: ~/.config/com.wenlox.desktop/computer.json\n");
    EXPECT_EQ(test_support::read_file(file), made);

    // Once the first has ended, the lock is free again, whatever way it ended.
    ASSERT_TRUE(first->signal(SIGKILL));
    ASSERT_TRUE(test_support::ends(*first));
    computer::Config config = *computer::parse_config(made);
    config.pairing = computer::Pairing{.token = "tok", .api = executor.api(), .user = "member"};
    test_support::write_file(file, *computer::serialise(config));
    auto third = base::proc::start(wenlox);
    ASSERT_TRUE(third) << third.error();
    ASSERT_TRUE(polls.await(0));
    ASSERT_TRUE(third->signal(SIGTERM));
    EXPECT_EQ(test_support::ends(*third), (base::proc::Ended{.exited = true, .code = 0}));
}

// Settings paired with the executor, written to `file` (owned by `owner` when given).
void paired_settings(const fs::path& file, const test_support::Executor& executor) {
    computer::Config config;
    config.schema = 1;
    config.enabled = true;
    config.machine = "m-1";
    config.pairing = computer::Pairing{.token = "tok", .api = executor.api(), .user = "member"};
    test_support::write_file(file, *computer::serialise(config));
}

TEST(OneProgramPerSettings, SettingsLinkedFromTwoHomesAreOneLock) {
    test_support::Executor executor;
    test_support::LongPoll polls{executor};
    test_support::TempDir root;
    const fs::path one = root.path() / "one";
    const fs::path two = root.path() / "two";
    const fs::path folder = fs::path(".config") / computer::kIdentifier;
    paired_settings(one / folder / "computer.json", executor);
    fs::create_directories(two / folder);
    fs::create_symlink(one / folder / "computer.json", two / folder / "computer.json");
    const auto start = [&](const fs::path& home, std::string_view runtime) {
        fs::create_directories(root.path() / runtime);
        return base::proc::start({.program = test_support::tool("wenlox"),
                                  .env = {{"HOME", home.string()},
                                          {"XDG_CONFIG_HOME", ""},
                                          {"XDG_DATA_HOME", ""},
                                          {"XDG_RUNTIME_DIR", (root.path() / runtime).string()}}});
    };

    auto first = start(one, "run-one");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(polls.await(0));
    // Another home whose settings lead to the same file, with no channel to the first: it does not run.
    auto second = start(two, "run-two");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(test_support::ends(*second), (base::proc::Ended{.exited = true, .code = 3}));
    EXPECT_NE(all_of(second->errors).find(fmt::format(
                  "[wenlox] This computer already runs in another wenlox (process {}) with these settings: "
                  "~/.config/com.wenlox.desktop/computer.json\n",
                  first->pid())),
              std::string::npos);
    ASSERT_TRUE(first->signal(SIGTERM));
    EXPECT_EQ(test_support::ends(*first), (base::proc::Ended{.exited = true, .code = 0}));
}

TEST(OneProgramPerSettings, SettingsNobodyMayWriteBesideAreLockedStillAndWithoutAnyLockNoneRuns) {
    if (::geteuid() != 0) GTEST_SKIP() << "the test runs the program as another user, which only the administrator may";
    constexpr uid_t kMember = 4711;
    test_support::Executor executor;
    test_support::LongPoll polls{executor};
    test_support::TempDir root;
    fs::permissions(root.path(), fs::perms::all);
    const fs::path home = root.path() / "home";
    const fs::path folder = home / ".config" / computer::kIdentifier;
    paired_settings(folder / "computer.json", executor);
    for (const fs::path& run : {root.path() / "run-one", root.path() / "run-two"})
        fs::create_directories(run);
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
        ASSERT_EQ(::lchown(entry.path().c_str(), kMember, kMember), 0);
    // The member may read the settings but write nothing beside them.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const auto start = [&](std::string_view runtime) {
        return base::proc::start(
            {.program = "/usr/bin/setpriv",
             .args = {"--reuid=4711", "--regid=4711", "--clear-groups", test_support::tool("wenlox").string()},
             .env = {{"HOME", home.string()},
                     {"XDG_CONFIG_HOME", ""},
                     {"XDG_DATA_HOME", ""},
                     {"XDG_RUNTIME_DIR", (root.path() / runtime).string()}}});
    };

    auto first = start("run-one");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(polls.await(0));
    auto second = start("run-two");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(test_support::ends(*second), (base::proc::Ended{.exited = true, .code = 3}));
    EXPECT_NE(all_of(second->errors).find("[wenlox] This computer already runs in another wenlox with these "
                                          "settings: ~/.config/com.wenlox.desktop/computer.json\n"),
              std::string::npos);
    ASSERT_TRUE(first->signal(SIGTERM));
    EXPECT_EQ(test_support::ends(*first), (base::proc::Ended{.exited = true, .code = 0}));

    // Where the folder cannot even be read, no lock can be had: the agent says so and does not run.
    ASSERT_EQ(::chmod(folder.c_str(), 0111), 0);
    auto unlocked = start("run-one");
    ASSERT_TRUE(unlocked) << unlocked.error();
    EXPECT_EQ(test_support::ends(*unlocked), (base::proc::Ended{.exited = true, .code = 4}));
    EXPECT_NE(all_of(unlocked->errors)
                  .find("[wenlox] This computer does not run: its settings in "
                        "~/.config/com.wenlox.desktop/computer.json cannot be locked against a second wenlox "
                        "(Permission denied)\n"),
              std::string::npos);
    EXPECT_EQ(polls.count(), 1u);
}

}  // namespace

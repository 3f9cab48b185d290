// Every kind of program this one starts, through the code that starts it, played by stand-ins that write
// down the descriptors they were given: LibreOffice drawing a document, a program's install listing its
// archive, a media worker, a coding session and a workspace's host. This process holds what the program
// holds (a connection to the service, kept open between requests) and a pipe opened without close-on-exec,
// as a library's may be; no child is given anything but its three standard streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/fd.hpp"
#include "base/http.hpp"
#include "base/tools.hpp"
#include "computer/code/sessions.hpp"
#include "computer/programs/unpack.hpp"
#include "computer/see/libreoffice.hpp"
#include "mac/file_provider.hpp"
#include "mac/linux/media_worker.hpp"
#include "mac/temporary.hpp"
#include "support/claude.hpp"
#include "support/executor.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::stand_in;
using test_support::write_file;

class Children : public ::testing::Test {
protected:
    Children() {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        leaky_read_ = base::Fd{ends[0]};
        leaky_write_ = base::Fd{ends[1]};
        EXPECT_TRUE(service_.send({.url = executor_.api() + "/api/executor/status"}));
    }

    // Where a stand-in writes what it was given, named for the kind of child.
    fs::path given(const std::string& kind) const { return dir_.path() / ("given-" + kind); }

    test_support::TempDir dir_;
    test_support::Executor executor_{"127.0.0.1", test_support::Executor::Connections::kept};
    const base::http::Client service_{10s};
    base::Fd leaky_read_;
    base::Fd leaky_write_;
};

TEST_F(Children, NoneIsGivenADescriptorOfTheProgramsBeyondItsStreams) {
    const fs::path home = fs::canonical(dir_.path()) / "home";
    const fs::path temporary = fs::canonical(dir_.path()) / "tmp";
    fs::create_directories(home);
    fs::create_directories(temporary);
    const ::mac::Installed<::mac::Temporary> temporaries{
        ::mac::temporary_over({.tmpdir = temporary.string(), .shared = dir_.path(), .uid = ::geteuid()})};
    const ScopedEnv home_env{"HOME", home.string()};
    const ScopedEnv state_env{"XDG_STATE_HOME", (home / ".local" / "state").string()};
    const ScopedEnv cache_env{"XDG_CACHE_HOME", (home / ".cache").string()};
    base::ManualClock clock;

    struct Kind {
        std::string name;
        std::function<void(const fs::path& record)> start;
    };
    const std::vector<Kind> kinds = {
        {"LibreOffice",
         [&](const fs::path& record) {
             const ScopedEnv told{"STAND_IN_FDS", record.string()};
             const base::tools::Pointed soffice{"soffice", stand_in("record-args")};
             const fs::path document = write_file(home / "Plan.docx", "words");
             (void)computer::see::libreoffice::export_pdf(computer::acts::Handed::own(document), "Plan.docx",
                                                          temporary / "Plan.pdf");
         }},
        {"a program's install",
         [&](const fs::path& record) {
             const ScopedEnv told{"STAND_IN_FDS", record.string()};
             const base::tools::Pointed tar{"tar", stand_in("record-args")};
             const fs::path archive =
                 write_file(dir_.path() / "Tiny.tar.gz", std::string{"\x1f\x8b\x08\x00", 4});
             fs::create_directories(dir_.path() / "job");
             (void)computer::programs::unpack(archive, dir_.path() / "job");
         }},
        {"a media worker",
         [&](const fs::path& record) {
             const ScopedEnv told{"STAND_IN_FDS", record.string()};
             auto pictures = ::mac::media::worker_pictures(
                 ::mac::media::workers(stand_in("record-args"), ::mac::media::Bounds{.time = 30s}));
             const fs::path picture = write_file(home / "a.png", "not a picture");
             (void)pictures->decode(picture, {}, false);
         }},
        {"a coding session",
         [&](const fs::path& record) {
             computer::code::Sessions sessions{clock};
             const fs::path folder = home / "Code";
             fs::create_directories(folder);
             const computer::code::Agent agent{
                 .version = "2.1.0",
                 .path =
                     test_support::place_claude(dir_.path() / "bin" / "claude", {{"STAND_IN_FDS", record}}),
                 .supports = true};
             const auto session = sessions.begin(
                 folder, agent,
                 {.brief = "Make the tests pass.", .id = "6b1f3c2a-9d4e-4f7a-8b21-0c5d9e3f7a64"});
             ASSERT_TRUE(session) << session.error();
             EXPECT_TRUE(test_support::eventually([&] { return fs::exists(record); }));
         }},
        {"a workspace's host",
         [&](const fs::path& record) {
             const ScopedEnv told{"STAND_IN_FDS", record.string()};
             const ScopedEnv mounted{"STAND_IN_OUT", "mounted\n"};
             const base::tools::Pointed host{"wenlox-files", stand_in("record-args")};
             ::mac::built_in<::mac::FileProvider>()->add("ws-1", "Team", [](auto) {});
         }},
    };
    for (const auto& kind : kinds) {
        const fs::path record = given(kind.name);
        kind.start(record);
        ASSERT_TRUE(fs::exists(record)) << kind.name << " was not started";
        EXPECT_EQ(read_file(record), "") << kind.name;
    }
}

}  // namespace

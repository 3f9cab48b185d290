// ProgramInstall through the `wenlox` program itself, against a loopback executor. This build reads no code
// seal, so an archive that unpacks is looked through, its app found and then refused as not sealed; the
// archives here are the member's own files, which take the very unpacking a download takes. A download from
// the test's loopback HTTPS server is never fetched: the program trusts the system's authorities alone, and
// none of them vouches for that server, unless the program runs where they are that server's own. A Linux
// program file is placed where its maker's release manifest names it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/config.hpp"
#include "computer/programs/fetch.hpp"
#include "computer/programs/read.hpp"
#include "computer/programs/seals.hpp"
#include "computer/programs/unpack.hpp"
#include "support/acts_program.hpp"
#include "support/https_server.hpp"
#include "support/programs.hpp"
#include "support/raw_zip.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using test_support::act;

// The small app every archive here holds, by its paths and bytes.
struct Item {
    std::string name;
    std::string data;
    std::uint32_t mode;
};
const std::vector<Item> kTiny = {
    {"Tiny.app/Contents/MacOS/Tiny", test_support::kProgramFile, 0755},
    {"Tiny.app/Contents/Info.plist", "<plist/>", 0644},
};

test_support::RawEntry file_entry(const std::string& name, const std::string& data, std::uint32_t mode) {
    auto entry = test_support::unix_entry(name, data, S_IFREG | mode);
    entry.method = 8;
    return entry;
}

// The app as zip entries, with what else the zip holds after it.
std::vector<test_support::RawEntry> tiny_zip(const std::vector<test_support::RawEntry>& more = {}) {
    std::vector<test_support::RawEntry> entries;
    for (const Item& item : kTiny)
        entries.push_back(file_entry(item.name, item.data, item.mode));
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

Json install(std::string_view call, std::string_view source) {
    return act("ProgramInstall", call, {{"program", "Tiny"}, {"source", source}});
}

// The refusals of a member's file "~/Downloads/<name>", as the act answers them.
std::string stays(std::string_view name) {
    return fmt::format(fmt::runtime(computer::programs::kFileStays), "~/Downloads/" + std::string{name});
}
Json not_sealed(std::string_view name) {
    return computer::acts::fail(computer::acts::why(
        "never", fmt::format(fmt::runtime(computer::programs::kNotSealed), "Tiny", stays(name))));
}
Json would_not_open(std::string_view name) {
    return computer::acts::fail(
        computer::acts::why("never", fmt::format(fmt::runtime(computer::programs::kNotPlaced),
                                                 computer::programs::kZipWouldNotOpen, stays(name))));
}

// Every path below the folder, links not followed.
std::vector<fs::path> tree(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator at{folder, error}, end; !error && at != end; at.increment(error))
        found.push_back(at->path());
    return found;
}

class ProgramInstalls : public testing::Test {
protected:
    bool start() { return wenlox_.start({{"XDG_CACHE_HOME", (home_ / ".cache").string()}}); }

    // Nothing of any install was placed where an app or a program file would go, and no job's cache folder
    // is left.
    void nothing_placed() {
        EXPECT_FALSE(fs::exists(home_ / "Applications"));
        EXPECT_FALSE(fs::exists(home_ / ".local" / "bin"));
        EXPECT_FALSE(fs::exists("/Applications/Tiny.app"));
        EXPECT_EQ(tree(home_ / ".cache" / computer::kIdentifier / "programs"), std::vector<fs::path>{});
    }

    test_support::ActsProgram wenlox_;
    const fs::path& home_ = wenlox_.home();
    const fs::path downloads_ = home_ / "Downloads";
};

TEST_F(ProgramInstalls, TheSameAppAsATarAndAsAZipIsUnpackedAndRefusedAsNotSealedAlike) {
    // The archives are named apart from the app, so that "Tiny" in a refusal is the unpacked app's name.
    const fs::path staged = home_.parent_path() / "staged";
    for (const Item& item : kTiny) {
        test_support::write_file(staged / item.name, item.data);
        fs::permissions(staged / item.name, static_cast<fs::perms>(item.mode));
    }
    fs::create_directories(downloads_);
    const auto packed = base::proc::run(
        {.program = base::tools::path("tar"),
         .args = {"-czf", (downloads_ / "tiny-1.0.tar.gz").string(), "-C", staged.string(), "Tiny.app"},
         .limit = 60s});
    ASSERT_TRUE(packed.ok()) << packed.err;
    test_support::write_raw_zip(downloads_ / "tiny-1.0.zip", tiny_zip());
    // A helper that would run as its file's owner, whoever started it: unpacked without that bit, if at all.
    test_support::write_raw_zip(downloads_ / "tiny-helper.zip",
                                tiny_zip({file_entry("Tiny.app/Contents/Helpers/helper", "helper", 04755),
                                          file_entry("Tiny.app/Contents/Helpers/shared", "shared", 02755)}));
    std::map<fs::path, std::string> archives;
    for (const fs::path& archive : tree(downloads_))
        archives[archive] = test_support::read_file(archive);

    ASSERT_TRUE(start());
    struct Case {
        std::string archive;
        Json answer;
    };
    const std::vector<Case> cases = {
        {"tiny-1.0.tar.gz", not_sealed("tiny-1.0.tar.gz")},
        {"tiny-1.0.zip", not_sealed("tiny-1.0.zip")},
        {"tiny-helper.zip", not_sealed("tiny-helper.zip")},
    };
    std::vector<Json> acts;
    std::vector<std::string> calls;
    for (const Case& c : cases) {
        acts.push_back(install(c.archive, "~/Downloads/" + c.archive));
        calls.push_back(c.archive);
    }
    ASSERT_TRUE(wenlox_.hand(acts));
    const auto answers = wenlox_.answers(calls);

    for (const Case& c : cases)
        EXPECT_EQ(answers.at(c.archive), c.answer) << c.archive;
    nothing_placed();
    // The member's archives stay as they were, and no file anywhere has a set-user or set-group bit.
    for (const auto& [archive, bytes] : archives)
        EXPECT_EQ(test_support::read_file(archive), bytes) << archive;
    for (const fs::path& path : tree(home_.parent_path())) {
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID), 0u) << path;
    }
}

TEST_F(ProgramInstalls, AZipWithAnEntryOrALinkLeadingOutInstallsNothingAndLeavesNothingOutside) {
    const fs::path outside = home_.parent_path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(downloads_);
    struct Case {
        std::string archive;
        test_support::RawEntry hostile;
    };
    // The hostile entry comes after the app, so that what was written before it must go again.
    const std::vector<Case> cases = {
        {"climbs.zip", file_entry("../../../../../../climbed", "x", 0644)},
        {"rooted.zip", file_entry((outside / "rooted").string(), "x", 0644)},
        {"door.zip", test_support::unix_entry("Tiny.app/door", outside.string(), S_IFLNK | 0777)},
    };
    std::vector<Json> acts;
    std::vector<std::string> calls;
    for (const Case& c : cases) {
        test_support::write_raw_zip(downloads_ / c.archive, tiny_zip({c.hostile}));
        acts.push_back(install(c.archive, "~/Downloads/" + c.archive));
        calls.push_back(c.archive);
    }

    ASSERT_TRUE(start());
    ASSERT_TRUE(wenlox_.hand(acts));
    const auto answers = wenlox_.answers(calls);

    for (const Case& c : cases)
        EXPECT_EQ(answers.at(c.archive), would_not_open(c.archive)) << c.archive;
    nothing_placed();
    EXPECT_TRUE(fs::is_empty(outside));
    for (const fs::path& path : tree(home_.parent_path()))
        EXPECT_NE(path.filename(), "climbed") << path;
}

TEST_F(ProgramInstalls, ADownloadFromALoopbackServerNoAuthorityVouchesForIsNeverFetched) {
    const fs::path served = home_.parent_path() / "server";
    fs::create_directories(served);
    test_support::HttpsServer server{served};
    const std::string zip =
        test_support::read_file(test_support::write_raw_zip(served / "tiny.zip", tiny_zip()));
    server.serve("/tiny.zip", {.length = zip.size(), .pattern = zip});

    ASSERT_TRUE(start());
    ASSERT_TRUE(wenlox_.hand({install("download", server.base() + "/tiny.zip")}));
    const auto answers = wenlox_.answers({"download"});

    // Refused at the handshake: no request reached the server, and nothing was kept.
    const std::string receipt = answers.at("download").value("receipt", "");
    const std::string opening{
        computer::programs::kNotFetched.substr(0, computer::programs::kNotFetched.find("{}"))};
    EXPECT_TRUE(receipt.starts_with(opening)) << receipt;
    EXPECT_EQ(answers.at("download").value("success", true), false);
    EXPECT_EQ(server.requests().size(), 0u);
    nothing_placed();
}

// The coding agent's own download as its maker publishes it for Linux: a program file whose release manifest,
// beside the releases on the same host, names its SHA-256 for this computer's system and processor. The
// maker's host is the test's loopback server, which the program trusts only because it runs in a mount
// namespace of its own where the system's authorities are that server's certificate alone
// (tests/stand-ins/own-mounts).
TEST_F(ProgramInstalls, TheMakersLinuxDownloadItsManifestNamesIsPlacedOnceSignedOff) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the program's own authorities are mounted for it, which needs root";
    const fs::path served = home_.parent_path() / "server";
    fs::create_directories(served);
    test_support::HttpsServer server{served};
    const std::string platform = "linux-" + computer::programs::this_arch();
    const std::string program =
        std::string{"\x7F"} + "ELF\x02\x01\x01" + std::string(57, '\0') + "a Linux program";
    const std::string release = "/claude-code-releases/9.8.7/";
    const std::string manifest =
        Json{{"version", "9.8.7"},
             {"platforms",
              {{platform,
                {{"checksum",
                  computer::programs::sha_of_file(test_support::write_file(served / "claude", program))}}}}}}
            .dump();
    server.serve(release + platform + "/claude", {.length = program.size(), .pattern = program});
    server.serve(release + "manifest.json", {.length = manifest.size(), .pattern = manifest});
    // Another release whose manifest names other bytes.
    const std::string other = Json{{"platforms", {{platform, {{"checksum", std::string(64, 'a')}}}}}}.dump();
    server.serve("/claude-code-releases/9.8.6/" + platform + "/claude",
                 {.length = program.size(), .pattern = program});
    server.serve("/claude-code-releases/9.8.6/manifest.json", {.length = other.size(), .pattern = other});

    ASSERT_TRUE(wenlox_.start({{"XDG_CACHE_HOME", (home_ / ".cache").string()}},
                              test_support::stand_in("own-mounts"),
                              {"bind", server.authority().string(), "/etc/ssl/certs/ca-certificates.crt",
                               "--", test_support::tool("wenlox").string()}));
    const auto claude = [&](std::string_view call, std::string_view version, Json more = {}) {
        return act("ProgramInstall", call,
                   {{"program", "claude"},
                    {"source", server.base() + "/claude-code-releases/" + std::string{version} + "/" +
                                   platform + "/claude"}},
                   std::move(more));
    };
    // With no Claude Code here, the sign-in sends the agent to this very download.
    ASSERT_TRUE(wenlox_.hand(
        {act("CodeSignIn", "sign-in", Json::object()), claude("held", "9.8.7"), claude("other", "9.8.6")}));
    auto answers = wenlox_.answers({"sign-in", "held", "other"});
    EXPECT_NE(answers.at("sign-in")
                  .value("receipt", "")
                  .find("/claude-code-releases/{version}/" + platform + "/claude, the version read at"),
              std::string::npos)
        << answers.at("sign-in").dump();
    const Json held = answers.at("held");
    ASSERT_EQ(held.value("error", ""), "held") << held.dump();
    const std::string host = server.base().substr(std::string_view{"https://"}.size());
    EXPECT_EQ(
        held["held"].value("drawing", ""),
        R"({"class":["installs"],"developer":")" + host + R"(","form":"program file","from":")" +
            server.base() + release + platform +
            R"(/claude","press":{"kind":"program","label":"Install claude"},"program":"claude","site":")" +
            host + R"(","size":"1 MB","version":"9.8.7","where":"~/.local/bin/claude"})");
    EXPECT_EQ(answers.at("other"),
              computer::acts::fail(computer::acts::why(
                  "never", fmt::format(fmt::runtime(computer::programs::kNotInManifest), "claude",
                                       computer::programs::kDownloadItThemselves))));
    EXPECT_FALSE(fs::exists(home_ / ".local" / "bin"));

    ASSERT_TRUE(
        wenlox_.hand({claude("placed", "9.8.7", {{"signoff", test_support::signed_off(held, "s-1")}})}));
    answers = wenlox_.answers({"placed"});
    EXPECT_EQ(answers.at("placed").value("receipt", ""),
              "Installed claude by " + host + " at ~/.local/bin/claude.")
        << answers.at("placed").dump();
    EXPECT_EQ(test_support::read_file(home_ / ".local" / "bin" / "claude"), program);
    EXPECT_EQ(fs::status(home_ / ".local" / "bin" / "claude").permissions() & fs::perms::all,
              static_cast<fs::perms>(0755));
}

}  // namespace

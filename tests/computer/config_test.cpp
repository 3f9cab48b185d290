#include "computer/config.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "computer/computer.hpp"
#include "support/stand_ins.hpp"

namespace computer {
namespace {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::write_file;

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

const Config kFull = [] {
    Config c;
    c.schema = 1;
    c.enabled = true;
    c.folders = {"/Users/member/Documents", "/Users/member/Desktop"};
    c.never_apps = {"Safari"};
    c.pairing = Pairing{"tok-1", "https://example.test", "member@example.test"};
    c.machine = "0b0c0f2e-5d1a-4a3e-9a51-6f1a2b3c4d5e";
    c.finder_off = true;
    c.servers = {"http://127.0.0.1:8080"};
    c.coding = {"/Users/member/code"};
    c.coding_full = {};
    return c;
}();

const char* const kFullText = R"({
  "schema": 1,
  "enabled": true,
  "folders": [
    "/Users/member/Documents",
    "/Users/member/Desktop"
  ],
  "never_apps": [
    "Safari"
  ],
  "pairing": {
    "token": "tok-1",
    "api": "https://example.test",
    "user": "member@example.test"
  },
  "machine": "0b0c0f2e-5d1a-4a3e-9a51-6f1a2b3c4d5e",
  "finder_off": true,
  "servers": [
    "http://127.0.0.1:8080"
  ],
  "coding": [
    "/Users/member/code"
  ],
  "coding_full": []
})";

TEST(Config, WritesTheExactLayout) {
    EXPECT_EQ(serialise(kFull), kFullText);
    EXPECT_EQ(serialise(Config{}), R"({
  "schema": 0,
  "enabled": false,
  "folders": [],
  "never_apps": [],
  "pairing": null,
  "machine": "",
  "finder_off": false,
  "servers": [],
  "coding": [],
  "coding_full": []
})");
    EXPECT_EQ(parse_config(kFullText), kFull);
}

TEST(Config, ReadingRules) {
    Config partial;
    partial.enabled = true;
    partial.schema = 4294967295u;

    struct Case {
        const char* what;
        std::string text;
        std::optional<Config> read;  // nothing: the text is unreadable
    };
    const Case cases[] = {
        {"every key missing", "{}", Config{}},
        {"white space around", " \n\t{\"enabled\": true, \"schema\": 4294967295}\r\n ", partial},
        {"an unknown key", R"({"enabled": true, "schema": 4294967295, "later": [1, {"x": 2}]})", partial},
        {"a pairing without user", R"({"pairing": {"token": "t", "api": "https://a.test"}})", std::nullopt},
        {"a pairing with a number", R"({"pairing": {"token": 1, "api": "a", "user": "u"}})", std::nullopt},
        {"a text for enabled", R"({"enabled": "true"})", std::nullopt},
        {"a negative schema", R"({"schema": -1})", std::nullopt},
        {"a fractional schema", R"({"schema": 1.5})", std::nullopt},
        {"a schema written as a fraction", R"({"schema": 1.0})", std::nullopt},
        {"a schema beyond 32 bits", R"({"schema": 4294967296})", std::nullopt},
        {"a number in folders", R"({"folders": ["/a", 2]})", std::nullopt},
        {"null for folders", R"({"folders": null})", std::nullopt},
        {"null for machine", R"({"machine": null})", std::nullopt},
        {"a key given twice", R"({"enabled": true, "enabled": false})", std::nullopt},
        {"a key given twice in the pairing",
         R"({"pairing": {"token": "t", "token": "t", "api": "a", "user": "u"}})", std::nullopt},
        {"trailing text", R"({"enabled": true} x)", std::nullopt},
        {"two objects", R"({} {})", std::nullopt},
        {"an array", "[]", std::nullopt},
        {"nothing at all", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = parse_config(c.text);
        if (c.read) {
            ASSERT_TRUE(read.has_value()) << c.what << ": " << read.error();
            EXPECT_EQ(*read, *c.read) << c.what;
        } else {
            EXPECT_FALSE(read.has_value()) << c.what;
        }
    }
}

class ConfigFile : public ::testing::Test {
protected:
    test_support::TempDir dir;
    fs::path file = dir.path() / "com.wenlox.desktop" / "computer.json";
};

TEST_F(ConfigFile, AMissingOrInvalidFileGivesTheDefaults) {
    EXPECT_EQ(load_config(file), Config{});
    fs::create_directories(file.parent_path());
    write_file(file, R"({"enabled": true, "pairing": {"token": "t", "api": "https://a.test"}})");
    EXPECT_EQ(load_config(file), Config{});
    write_file(file, kFullText);
    EXPECT_EQ(load_config(file), kFull);
}

TEST_F(ConfigFile, AWriteMakesPrivateFoldersAndAPrivateFileAndLeavesNothingBeside) {
    const mode_t mask = ::umask(0);  // the loosest mask: the modes must not depend on it
    Computer computer(file, kFull);
    computer.update([](Config& c) { c.enabled = false; });
    ::umask(mask);

    Config expected = kFull;
    expected.enabled = false;
    EXPECT_EQ(read_file(file), serialise(expected));
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
    std::vector<fs::path> beside;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        beside.push_back(entry.path());
    EXPECT_EQ(beside, std::vector<fs::path>{file});
}

TEST_F(ConfigFile, AnUnknownKeyStaysOnDiskUntilTheNextChange) {
    fs::create_directories(file.parent_path());
    const std::string text = R"({"schema": 1, "machine": "m", "later": true})";
    write_file(file, text);
    Computer computer(file, load_config(file));
    EXPECT_EQ(read_file(file), text);
    computer.update([](Config& c) { changes::grant(c, "/Users/member/Documents"); });
    EXPECT_EQ(read_file(file).find("later"), std::string::npos);
    EXPECT_EQ(load_config(file).folders, std::vector<std::string>{"/Users/member/Documents"});
}

TEST_F(ConfigFile, AFailedWriteKeepsTheChangeInMemory) {
    fs::create_directories(dir.path() / "blocked");
    const fs::path unwritable = dir.path() / "blocked" / "computer.json";
    fs::create_directory(unwritable);  // a folder where the file should be: the rename fails
    Computer computer(unwritable, Config{});
    computer.update([](Config& c) { c.enabled = true; });
    EXPECT_TRUE(computer.enabled());
    EXPECT_TRUE(fs::is_directory(unwritable));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "blocked"), fs::directory_iterator{}), 1);
}

TEST_F(ConfigFile, ConcurrentUpdatesLeaveTheLatestSettings) {
    Computer computer(file, Config{});
    std::vector<std::jthread> members;
    for (int t = 0; t < 8; ++t)
        members.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                computer.update([&](Config& c) { changes::grant(c, "/f/" + std::to_string(t * 100 + i)); });
        });
    members.clear();
    EXPECT_EQ(computer.snapshot().folders.size(), 200u);
    EXPECT_EQ(read_file(file), serialise(computer.snapshot()));
}

TEST_F(ConfigFile, EveryUpdateWakesThePullLoopOnce) {
    Computer computer(file, Config{});
    base::ManualClock clock;
    computer.update([](Config& c) { c.enabled = true; });
    computer.update([](Config& c) { c.enabled = false; });
    EXPECT_EQ(computer.changed().wait_for(clock, std::chrono::seconds(0)), base::Notifier::Woke::notified);
    EXPECT_EQ(computer.changed().wait_for(clock, std::chrono::seconds(0)), base::Notifier::Woke::timed_out);
}

TEST(Changes, FollowTheirRules) {
    test_support::ScopedEnv home_folder{"HOME", "/Users/member"};
    Config c;

    changes::grant(c, "/Users/member/Documents");
    changes::grant(c, "/Users/member/Documents");
    changes::grant(c, "/Users/member/Documents/");  // another text: another entry
    EXPECT_EQ(c.folders, (std::vector<std::string>{"/Users/member/Documents", "/Users/member/Documents/"}));
    changes::take_back(c, "~/Documents");  // by its ~/ form, both spellings
    EXPECT_TRUE(c.folders.empty());

    c.never_apps = {"safari", "Mail"};
    changes::keep_out(c, "Safari", true);
    EXPECT_EQ(c.never_apps, (std::vector<std::string>{"Mail", "Safari"}));
    changes::keep_out(c, "MAIL", false);
    EXPECT_EQ(c.never_apps, std::vector<std::string>{"Safari"});
    changes::keep_out(c, "", true);
    EXPECT_EQ(c.never_apps, std::vector<std::string>{"Safari"});

    changes::allow_coding(c, "/Users/member/code");
    changes::allow_coding(c, "/Users/member/code/");
    changes::allow_coding(c, "/Users/member//code");
    EXPECT_EQ(c.coding, std::vector<std::string>{"/Users/member/code"});
    changes::forget_coding(c, "~/code");
    EXPECT_TRUE(c.coding.empty());

    changes::allow_server(c, "http://127.0.0.1:3000");
    changes::allow_server(c, "http://127.0.0.1:3000");
    changes::allow_server(c, "http://localhost:3000");
    EXPECT_EQ(c.servers, (std::vector<std::string>{"http://127.0.0.1:3000", "http://localhost:3000"}));
    changes::forget_server(c, "http://127.0.0.1:3000");
    EXPECT_EQ(c.servers, std::vector<std::string>{"http://localhost:3000"});

    changes::switch_on(c, "/Users/member");
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(c.folders, std::vector<std::string>{"/Users/member"});
    changes::grant(c, "/Volumes/Work");
    changes::switch_off(c);
    changes::switch_on(c, "/Users/member");
    EXPECT_EQ(c.folders, (std::vector<std::string>{"/Users/member", "/Volumes/Work"}));

    changes::finder(c, false);
    EXPECT_TRUE(c.finder_off);
    changes::finder(c, true);
    EXPECT_FALSE(c.finder_off);

    changes::pair(c, {"t", "https://a.test", "u"});
    EXPECT_EQ(c.pairing, (Pairing{"t", "https://a.test", "u"}));
    changes::unpair(c);
    EXPECT_EQ(c.pairing, std::nullopt);
}

TEST(Changes, RepairSetsTheLayoutAndMakesAMachineOnce) {
    Config c;
    changes::repair(c);
    EXPECT_EQ(c.schema, 1u);
    EXPECT_EQ(c.machine.size(), 36u);
    const std::string machine = c.machine;
    changes::repair(c);
    EXPECT_EQ(c.machine, machine);
}

TEST_F(ConfigFile, TakingFullControlBackTrimsRemovesAndHaltsTheSessionsThere) {
    test_support::ScopedEnv home_folder{"HOME", "/Users/member"};
    std::vector<std::pair<std::string, std::string>> halted;
    set_halt_coding(
        [&](std::optional<std::string_view> folder, std::string_view reason) {
            halted.emplace_back(folder.value_or("<every session>"), reason);
        });

    Config start;
    start.coding_full = {"/Users/member/code", "/Users/member/other"};
    Computer computer(file, start);
    computer.take_full_coding("  ~/code//\n");
    set_halt_coding(nullptr);

    EXPECT_EQ(computer.snapshot().coding_full, std::vector<std::string>{"/Users/member/other"});
    EXPECT_EQ(load_config(file).coding_full, std::vector<std::string>{"/Users/member/other"});
    ASSERT_EQ(halted.size(), 1u);
    EXPECT_EQ(halted[0].first, "~/code");
    EXPECT_EQ(halted[0].second, "when the member took this folder back in Settings");
}

}  // namespace
}  // namespace computer

#include "computer/core/config.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>
#include <vector>

#include "computer/core/computer.hpp"
#include "support/stand_ins.hpp"

namespace computer {
namespace {

namespace fs = std::filesystem;

using test_support::names_in;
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
    // The reader would stop at the NUL and take the settings before it.
    write_file(file, std::string(kFullText) + std::string("\0junk", 5));
    EXPECT_EQ(load_config(file), Config{});
    write_file(file, kFullText);
    EXPECT_EQ(load_config(file), kFull);
    // The system would take the path only up to the NUL and read the settings above.
    EXPECT_EQ(load_config(file.string() + std::string("\0/x", 3)), Config{});
}

TEST_F(ConfigFile, ANamedPipeInThePlaceOfTheFileGivesTheDefaultsAtOnce) {
    // Nobody writes to it: opened the usual way, it would hold start-up for ever.
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(load_config(file), Config{});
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

TEST_F(ConfigFile, AStartClearsTheHalfMadeCopiesAnEndedWriteLeftAndNothingElse) {
    const fs::path folder = file.parent_path();
    fs::create_directories(folder / "share");
    const std::string uuid = "0b7c1d2e-3f40-4a5b-8c6d-7e8f9a0b1c2d";
    const struct {
        std::string name;
        bool stays;
    } cases[] = {
        {"computer.json", true},
        {"trashed.json", true},
        {".trashed.json.wenlox-" + uuid, false},  // a write of the ledger ended before it was renamed
        {".computer.json.wenlox-" + uuid, false},
        {".links.json." + uuid, false},  // as an earlier version named them
        {".trashed.json.wenlox-not-a-uuid", true},
        {".hidden", true},
        {"notes." + uuid, true},
    };
    for (const auto& c : cases)
        write_file(folder / c.name, "x");
    write_file(folder / "share" / (".item.json.wenlox-" + uuid), "x");  // not the folder's own
    fs::create_directory(folder / (".aside.wenlox-" + uuid));           // only files are half-made writes
    fs::create_symlink(dir.path() / "elsewhere", folder / (".resident.json.wenlox-" + uuid));

    clear_half_written(folder);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(folder / c.name), c.stays) << c.name;
    EXPECT_TRUE(fs::exists(folder / "share" / (".item.json.wenlox-" + uuid)));
    EXPECT_TRUE(fs::is_directory(folder / (".aside.wenlox-" + uuid)));
    EXPECT_TRUE(fs::is_symlink(folder / (".resident.json.wenlox-" + uuid)));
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
    // Valid settings are replaced, not kept.
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"computer.json"});
}

TEST_F(ConfigFile, SettingsThatCannotBeReadAreKeptAsideBeforeTheFirstWrite) {
    fs::create_directories(file.parent_path());
    const std::string spoilt = std::string(kFullText) + std::string("\0junk", 5);
    write_file(file, spoilt);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

    Computer computer(file, load_config(file));
    computer.update([](Config& c) { changes::grant(c, "/Users/member/Documents"); });
    computer.update([](Config& c) { changes::grant(c, "/Users/member/Desktop"); });

    EXPECT_EQ(load_config(file), computer.snapshot());
    const auto names = names_in(file.parent_path());
    ASSERT_EQ(names.size(), 2u) << "kept once, by the first write";
    EXPECT_EQ(names[0], "computer.json");
    EXPECT_TRUE(
        std::regex_match(names[1], std::regex(R"(computer\.json\.invalid-\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << names[1];
    const fs::path kept = file.parent_path() / names[1];
    EXPECT_EQ(read_file(kept), spoilt);  // the pairing can be recovered from it
    EXPECT_EQ(mode_of(kept), 0600u);
}

TEST_F(ConfigFile, AWriteThroughASymbolicLinkReplacesTheFileItLeadsTo) {
    const fs::path real = dir.path() / "real" / "settings.json";
    fs::create_directories(real.parent_path());
    fs::create_directories(file.parent_path());
    write_file(real, kFullText);
    fs::create_symlink("../real/settings.json", file);

    Computer computer(file, load_config(file));
    EXPECT_EQ(computer.snapshot(), kFull);
    computer.update([](Config& c) { c.enabled = false; });

    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), "../real/settings.json");
    EXPECT_EQ(load_config(real), computer.snapshot());
    EXPECT_EQ(load_config(file), computer.snapshot());
    EXPECT_EQ(names_in(real.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST_F(ConfigFile, APathHoldingANulIsNeverWritten) {
    fs::create_directories(file.parent_path());
    write_file(file, kFullText);
    const fs::path cut = file.string() + std::string("\0/x", 3);

    EXPECT_FALSE(write_config(cut, "{}").has_value());
    EXPECT_EQ(read_file(file), kFullText);
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"computer.json"});
}

TEST_F(ConfigFile, AFailedWriteKeepsTheChangeInMemory) {
    fs::create_directories(dir.path() / "blocked");
    const fs::path unwritable = dir.path() / "blocked" / "computer.json";
    fs::create_directory(unwritable);  // a folder where the file should be: the rename fails
    Computer computer(unwritable, Config{});
    testing::internal::CaptureStderr();
    computer.update([](Config& c) { c.enabled = true; });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(computer.enabled());
    // Not silent: one line, with the system's reason.
    EXPECT_TRUE(said.starts_with("[wenlox] The settings were not saved to ")) << said;
    EXPECT_TRUE(said.ends_with(": Is a directory\n")) << said;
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

TEST(Changes, TakingFullControlBackRemovesWhateverGivingStored) {
    test_support::ScopedEnv home_folder{"HOME", "/Users/member"};
    struct Case {
        const char* given;
        const char* taken;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"/srv/proj/", "/srv/proj/", {}},
        {" /srv/proj", " /srv/proj", {}},
        {"/srv/proj", "/srv//proj/.", {}},
        {"/", "/", {}},
        {"~/", "~/", {}},
        {"/Users/member", "~/", {}},
        {"~/", "/Users/member", {}},
        {"/Users/member/code", " ~/code/\n", {}},
        {"~/code", "/Users/member/code", {}},
        // Another folder, or one inside, stays.
        {"/srv/project", "/srv/proj", {"/srv/project"}},
        {"/srv/proj/sub", "/srv/proj", {"/srv/proj/sub"}},
        {"~code", "/Users/member/code", {"~code"}},
    };
    for (const auto& c : cases) {
        Config config;
        changes::give_full_coding(config, c.given);
        changes::take_full_coding(config, c.taken);
        EXPECT_EQ(config.coding_full, c.left) << "given " << c.given << ", taken back " << c.taken;
    }
}

TEST_F(ConfigFile, TakingFullControlBackTrimsRemovesAndHaltsTheSessionsThere) {
    test_support::ScopedEnv home_folder{"HOME", "/Users/member"};
    const std::vector<std::string> both = {"/Users/member/code", "/Users/member/other"};
    struct Case {
        const char* taken;
        std::vector<std::string> left;
        std::vector<std::string> halted;
    };
    const Case cases[] = {
        {"  ~/code//\n", {"/Users/member/other"}, {"~/code"}},
        // Trimmed to nothing: no folder, so no session; halting every one is for switching off.
        {"  /  ", both, {}},
        {"", both, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> halted;
        std::vector<std::string> reasons;
        set_halt_coding([&](std::optional<std::string_view> folder, std::string_view reason) {
            halted.emplace_back(folder.value_or("<every session>"));
            reasons.emplace_back(reason);
        });
        Config start;
        start.coding_full = both;
        Computer computer(file, start);
        computer.take_full_coding(c.taken);
        set_halt_coding(nullptr);

        EXPECT_EQ(computer.snapshot().coding_full, c.left) << c.taken;
        EXPECT_EQ(load_config(file).coding_full, c.left) << c.taken;
        EXPECT_EQ(halted, c.halted) << c.taken;
        for (const auto& reason : reasons)
            EXPECT_EQ(reason, "when the member took this folder back in Settings");
    }
}

}  // namespace
}  // namespace computer

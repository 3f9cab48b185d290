// The This computer settings commands over a member's temporary home, with a recording opener, a recording
// halt of the coding sessions and a member who answers as each test says.
#include "commands/this_computer.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/home.hpp"
#include "base/proc.hpp"
#include "commands/dispatch.hpp"
#include "computer/agent/pull.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/config.hpp"
#include "computer/core/paths.hpp"
#include "computer/core/settings.hpp"
#include "computer/core/switching.hpp"
#include "computer/core/tasks.hpp"
#include "mac/host.hpp"
#include "mac/opener.hpp"
#include "mac/permissions.hpp"
#include "shell/headless.hpp"
#include "support/executor.hpp"
#include "support/fake_app.hpp"
#include "support/fake_host.hpp"
#include "support/fake_opener.hpp"
#include "support/fake_permissions.hpp"
#include "support/faked.hpp"
#include "support/long_poll.hpp"
#include "support/stand_ins.hpp"

namespace computer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using test_support::FakeApp;
using test_support::ScopedEnv;

struct Halted {
    std::string folder;
    std::string reason;
    bool operator==(const Halted&) const = default;
};

// The member's Mac: a home folder of the test's own (and a symbolic link to it), the shared state with its
// file, a recording opener, macOS's permissions as each test sets them, and the hooks the coding agent and
// the menu bar fill, recording their calls.
class ThisComputer : public testing::Test {
protected:
    ThisComputer()
        : home_(fs::canonical(temp_.path()) / "home"),
          home_link_(fs::canonical(temp_.path()) / "home-link"),
          home_env_("HOME", home_.string()),
          computer_(temp_.path() / "config" / "computer.json", {}) {
        fs::create_directory(home_);
        fs::create_directory_symlink(home_, home_link_);
        set_halt_coding([this](std::optional<std::string_view> folder, std::string_view reason) {
            halted_.push_back({std::string{folder.value_or("(every folder)")}, std::string{reason}});
        });
        set_offer_login([this](shell::App&) { ++offers_; });
    }
    ~ThisComputer() override {
        set_halt_coding(nullptr);
        set_offer_login(nullptr);
    }

    void set(const std::function<void(Config&)>& change) {
        computer_.update(change);
        ASSERT_TRUE(fs::exists(computer_.path()));
        fs::remove(computer_.path());
    }
    // Whether a change was written since `set` (or since the start).
    bool written() const { return fs::exists(computer_.path()); }

    void permit(bool trusted, bool screen) {
        permissions_.emplace(
            std::make_unique<test_support::FakePermissions>(trusted, screen, &prompts_, &screen_asks_));
    }

    test_support::TempDir temp_;
    const fs::path home_;
    const fs::path home_link_;
    ScopedEnv home_env_;
    Computer computer_;
    base::ManualClock clock_;
    test_support::Faked<mac::Opener, test_support::FakeOpener> opener_;
    std::optional<mac::Installed<mac::Permissions>> permissions_;
    std::vector<Halted> halted_;
    int offers_ = 0;
    int prompts_ = 0;
    int screen_asks_ = 0;
};

// ---- Pairing

TEST_F(ThisComputer, PairsOnlyWithTheServicesOriginAndTokenPrefix) {
    const commands::Service service{.origin = "https://service.test", .token_prefix = "ab_"};
    const Pairing earlier{.token = "ab_earlier", .api = "https://service.test", .user = "earlier member"};
    struct Case {
        std::string token;
        std::string api;
        std::optional<std::string> stored_api;  // nothing: refused
    };
    const Case cases[] = {
        {"ab_token", "https://service.test", "https://service.test"},
        {"ab_token", "https://service.test/", "https://service.test"},
        {"ab_token", "https://service.test///", "https://service.test"},
        {"ab_", "https://service.test", "https://service.test"},
        {"ab_token", "https://service.test/api", std::nullopt},
        {"ab_token", "https://service.test/api/", std::nullopt},
        {"ab_token", "http://service.test", std::nullopt},
        {"ab_token", "https://Service.test", std::nullopt},
        {"ab_token", "HTTPS://service.test", std::nullopt},
        {"ab_token", " https://service.test", std::nullopt},
        {"ab_token", "", std::nullopt},
        {"ab", "https://service.test", std::nullopt},
        {"AB_", "https://service.test", std::nullopt},
        {"AB_token", "https://service.test", std::nullopt},
        {"Ab_token", "https://service.test", std::nullopt},
        {"xab_token", "https://service.test", std::nullopt},
        {"", "https://service.test", std::nullopt},
    };
    for (const Case& c : cases) {
        set([&](Config& config) { config.pairing = earlier; });
        const Json answer = commands::computer_pair(computer_, c.token, c.api, "member", service);

        EXPECT_EQ(answer, (Json{{"ok", c.stored_api.has_value()}})) << c.token << " at " << c.api;
        if (c.stored_api) {
            // The whole earlier pairing goes, the member included.
            const Pairing stored{.token = c.token, .api = *c.stored_api, .user = "member"};
            EXPECT_EQ(computer_.snapshot().pairing, stored) << c.api;
            EXPECT_EQ(load_config(computer_.path()).pairing, stored) << c.api;
        } else {
            EXPECT_EQ(computer_.snapshot().pairing, earlier) << c.token << " at " << c.api;
            EXPECT_FALSE(written()) << c.token << " at " << c.api;
        }
    }
}

TEST_F(ThisComputer, PairingWithTheBuildsServiceNeedsItsOriginAndPrefix) {
    const std::string token = std::string{build::kTokenPrefix} + "t";
    EXPECT_EQ(commands::computer_pair(computer_, token, std::string{build::kApiOrigin} + "/", "member"),
              (Json{{"ok", true}}));
    EXPECT_EQ(computer_.snapshot().pairing, (Pairing{token, std::string{build::kApiOrigin}, "member"}));
    EXPECT_EQ(commands::computer_pair(computer_, "zz_t", build::kApiOrigin, "other"), (Json{{"ok", false}}));
    EXPECT_EQ(computer_.snapshot().pairing->user, "member");
}

TEST_F(ThisComputer, AnAcceptedPairingWakesThePullLoop) {
    test_support::Executor executor;
    test_support::LongPoll polls{executor};
    shell::Headless app;
    mac::Installed<mac::Host> host{std::make_unique<test_support::FakeHost>("")};
    permit(false, false);
    auto shared = std::make_shared<Computer>(temp_.path() / "pulled" / "computer.json", Config{});
    std::jthread loop{
        [&](std::stop_token stop) { agent::pull_loop(app, shared, "1.2.3", clock_, std::move(stop)); }};
    // Unpaired, the loop waits out its time for a pairing; the clock never moves, so only a wake ends it.
    ASSERT_TRUE(clock_.await_waiting(1));

    const std::string origin = executor.api();
    const commands::Service loopback{.origin = origin, .token_prefix = "ab_"};
    EXPECT_EQ(commands::computer_pair(*shared, "ab_new", origin + "/", "member", loopback),
              (Json{{"ok", true}}));
    const auto poll = polls.await(0);
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->header("Authorization"), "Bearer ab_new");

    loop.request_stop();
    loop.join();
    EXPECT_TRUE(tasks::settle(base::system_clock(), 10s));
}

// ---- Status

TEST_F(ThisComputer, TheStatusKeepsItsKeysInOrder) {
    ScopedEnv home{"HOME", "/Users/member"};
    mac::Installed<mac::Host> host{std::make_unique<test_support::FakeHost>(" Büro Mac\n")};
    permit(true, false);
    computer_.update([](Config& config) {
        config.enabled = true;
        config.folders = {"/Users/member/Work", "/srv/data", "/Users/member"};
        config.never_apps = {"Safari"};
        config.machine = "m-1";
    });
    const Json unpaired = Json::parse(R"({
        "supported": true, "platform": "macos", "paired": null, "enabled": true,
        "folders": ["~/Work", "/srv/data", "~/"], "never_apps": ["Safari"], "machine": "m-1",
        "name": "Büro Mac", "full_disk": false, "switches": {"accessibility": true, "screen": false}
    })");
    EXPECT_EQ(commands::computer_status(computer_).dump(), unpaired.dump());

    computer_.update([](Config& config) { config.pairing = Pairing{"ab_t", "https://service.test", "ann"}; });
    Json paired = unpaired;
    paired["paired"] = "ann";
    EXPECT_EQ(commands::computer_status(computer_).dump(), paired.dump());
}

TEST_F(ThisComputer, FullDiskAccessIsWhetherThePrivacyDatabaseOpens) {
    const fs::path database = home_ / settings::mac::kPrivacyDatabase;
    EXPECT_FALSE(settings::mac::full_disk());

    fs::create_directories(database);
    EXPECT_FALSE(settings::mac::full_disk()) << "a folder in its place";
    fs::remove(database);

    ASSERT_EQ(mkfifo(database.c_str(), 0600), 0);
    EXPECT_FALSE(settings::mac::full_disk()) << "a pipe in its place, opened without waiting";
    fs::remove(database);

    test_support::write_file(database, "SQLite format 3");
    EXPECT_TRUE(settings::mac::full_disk());
}

// ---- Servers, coding folders and granted folders taken back

TEST_F(ThisComputer, AServerIsRemovedByItsExactAddress) {
    computer_.update([](Config& config) {
        config.servers = {"localhost:3000", "[::1]:9000", "localhost:3000"};
    });
    EXPECT_EQ(commands::computer_servers(computer_),
              (Json{{"servers", {"localhost:3000", "[::1]:9000", "localhost:3000"}}}));

    for (const char* other : {" localhost:3000", "LOCALHOST:3000", "localhost"})
        EXPECT_EQ(commands::computer_remove_server(computer_, other),
                  (Json{{"servers", {"localhost:3000", "[::1]:9000", "localhost:3000"}}}))
            << other;
    EXPECT_EQ(commands::computer_remove_server(computer_, "localhost:3000"),
              (Json{{"servers", {"[::1]:9000"}}}));
    EXPECT_EQ(load_config(computer_.path()).servers, std::vector<std::string>{"[::1]:9000"});
}

TEST_F(ThisComputer, ForgettingACodingFolderTakesItFromBothListsInBothFormsAndHaltsItsSessions) {
    const std::string work = (home_ / "Work").string();
    const std::string site = (home_ / "Site").string();
    // White space at both ends and every "/" at the end go; the key (as the page shows the folder) then
    // matches an entry as stored or in `~/` form.
    for (const char* key : {"~/Work/ ", "\t~/Work// ", "~/Work"}) {
        set([&](Config& config) {
            config.coding = {work, site, "~/Work", "/srv/Work"};
            config.coding_full = {"~/Work", work, site};
        });
        halted_.clear();

        EXPECT_EQ(commands::computer_forget_coding(computer_, key),
                  (Json{{"folders", {"~/Site", "/srv/Work"}}}))
            << key;
        EXPECT_EQ(computer_.snapshot().coding_full, std::vector<std::string>{site}) << key;
        EXPECT_EQ(load_config(computer_.path()).coding_full, std::vector<std::string>{site}) << key;
        EXPECT_EQ(halted_,
                  (std::vector<Halted>{{"~/Work", "when the member took this folder back in Settings"}}))
            << key;
    }

    // A folder that names nothing stored answers the list as it is.
    EXPECT_EQ(commands::computer_forget_coding(computer_, "~/Elsewhere"),
              (Json{{"folders", {"~/Site", "/srv/Work"}}}));
}

TEST_F(ThisComputer, RemovingAGrantedFolderTakesTheExactTextBackAndHaltsItsSessionsAlone) {
    const std::string work = (home_ / "Work").string();
    set([&](Config& config) {
        config.folders = {work, (home_ / "Site").string(), "/srv/data"};
        config.coding = {work};
    });
    const Json unchanged{{"folders", {"~/Work", "~/Site", "/srv/data"}}};

    // Not trimmed: a trailing "/" or a blank names no stored folder, and nothing is halted.
    for (const char* other : {"~/Work/", " ~/Work", "~/work", "Work", ""})
        EXPECT_EQ(commands::computer_remove_folder(computer_, other), unchanged) << other;
    EXPECT_EQ(halted_, std::vector<Halted>{});

    EXPECT_EQ(commands::computer_remove_folder(computer_, "~/Work"),
              (Json{{"folders", {"~/Site", "/srv/data"}}}));
    EXPECT_EQ(commands::computer_remove_folder(computer_, "/srv/data"), (Json{{"folders", {"~/Site"}}}));
    EXPECT_EQ(load_config(computer_.path()).folders, std::vector<std::string>{(home_ / "Site").string()});
    EXPECT_EQ(halted_,
              (std::vector<Halted>{{"~/Work", "when the member took this folder back in Settings"},
                                   {"/srv/data", "when the member took this folder back in Settings"}}));
    // The coding agent's own list stays as it was.
    EXPECT_EQ(computer_.snapshot().coding, std::vector<std::string>{work});
}

// ---- System Settings' privacy lists

TEST_F(ThisComputer, APaneOpensTheDesktopsOwnPanelElseItsAnchorWithTheDefaultHandler) {
    set([](Config& config) { config.enabled = true; });
    permit(true, true);

    EXPECT_EQ(commands::computer_open_privacy(computer_, "screen"), (Json{{"ok", true}}));
    EXPECT_EQ(commands::computer_open_privacy(computer_, "accessibility"), (Json{{"ok", true}}));
    EXPECT_EQ(commands::computer_open_privacy(computer_, "photos"), (Json{{"ok", true}}));
    EXPECT_EQ(commands::computer_full_disk_access(computer_), (Json{{"ok", true}}));
    EXPECT_EQ(opener_->opened(),
              (std::vector<mac::Open>{
                  {.what = mac::Address{"x-apple.systempreferences:com.apple.preference.security?"
                                        "Privacy_ScreenCapture"}},
                  {.app = "gnome-universal-access-panel"},
                  {.what = mac::Address{"x-apple.systempreferences:com.apple.preference.security?"
                                        "Privacy_Photos"}},
                  {.what = mac::Address{"x-apple.systempreferences:com.apple.preference.security?"
                                        "Privacy_AllFiles"}},
              }));

    for (const auto& [pane, anchor] : commands::kPanes)
        EXPECT_EQ(commands::computer_open_privacy(computer_, pane), (Json{{"ok", true}})) << pane;
    ASSERT_EQ(opener_->opened().size(), 4 + commands::kPanes.size());
    EXPECT_EQ(prompts_ + screen_asks_, 0);
}

TEST_F(ThisComputer, AWordNotInTheTableOpensNothing) {
    set([](Config& config) { config.enabled = true; });
    permit(false, false);
    for (const char* pane : {"Screen", "ACCESSIBILITY", "screen ", "", "files", "Privacy_ScreenCapture"})
        EXPECT_EQ(commands::computer_open_privacy(computer_, pane), (Json{{"ok", false}})) << pane;
    EXPECT_TRUE(opener_->opened().empty());
    EXPECT_EQ(prompts_ + screen_asks_, 0);
}

TEST_F(ThisComputer, APaneThatDidNotOpenAnswersFalse) {
    set([](Config& config) { config.enabled = true; });
    permit(true, true);
    for (auto kind : {mac::OpenFailure::Kind::did_not_start, mac::OpenFailure::Kind::ended_in_failure}) {
        opener_->failing = mac::OpenFailure{kind, "no handler"};
        EXPECT_EQ(commands::computer_open_privacy(computer_, "accessibility"), (Json{{"ok", false}}));
        EXPECT_EQ(commands::computer_full_disk_access(computer_), (Json{{"ok", false}}));
    }
    // The desktop's panel, then System Settings, for the Accessibility list; System Settings alone for Full
    // Disk Access.
    EXPECT_EQ(opener_->opened().size(), 6u);
}

TEST_F(ThisComputer, MacOSIsAskedBeforeOpeningOnlyForWhatItHasNotGranted) {
    set([](Config& config) { config.enabled = true; });
    struct Case {
        bool granted;
        const char* pane;
        int prompts;
        int screen_asks;
    };
    const Case cases[] = {
        {true, "accessibility", 0, 0}, {false, "accessibility", 1, 0}, {true, "screen", 0, 0},
        {false, "screen", 0, 1},       {false, "photos", 0, 0},
    };
    for (const Case& c : cases) {
        prompts_ = screen_asks_ = 0;
        permit(c.granted, c.granted);
        EXPECT_EQ(commands::computer_open_privacy(computer_, c.pane), (Json{{"ok", true}})) << c.pane;
        EXPECT_EQ(prompts_, c.prompts) << c.pane << " granted " << c.granted;
        EXPECT_EQ(screen_asks_, c.screen_asks) << c.pane << " granted " << c.granted;
    }
}

TEST_F(ThisComputer, SwitchedOffNoPaneOpens) {
    permit(false, false);
    EXPECT_EQ(commands::computer_open_privacy(computer_, "accessibility"), (Json{{"ok", false}}));
    EXPECT_EQ(commands::computer_open_privacy(computer_, "screen"), (Json{{"ok", false}}));
    EXPECT_EQ(commands::computer_full_disk_access(computer_), (Json{{"ok", false}}));
    EXPECT_TRUE(opener_->opened().empty());
    EXPECT_EQ(prompts_ + screen_asks_, 0);
}

// ---- Switching on and off

TEST_F(ThisComputer, SwitchingOnWhileOnAsksNothing) {
    set([](Config& config) { config.enabled = true; });
    FakeApp app{FakeApp::Answer::no};
    permit(false, false);
    EXPECT_EQ(commands::computer_set_enabled(app, computer_, true, clock_), (Json{{"enabled", true}}));
    EXPECT_TRUE(app.questions().empty());
    EXPECT_EQ(offers_ + prompts_, 0);
    EXPECT_FALSE(written());
}

TEST_F(ThisComputer, SwitchingOnWithoutConsentChangesNothing) {
    set([](Config& config) { config.folders = {"/srv/a"}; });
    const Config before = computer_.snapshot();
    permit(false, false);
    for (auto answer : {FakeApp::Answer::no, FakeApp::Answer::never}) {
        FakeApp app{answer};
        auto switched = std::async(
            std::launch::async, [&] { return commands::computer_set_enabled(app, computer_, true, clock_); });
        if (answer == FakeApp::Answer::never) {
            ASSERT_TRUE(clock_.await_waiting(1));
            clock_.advance(599s);
            EXPECT_EQ(switched.wait_for(0s), std::future_status::timeout);
            clock_.advance(1s);
        }
        EXPECT_EQ(switched.get(), (Json{{"enabled", false}}));
        EXPECT_EQ(app.questions().size(), 1u);
        EXPECT_EQ(computer_.snapshot(), before);
        EXPECT_FALSE(written());
        EXPECT_EQ(offers_ + prompts_, 0);
    }
}

TEST_F(ThisComputer, SwitchingOffWhileOffAnswersOff) {
    FakeApp app{FakeApp::Answer::yes};
    EXPECT_EQ(commands::computer_set_enabled(app, computer_, false, clock_), (Json{{"enabled", false}}));
    EXPECT_TRUE(app.questions().empty());
    EXPECT_FALSE(computer_.enabled());
}

// ---- Granting a folder

TEST_F(ThisComputer, AFolderIsGrantedInTheHomeFolderOrOnADisk) {
    // The home folder as the system names it is reached through a link: it is judged resolved too.
    ScopedEnv linked_home{"HOME", home_link_.string()};
    const fs::path outside = fs::canonical(temp_.path()) / "outside";
    fs::create_directories(home_ / "Work" / "Real");
    fs::create_directories(outside);
    fs::create_directory_symlink(home_ / "Work" / "Real", home_ / "Linked");
    fs::create_directory_symlink(outside, home_ / "Away");
    fs::create_directory_symlink(home_ / "Work", outside / "Back");
    const std::string refused{commands::kNotHomeOrDisk};
    struct Case {
        fs::path chosen;
        std::optional<std::string> stored;  // nothing: refused
    };
    const Case cases[] = {
        {home_, home_.string()},
        {home_link_ / "Work", (home_ / "Work").string()},
        {home_ / "Linked", (home_ / "Work" / "Real").string()},
        {outside / "Back", (home_ / "Work").string()},
        {"/Volumes/Backup", "/Volumes/Backup"},
        {"/Volumes/Backup/Photos/2024", "/Volumes/Backup/Photos/2024"},
        {"/", std::nullopt},
        {"/Applications", std::nullopt},
        {"/Volumes", std::nullopt},
        {"/Volumes/", std::nullopt},
        {"/Volumes/Backup/", "/Volumes/Backup"},
        // What cannot be resolved is judged where its ".." lead, not by the names before them.
        {home_ / "Missing" / "New", (home_ / "Missing" / "New").string()},
        {home_ / "Missing" / ".." / ".." / "outside", std::nullopt},
        {"/Volumes/Backup/../../Applications", std::nullopt},
        {"/Volumes/Backup/Gone/../Photos", "/Volumes/Backup/Photos"},
        {home_ / "Away", std::nullopt},
        {temp_.path(), std::nullopt},
    };
    for (const Case& c : cases) {
        set([](Config& config) { config.folders = {"/srv/a"}; });
        FakeApp app;
        long asking_while_open = -1;
        app.chooser = [&]() -> std::optional<fs::path> {
            asking_while_open = ASKING;
            return c.chosen;
        };
        const Json answer = commands::computer_add_folder(app, computer_);
        EXPECT_EQ(asking_while_open, 1) << c.chosen;
        if (c.stored) {
            EXPECT_EQ(answer, (Json{{"ok", true}, {"folders", {"/srv/a", tilde(*c.stored)}}})) << c.chosen;
            EXPECT_EQ(load_config(computer_.path()).folders, (std::vector<std::string>{"/srv/a", *c.stored}));
        } else {
            EXPECT_EQ(answer, (Json{{"ok", false}, {"reason", refused}})) << c.chosen;
            EXPECT_EQ(computer_.snapshot().folders, std::vector<std::string>{"/srv/a"}) << c.chosen;
            EXPECT_FALSE(written()) << c.chosen;
        }
    }
    EXPECT_EQ(refused, "Choose your home folder, a folder in it, or a disk.");
}

// Whether this test may mount file systems of its own, in a mount namespace no other process sees.
bool may_mount_privately() {
    return base::proc::run({.program = "/usr/bin/unshare", .args = {"--mount", "/bin/true"}, .limit = 30s})
        .ok();
}

// In a mount namespace of the calling process's own (the machine's /run and /media are left as they are):
// disks mounted for the member where Linux desktops mount them, and folders there that are not disks. Each
// chosen folder is granted or refused as it should be; 0 when all were, else the number of the first that
// was not, said on standard error.
int granted_on_own_disks(computer::Computer& computer, const std::string& member) {
    const auto mounted = [](const fs::path& at) {
        fs::create_directories(at);
        return ::mount("wenlox-test", at.c_str(), "tmpfs", 0, nullptr) == 0;
    };
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        !mounted("/run") || !mounted("/media") || !mounted(fs::path{"/run/media"} / member / "Backup") ||
        !mounted(fs::path{"/media"} / member / "Stick") || !mounted("/media/someone-else/Disk")) {
        std::fprintf(stderr, "the disks could not be mounted: %s\n", std::strerror(errno));
        return 100;
    }
    fs::create_directories(fs::path{"/run/media"} / member / "Backup" / "Photos");
    fs::create_directories(fs::path{"/media"} / member / "Plain");
    struct Case {
        fs::path chosen;
        bool granted;
    };
    const Case cases[] = {
        {fs::path{"/run/media"} / member / "Backup", true},
        {fs::path{"/run/media"} / member / "Backup" / "Photos", true},
        {fs::path{"/media"} / member / "Stick", true},
        // A folder there that is no disk, the member's folder itself, and another member's disk are not.
        {fs::path{"/media"} / member / "Plain", false},
        {fs::path{"/media"} / member, false},
        {fs::path{"/run/media"} / member, false},
        {"/run/media", false},
        {"/media/someone-else/Disk", false},
        {fs::path{"/run/media"} / member / "Backup" / ".." / ".." / ".." / "Backup", false},
    };
    int number = 0;
    for (const Case& c : cases) {
        ++number;
        computer.update([](Config& config) { config.folders = {}; });
        FakeApp app;
        app.chooser = [&] { return std::optional{c.chosen}; };
        const Json answer = commands::computer_add_folder(app, computer);
        const Json expected = c.granted ? Json{{"ok", true}, {"folders", {c.chosen.string()}}}
                                        : Json{{"ok", false}, {"reason", commands::kNotHomeOrDisk}};
        if (answer != expected) {
            std::fprintf(stderr, "%s: %s\n", c.chosen.c_str(), answer.dump().c_str());
            return number;
        }
    }
    return 0;
}

// A disk the desktop mounted for the member (udisks, under /media/<member>/ or /run/media/<member>/) is
// granted from the page as a Mac's under /Volumes is. The disks are mounted in a child of the test's, in a
// mount namespace of its own.
TEST_F(ThisComputer, ADiskMountedForTheMemberIsGrantedAsOneUnderVolumes) {
    if (::geteuid() != 0 || !may_mount_privately())
        GTEST_SKIP()
            << "the disks are mounted in a mount namespace of the test's own, which needs the right to "
               "mount (root)";
    const std::string member = base::login_name().value_or("");
    ASSERT_FALSE(member.empty());
    EXPECT_EXIT(std::_Exit(granted_on_own_disks(computer_, member)), testing::ExitedWithCode(0), "");
}

TEST_F(ThisComputer, AFolderGrantedAlreadyOrNoneChosenLeavesTheListAsItIs) {
    const std::string work = (home_ / "Work").string();
    fs::create_directories(work);
    set([&](Config& config) { config.folders = {work, "/srv/a"}; });
    const Json unchanged{{"ok", true}, {"folders", {"~/Work", "/srv/a"}}};
    const std::optional<fs::path> chosen[] = {home_link_ / "Work", std::nullopt, fs::path{"Work"},
                                              fs::path{}};
    for (const auto& folder : chosen) {
        FakeApp app;
        app.chooser = [&] { return folder; };
        EXPECT_EQ(commands::computer_add_folder(app, computer_), unchanged) << folder.value_or("(cancelled)");
        EXPECT_EQ(computer_.snapshot().folders, (std::vector<std::string>{work, "/srv/a"}));
    }
    EXPECT_EQ(ASKING, 0);
}

TEST_F(ThisComputer, AFolderNameThatIsNotUtf8IsKeptAsItIsAndShownWithAReplacement) {
    const fs::path folder = home_ / "caf\xe9";
    fs::create_directories(folder);
    FakeApp app;
    app.chooser = [&] { return std::optional{folder}; };
    EXPECT_EQ(commands::computer_add_folder(app, computer_),
              (Json{{"ok", true}, {"folders", {"~/caf\uFFFD"}}}));
    EXPECT_EQ(computer_.snapshot().folders, std::vector<std::string>{folder.string()});
}

// ---- Keeping an app out

TEST_F(ThisComputer, KeepingAListedAppOutAgainAsksNothingAndMovesItToTheEnd) {
    set([](Config& config) { config.never_apps = {"safari", "Notes", "SAFARI"}; });
    FakeApp app{FakeApp::Answer::no};
    EXPECT_EQ(commands::computer_never_app(app, computer_, " Safari\t", true, clock_),
              (Json{{"never_apps", {"Notes", "Safari"}}}));
    EXPECT_TRUE(app.questions().empty());
    EXPECT_EQ(load_config(computer_.path()).never_apps, (std::vector<std::string>{"Notes", "Safari"}));
}

TEST_F(ThisComputer, LettingInAnAppNotListedAsksNothing) {
    set([](Config& config) { config.never_apps = {"Notes"}; });
    FakeApp app{FakeApp::Answer::no};
    // "Note" is not "Notes", and case is folded only for ASCII letters.
    for (const char* name : {"Mail", "Note", "NOTÉS"})
        EXPECT_EQ(commands::computer_never_app(app, computer_, name, false, clock_),
                  (Json{{"never_apps", {"Notes"}}}))
            << name;
    EXPECT_TRUE(app.questions().empty());
}

TEST_F(ThisComputer, LettingAListedAppBackInAsksTheMemberFirst) {
    set([](Config& config) { config.never_apps = {"notes", "Mail"}; });
    for (auto answer : {FakeApp::Answer::no, FakeApp::Answer::never}) {
        FakeApp app{answer};
        auto let_in = std::async(std::launch::async, [&] {
            return commands::computer_never_app(app, computer_, " Notes ", false, clock_);
        });
        if (answer == FakeApp::Answer::never) {
            ASSERT_TRUE(clock_.await_waiting(1));
            clock_.advance(599s);
            EXPECT_EQ(let_in.wait_for(0s), std::future_status::timeout);
            clock_.advance(1s);
        }
        EXPECT_EQ(let_in.get(), (Json{{"never_apps", {"notes", "Mail"}}, {"cancelled", true}}));
        ASSERT_EQ(app.questions().size(), 1u);
        const shell::Question asked = app.questions()[0];
        EXPECT_EQ(asked.title, "Let your wenlox agent work in Notes again?");
        EXPECT_EQ(asked.message,
                  "You kept it out of Notes. It works there again when you ask it to, as in your other apps, "
                  "and every step is listed in History. You can keep it out again at any time.");
        EXPECT_EQ(asked.yes, "Let it in");
        EXPECT_EQ(asked.no, "Keep it out");
        EXPECT_FALSE(written());
    }

    FakeApp app{FakeApp::Answer::yes};
    EXPECT_EQ(commands::computer_never_app(app, computer_, "Notes", false, clock_),
              (Json{{"never_apps", {"Mail"}}}));
    EXPECT_EQ(load_config(computer_.path()).never_apps, std::vector<std::string>{"Mail"});
}

TEST_F(ThisComputer, ABlankNameIsNeverKeptOut) {
    set([](Config& config) { config.never_apps = {"Mail", ""}; });
    FakeApp app{FakeApp::Answer::yes};
    for (const char* blank : {"", "  \t"})
        EXPECT_EQ(commands::computer_never_app(app, computer_, blank, true, clock_),
                  (Json{{"never_apps", {"Mail"}}}))
            << "[" << blank << "]";
    EXPECT_TRUE(app.questions().empty());
}

// ---- Through the page-command handler

TEST_F(ThisComputer, TheCommandsAnswerThroughTheBridge) {
    FakeApp app{FakeApp::Answer::no};
    auto shared = std::make_shared<Computer>(temp_.path() / "bridged" / "computer.json", Config{});
    app.manage(shared);
    app.handle_commands(commands::handler(app));
    permit(false, false);
    shared->update([&](Config& config) {
        config.folders = {(home_ / "Work").string()};
        config.servers = {"localhost:3000"};
        config.coding = {"~/Work"};
        config.never_apps = {"Mail"};
    });

    const std::string token = std::string{build::kTokenPrefix} + "t";
    EXPECT_EQ(
        app.call("main", "computer_pair", {{"token", token}, {"api", build::kApiOrigin}, {"user", "ann"}}),
        (Json{{"ok", true}}));
    const auto status = app.call("main", "computer_status");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ((*status)["paired"], "ann");
    EXPECT_EQ((*status)["folders"], Json{"~/Work"});
    EXPECT_EQ(app.call("main", "computer_servers"), (Json{{"servers", {"localhost:3000"}}}));
    EXPECT_EQ(app.call("main", "computer_remove_server", {{"address", "localhost:3000"}}),
              (Json{{"servers", Json::array()}}));
    EXPECT_EQ(app.call("main", "computer_forget_coding", {{"folder", "~/Work"}}),
              (Json{{"folders", Json::array()}}));
    EXPECT_EQ(app.call("main", "computer_open_privacy", {{"pane", "screen"}}), (Json{{"ok", false}}));
    EXPECT_EQ(app.call("main", "computer_full_disk_access"), (Json{{"ok", false}}));
    // The member says no to switching on and to letting Mail back in; the chooser gives nothing.
    EXPECT_EQ(app.call("main", "computer_set_enabled", {{"enabled", true}}), (Json{{"enabled", false}}));
    EXPECT_EQ(app.call("main", "computer_add_folder"), (Json{{"ok", true}, {"folders", {"~/Work"}}}));
    EXPECT_EQ(app.call("main", "computer_never_app", {{"appName", "mail"}, {"never", false}}),
              (Json{{"never_apps", {"Mail"}}, {"cancelled", true}}));
    EXPECT_EQ(app.call("main", "computer_remove_folder", {{"folder", "~/Work"}}),
              (Json{{"folders", Json::array()}}));
    EXPECT_EQ(app.questions().size(), 2u);
}

}  // namespace
}  // namespace computer

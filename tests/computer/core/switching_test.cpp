#include "computer/core/switching.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/wording.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"
#include "mac/permissions.hpp"
#include "support/fake_app.hpp"
#include "support/fake_permissions.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::FakeApp;

struct Halted {
    std::optional<std::string> folder;
    std::string reason;
};

// A member's Mac: a home folder reached through a symbolic link (as the folder list must not keep it), the
// shared state with its file, and the hooks the coding agent and the menu bar fill, recording their calls.
class Switching : public testing::Test {
protected:
    Switching()
        : real_home_(fs::canonical(temp_.path()) / "home"),
          home_link_(fs::canonical(temp_.path()) / "home-link"),
          home_env_("HOME", home_link_.string()),
          computer_(temp_.path() / "config" / "computer.json", {}) {
        fs::create_directory(real_home_);
        fs::create_directory_symlink(real_home_, home_link_);
        computer::set_halt_coding([this](std::optional<std::string_view> folder, std::string_view reason) {
            halted_.push_back(
                {folder ? std::optional<std::string>{*folder} : std::nullopt, std::string{reason}});
        });
        computer::set_offer_login([this](shell::App&) { ++offers_; });
    }
    ~Switching() override {
        computer::set_halt_coding(nullptr);
        computer::set_offer_login(nullptr);
    }

    bool switch_to(bool on, FakeApp::Answer answer, bool trusted = false) {
        FakeApp app{answer};
        mac::Installed<mac::Permissions> permissions{
            std::make_unique<test_support::FakePermissions>(trusted, false, &prompts_)};
        bool now_on = computer::set_enabled(app, computer_, on, clock_);
        questions_ += app.questions().size();
        if (!app.questions().empty()) last_question_ = app.questions().back();
        return now_on;
    }

    test_support::TempDir temp_;
    const fs::path real_home_;
    const fs::path home_link_;
    test_support::ScopedEnv home_env_;
    computer::Computer computer_;
    base::ManualClock clock_;
    std::vector<Halted> halted_;
    int offers_ = 0;
    int prompts_ = 0;
    std::size_t questions_ = 0;
    shell::Question last_question_;
};

TEST_F(Switching, AsksConsentInTheseExactWords) {
    // The Mac's words, and a Linux desktop's, which name no Mac place or app.
    const base::Worded title{.on_mac = "Let your wenlox agent use this Mac?",
                             .on_linux = "Let your wenlox agent use this computer?"};
    const base::Worded message{
        .on_mac =
            "It works in the background, with the files in your home folder and with your apps \u2014 never "
            "hidden files or the private data apps keep in ~/Library (your iCloud Drive and cloud folders "
            "are your files), the Terminal or an app that runs code, password managers or System Settings. "
            "A document or a picture it reads for you is sent to wenlox, and to the AI company behind the "
            "engine you picked, while it is read or changed, and is not kept there. A file you ask it to "
            "put in your workspace is copied there and kept, where everyone who works in that workspace can "
            "open it. It opens something in front of you only when you ask to see it. It does what you "
            "ask, as you \u2014 sending and deleting included \u2014 and every step is listed in History. It "
            "never takes the pointer or types where you are working, and it never records your screen: to "
            "see an app it works in, it takes a picture of that one window, and only once you allow it in "
            "System Settings. In Files you can also browse, open, rename, move and trash these files "
            "yourself. You can narrow it or switch it off at any time.",
        .on_linux =
            "It works in the background, with the files in your home folder and with your apps \u2014 never "
            "hidden files or the hidden folders where apps keep your settings and private data, a terminal "
            "or an app that runs code, or password managers. A document or a picture it reads for you is "
            "sent to wenlox, and to the AI company behind the engine you picked, while it is read or "
            "changed, and is not kept there. A file you ask it to put in your workspace is copied there and "
            "kept, where everyone who works in that workspace can open it. It opens something in front of "
            "you only when you ask to see it. It does what you ask, as you \u2014 sending and deleting "
            "included \u2014 and every step is listed in History. It never takes the pointer or types where "
            "you are working, and it never records your screen: to see an app it works in, it takes a "
            "picture of that one window alone. In Files you can also browse, open, rename, move and trash "
            "these files yourself. You can narrow it or switch it off at any time."};
    EXPECT_EQ(computer::kConsentTitles, title);
    EXPECT_EQ(computer::kConsentMessages, message);
    EXPECT_EQ(message.on_mac.size(), 1070u);

    EXPECT_FALSE(switch_to(true, FakeApp::Answer::no));
    ASSERT_EQ(questions_, 1u);
    EXPECT_EQ(last_question_.title, title.here());
    EXPECT_EQ(last_question_.yes, "Allow");
    EXPECT_EQ(last_question_.no, "Don't allow");
    EXPECT_EQ(last_question_.message, message.here());
}

TEST_F(Switching, WithoutConsentNothingChanges) {
    for (auto answer : {FakeApp::Answer::no, FakeApp::Answer::never}) {
        std::future<bool> switched = std::async(std::launch::async, [&] { return switch_to(true, answer); });
        if (answer == FakeApp::Answer::never) {
            ASSERT_TRUE(clock_.await_waiting(1));
            clock_.advance(599s);
            EXPECT_EQ(computer::ASKING, 1);
            clock_.advance(1s);
        }
        EXPECT_FALSE(switched.get());
        EXPECT_EQ(computer_.snapshot(), computer::Config{});
        EXPECT_FALSE(fs::exists(computer_.path()));
        EXPECT_EQ(offers_, 0);
        EXPECT_EQ(prompts_, 0);
        EXPECT_EQ(computer::ASKING, 0);
    }
}

TEST_F(Switching, OnWithNoFolderGrantsTheRealHomeFolderAndAsksOnlyOnce) {
    EXPECT_TRUE(switch_to(true, FakeApp::Answer::yes));
    EXPECT_TRUE(computer_.enabled());
    EXPECT_EQ(computer_.snapshot().folders, std::vector<std::string>{real_home_.string()});
    EXPECT_EQ(computer::load_config(computer_.path()), computer_.snapshot());
    EXPECT_EQ(offers_, 1);

    // On already: no question, no offer, no prompt, whatever the member would say.
    EXPECT_TRUE(switch_to(true, FakeApp::Answer::no));
    EXPECT_EQ(questions_, 1u);
    EXPECT_EQ(offers_, 1);
    EXPECT_EQ(prompts_, 1);
}

TEST_F(Switching, OnKeepsTheFoldersAlreadyGranted) {
    computer_.update([](computer::Config& config) { config.folders = {"/srv/a", "/srv/b"}; });
    EXPECT_TRUE(switch_to(true, FakeApp::Answer::yes));
    EXPECT_EQ(computer_.snapshot().folders, (std::vector<std::string>{"/srv/a", "/srv/b"}));
}

TEST_F(Switching, OnAsksMacOSForAccessibilityOnlyWhenNotTrusted) {
    for (bool trusted : {false, true}) {
        computer_.update(computer::changes::switch_off);
        prompts_ = 0;
        EXPECT_TRUE(switch_to(true, FakeApp::Answer::yes, trusted));
        EXPECT_EQ(prompts_, trusted ? 0 : 1) << trusted;
    }
}

TEST_F(Switching, OffAsksNothingAndHaltsEveryCodingSession) {
    computer_.update([](computer::Config& config) { computer::changes::switch_on(config, "/srv/a"); });
    EXPECT_FALSE(switch_to(false, FakeApp::Answer::yes));
    EXPECT_EQ(questions_, 0u);
    EXPECT_FALSE(computer_.enabled());
    EXPECT_FALSE(computer::load_config(computer_.path()).enabled);
    ASSERT_EQ(halted_.size(), 1u);
    EXPECT_EQ(halted_[0].folder, std::nullopt);
    EXPECT_EQ(halted_[0].reason, "when the member switched This computer off");
}

TEST_F(Switching, TheLoginOfferComesAfterTheSwitchIsOn) {
    bool on_at_offer = false;
    computer::set_offer_login([&](shell::App&) { on_at_offer = computer_.enabled(); });
    EXPECT_TRUE(switch_to(true, FakeApp::Answer::yes));
    EXPECT_TRUE(on_at_offer);
}

}  // namespace

#include "main/setup.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "context/assets.hpp"
#include "main/window_scripts.hpp"
#include "shell/builder.hpp"
#include "support/fake_app.hpp"
#include "support/fake_opener.hpp"
#include "support/faked.hpp"
#include "wenlox/build.hpp"

namespace wenlox {
namespace {

using Op = shell::Kept::Op;

// Every service stands in, writing what it was asked into one log.
class Setup : public ::testing::Test {
protected:
    Setup() {
        services->load_links = [this](shell::App&) { write("links::load"); };
        services->start_updates = [this](shell::App&) { write("update::start"); };
        services->init_computer = [this](shell::App&) { write("computer::agent::init"); };
        services->share = [this](const std::vector<std::string>& arguments) {
            std::string line = "share";
            for (const auto& argument : arguments)
                line += " " + argument;
            write(line);
            return true;
        };
        services->init_notify = [this](shell::App&) { write("notify::init"); };
        services->load_resident = [this](shell::App&, std::span<const std::string> arguments) {
            write("resident::load");
            return std::ranges::find(arguments, "--hidden") != arguments.end();
        };
        services->keep_when_closed = [this](shell::App& app, const std::shared_ptr<shell::Window>& main) {
            const auto look = fake.look("main");
            write("resident::keep_when_closed " + main->label() +
                  (app.window("main") == main ? " made" : "") +
                  (look && look->visible ? " visible" : " hidden"));
        };
        services->init_resident = [this](shell::App&) -> shell::Result<void> {
            write("resident::init");
            if (icon_fails) return std::unexpected(std::string("the icon cannot be built"));
            return {};
        };
    }

    void write(std::string line) {
        std::lock_guard hold{mutex};
        log.push_back(std::move(line));
    }

    // Whether a deep-link listener hears the event.
    bool listens() { return fake.raise(shell::kNewUrlEvent, "[]") > 0; }

    std::shared_ptr<Services> services = std::make_shared<Services>();
    test_support::FakeApp fake;
    std::mutex mutex;
    std::vector<std::string> log;
    bool icon_fails = false;
};

TEST_F(Setup, RunsTheTwelveStepsInOrder) {
    const std::vector<std::string> arguments{"/usr/bin/wenlox", "--share", "/tmp/a.txt"};
    ASSERT_TRUE(setup(fake, arguments, services));
    EXPECT_EQ(log, (std::vector<std::string>{"links::load", "update::start", "computer::agent::init",
                                             "share /usr/bin/wenlox --share /tmp/a.txt", "notify::init",
                                             "resident::load", "resident::keep_when_closed main made visible",
                                             "resident::init"}));
    fake.settle();
    EXPECT_EQ(fake.changes(), (std::vector<std::pair<std::string, Op>>{{"main", Op::focus}}));
    const auto look = fake.look("main");
    ASSERT_TRUE(look);
    EXPECT_TRUE(look->visible);
    EXPECT_TRUE(look->focused);
    EXPECT_EQ(look->inner, (shell::Size{1280, 860}));
    EXPECT_TRUE(listens());
}

TEST_F(Setup, AHiddenStartMakesTheWindowInvisibleAndDoesNotFocusIt) {
    const std::vector<std::string> arguments{"/usr/bin/wenlox", "--hidden"};
    ASSERT_TRUE(setup(fake, arguments, services));
    EXPECT_EQ(log[6], "resident::keep_when_closed main made hidden");
    fake.settle();
    EXPECT_TRUE(fake.changes().empty());
    EXPECT_FALSE(fake.look("main")->visible);
    EXPECT_FALSE(fake.look("main")->focused);
    EXPECT_TRUE(listens());
}

TEST_F(Setup, AWindowThatCannotBeMadeEndsSetupBeforeTheIcon) {
    ASSERT_TRUE(fake.build_window({.label = "main"}));
    const auto ended = setup(fake, std::vector<std::string>{"/usr/bin/wenlox"}, services);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), "a window labelled `main` is there already");
    EXPECT_EQ(log.back(), "resident::load");
    fake.settle();
    EXPECT_TRUE(fake.changes().empty());
    EXPECT_FALSE(listens());
}

TEST_F(Setup, AnIconThatCannotBeBuiltEndsSetupWithoutListeningForLinks) {
    icon_fails = true;
    const auto ended = setup(fake, std::vector<std::string>{"/usr/bin/wenlox"}, services);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), "the icon cannot be built");
    EXPECT_EQ(log.back(), "resident::init");
    EXPECT_FALSE(listens());
}

TEST(MainWindow, IsMadeAsItsSettingsSay) {
    test_support::FakeApp app;
    const auto settings = main_window(app, true);
    EXPECT_EQ(settings.label, "main");
    EXPECT_EQ(settings.address, "wenlox-page://localhost/index.html");
    EXPECT_EQ(settings.title, "wenlox");
    EXPECT_EQ(settings.width, 1280);
    EXPECT_EQ(settings.height, 860);
    EXPECT_EQ(settings.min_width, 380);
    EXPECT_EQ(settings.min_height, 480);
    EXPECT_TRUE(settings.resizable);
    EXPECT_TRUE(settings.decorations);
    EXPECT_TRUE(settings.visible);
    EXPECT_FALSE(main_window(app, false).visible);
    EXPECT_FALSE(settings.always_on_top);
    EXPECT_EQ(settings.title_bar, shell::TitleBar::overlay);
    EXPECT_TRUE(settings.hidden_title);
    EXPECT_EQ(settings.buttons_at, (shell::Point{8, 22}));
    EXPECT_FALSE(settings.background_throttling);
    EXPECT_FALSE(settings.drop_handler);
    EXPECT_EQ(settings.init_scripts,
              (std::vector<std::string>{scripts::app_address(scripts::desktop_address()),
                                        std::string(scripts::kFileDropGuard),
                                        std::string(scripts::kTitleBarMarks)}));
    EXPECT_TRUE(settings.init_scripts[0].starts_with("window.__WENLOX_APP_URL__ = \"https://www."));
    ASSERT_TRUE(settings.on_new_window);
    ASSERT_TRUE(settings.on_navigate);
    // The page's downloads are the downloads module's to allow and record.
    ASSERT_TRUE(settings.on_download);
}

// Until the start page draws, the window shows that page's own background, in either appearance.
TEST(MainWindow, ShowsTheStartPagesBackgroundBeforeItsFirstFrame) {
    test_support::FakeApp app;
    const auto settings = main_window(app, true);
    EXPECT_EQ(settings.background_light, "#faf8f5");
    EXPECT_EQ(settings.background_dark, "#151413");
    const auto page = context::embedded().get("/index.html");
    ASSERT_TRUE(page);
    const auto light = page->find(fmt::format("--bg: {};", *settings.background_light));
    const auto dark = page->find("prefers-color-scheme: dark");
    ASSERT_NE(light, std::string::npos);
    ASSERT_NE(dark, std::string::npos);
    EXPECT_LT(light, dark);
    EXPECT_NE(page->find(fmt::format("--bg: {};", *settings.background_dark), dark), std::string::npos);
}

// The main window stays on the program's own pages: a page of anywhere else goes to the member's browser
// (a mail address there without what would attach a file of this computer), and only the program's own
// pages download what their own origin serves.
TEST(MainWindow, StaysOnTheProgramsOwnPages) {
    test_support::FakeApp app;
    test_support::Faked<mac::Opener, test_support::FakeOpener> opener;
    const auto settings = main_window(app, true);
    const std::string web = "https://www." + std::string(build::kWebHost);
    EXPECT_TRUE(settings.on_navigate(web + "/desktop"));
    EXPECT_TRUE(settings.on_navigate("wenlox-page://localhost/index.html"));
    EXPECT_TRUE(opener->opened().empty());
    EXPECT_FALSE(settings.on_navigate("https://elsewhere.example/sign-in?code=1"));
    EXPECT_FALSE(settings.on_new_window("mailto:a@example.com?attach=/home/m/notes.txt&subject=Hi"));
    EXPECT_EQ(opener->opened(),
              (std::vector<mac::Open>{{.what = mac::Address{"https://elsewhere.example/sign-in?code=1"}},
                                      {.what = mac::Address{"mailto:a@example.com?subject=Hi"}}}));

    const auto asked = [&](std::string page, std::string url) {
        return settings.on_download(
            {.stage = shell::Download::Stage::requested, .url = std::move(url), .page = std::move(page)});
    };
    EXPECT_TRUE(asked(web + "/desktop", web + "/files/report.pdf"));
    EXPECT_TRUE(asked(web + "/desktop", "blob:" + web + "/9b2c"));
    EXPECT_FALSE(asked(web + "/desktop", "https://elsewhere.example/notes.txt"));
    EXPECT_FALSE(asked(web + "/desktop", "data:text/plain,notes"));
    EXPECT_FALSE(asked("https://elsewhere.example/", web + "/files/report.pdf"));
}

}  // namespace
}  // namespace wenlox

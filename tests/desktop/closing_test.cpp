#include "desktop/closing.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/wording.hpp"
#include "commands/dispatch.hpp"
#include "computer/core/switching.hpp"
#include "desktop/glance.hpp"
#include "desktop/login.hpp"
#include "desktop/resident.hpp"
#include "support/fake_app.hpp"
#include "support/stand_ins.hpp"

namespace desktop::resident {
namespace {

using namespace std::chrono_literals;
using base::Json;
using test_support::read_file;

class Closing : public ::testing::Test {
protected:
    void SetUp() override {
        load(app, std::vector<std::string>{"wenlox"}, dir.path(), clock);
        resident = app.state<Resident>();
        main = *app.build_window({.label = "main"});
        keep_when_closed(app, main);
        app.handle_commands(commands::handler(app));
    }
    void TearDown() override { computer::set_offer_login(nullptr); }

    void close() {
        ASSERT_TRUE(app.fire_event("main", shell::WindowEvent::Kind::close_requested));
        app.settle();
    }
    bool shown(std::string_view label) const { return app.look(label)->visible; }

    test_support::TempDir dir;
    base::ManualClock clock;
    test_support::FakeApp app;
    std::shared_ptr<Resident> resident;
    std::shared_ptr<shell::Window> main;
};

TEST_F(Closing, ClosingHidesTheWindowAndTellsWhyOnlyTheFirstTime) {
    // The Mac's words, and a Linux desktop's: there the icon sits in the tray, and the window comes back by
    // opening the program again.
    const base::Worded where{.on_mac = "the menu bar", .on_linux = "the tray"};
    const base::Worded no_icon{
        .on_mac = "Its icon does not fit on this screen right now, so click wenlox in the Dock to bring this "
                  "window back.",
        .on_linux = "Its icon is not shown on this desktop right now, so open wenlox again from your "
                    "applications to bring this window back."};
    EXPECT_EQ(kInMenuBars, where);
    EXPECT_EQ(kClickTheDocks, no_icon);
    EXPECT_EQ(kStillHereMessages,
              (base::Worded{.on_mac = "wenlox keeps running in {}, so your agent can keep working and your saves "
                                      "keep coming back. {}",
                            .on_linux = "wenlox keeps running in {}, so your agent can keep working on this "
                                        "computer while this window is closed. {}"}));
    const struct {
        bool icon_on_screen;
        std::string ending;
    } cases[] = {
        {true, "Click its icon there to see what is going on, or to quit."},
        {false, std::string(no_icon.here())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon_on_screen);
        resident->note([](Notes& notes) { notes.told_hidden = false; });
        resident->shown = c.icon_on_screen;
        const auto before = app.messages().size();

        clock.advance(5s);
        close();
        EXPECT_NE(app.window("main"), nullptr);
        EXPECT_FALSE(shown("main"));
        EXPECT_EQ(resident->hidden_at(), clock.now());
        ASSERT_EQ(app.messages().size(), before + 1);
        const shell::Message told = app.messages().back();
        EXPECT_EQ(told.title, "wenlox is still here");
        EXPECT_EQ(told.message, "wenlox keeps running in " + std::string(where.here()) +
                                    ", so your agent can keep working on this computer while this window is "
                                    "closed. " +
                                    c.ending);
        EXPECT_EQ(told.kind, shell::Message::Kind::info);
        EXPECT_TRUE(resident->notes().told_hidden);
        EXPECT_NE(read_file(dir.path() / "resident.json").find("\"told_hidden\": true"), std::string::npos);

        // Shown again, then closed again: hidden, and nothing more is said.
        show_main(app);
        app.settle();
        EXPECT_TRUE(shown("main"));
        EXPECT_EQ(resident->hidden_at(), std::nullopt);
        close();
        EXPECT_FALSE(shown("main"));
        EXPECT_EQ(resident->hidden_at(), clock.now());
        EXPECT_EQ(app.messages().size(), before + 1);
        show_main(app);
        app.settle();
    }
}

TEST_F(Closing, ShowingTheMainWindowUnminimisesAndFocusesIt) {
    close();
    show_main(app);
    app.settle();
    const auto look = *app.look("main");
    EXPECT_TRUE(look.visible);
    EXPECT_FALSE(look.minimised);
    EXPECT_TRUE(look.focused);
    using Op = shell::Kept::Op;
    const auto changes = app.changes();
    const std::vector<std::pair<std::string, Op>> last(changes.end() - 3, changes.end());
    EXPECT_EQ(last, (std::vector<std::pair<std::string, Op>>{
                        {"main", Op::show}, {"main", Op::unminimise}, {"main", Op::focus}}));

    // Each failure is passed over; no window is made where there is none.
    app.fail("main", Op::show, "no window server");
    show_main(app);
    test_support::FakeApp bare;
    show_main(bare);
    EXPECT_EQ(bare.window("main"), nullptr);
}

class Open : public Closing {
protected:
    void SetUp() override {
        Closing::SetUp();
        close();
        ASSERT_NE(glance(app), nullptr);
        ASSERT_TRUE(app.window(kGlance)->show());
        app.settle();
    }
};

TEST_F(Open, BadInputAnswersNoAndDoesNothing) {
    Json thirteen = Json::object();
    for (int i = 0; i < 13; ++i)
        thirteen["k" + std::to_string(i)] = "v";
    const struct {
        std::string_view what;
        Json arguments;
    } cases[] = {
        {"an empty surface", {{"surface", ""}}},
        {"41 bytes", {{"surface", std::string(41, 's')}}},
        {"a space", {{"surface", "two words"}}},
        {"a slash", {{"surface", "files/a"}}},
        {"a non-ASCII letter", {{"surface", "caf\u00e9"}}},
        {"13 params", {{"surface", "files"}, {"params", thirteen}}},
        {"a key with a colon", {{"surface", "files"}, {"params", {{"a:b", "v"}}}}},
        {"a value with a line break", {{"surface", "files"}, {"params", {{"a", "v\nw"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app.call("glance", "resident_open", c.arguments), (Json{{"ok", false}}));
        app.settle();
        EXPECT_FALSE(shown("main"));
        EXPECT_TRUE(shown("glance"));
        EXPECT_TRUE(app.emitted().empty());
        EXPECT_TRUE(resident->hidden_at());
    }
}

TEST_F(Open, ASurfaceShowsTheMainWindowAndTellsEveryPage) {
    EXPECT_EQ(app.call("glance", "resident_open", {{"surface", "files"}}), (Json{{"ok", true}}));
    app.settle();
    EXPECT_TRUE(shown("main"));
    EXPECT_FALSE(shown("glance"));
    EXPECT_EQ(resident->hidden_at(), std::nullopt);
    using Sent = std::vector<std::pair<std::string, Json>>;
    EXPECT_EQ(app.emitted(),
              (Sent{{"resident-open", Json{{"surface", "files"}, {"params", Json::object()}}}}));
    EXPECT_EQ(app.emitted().front().second.dump(), R"({"surface":"files","params":{}})");

    // The params go as they came, in their order; 40 bytes and 12 entries are taken.
    Json twelve = Json::object();
    for (int i = 12; i > 0; --i)
        twelve["k" + std::to_string(i)] = std::string(200, 'v');
    const std::string surface(40, 'S');
    EXPECT_EQ(app.call("glance", "resident_open", {{"surface", surface}, {"params", twelve}}),
              (Json{{"ok", true}}));
    EXPECT_EQ(app.emitted().back().second, (Json{{"surface", surface}, {"params", twelve}}));
    EXPECT_EQ(app.emitted().back().second.dump(), (Json{{"surface", surface}, {"params", twelve}}).dump());

    // An event that cannot be sent still answers ok.
    app.fail_events("no page");
    EXPECT_EQ(app.call("glance", "resident_open", {{"surface", "chat"}, {"params", nullptr}}),
              (Json{{"ok", true}}));
}

}  // namespace
}  // namespace desktop::resident

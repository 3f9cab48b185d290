// Windows and menu-bar icons kept as state, as the recording fake plays the desktop around them.
#include "shell/kept.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_app.hpp"

namespace shell {
namespace {

using Kind = WindowEvent::Kind;

TEST(KeptWindows, HandlersHearTheirEventsOnTheMainThreadAndMayKeepAWindowOpen) {
    test_support::FakeApp app;
    const auto main = *app.build_window({.label = "main"});
    std::vector<Kind> heard;
    bool on_main = true;
    bool keep = true;
    main->on_event([&](WindowEvent& event) {
        heard.push_back(event.kind);
        on_main = on_main && app.on_main_thread();
        if (event.kind == Kind::close_requested) event.keep_open = keep;
    });

    EXPECT_TRUE(app.fire_event("main", Kind::focus_lost));
    EXPECT_EQ(main->focused(), false);
    EXPECT_TRUE(app.fire_event("main", Kind::focus_gained));
    EXPECT_EQ(main->focused(), true);
    EXPECT_TRUE(app.fire_event("main", Kind::close_requested));
    EXPECT_EQ(app.window("main"), main) << "kept open by its handler";
    keep = false;
    EXPECT_TRUE(app.fire_event("main", Kind::close_requested));
    EXPECT_EQ(app.window("main"), nullptr);
    EXPECT_FALSE(app.fire_event("main", Kind::focus_gained));
    EXPECT_EQ(heard, (std::vector{Kind::focus_lost, Kind::focus_gained, Kind::close_requested,
                                  Kind::close_requested}));
    EXPECT_TRUE(on_main);
}

TEST(KeptWindows, APostThatDoesNotGoThroughIsAFailure) {
    test_support::FakeApp app;
    const auto main = *app.build_window({.label = "main", .visible = false});
    app.end_main_thread();
    EXPECT_EQ(main->show().error(), std::string(kMainThreadGone));
    EXPECT_EQ(main->set_always_on_top(true).error(), std::string(kMainThreadGone));
    EXPECT_EQ(main->visible(), false);
}

TEST(KeptIcons, ClicksAndChoicesReachTheirHandlersOnTheMainThread) {
    test_support::FakeApp app;
    std::vector<std::string> heard;
    auto built = app.build_tray(
        {.id = "wenlox",
         .menu = {{.kind = MenuItem::Kind::check, .id = "ticker", .checked = true}},
         .on_menu = [&](std::string_view item) { heard.push_back("menu " + std::string(item)); },
         .on_click =
             [&](const IconClick& click) {
                 heard.push_back(click.kind == IconClick::Kind::double_click ? "double" : "click");
                 heard.push_back(app.on_main_thread() ? "on main" : "elsewhere");
             }});
    ASSERT_TRUE(built) << built.error();
    EXPECT_TRUE(app.click_icon("wenlox", {.kind = IconClick::Kind::double_click}));
    EXPECT_TRUE(app.choose_item("wenlox", "ticker"));
    EXPECT_FALSE(app.click_icon("other", {}));
    EXPECT_EQ(heard, (std::vector<std::string>{"double", "on main", "menu ticker"}));

    EXPECT_EQ((*built)->on_screen(), std::nullopt);
    app.set_trays_on_screen(false);
    EXPECT_EQ((*built)->on_screen(), false);
}

// What draws the icon may read it the moment a change is told (the main thread, while the caller is still on
// its own): each change is there to be read by then.
class ReadingAtOnce final : public test_support::FakeApp {
public:
    std::vector<TraySettings> seen;

protected:
    void tray_changed(std::string_view id, TrayOp op) override {
        FakeApp::tray_changed(id, op);
        if (const auto look = tray_look(id)) seen.push_back(look->settings);
    }
};

TEST(KeptIcons, AChangeIsKeptByTheTimeItIsTold) {
    ReadingAtOnce app;
    const Image dot{1, 1, {0, 0, 0, 255}};
    auto built = app.build_tray({.id = "wenlox", .menu = {{.id = "open", .title = "Open wenlox"}}});
    ASSERT_TRUE(built) << built.error();
    const Menu menu{{.id = "open", .title = "Open wenlox"}, {.id = "update", .title = "Restart to update"}};
    ASSERT_TRUE((*built)->set_menu(menu));
    ASSERT_TRUE((*built)->set_title("3 acts"));
    ASSERT_TRUE((*built)->set_tooltip("wenlox is working"));
    ASSERT_TRUE((*built)->set_icon(dot));
    ASSERT_TRUE((*built)->set_template(true));
    ASSERT_EQ(app.seen.size(), 5u);
    EXPECT_EQ(app.seen[0].menu, menu);
    EXPECT_EQ(app.seen[1].title, "3 acts");
    EXPECT_EQ(app.seen[2].tooltip, "wenlox is working");
    EXPECT_EQ(app.seen[3].icon, dot);
    EXPECT_TRUE(app.seen[4].template_icon);
    // An icon refused changes nothing, and nothing is told.
    EXPECT_FALSE((*built)->set_icon(Image{2, 2, {0, 0, 0, 0}}));
    EXPECT_EQ(app.seen.size(), 5u);
}

}  // namespace
}  // namespace shell

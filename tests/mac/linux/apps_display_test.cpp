// This build's Mac services over a real desktop: an X server of the session's own, its accessibility bus and
// the tests' own GTK app (tests/sample-form/), which writes down what it is told.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "mac/accessibility.hpp"
#include "mac/permissions.hpp"
#include "mac/pictures.hpp"
#include "mac/screen_capture.hpp"
#include "mac/window_list.hpp"
#include "mac/workspace.hpp"
#include "support/processes.hpp"
#include "support/sample_form.hpp"
#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string text_of(const Held& element, std::string_view name) {
    const auto value = element ? element->attribute(name) : std::nullopt;
    const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? *text : std::string{};
}

Elements list_of(const Held& element, std::string_view name) {
    const auto value = element ? element->attribute(name) : std::nullopt;
    const auto* list = value ? std::get_if<Elements>(&*value) : nullptr;
    return list ? *list : Elements{};
}

// The first element below, breadth-first, of the role and title.
Held find(const Held& root, std::string_view role, std::string_view title) {
    std::vector<Held> level{root};
    while (!level.empty()) {
        std::vector<Held> next;
        for (const auto& element : level) {
            for (const auto& child : list_of(element, "AXChildren")) {
                if (text_of(child, "AXRole") == role && text_of(child, "AXTitle") == title) return child;
                next.push_back(child);
            }
        }
        level = std::move(next);
    }
    return nullptr;
}

std::optional<WindowInfo> window_of(pid_t pid) {
    for (const auto& window : window_list().all()) {
        if (window.pid == pid) return window;
    }
    return std::nullopt;
}

// A plain black window of a client of its own over a place on the screen, shown while it lives.
class Cover {
public:
    Cover(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height)
        : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, x, y, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    ~Cover() { xcb_disconnect(connection_); }
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;

    // Waits, for a bounded while of real time, until it shows.
    bool shown() const {
        return window_ != 0 && test_support::eventually([&] {
                   auto* attributes = xcb_get_window_attributes_reply(
                       connection_, xcb_get_window_attributes(connection_, window_), nullptr);
                   const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                   std::free(attributes);
                   return viewable;
               });
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
};

class DesktopApps : public ::testing::Test {
protected:
    void SetUp() override {
        // Its desktop entry, before the first GIO call of the program reads the entries.
        entry_ = fs::path{std::getenv("XDG_DATA_HOME")} / "applications" / "sample-form.desktop";
        test_support::write_file(
            entry_, "[Desktop Entry]\nType=Application\nName=Sample Form\nExec=" WENLOX_SAMPLE_FORM
                    "\nCategories=Development;\nStartupWMClass=Sample-form\n");
        ASSERT_TRUE(form_.up()) << "the sample form did not come up";
    }

    fs::path entry_;
    // This build's own workspace, in place of the tests' one that knows no app.
    Installed<Workspace> workspace_{built_in<Workspace>()};
    test_support::SampleForm form_;
};

TEST_F(DesktopApps, TheBusAndTheDisplayCountAsGranted) {
    EXPECT_TRUE(permissions().trusted());
    EXPECT_TRUE(permissions().screen_capture());
}

TEST_F(DesktopApps, TheAppRunsNamedByItsDesktopEntryWithItsWindow) {
    const auto apps = workspace().running();
    const auto app = std::ranges::find(apps, std::int64_t{form_.pid()}, &RunningApp::pid);
    ASSERT_NE(app, apps.end());
    EXPECT_EQ(app->bundle, entry_);
    EXPECT_EQ(app->bundle_id, "sample-form");
    EXPECT_EQ(app->shown, "Sample Form");
    EXPECT_EQ(app->category, "public.app-category.developer-tools");
    EXPECT_EQ(app->executable, fs::path{WENLOX_SAMPLE_FORM});
    EXPECT_TRUE(app->regular);
    EXPECT_FALSE(app->terminated);

    const auto window = window_of(form_.pid());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title, "Sample Form");
    EXPECT_EQ(window->owner, "Sample-form");
    EXPECT_EQ(window->layer, 0);
    EXPECT_EQ(window->on_screen, true);
    EXPECT_GE(window->width.value_or(0), 200);
    EXPECT_GE(window->height.value_or(0), 200);
    EXPECT_TRUE(std::ranges::any_of(window_list().on_screen(),
                                    [&](const WindowInfo& one) { return one.number == window->number; }));
}

TEST_F(DesktopApps, TheTreeReadsInTheMacsShape) {
    const Held app = accessibility().application(form_.pid());
    ASSERT_TRUE(app);
    // The name it gives the bus is its program's.
    EXPECT_EQ(text_of(app, "AXTitle"), "sample-form");
    const auto windows = list_of(app, "AXWindows");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(text_of(windows[0], "AXTitle"), "Sample Form");
    EXPECT_EQ(text_of(windows[0], "AXSubrole"), "AXStandardWindow");

    // The menu bar, led by the system's item, lies outside the window.
    const auto bar = app->attribute("AXMenuBar");
    ASSERT_TRUE(bar);
    const auto tops = list_of(std::get<Held>(*bar), "AXChildren");
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_EQ(text_of(tops[1], "AXTitle"), "File");
    const auto menu = list_of(tops[1], "AXChildren");
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(text_of(menu[0], "AXRole"), "AXMenu");
    const auto items = list_of(menu[0], "AXChildren");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(text_of(items[0], "AXTitle"), "Say Hello");
    EXPECT_FALSE(find(windows[0], "AXMenuBar", ""));

    const Held label = find(windows[0], "AXStaticText", "Tell us who you are");
    ASSERT_TRUE(label);
    EXPECT_EQ(text_of(label, "AXValue"), "Tell us who you are");
    const Held field = find(windows[0], "AXTextField", "Name");
    ASSERT_TRUE(field);
    const Held box = find(windows[0], "AXCheckBox", "Large print");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->attribute("AXValue"), std::optional<Value>{Value{0.0}});
    EXPECT_EQ(box->attribute("AXEnabled"), std::optional<Value>{Value{true}});

    EXPECT_EQ(field->set("AXValue", Value{std::string{"Ada"}}), kDone);
    EXPECT_TRUE(form_.wrote("typed: Ada"));
    EXPECT_EQ(text_of(field, "AXValue"), "Ada");
    EXPECT_EQ(box->perform("AXPress"), kDone);
    EXPECT_TRUE(form_.wrote("ticked: yes"));
    EXPECT_EQ(box->attribute("AXValue"), std::optional<Value>{Value{1.0}});
    EXPECT_EQ(label->perform("AXPress"), kActionUnsupported);
    EXPECT_EQ(label->set("AXValue", Value{std::string{"x"}}), kAttributeUnsupported);
    EXPECT_EQ(items[0]->perform("AXPress"), kDone);
    EXPECT_TRUE(form_.wrote("menu: Say Hello"));
}

TEST_F(DesktopApps, AClickLandsWhereTheButtonShows) {
    const Held app = accessibility().application(form_.pid());
    const auto windows = list_of(app, "AXWindows");
    ASSERT_FALSE(windows.empty());
    const Held send = find(windows[0], "AXButton", "Send");
    ASSERT_TRUE(send);
    const auto place = send->attribute("AXPosition");
    const auto size = send->attribute("AXSize");
    ASSERT_TRUE(place && size);
    const auto [x, y] = std::get<Point>(*place);
    const auto [width, height] = std::get<Size>(*size);
    ASSERT_GT(width, 0);
    accessibility().click({x + width / 2, y + height / 2});
    EXPECT_TRUE(form_.wrote("pressed: Send"));
}

TEST_F(DesktopApps, AProcessOffTheBusGivesNothingAndNoProcessGivesNoElement) {
    const Held own = accessibility().application(::getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(text_of(own, "AXRole"), "AXApplication");
    EXPECT_FALSE(own->attribute("AXWindows"));
    EXPECT_FALSE(accessibility().application(0));
    EXPECT_FALSE(accessibility().application(999'999'999));
}

TEST_F(DesktopApps, TheWindowIsPicturedAtItsSize) {
    const auto window = window_of(form_.pid());
    ASSERT_TRUE(window && window->number);
    test_support::TempDir folder;
    const fs::path file = folder.path() / "window.jpg";
    ASSERT_TRUE(screen_capture().window(*window->number, file, 10s));
    const auto bitmap = pictures().decode(file, {.most_pixels = 100'000'000}, false);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, static_cast<std::uint32_t>(*window->width));
    EXPECT_EQ(bitmap->height, static_cast<std::uint32_t>(*window->height));
    // What the window shows, not a blank: mostly its light ground, with its dark words on it.
    const auto grey = pictures().decode(file, {.most_pixels = 100'000'000}, true);
    ASSERT_TRUE(grey);
    const auto light = std::ranges::count_if(grey->pixels, [](std::uint8_t level) { return level > 200; });
    const auto dark = std::ranges::count_if(grey->pixels, [](std::uint8_t level) { return level < 80; });
    EXPECT_GT(light, std::ssize(grey->pixels) / 2);
    EXPECT_GT(dark, 0);
    EXPECT_FALSE(screen_capture().window(12345, folder.path() / "none.jpg", 10s));
}

TEST_F(DesktopApps, AWindowHalfCoveredIsPicturedWithItsOwnPixels) {
    const auto window = window_of(form_.pid());
    ASSERT_TRUE(window && window->number && window->x && window->width);
    // Another program's black window over its left half, as another app or the working frame would lie.
    const auto half = static_cast<std::uint16_t>(*window->width / 2);
    const Cover cover{static_cast<std::int16_t>(*window->x), static_cast<std::int16_t>(*window->y), half,
                      static_cast<std::uint16_t>(*window->height)};
    ASSERT_TRUE(cover.shown());
    test_support::TempDir folder;
    const fs::path file = folder.path() / "window.jpg";
    // Mostly its light ground on both halves, the covered one too.
    const auto light_share = [&](std::uint32_t from, std::uint32_t to) {
        const auto grey = pictures().decode(file, {.most_pixels = 100'000'000}, true);
        if (!grey) return 0.0;
        std::size_t light = 0;
        for (std::uint32_t y = 0; y < grey->height; ++y)
            for (std::uint32_t x = from; x < to; ++x)
                light += grey->pixels[std::size_t{y} * grey->width + x] > 200;
        return static_cast<double>(light) / (double(to - from) * grey->height);
    };
    // The app draws its window anew into the copy the server keeps once that copy is made.
    EXPECT_TRUE(test_support::eventually([&] {
        std::filesystem::remove(file);
        return screen_capture().window(*window->number, file, 10s) && light_share(0, half) > 0.5;
    })) << light_share(0, half);
    EXPECT_GT(light_share(half, static_cast<std::uint32_t>(*window->width)), 0.5);
}

TEST_F(DesktopApps, AModalDialogIsTheFrontWindowOfItsApp) {
    test_support::SampleForm unsaved{true};
    ASSERT_TRUE(unsaved.up());
    const Held app = accessibility().application(unsaved.pid());
    ASSERT_EQ(list_of(app, "AXWindows").size(), 1u);
    // Asked to quit with work not saved, it asks first, in a dialog over its window.
    EXPECT_TRUE(workspace().terminate(unsaved.pid()));
    ASSERT_TRUE(unsaved.wrote("asking"));
    EXPECT_TRUE(test_support::eventually([&] { return list_of(app, "AXWindows").size() == 2; }));
    const auto windows = list_of(app, "AXWindows");
    ASSERT_EQ(windows.size(), 2u);
    // The dialog (which GTK names by its kind, "Question"), with its buttons to press.
    EXPECT_TRUE(find(windows[0], "AXButton", "Save"));
    EXPECT_TRUE(find(windows[0], "AXButton", "Cancel"));
    EXPECT_EQ(text_of(windows[1], "AXTitle"), "Sample Form");
}

TEST_F(DesktopApps, QuittingAsksItsWindowToCloseAndItEnds) {
    EXPECT_TRUE(workspace().terminate(form_.pid()));
    EXPECT_TRUE(form_.wrote("closing"));
    EXPECT_TRUE(form_.ended());
    EXPECT_TRUE(test_support::eventually([&] {
        const auto apps = workspace().running();
        return std::ranges::find(apps, std::int64_t{form_.pid()}, &RunningApp::pid) == apps.end();
    }));
    EXPECT_FALSE(workspace().terminate(form_.pid()));
}

}  // namespace
}  // namespace mac

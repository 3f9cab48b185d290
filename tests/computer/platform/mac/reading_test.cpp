#include "computer/platform/mac/reading.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/fake_engine.hpp"
#include "support/ticker.hpp"

namespace computer::platform::mac {
namespace {

using test_support::FakeElement;

constexpr std::int64_t kReadingPid = 42;

base::Json element(std::string ref, std::string role, std::string name, std::string value) {
    return base::Json{{"ref", ref}, {"role", role}, {"name", name}, {"value", value}};
}

// An app with one window holding `buttons` buttons, after `groups` groups of nothing.
FakeElement::Ptr app_with(std::size_t groups, std::size_t buttons) {
    auto window = FakeElement::make("AXWindow", "Wide");
    for (std::size_t i = 0; i < groups; ++i)
        window->add(FakeElement::make("AXGroup"));
    for (std::size_t i = 0; i < buttons; ++i)
        window->add(FakeElement::make("AXButton", fmt::format("b{}", i)));
    auto app = FakeElement::make("AXApplication");
    app->with("AXWindows", mac::Elements{window});
    return app;
}

class AppReading : public ::testing::Test, public test_support::FakeEngine {};

TEST_F(AppReading, ListsTheFrontWindowBreadthFirstWithRefsThatCountEveryChild) {
    ax->add_app(kReadingPid, test_support::fixture_tree("editor"));
    const base::Json expected = {
        {"window", "Notes.txt"},
        {"elements",
         {
             element("2", "StaticText", "Ready", "Ready"),
             element("3", "CheckBox", "Wrap lines", "1"),
             element("4", "TextField", "Search", ""),
             element("5", "TextField", "Password", ""),
             element("0.0", "Button", "Save", ""),
             element("0.1", "Button", "Cancel", ""),
             element("7.0", "Button", "button", ""),
         }},
        {"menus", {"File", "Edit"}},
    };
    EXPECT_EQ(read("Editor", kReadingPid, engine), expected);
}

TEST_F(AppReading, AnswersAnAppThatIsNotThereOrHasNoWindow) {
    auto bare = FakeElement::make("AXApplication");
    bare->with(
        "AXMenuBar",
        mac::Held(test_support::tree({{"AXChildren", {{{"AXTitle", "Apple"}}, {{"AXTitle", "Shell"}}}}})));
    ax->add_app(7, bare);
    EXPECT_EQ(read("Terminal", 7, engine),
              (base::Json{{"window", ""}, {"elements", base::Json::array()}, {"menus", {"Shell"}}}));
    EXPECT_EQ(read("Editor", 0, engine), (base::Json{{"error", "Editor is not open"}}));
    EXPECT_EQ(read("Editor", 999, engine), (base::Json{{"error", "Editor is not open"}}));
}

TEST_F(AppReading, StopsQuietlyAtTheFirstLimit) {
    struct Case {
        const char* what;
        std::size_t groups, buttons;
        std::size_t listed;
        std::string first_ref, last_ref;
    };
    const std::vector<Case> cases = {
        {"150 listed", 0, 1000, 150, "0", "149"},
        // 880 groups and 20 buttons make 900 children visited.
        {"900 visited", 880, 40, 20, "880", "899"},
    };
    for (const auto& c : cases) {
        ax->add_app(kReadingPid, app_with(c.groups, c.buttons));
        const auto elements = read("Wide", kReadingPid, engine)["elements"];
        ASSERT_EQ(elements.size(), c.listed) << c.what;
        EXPECT_EQ(elements.front()["ref"], c.first_ref) << c.what;
        EXPECT_EQ(elements.back()["ref"], c.last_ref) << c.what;
    }
}

TEST_F(AppReading, StopsOnceMoreThanTwentySecondsHavePassed) {
    auto app = app_with(0, 60);
    // A slow app: every role read costs a second.
    test_support::on_every_read(app, [&](std::string_view name) {
        if (name == "AXRole") clock.advance(1s);
    });
    ax->add_app(kReadingPid, app);
    const auto elements = read("Slow", kReadingPid, engine)["elements"];
    // The 21st child is read at 21 seconds, more than 20 past the start, and is the last one listed.
    ASSERT_EQ(elements.size(), 21u);
    EXPECT_EQ(elements.back()["ref"], "20");
}

TEST_F(AppReading, CutsValuesAtEightyCharactersAndWritesNumbersAsTheSystemDoes) {
    std::string long_text;
    for (int i = 0; i < 200; ++i)
        long_text += "é";
    auto app =
        test_support::tree({{"AXWindows",
                             {{{"AXChildren",
                                {{{"AXRole", "AXTextField"}, {"AXTitle", "Body"}, {"AXValue", long_text}},
                                 {{"AXRole", "AXCheckBox"}, {"AXTitle", "Bold"}, {"AXValue", false}},
                                 {{"AXRole", "AXPopUpButton"}, {"AXTitle", "Zoom"}, {"AXValue", 1.25}},
                                 {{"AXRole", "AXComboBox"}, {"AXTitle", "Size"}, {"AXValue", 12}}}}}}}});
    ax->add_app(kReadingPid, app);

    const auto elements = read("Editor", kReadingPid, engine)["elements"];
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0]["value"], long_text.substr(0, 160));  // 80 characters of two bytes each
    EXPECT_EQ(elements[1]["value"], "0");
    EXPECT_EQ(elements[2]["value"], "1.25");
    EXPECT_EQ(elements[3]["value"], "12");
}

// A thin window of an app that may take being woken, and how its window looks after.
struct Wake {
    const char* what;
    bool accepts;            // the app takes "AXManualAccessibility"
    std::size_t fills_with;  // controls its window shows once woken (0: stays as it was)
    std::optional<std::string> note;
    base::Duration waited;  // how long the reading polled
};

TEST_F(AppReading, WakesAThinWindowAndSaysSo) {
    const std::string website =
        "If it is the window of a website, the thing itself is there: work it in a tab of your own, when you "
        "hold their browser";
    const std::vector<Wake> cases = {
        {"fills", true, 45,
         "Site is built like a web page; this is its window as an assistive tool is given it. " + website +
             " \u2014 a change made there is exact, and this window shows it.",
         250ms},
        {"stays thin", true, 0,
         "Site is built like a web page and its window is listing none of its controls: it is behind other "
         "windows, or it draws what it shows itself. " +
             website +
             ". Otherwise its menus are read one at a time (`menu`), AppSee looks at the window, and it "
             "lists "
             "its controls once they bring it forward.",
         5s},
        {"refuses", false, 0, std::nullopt, 0s},
    };
    std::int64_t pid = 100;
    for (const auto& c : cases) {
        ++pid;
        auto app = app_with(0, 10);
        const auto window =
            std::static_pointer_cast<FakeElement>(std::get<mac::Elements>(*app->now("AXWindows"))[0]);
        app->on_set = [&](FakeElement& self, std::string_view name, const mac::Value& value) {
            if (!c.accepts || name != "AXManualAccessibility") return test_support::kUnsupported;
            self.store(name, value);
            for (std::size_t i = 0; i < c.fills_with; ++i)
                window->add(FakeElement::make("AXLink", fmt::format("link {}", i)));
            return ::mac::kDone;
        };
        ax->add_app(pid, app);
        test_support::Ticker ticker{clock};
        const base::Instant start = clock.now();

        const auto answer = read("Site", pid, engine);
        EXPECT_EQ(clock.now() - start, c.waited) << c.what;
        if (c.note) {
            EXPECT_EQ(answer["note"], *c.note) << c.what;
        } else {
            EXPECT_FALSE(answer.contains("note")) << c.what;
        }
        EXPECT_EQ(answer["elements"].size(), 10 + c.fills_with) << c.what;
        EXPECT_EQ(woken.holds(pid), c.accepts) << c.what;

        // Read again: an app already woken is not woken a second time, and the note comes again.
        const auto again = read("Site", pid, engine);
        EXPECT_EQ(again.value("note", ""), answer.value("note", "")) << c.what;
        // One that refused is asked again: nothing remembers a refusal.
        EXPECT_EQ(app->sets().size(), c.accepts ? 1u : 2u) << c.what;
    }
}

TEST_F(AppReading, LeavesAFullWindowAsItIs) {
    auto app = app_with(0, 45);
    ax->add_app(kReadingPid, app);
    EXPECT_FALSE(read("Full", kReadingPid, engine).contains("note"));
    EXPECT_TRUE(app->sets().empty());
    EXPECT_FALSE(woken.holds(kReadingPid));
}

TEST_F(AppReading, ListsTheItemsOfOneMenu) {
    ax->add_app(kReadingPid, test_support::fixture_tree("editor"));
    const auto item = [](std::string path, std::string name, bool enabled, bool submenu) {
        return base::Json{{"ref", fmt::format("menu:{} > {}", path, name)},
                          {"name", name},
                          {"enabled", enabled},
                          {"submenu", submenu}};
    };
    const auto file_items =
        base::Json{item("File", "New", true, false),        item("File", "Open…", true, false),
                   item("File", "Open Recent", true, true), item("File", "Print…", false, false),
                   item("File", "Quitter", true, false),    item("File", "Quit Editor", true, false)};

    EXPECT_EQ(menu("Editor", kReadingPid, true, "File", engine),
              (base::Json{{"menu", "File"}, {"items", file_items}}));
    EXPECT_EQ(
        menu("Editor", kReadingPid, false, "File", engine),
        (base::Json{{"menu", "File"},
                    {"items", file_items},
                    {"note",
                     "Editor is not in front: an app behind another greys the commands that act on its "
                     "document, so an item not enabled here may be enabled once they bring it forward. It "
                     "does not mean no document is open."}}));
    EXPECT_EQ(menu("Editor", kReadingPid, false, "File > Open Recent", engine),
              (base::Json{{"menu", "File > Open Recent"},
                          {"items", {item("File > Open Recent", "Plan.txt", true, false)}}}));
    // Every item enabled: no note even behind another app.
    EXPECT_FALSE(menu("Editor", kReadingPid, false, "Edit", engine).contains("note"));
}

TEST_F(AppReading, NamesTheAppsMenusWhenAPathNamesNone) {
    ax->add_app(kReadingPid, test_support::fixture_tree("editor"));
    EXPECT_EQ(menu("Editor", kReadingPid, true, "Fiel", engine),
              (base::Json{{"error", "no menu \u201cFiel\u201d \u2014 its menus are File, Edit"}}));
    EXPECT_EQ(menu("Editor", kReadingPid, true, "File > Open", engine),
              (base::Json{{"error", "no menu \u201cFile > Open\u201d \u2014 its menus are File, Edit"}}));
    EXPECT_EQ(menu("Editor", kReadingPid, true, "Apple", engine)["error"],
              "no menu \u201cApple\u201d \u2014 its menus are File, Edit");
    EXPECT_EQ(menu("Editor", 0, true, "File", engine), (base::Json{{"error", "Editor is not open"}}));
}

TEST_F(AppReading, AMenuReadingKeepsAWokenAppAwake) {
    ax->add_app(kReadingPid, test_support::fixture_tree("editor"));
    woken.wake(kReadingPid);
    idle_clock.advance(80s);
    menu("Editor", kReadingPid, true, "File", engine);
    idle_clock.advance(20s);
    woken.rest_idle();  // last used 20 s ago, not 100
    EXPECT_TRUE(woken.holds(kReadingPid));
}

TEST_F(AppReading, ListsTheStandardWindowsWithinOneSecond) {
    const auto app = test_support::fixture_tree("editor");
    ax->add_app(kReadingPid, app);
    EXPECT_EQ(windows(kReadingPid), (std::vector<Window>{{"Notes.txt", "file:///Users/ann/Notes.txt"}}));
    EXPECT_EQ(app->limited(), 1.0);
    EXPECT_TRUE(windows(0).empty());
    EXPECT_TRUE(windows(999).empty());
}

}  // namespace
}  // namespace computer::platform::mac

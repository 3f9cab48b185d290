#include "computer/platform/mac/acting.hpp"

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/fake_engine.hpp"
#include "support/ticker.hpp"

namespace computer::platform::mac {
namespace {

using test_support::FakeElement;

constexpr std::int64_t kPid = 42;

FakeElement::Ptr front(const FakeElement::Ptr& app) {
    return std::static_pointer_cast<FakeElement>(std::get<::mac::Elements>(*app->now("AXWindows")).front());
}

class AppActing : public ::testing::Test, public test_support::FakeEngine {};

base::Json ok(std::string value_after) {
    return base::Json{{"ok", true}, {"value_after", value_after}};
}
base::Json error(std::string text) {
    return base::Json{{"error", text}};
}

// What the system said of a press or a value it did not take: macOS on a Mac, the accessibility bus here.
TEST(ActingWords, TheMacsWordsStandBesideThisComputers) {
    const struct {
        base::Worded kept;
        base::Worded expected;
    } cases[] = {
        {kValueNotTakens,
         {"\u201c{}\u201d did not take the value (macOS said {})",
          "\u201c{}\u201d did not take the value (the accessibility bus said {})"}},
        {kPressNotTakens,
         {"\u201c{}\u201d did not take the press (macOS said {})",
          "\u201c{}\u201d did not take the press (the accessibility bus said {})"}},
        {kSystemSaids, {"macOS said {}", "the accessibility bus said {}"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kept, c.expected) << c.expected.on_mac;
}

TEST_F(AppActing, PressesOrSetsOnlyWhatStillCarriesTheNameTheAgentSaw) {
    struct Case {
        const char* what;
        bool frontmost;
        std::string ref, expected, action, value;
        std::function<void(const FakeElement::Ptr& app)> setup;
        base::Json answer;
        std::vector<std::string> done;
    };
    const auto refuse_text = [](const FakeElement::Ptr& app) {
        front(app)->at("6")->on_set = [](FakeElement& self, std::string_view name,
                                         const ::mac::Value& value) {
            if (!std::holds_alternative<double>(value)) return test_support::kFailure;
            self.store(name, value);
            return ::mac::kDone;
        };
    };
    const auto refuse_all = [](const FakeElement::Ptr& app) {
        front(app)->at("6")->on_set = [](FakeElement&, std::string_view, const ::mac::Value& value) {
            return std::holds_alternative<double>(value) ? -25201 : test_support::kFailure;
        };
    };
    const auto press_answers = [](::mac::Code code) {
        return [code](const FakeElement::Ptr& app) {
            front(app)->at("0.0")->on_perform = [code](FakeElement&, std::string_view) { return code; };
        };
    };
    const std::vector<Case> cases = {
        {"press", true, "0.0", "Save", "press", "", {}, ok(""), {"Save AXPress"}},
        {"a plus sign", true, "+0.+1", "Cancel", "press", "", {}, ok(""), {"Cancel AXPress"}},
        {"a checkbox", true, "3", "Wrap lines", "press", "", {}, ok("1"), {"Wrap lines AXPress"}},
        {"name changed",
         true,
         "0.1",
         "Save",
         "press",
         "",
         {},
         base::Json{{"error", "name"}, {"now", "Cancel"}},
         {}},
        {"no such child", true, "9", "Save", "press", "", {}, error("no control at 9"), {}},
        {"an empty piece", true, "1..2", "Save", "press", "", {}, error("no control at 1..2"), {}},
        {"a negative index", true, "-1", "Save", "press", "", {}, error("no control at -1"), {}},
        {"not a number", true, "0.x", "Save", "press", "", {}, error("no control at 0.x"), {}},
        {"set", true, "4", "Search", "set", "hello", {}, ok("hello"), {"Search AXValue=hello"}},
        {"a password field", true, "5", "Password", "set", "hunter2", {}, error("signin"), {}},
        {"a number after the text",
         true,
         "6",
         "Volume",
         "set",
         " 42 ",
         refuse_text,
         ok("42"),
         {"Volume AXValue= 42 ", "Volume AXValue=42"}},
        {"not a number",
         true,
         "6",
         "Volume",
         "set",
         "loud",
         refuse_all,
         error("\u201cVolume\u201d did not take the value (the accessibility bus said -25200)"),
         {"Volume AXValue=loud"}},
        {"the number refused too",
         true,
         "6",
         "Volume",
         "set",
         "42",
         refuse_all,
         error("\u201cVolume\u201d did not take the value (the accessibility bus said -25201)"),
         {"Volume AXValue=42", "Volume AXValue=42"}},
        {"no answer in time",
         true,
         "0.0",
         "Save",
         "press",
         "",
         press_answers(::mac::kCannotComplete),
         error("Editor did not answer after the press \u2014 read it again to see whether it took"),
         {"Save AXPress"}},
        {"press refused",
         true,
         "0.0",
         "Save",
         "press",
         "",
         press_answers(test_support::kFailure),
         error("\u201cSave\u201d did not take the press (the accessibility bus said -25200)"),
         {"Save AXPress"}},
        {"unknown action", true, "0.0", "Save", "toggle", "", {}, error("unknown action"), {}},

        {"a menu item", true, "menu:File > New", "New", "press", "", {}, ok(""), {"New AXPress"}},
        {"Quitter is no Quit",
         true,
         "menu:File > Quitter",
         "Quitter",
         "press",
         "",
         {},
         ok(""),
         {"Quitter AXPress"}},
        {"a Quit item",
         true,
         "menu:File > Quit Editor",
         "Quit Editor",
         "press",
         "",
         {},
         error("wenlox does not quit their apps"),
         {}},
        {"setting a menu item",
         true,
         "menu:File > New",
         "New",
         "set",
         "x",
         {},
         error("a menu item is pressed, not set"),
         {}},
        {"a menu",
         true,
         "menu:File > Open Recent",
         "Open Recent",
         "press",
         "",
         {},
         error("\u201cOpen Recent\u201d is a menu \u2014 read it with AppRead, menu \u201cFile > Open "
               "Recent\u201d"),
         {}},
        {"greyed in front",
         true,
         "menu:File > Print…",
         "Print…",
         "press",
         "",
         {},
         error("\u201cPrint…\u201d is greyed out there right now"),
         {}},
        {"greyed behind",
         false,
         "menu:File > Print…",
         "Print…",
         "press",
         "",
         {},
         error("\u201cPrint…\u201d is greyed out there right now \u2014 Editor is not in front, and an app "
               "behind "
               "another greys the commands that act on its document; ask them to bring it forward"),
         {}},
        {"a deeper item",
         false,
         "menu:File > Open Recent > Plan.txt",
         "Plan.txt",
         "press",
         "",
         {},
         ok(""),
         {"Plan.txt AXPress"}},
        {"no such menu",
         true,
         "menu:Fiel > New",
         "New",
         "press",
         "",
         {},
         error("no menu item at menu:Fiel > New"),
         {}},
        {"a menu item renamed",
         true,
         "menu:File > New",
         "Neu",
         "press",
         "",
         {},
         base::Json{{"error", "name"}, {"now", "New"}},
         {}},
    };
    std::int64_t pid = 100;
    for (const auto& c : cases) {
        const auto app = test_support::fixture_tree("editor");
        if (c.setup) c.setup(app);
        ax->add_app(++pid, app);
        EXPECT_EQ(act("Editor", pid, c.frontmost, c.ref, c.expected, c.action, c.value, engine), c.answer)
            << c.what;
        EXPECT_EQ(test_support::done_in(app), c.done) << c.what;
    }
}

TEST_F(AppActing, AnswersAnAppThatIsNotThereOrHasNoWindow) {
    ax->add_app(kPid, FakeElement::make("AXApplication"));
    EXPECT_EQ(act("Editor", kPid, true, "0", "Save", "press", "", engine), error("Editor has no window"));
    EXPECT_EQ(act("Editor", 0, true, "0", "Save", "press", "", engine), error("Editor is not open"));
    EXPECT_EQ(act("Editor", 999, true, "menu:File > New", "New", "press", "", engine),
              error("Editor is not open"));
}

TEST_F(AppActing, KeepsAWokenAppAwake) {
    ax->add_app(kPid, test_support::fixture_tree("editor"));
    woken.wake(kPid);
    idle_clock.advance(80s);
    act("Editor", kPid, true, "0.0", "Save", "press", "", engine);
    idle_clock.advance(20s);
    woken.rest_idle();
    EXPECT_TRUE(woken.holds(kPid));
}

// A window holding the document, with a toolbar, a popover and controls of several kinds.
FakeElement::Ptr panel_app() {
    return test_support::tree(*base::json::parse(R"({"AXWindows": [
        {"AXTitle": "Other", "AXDocument": "file:///other.docx"},
        {"AXTitle": "Report", "AXDocument": "file:///Users/ann/Report.docx", "AXChildren": [
            {"AXRole": "AXToolbar", "AXChildren": [
                {"AXRole": "AXCheckBox", "AXTitle": "Show‐Panel", "AXValue": 1},
                {"AXRole": "AXCheckBox", "AXTitle": "Ruler", "AXValue": 0},
                {"AXRole": "AXButton", "AXTitle": "Add-ins"},
                {"AXRole": "AXPopover", "AXChildren": [{"AXRole": "AXButton", "AXTitle": "Hidden"}]}
            ]}
        ]}
    ]})"));
}

bool holds_report(std::string_view, std::string_view document) {
    return document == "file:///Users/ann/Report.docx";
}

TEST_F(AppActing, FindsAControlByLabelAndPressesItOnlyWhenItIsNotOn) {
    using Is = Control::Is;
    struct Case {
        const char* what;
        WindowTest holds;
        std::vector<std::string> roles;
        std::string label;
        bool press;
        Control outcome;
        std::vector<std::string> done;
    };
    const std::vector<Case> cases = {
        {"ticked, no press", holds_report, {"AXCheckBox"}, "show-panel", false, {Is::already_so, true}, {}},
        {"ticked, press", holds_report, {"AXCheckBox"}, "Show-Panel", true, {Is::already_so, true}, {}},
        {"clear, no press", holds_report, {"AXCheckBox"}, "Ruler", false, {Is::already_so, false}, {}},
        {"clear, press", holds_report, {"AXCheckBox"}, "Ruler", true, {Is::pressed}, {"Ruler AXPress"}},
        {"another role", holds_report, {"AXButton", "AXMenuButton"}, "Ruler", true, {Is::not_found}, {}},
        {"inside a popover", holds_report, {"AXButton"}, "Hidden", true, {Is::not_found}, {}},
        {"no window holds it",
         [](std::string_view, std::string_view) { return false; },
         {"AXCheckBox"},
         "Ruler",
         true,
         {Is::no_app},
         {}},
    };
    std::int64_t pid = 100;
    for (const auto& c : cases) {
        const auto app = panel_app();
        ax->add_app(++pid, app);
        EXPECT_EQ(control(pid, c.holds, c.roles, c.label, c.press, engine), c.outcome) << c.what;
        EXPECT_EQ(test_support::done_in(app), c.done) << c.what;
    }
    EXPECT_EQ(control(0, holds_report, {"AXCheckBox"}, "Ruler", true, engine), Control{Is::no_app});
}

TEST_F(AppActing, SaysWhatTheSystemAnsweredARefusedPress) {
    const auto app = panel_app();
    test_support::each(app, [](FakeElement& element) {
        element.on_perform = [](FakeElement&, std::string_view) { return test_support::kFailure; };
    });
    ax->add_app(kPid, app);
    EXPECT_EQ(control(kPid, holds_report, {"AXCheckBox"}, "Ruler", true, engine),
              (Control{Control::Is::refused, false, "the accessibility bus said -25200"}));
}

TEST_F(AppActing, GivesUpLookingForAControlAfterThreeThousandElements) {
    const auto any = [](std::string_view, std::string_view) { return true; };
    for (const int groups : {2999, 3000}) {
        auto window = FakeElement::make("AXWindow", "Wide");
        for (int i = 0; i < groups; ++i)
            window->add(FakeElement::make("AXGroup"));
        window->add(FakeElement::make("AXButton", "Far"));
        auto app = FakeElement::make("AXApplication");
        app->with("AXWindows", ::mac::Elements{window});
        ax->add_app(kPid + groups, app);
        // The button is the 3,000th element looked at, or the 3,001st.
        EXPECT_EQ(control(kPid + groups, any, {"AXButton"}, "Far", false, engine).is,
                  groups == 2999 ? Control::Is::already_so : Control::Is::not_found)
            << groups;
    }
}

// A window with a button whose press opens a list (a popover) after `opens_after` presses; the list holds an
// entry with the given place on the screen.
struct ListApp {
    FakeElement::Ptr app;
    std::shared_ptr<std::vector<base::Duration>> presses;  // when the button was pressed
};

ListApp list_app(base::ManualClock& clock, int opens_after, ::mac::Value size) {
    ListApp made{FakeElement::make("AXApplication"), std::make_shared<std::vector<base::Duration>>()};
    auto button = FakeElement::make("AXMenuButton", "Add\u2011ins");
    button->on_perform = [&clock, presses = made.presses, opens_after, size, start = clock.now()](
                             FakeElement& self, std::string_view) {
        presses->push_back(clock.now() - start);
        if (static_cast<int>(presses->size()) == opens_after) {
            auto entry = FakeElement::make("AXButton", "Wenlox");
            entry->with("AXPosition", ::mac::Point{100, 200}).with("AXSize", size);
            auto list = FakeElement::make("AXPopover");
            list->add(entry);
            self.add(list);
        }
        return ::mac::kDone;
    };
    auto group = FakeElement::make("AXGroup");
    group->add(button);
    auto window = FakeElement::make("AXWindow", "Report");
    window->add(group);
    made.app->with("AXWindows", ::mac::Elements{window});
    return made;
}

TEST_F(AppActing, PicksAnEntryFromAButtonsListByClickingItsCentre) {
    test_support::Ticker ticker{clock};
    const auto any = [](std::string_view, std::string_view) { return true; };

    auto opens = list_app(clock, 1, ::mac::Size{80, 20});
    ax->add_app(kPid, opens.app);
    EXPECT_EQ(from_list(kPid, any, "add-ins", "wenlox", engine), Control{Control::Is::pressed});
    EXPECT_EQ(ax->clicks(), (std::vector<::mac::Point>{{140, 210}}));
    EXPECT_EQ(opens.presses->size(), 1u);

    auto no_place = list_app(clock, 1, ::mac::Size{0, 20});
    ax->add_app(kPid + 1, no_place.app);
    EXPECT_EQ(from_list(kPid + 1, any, "Add-ins", "Wenlox", engine),
              (Control{Control::Is::refused, false, "its place on the screen could not be read"}));
    EXPECT_EQ(ax->clicks().size(), 1u);
    EXPECT_EQ(from_list(kPid + 1, any, "Add-ons", "Wenlox", engine), Control{Control::Is::not_found});
    EXPECT_EQ(
        from_list(
            kPid + 1, [](std::string_view, std::string_view) { return false; }, "Add-ins", "Wenlox", engine),
        Control{Control::Is::no_app});
}

TEST_F(AppActing, PressesTheButtonOnceMoreAndGivesUpOnTime) {
    test_support::Ticker ticker{clock};
    const auto any = [](std::string_view, std::string_view) { return true; };

    // The list opens only at the second press, which comes once more than 3 seconds have passed.
    auto late = list_app(clock, 2, ::mac::Size{80, 20});
    ax->add_app(kPid, late.app);
    EXPECT_EQ(from_list(kPid, any, "Add-ins", "Wenlox", engine), Control{Control::Is::pressed});
    EXPECT_EQ(*late.presses, (std::vector<base::Duration>{0s, 3200ms}));

    // It never opens: two presses, then nothing after 10 seconds.
    auto never = list_app(clock, 0, ::mac::Size{80, 20});
    ax->add_app(kPid + 1, never.app);
    const base::Instant start = clock.now();
    EXPECT_EQ(from_list(kPid + 1, any, "Add-ins", "Wenlox", engine), Control{Control::Is::not_found});
    EXPECT_EQ(clock.now() - start, 10200ms);
    EXPECT_EQ(*never.presses, (std::vector<base::Duration>{0s, 3200ms}));
}

TEST_F(AppActing, ClosesAListThatCameWithoutTheEntry) {
    test_support::Ticker ticker{clock};
    auto opens = list_app(clock, 1, ::mac::Size{80, 20});
    ax->add_app(kPid, opens.app);
    EXPECT_EQ(from_list(
                  kPid, [](auto, auto) { return true; }, "Add-ins", "Nothing", engine),
              Control{Control::Is::not_found});
    EXPECT_EQ(test_support::done_in(opens.app),
              (std::vector<std::string>{"Add\u2011ins AXPress", "AXPopover AXCancel"}));
    EXPECT_EQ(opens.presses->size(), 1u);  // a list came: the button is not pressed again
}

TEST_F(AppActing, TellsWhetherAMenuItemIsThereAndEnabled) {
    ax->add_app(kPid, test_support::fixture_tree("editor"));
    EXPECT_EQ(menu_item(kPid, "File > New"), true);
    EXPECT_EQ(menu_item(kPid, "File > Print…"), false);
    EXPECT_EQ(menu_item(kPid, "Edit > Copy"), true);  // a number for a truth value
    EXPECT_EQ(menu_item(kPid, "File > Nothing"), std::nullopt);
    EXPECT_EQ(menu_item(0, "File > New"), std::nullopt);
}

TEST_F(AppActing, BringsAnAppForwardOrGivesUpAfterTwoSeconds) {
    test_support::Ticker ticker{clock};
    struct Case {
        const char* what;
        ::mac::Code takes;
        int comes_after_reads;  // reads of AXFrontmost before it reads true; 0: never
        bool forward;
        base::Duration waited;
    };
    const std::vector<Case> cases = {
        {"at once", ::mac::kDone, 1, true, 150ms},
        {"after a while", ::mac::kDone, 4, true, 150ms + 150ms},
        {"never", ::mac::kDone, 0, false, 2s},
        {"refused", test_support::kFailure, 1, false, 0s},
    };
    std::int64_t pid = 100;
    for (const auto& c : cases) {
        auto app = FakeElement::make("AXApplication");
        app->on_set = [&c](FakeElement&, std::string_view, const ::mac::Value&) { return c.takes; };
        int reads = 0;
        app->on_read = [&](std::string_view name) {
            if (name == "AXFrontmost" && ++reads == c.comes_after_reads) app->store(name, true);
        };
        ax->add_app(++pid, app);
        const base::Instant start = clock.now();
        EXPECT_EQ(forward(pid, engine), c.forward) << c.what;
        EXPECT_EQ(clock.now() - start, c.waited) << c.what;
        app->on_read = nullptr;  // it holds a reference to itself
    }
    EXPECT_FALSE(forward(0, engine));
}

}  // namespace
}  // namespace computer::platform::mac

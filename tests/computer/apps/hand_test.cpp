#include "computer/apps/hand.hpp"

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "plugins/mac.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_permissions.hpp"
#include "support/fake_workspace.hpp"
#include "support/stand_ins.hpp"
#include "support/ticker.hpp"

namespace computer::apps::start {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using Is = Found::Is;

constexpr std::int64_t kApp = 7;     // Word, Excel or Figma
constexpr std::int64_t kMember = 3;  // the app the member works in

const std::string kWordWay = "in the document they press Home \u2192 Add\u2011ins \u2192 wenlox in Word";
const std::string kExcelWay = "in the document they press Home \u2192 Add\u2011ins \u2192 wenlox in Excel";
const std::string kFigmaWay = "in the file they choose Plugins \u2192 Development \u2192 wenlox";

const Place kWord = Office{"/Users/ann/Plan.docx", "Word", "Microsoft Word"};
const Place kExcel = Office{"/Users/ann/Sums.xlsx", "Excel", "Microsoft Excel"};
const Place kPlanInFigma = Figma{"Q3 Plan"};

// A Mac played by the test: what `find` and the member's quiet say at each moment since the start, and which
// app is in front. Everything done to it is written down with the milliseconds at which it happened.
struct FakeMac final : Mac {
    explicit FakeMac(base::ManualClock& clock) : clock(clock), began(clock.now()) {}

    long at() const {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - began).count());
    }

    bool trusted() override { return trusting; }
    std::optional<double> quiet() override {
        ++asked_quiet;
        return quieting(clock.now() - began);
    }
    Found find(const Place&) override {
        ++finds;
        return finding(clock.now() - began);
    }
    std::optional<std::int64_t> front() override { return in_front; }
    std::optional<std::int64_t> pid(const Place&) override { return app; }
    std::optional<std::string> press(const Place&, std::int64_t pid) override {
        done.push_back(fmt::format("press {} at {}", pid, at()));
        return press_fails;
    }
    bool forward(std::int64_t pid) override {
        done.push_back(fmt::format("forward {} at {}", pid, at()));
        if (forwards) in_front = pid;
        return forwards;
    }

    base::ManualClock& clock;
    base::Instant began;
    bool trusting = true;
    std::function<Found(base::Duration)> finding = [](base::Duration) { return Found{Is::press, "", kApp}; };
    // The member last touched the keys as the test begins.
    std::function<std::optional<double>(base::Duration)> quieting = [](base::Duration since) {
        return std::chrono::duration<double>(since).count();
    };
    std::optional<std::int64_t> in_front = kMember;
    std::optional<std::int64_t> app = kApp;
    std::optional<std::string> press_fails;
    bool forwards = true;
    int finds = 0;
    int asked_quiet = 0;
    std::vector<std::string> done;
};

class HandStart : public ::testing::Test {
protected:
    base::ManualClock clock;
    FakeMac mac{clock};
    long waited() const { return mac.at(); }
};

TEST_F(HandStart, WithoutAccessibilityNothingIsWaitedFor) {
    mac.trusting = false;
    EXPECT_EQ(start(mac, kWord, kMember, false, clock),
              (Hand{false,
                    "the desktop's accessibility bus does not answer, so nothing was pressed in Word; until "
                    "it does, " +
                        kWordWay + "."}));
    const auto figma = start(mac, kPlanInFigma, kMember, false, clock).reason.value_or("");
    EXPECT_TRUE(figma.contains("nothing was pressed in Figma;") && figma.ends_with(kFigmaWay + ".")) << figma;
    EXPECT_EQ(mac.finds, 0);
    EXPECT_EQ(waited(), 0);
}

TEST_F(HandStart, AToggleAlreadyOnIsStartedAtOnce) {
    mac.finding = [](base::Duration) { return Found{Is::already_open, "", kApp}; };
    EXPECT_EQ(start(mac, kWord, kMember, false, clock), Hand{true});
    EXPECT_TRUE(mac.done.empty());
    EXPECT_EQ(mac.asked_quiet, 0);
    EXPECT_EQ(waited(), 0);
}

TEST_F(HandStart, TheRibbonButtonIsPressedBehindWithoutWaitingForAPause) {
    mac.quieting = [](base::Duration) { return 0.0; };  // they type all along
    EXPECT_EQ(start(mac, kWord, kMember, false, clock), Hand{true});
    EXPECT_EQ(mac.done, std::vector<std::string>{"press 7 at 0"});
    EXPECT_EQ(mac.asked_quiet, 0);
}

TEST_F(HandStart, ThroughAddInsTheAppComesForwardAfterAPauseAndGoesBackAfterThePress) {
    test_support::Ticker ticker{clock};
    mac.finding = [](base::Duration) { return Found{Is::through_list, "", kApp}; };
    EXPECT_EQ(start(mac, kExcel, kMember, false, clock), Hand{true});
    EXPECT_EQ(mac.done,
              (std::vector<std::string>{"forward 7 at 3000", "press 7 at 3000", "forward 3 at 3400"}));
    EXPECT_EQ(mac.in_front, kMember);

    // Asked to show it, the app stays in front.
    FakeMac shown{clock};
    shown.finding = mac.finding;
    EXPECT_EQ(start(shown, kExcel, kMember, true, clock), Hand{true});
    EXPECT_EQ(shown.done, (std::vector<std::string>{"forward 7 at 3000", "press 7 at 3000"}));
}

TEST_F(HandStart, AnAppThatCameForwardByItselfIsPutBackBeforeThePause) {
    test_support::Ticker ticker{clock};
    mac.in_front = kApp;
    mac.finding = [](base::Duration) { return Found{Is::press, "", kApp}; };
    EXPECT_EQ(start(mac, kPlanInFigma, kMember, false, clock), Hand{true});
    EXPECT_EQ(mac.done, (std::vector<std::string>{"forward 3 at 0", "forward 7 at 3000", "press 7 at 3000",
                                                  "forward 3 at 3400"}));

    // In front already and the member's own app: pressed in place once they pause.
    FakeMac theirs{clock};
    theirs.in_front = kApp;
    EXPECT_EQ(start(theirs, kWord, kApp, false, clock), Hand{true});
    EXPECT_EQ(theirs.done, std::vector<std::string>{"press 7 at 3000"});
}

TEST_F(HandStart, TheMemberBusyForTwentySecondsIsTold) {
    test_support::Ticker ticker{clock};
    const auto typing = [](base::Duration) { return std::optional<double>{0.4}; };
    const struct {
        Place place;
        std::optional<std::int64_t> in_front;
        Is found;
        std::string reason;
    } cases[] = {
        {kExcel, kMember, Is::through_list,
         "they were busy at the keys, so Excel was not brought forward. Nothing was pressed: " + kExcelWay +
             ", or ask again once they pause."},
        {kWord, kApp, Is::press,
         "they were busy at the keys, so Word was not pressed in while they work there. Nothing was "
         "pressed: " +
             kWordWay + ", or ask again once they pause."},
    };
    for (const auto& c : cases) {
        FakeMac busy{clock};
        busy.quieting = typing;
        busy.in_front = c.in_front;
        busy.finding = [&](base::Duration) { return Found{c.found, "", kApp}; };
        EXPECT_EQ(start(busy, c.place, c.in_front, false, clock), (Hand{false, c.reason}));
        EXPECT_EQ(busy.at(), 20'000);
        EXPECT_TRUE(busy.done.empty());
    }
    // A Mac that does not say how long it was left alone is not taken for a pause.
    FakeMac silent{clock};
    silent.quieting = [](base::Duration) { return std::nullopt; };
    EXPECT_FALSE(start(silent, kPlanInFigma, kMember, false, clock).started);
}

TEST_F(HandStart, WaitsForTheDocumentUpToThePlacesLimitInWholeSeconds) {
    test_support::Ticker ticker{clock};
    const struct {
        Place place;
        base::Duration shows_after;
        Hand hand;
        long waited;
    } cases[] = {
        {kWord, 10s, Hand{true}, 10'000},
        {kWord, 30s, Hand{true}, 30'000},  // the last look is at the limit itself
        {kWord, 30'250ms, Hand{false, "Not there yet. Nothing was pressed: " + kWordWay + "."}, 30'000},
        {kPlanInFigma, 74s, Hand{true}, 74'400},  // then the press in front and the front given back
        {kPlanInFigma, 76s, Hand{false, "Not there yet. Nothing was pressed: " + kFigmaWay + "."}, 75'000},
    };
    for (const auto& c : cases) {
        FakeMac slow{clock};
        slow.finding = [&](base::Duration since) {
            return since >= c.shows_after ? Found{Is::press, "", kApp} : Found{Is::waiting, "Not there yet."};
        };
        slow.quieting = [&slow](base::Duration) {
            return std::optional<double>{slow.at() >= 74'000 ? 9.0 : 0.0};
        };
        EXPECT_EQ(start(slow, c.place, kMember, false, clock), c.hand);
        EXPECT_EQ(slow.at(), c.waited);
    }
}

TEST_F(HandStart, FailuresEndWithTheManualWay) {
    test_support::Ticker ticker{clock};
    mac.finding = [](base::Duration) { return Found{Is::refused, "It never will."}; };
    EXPECT_EQ(start(mac, kPlanInFigma, kMember, false, clock),
              (Hand{false, "It never will. Nothing was pressed: " + kFigmaWay + "."}));
    EXPECT_EQ(waited(), 0);

    FakeMac stuck{clock};
    stuck.forwards = false;
    EXPECT_EQ(
        start(stuck, kPlanInFigma, kMember, false, clock),
        (Hand{false, "the desktop did not bring Figma forward, so nothing was pressed: " + kFigmaWay + "."}));

    FakeMac refusing{clock};
    refusing.press_fails = "the accessibility bus said -25200";
    EXPECT_EQ(
        start(refusing, kWord, kMember, false, clock),
        (Hand{false, "Word did not take the press (the accessibility bus said -25200): " + kWordWay + "."}));
}

TEST(StartHand, IsStartedAndAReasonOnlyWhenThereIsOne) {
    EXPECT_EQ(Hand{true}.json().dump(), R"({"started":true})");
    EXPECT_EQ((Hand{false, "why"}).json().dump(), R"({"started":false,"reason":"why"})");
}

TEST(StartOffice, TakesOnlyTheThreeOfficeApps) {
    EXPECT_EQ(office("/a/Plan.docx", "Microsoft Excel"),
              (Place{Office{"/a/Plan.docx", "Excel", "Microsoft Excel"}}));
    EXPECT_EQ(office("/a/Plan.docx", "Microsoft PowerPoint").value(),
              (Place{Office{"/a/Plan.docx", "PowerPoint", "Microsoft PowerPoint"}}));
    const std::string no_app =
        "this computer did not say which app opened it, and wenlox's hand starts in Word, Excel, PowerPoint "
        "or a "
        "Figma file opened by its link.";
    EXPECT_EQ(office("/a/Plan.docx", std::nullopt).error(), no_app);
    EXPECT_EQ(office("/a/Plan.docx", "").error(), no_app);
    EXPECT_EQ(office("/a/Plan.docx", "Pages").error(),
              "it opened in Pages, and wenlox's hand starts in Word, Excel, PowerPoint or a Figma file "
              "opened by its "
              "link.");
    EXPECT_FALSE(office("/a/Plan.docx", "microsoft word"));
}

TEST(StartHolds, MatchesTheDocumentOrATitleThatBeginsWithItsName) {
    const struct {
        std::string_view title, document;
        bool holds;
    } cases[] = {
        {"Plan (Compatibility Mode)", "", true},
        {"Plan \u2014 Edited", "", true},
        {"plan.docx - Read-Only", "", true},
        {"  Plan.docx  ", "", true},
        {"Plan [Shared]", "", true},
        {"Plan \u2013 Saved", "", true},
        {"PlanB", "", false},
        {"Plan B", "", false},
        {"Plan", "file:///Users/ann/Other.docx", false},  // the document decides alone
        {"Elsewhere", "file:///Users/ann//Plan.docx/", true},
        {"Elsewhere", " file://localhost/Users/ann/Plan.docx ", true},
        {"Plan", "https://example.com/Plan.docx", true},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(holds("/Users/ann/Plan.docx", c.title, c.document), c.holds)
            << c.title << " / " << c.document;
}

TEST_F(HandStart, BesideGivesTheFrontBackOnceFigmaCameForward) {
    test_support::Ticker ticker{clock};
    // Figma starts and comes forward after a second.
    mac.app = std::nullopt;
    mac.finding = [this](base::Duration since) {
        if (since >= 1s) {
            mac.app = kApp;
            mac.in_front = kApp;
        }
        return Found{Is::waiting, "not yet"};
    };
    beside(mac, kPlanInFigma, kMember, false, clock);
    EXPECT_EQ(mac.done, std::vector<std::string>{"forward 3 at 1250"});

    const struct {
        const char* what;
        std::function<void(FakeMac&)> set;
        std::vector<std::string> done;
        long waited;
    } cases[] = {
        {"shown", [](FakeMac&) {}, {}, 0},
        {"no Accessibility", [](FakeMac& m) { m.trusting = false; }, {}, 0},
        {"the file showed behind",
         [](FakeMac& m) { m.finding = [](base::Duration) {
                              return Found{Is::press, "", kApp};
                          }; },
         {},
         0},
        {"Figma never came forward", [](FakeMac&) {}, {}, 5'000},
        {"Figma was in front before", [](FakeMac& m) { m.in_front = kApp; }, {}, 5'000},
    };
    for (const auto& c : cases) {
        FakeMac other{clock};
        other.finding = [](base::Duration) { return Found{Is::waiting, "not yet"}; };
        c.set(other);
        const bool show = std::string_view{c.what} == "shown";
        const auto before = std::string_view{c.what} == "Figma was in front before" ? kApp : kMember;
        beside(other, kPlanInFigma, before, show, clock);
        EXPECT_EQ(other.done, c.done) << c.what;
        EXPECT_EQ(other.at(), c.waited) << c.what;
    }
}

// The Mac this program runs on, over a fake Accessibility tree and a workspace the test fills in.
class OnThisMac : public ::testing::Test, public test_support::FakeEngine {
protected:
    OnThisMac() { runs("Microsoft Word"); }

    void runs(std::string shown) {
        workspace->apps = {
            ::mac::RunningApp{.shown = "Notes", .pid = kMember, .active = true, .regular = true},
            ::mac::RunningApp{.shown = std::move(shown), .pid = kApp, .regular = true}};
    }
    // The app with these windows and, when given, a Plugins menu.
    void shows(Json windows, Json plugins = nullptr) {
        Json app{{"AXRole", "AXApplication"}, {"AXWindows", std::move(windows)}};
        if (!plugins.is_null()) {
            app["AXMenuBar"] = {
                {"AXRole", "AXMenuBar"},
                {"AXChildren",
                 {{{"AXRole", "AXMenuBarItem"}, {"AXTitle", "Apple"}},
                  {{"AXRole", "AXMenuBarItem"},
                   {"AXTitle", "Plugins"},
                   {"AXChildren", {{{"AXRole", "AXMenu"}, {"AXChildren", std::move(plugins)}}}}}}}};
        }
        root = test_support::tree(app);
        ax->add_app(kApp, root);
    }
    static Json window(std::string_view title, Json controls = Json::array(),
                       std::string_view document = "") {
        return {{"AXRole", "AXWindow"},
                {"AXSubrole", "AXStandardWindow"},
                {"AXTitle", title},
                {"AXDocument", document},
                {"AXChildren", std::move(controls)}};
    }
    static Json control(std::string_view role, std::string_view title, int value = 0) {
        return {{"AXRole", role}, {"AXTitle", title}, {"AXValue", value}};
    }
    static Json development(bool enabled) {
        return Json::array(
            {{{"AXRole", "AXMenuItem"},
              {"AXTitle", "Development"},
              {"AXChildren",
               {{{"AXRole", "AXMenu"},
                 {"AXChildren",
                  {{{"AXRole", "AXMenuItem"}, {"AXTitle", "wenlox"}, {"AXEnabled", enabled}}}}}}}}});
    }
    void figma_lists_the_plugin() {
        const fs::path settings = plugins::mac::figma_settings(home.path());
        fs::create_directories(settings.parent_path());
        test_support::write_file(settings,
                                 R"({"localFileExtensions":[{"lastKnownPluginId":"wenlox-figma-plugin",)"
                                 R"("fileMetadata":{"type":"manifest"}}]})");
    }

    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    ::mac::Installed<::mac::Permissions> permissions{
        std::make_unique<test_support::FakePermissions>(true, true)};
    test_support::TempDir home;
    test_support::ScopedEnv home_env{"HOME", home.path().string()};
    test_support::FakeElement::Ptr root;
    ThisMac mac{engine};
};

TEST_F(OnThisMac, FindsWhatWordShowsForTheDocument) {
    const struct {
        const char* what;
        Json windows;
        Found found;
    } cases[] = {
        {"the toggle on", Json::array({window("Plan.docx", {control("AXCheckBox", "wenlox", 1)})}),
         Found{Is::already_open, "", kApp}},
        {"the ribbon button",
         Json::array({window("Other"), window("Plan (Compatibility Mode)", {control("AXButton", "Wenlox")})}),
         Found{Is::press, "", kApp}},
        {"only Add-ins, written with a non-breaking hyphen",
         Json::array({window("Plan", {control("AXMenuButton", "Add\u2011ins")})}),
         Found{Is::through_list, "", kApp}},
        {"neither", Json::array({window("Plan", {control("AXButton", "Share")})}),
         Found{Is::waiting, "Word shows neither a wenlox button nor an Add\u2011ins button for Plan.docx."}},
        {"another document",
         Json::array({window("Plan", {control("AXButton", "wenlox")}, "file:///Users/ann/Other.docx")}),
         Found{Is::waiting, "Word did not show Plan.docx in a window in time."}},
    };
    for (const auto& c : cases) {
        shows(c.windows);
        EXPECT_EQ(mac.find(kWord), c.found) << c.what;
    }
    runs("Pages");
    EXPECT_EQ(mac.find(kWord), (Found{Is::waiting, "Word did not open in time."}));
    EXPECT_EQ(mac.pid(kWord), std::nullopt);
    EXPECT_EQ(mac.front(), kMember);
}

TEST_F(OnThisMac, PressesWordsButtonOrSaysWhyNot) {
    test_support::Ticker ticker{clock};
    shows(Json::array({window("Plan", {control("AXButton", "wenlox")})}));
    EXPECT_EQ(mac.press(kWord, kApp), std::nullopt);
    EXPECT_EQ(test_support::done_in(root), std::vector<std::string>{"wenlox AXPress"});

    shows(Json::array({window("Elsewhere", {control("AXButton", "wenlox")})}));
    EXPECT_EQ(mac.press(kWord, kApp), "the button was not there to press");

    // An Add-ins button whose list never shows wenlox.
    shows(Json::array({window("Plan", {control("AXButton", "Add-ins")})}));
    EXPECT_EQ(mac.press(kWord, kApp),
              "wenlox is not in Word's Add\u2011ins list: Word reads its add-ins when it starts \u2014 if it "
              "was open "
              "when wenlox was set up, quit it (ComputerQuit) and open the file again with `hand`; if wenlox "
              "was never "
              "set up, set it up (ComputerSetUp, office)");
}

TEST_F(OnThisMac, FindsFigmasFileByItsTitleAndThePluginInItsMenu) {
    runs("Figma");
    shows(Json::array({window("Other"), window("q3-plan")}), development(false));
    EXPECT_EQ(mac.find(kPlanInFigma), (Found{Is::press, "", kApp}));
    EXPECT_EQ(mac.find(Place{Figma{"Budget"}}),
              (Found{Is::waiting, "Figma did not show Budget in its window in time."}));
    EXPECT_EQ(mac.find(Place{Figma{}}),
              (Found{Is::refused,
                     "wenlox could not tell the file is the one in Figma's window: its link names no file, "
                     "and Figma has not shown it on this computer before."}));

    shows(Json::array({window("Q3 Plan")}), Json::array());
    EXPECT_EQ(mac.find(kPlanInFigma),
              (Found{Is::waiting,
                     "wenlox is not among Figma's development plugins on this computer: set it up "
                     "(ComputerSetUp, figma), then open the file again with `hand`."}));
    figma_lists_the_plugin();
    EXPECT_EQ(mac.find(kPlanInFigma),
              (Found{Is::waiting,
                     "Figma has not shown wenlox in its Plugins menu yet \u2014 wenlox is in Figma's "
                     "plugins, and Figma builds that menu once the file has loaded. Open the file again "
                     "with `hand` in a moment; do not set it up again."}));
}

TEST_F(OnThisMac, PressesFigmasPluginThroughItsMenu) {
    runs("Figma");
    shows(Json::array({window("Q3 Plan")}), development(true));
    EXPECT_EQ(mac.press(kPlanInFigma, kApp), std::nullopt);
    EXPECT_EQ(test_support::done_in(root), std::vector<std::string>{"wenlox AXPress"});

    shows(Json::array({window("Q3 Plan")}), development(false));
    EXPECT_EQ(mac.press(kPlanInFigma, kApp), "\u201cwenlox\u201d is greyed out there right now");
}

TEST_F(OnThisMac, AFigmaFileOfNoNameIsRefusedAtOnceAndAMissingPluginAfterSeventyFiveSeconds) {
    test_support::Ticker ticker{clock};
    runs("Figma");
    shows(Json::array({window("Q3 Plan")}), Json::array());
    const base::Instant began = clock.now();
    EXPECT_EQ(start(mac, Place{Figma{}}, kMember, false, clock).reason,
              "wenlox could not tell the file is the one in Figma's window: its link names no file, and "
              "Figma has not "
              "shown it on this computer before. Nothing was pressed: " +
                  kFigmaWay + ".");
    EXPECT_EQ(clock.now(), began);

    EXPECT_EQ(
        start(mac, kPlanInFigma, kMember, false, clock).reason,
        "wenlox is not among Figma's development plugins on this computer: set it up (ComputerSetUp, figma), "
        "then open the file again with `hand`. Nothing was pressed: " +
            kFigmaWay + ".");
    EXPECT_EQ(clock.now() - began, 75s);

    figma_lists_the_plugin();
    EXPECT_TRUE(
        start(mac, kPlanInFigma, kMember, false, clock).reason->starts_with("Figma has not shown wenlox"));
    EXPECT_EQ(clock.now() - began, 150s);
}

}  // namespace
}  // namespace computer::apps::start

#include "desktop/menu_bar.hpp"

#include <png.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "computer/code/agents.hpp"
#include "computer/code/sessions.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/switching.hpp"
#include "desktop/closing.hpp"
#include "desktop/glance.hpp"
#include "desktop/resident.hpp"
#include "desktop/update.hpp"
#include "mac/notifications.hpp"
#include "mac/presence.hpp"
#include "support/coding.hpp"
#include "support/fake_app.hpp"
#include "support/fake_notifications.hpp"
#include "support/faked.hpp"
#include "support/hands.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace desktop::resident {
namespace {

using namespace std::chrono_literals;
using shell::MenuItem;
using TrayOp = shell::Kept::TrayOp;

// A picture of `width` × `height` pixels, each of these bytes, as a PNG file's bytes.
std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height,
                                 std::vector<std::uint8_t> pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::vector<std::uint8_t> bytes(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
    bytes.resize(size);
    return bytes;
}

std::vector<std::uint8_t> filled(std::uint32_t width, std::uint32_t height,
                                 std::array<std::uint8_t, 4> pixel) {
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t n = 0; n < width * height; ++n)
        pixels.insert(pixels.end(), pixel.begin(), pixel.end());
    return png_of(width, height, std::move(pixels));
}

std::array<std::uint8_t, 4> pixel(const shell::Image& image, std::uint32_t column, std::uint32_t row) {
    const std::size_t at = (std::size_t{row} * image.width + column) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

constexpr std::array<std::uint8_t, 4> kClear = {0, 0, 0, 0};
constexpr std::array<std::uint8_t, 4> kInk = {0, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> kGrey = {10, 20, 30, 200};

TEST(Icon, TheBadgesSitInTheTopRightCornerOverAClearedMargin) {
    const auto grey = filled(44, 44, kGrey);
    struct Case {
        std::uint32_t column, row;
        std::array<std::uint8_t, 4> dot, ring;
    };
    // The badge's centre is at (32.94, 11.06), its radius 10.56; the ring's inside is 5.49 across.
    for (const Case& c : {
             Case{32, 10, kInk, kClear},    // the centre: the dot, the ring's cleared inside
             Case{27, 11, kInk, kClear},    // 5.46 from the centre: still inside the ring
             Case{26, 11, kInk, kInk},      // 6.46: on the ring
             Case{22, 11, kInk, kInk},      // 10.45: the edge of both
             Case{21, 11, kClear, kClear},  // 11.45: the margin, cleared
             Case{20, 11, kGrey, kGrey},    // 12.45: beyond the margin, as it was
             Case{0, 43, kGrey, kGrey},     // the far corner
         }) {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
        EXPECT_EQ(pixel(draw(grey, State::needs_you, 1.0f), c.column, c.row), c.dot);
        EXPECT_EQ(pixel(draw(grey, State::working, 1.0f), c.column, c.row), c.ring);
        EXPECT_EQ(pixel(draw(grey, State::idle, 1.0f), c.column, c.row), kGrey);
    }
    // Only the glyph pulses: the badge stays opaque.
    const auto faded = draw(grey, State::needs_you, 0.5f);
    EXPECT_EQ(pixel(faded, 32, 10), kInk);
    EXPECT_EQ(pixel(faded, 0, 43), (std::array<std::uint8_t, 4>{10, 20, 30, 100}));
}

TEST(Icon, AlphaIsMultipliedRoundedAndHeldWithinItsRange) {
    struct Case {
        std::uint8_t alpha;
        float pulse;
        std::uint8_t drawn;
    };
    for (const Case& c : {Case{200, 0.5f, 100}, Case{1, 0.5f, 1}, Case{3, 0.5f, 2}, Case{100, 0.86f, 86},
                          Case{255, 0.52f, 133}, Case{255, 1.0f, 255}, Case{255, 1.5f, 255},
                          Case{255, -1.0f, 0}, Case{0, 1.0f, 0}}) {
        SCOPED_TRACE(testing::Message() << int{c.alpha} << " × " << c.pulse);
        const auto drawn = draw(filled(1, 1, {7, 8, 9, c.alpha}), State::idle, c.pulse);
        EXPECT_EQ(drawn.rgba, (std::vector<std::uint8_t>{7, 8, 9, c.drawn}));
    }
}

TEST(Icon, APictureThatDoesNotDecodeIsOneTransparentPixel) {
    const shell::Image none{.width = 1, .height = 1, .rgba = {0, 0, 0, 0}};
    const std::string text = "not a picture";
    auto cut = filled(4, 4, kGrey);
    cut.resize(cut.size() / 2);
    for (const auto& bytes :
         {std::vector<std::uint8_t>(text.begin(), text.end()), cut, std::vector<std::uint8_t>{}})
        EXPECT_EQ(draw(bytes, State::needs_you, 1.0f), none);
    // A program without its glyph goes on with the same.
    test_support::Resources empty;
    EXPECT_EQ(icon(State::working, 1.0f), none);
}

TEST(Icon, TheGlyphIs44By44BlackOnTransparent) {
    test_support::Resources resources;
    resources.lay(std::string{kGlyph},
                  test_support::read_file(WENLOX_SOURCE "/resources/menu-bar/glyph.png"));
    const auto glyph = icon(State::idle, 1.0f);
    ASSERT_EQ(glyph.width, 44u);
    ASSERT_EQ(glyph.height, 44u);
    bool inked = false;
    for (std::size_t at = 0; at < glyph.rgba.size(); at += 4) {
        EXPECT_EQ(glyph.rgba[at] | glyph.rgba[at + 1] | glyph.rgba[at + 2], 0);
        inked = inked || glyph.rgba[at + 3] == 255;
    }
    EXPECT_TRUE(inked);
}

TEST(Tooltip, SaysTheStateAndHowManyThingsNeedTheMember) {
    EXPECT_EQ(tooltip(State::idle, 0), "wenlox");
    EXPECT_EQ(tooltip(State::working, 0), "wenlox \u2014 working");
    EXPECT_EQ(tooltip(State::needs_you, 1), "wenlox \u2014 1 thing needs you");
    EXPECT_EQ(tooltip(State::needs_you, 2), "wenlox \u2014 2 things need you");
    EXPECT_EQ(tooltip(State::needs_you, 0), "wenlox \u2014 0 things need you");
}

shell::Menu expected_menu(bool computer_on, std::optional<std::string> version, bool ticker_on,
                          bool installable = true) {
    using Kind = MenuItem::Kind;
    shell::Menu items{{.id = "open", .title = "Open wenlox"},
                      {.kind = Kind::separator},
                      {.kind = Kind::check,
                       .id = "computer",
                       .title = "Let my agent use this computer",
                       .checked = computer_on},
                      {.kind = Kind::check,
                       .id = "ticker",
                       .title = "Show what is going on beside the icon",
                       .checked = ticker_on}};
    if (version) {
        items.push_back({.kind = Kind::separator});
        items.push_back(
            installable ? MenuItem{.id = "update", .title = "Restart to update to " + *version}
                        : MenuItem{.id = "update-how",
                                   .title = "Version " + *version + " is out \u2014 how to update\u2026"});
    }
    items.push_back({.kind = Kind::separator});
    items.push_back({.id = "quit", .title = "Quit wenlox"});
    return items;
}

TEST(Menu, HoldsItsItemsInOrderWithTheUpdateOnlyWhileOneWaits) {
    EXPECT_EQ(menu(false, std::nullopt, true, true), expected_menu(false, std::nullopt, true));
    EXPECT_EQ(menu(true, "1.2.3", true, false), expected_menu(true, "1.2.3", false));
    EXPECT_EQ(menu(true, "1.2.3", true, false).size(), 8u);
    // Where the update cannot be installed, its item says how to update instead of offering a restart.
    EXPECT_EQ(menu(true, "1.2.3", false, false), expected_menu(true, "1.2.3", false, false));
}

// An updater that installs and restarts as the test says, and notes what resident.json held at the install.
class NotesUpdater final : public shell::Updater {
public:
    explicit NotesUpdater(std::filesystem::path notes) : notes_(std::move(notes)) {}
    shell::Result<std::optional<shell::Release>> check() override { return std::nullopt; }
    shell::Result<shell::Package> download(const shell::Release&) override { return shell::Package{}; }
    shell::Result<void> installable() override {
        std::lock_guard hold{mutex};
        return installable_answer;
    }
    shell::Result<void> install(const shell::Release& release, const shell::Package&) override {
        std::lock_guard hold{mutex};
        installed.push_back(release.version);
        hidden_at_install.push_back(read_notes(test_support::read_file(notes_)).start_hidden_once);
        return install_answer;
    }
    shell::Result<void> restart() override { return {}; }

    std::mutex mutex;
    std::vector<std::string> installed;
    std::vector<bool> hidden_at_install;
    shell::Result<void> install_answer = {};
    shell::Result<void> installable_answer = {};

private:
    std::filesystem::path notes_;
};

struct MotionPresence final : ::mac::Presence {
    explicit MotionPresence(bool reduce) : reduce(reduce) {}
    bool reduce_motion() override { return reduce; }
    void round(std::string_view, double) override {}
    bool reduce;
};

class MenuBar : public ::testing::Test {
protected:
    void SetUp() override { start(false); }
    void TearDown() override { ::computer::set_offer_login(nullptr); }

    // The states as start-up registers them, and the icon as `init` builds it, without the loop.
    void start(bool reduce_motion) {
        ::mac::Installed<::mac::Presence> presence{std::make_unique<MotionPresence>(reduce_motion)};
        load(app, std::vector<std::string>{"wenlox"}, dir.path(), clock);
        resident = app.state<Resident>();
        here = std::make_shared<computer::Computer>(dir.path() / "computer.json", computer::Config{});
        app.manage(here);
        update::manage(app);
        app.set_updater(updater);
        resources.lay(std::string{kGlyph},
                      test_support::read_file(WENLOX_SOURCE "/resources/menu-bar/glyph.png"));
        ASSERT_TRUE(app.build_tray({.id = "wenlox"}));
        watch.emplace(app, clock.now());
    }

    shell::TraySettings look() const { return app.tray_look("wenlox")->settings; }
    // A pass now, and how long the loop would sleep after it.
    base::Duration pass() { return watch->pass(clock.now()); }
    void wait_for(std::string version) {
        const auto pending = app.state<update::Pending>();
        std::lock_guard hold{pending->mutex};
        pending->waiting = update::Waiting{.release = {.version = version}, .package = {.version = version}};
    }
    Notes notes_on_disk() const { return read_notes(test_support::read_file(dir.path() / kFile)); }

    test_support::TempDir dir;
    test_support::Resources resources;
    base::ManualClock clock;
    test_support::FakeApp app{test_support::FakeApp::Answer::yes};
    std::shared_ptr<NotesUpdater> updater = std::make_shared<NotesUpdater>(dir.path() / kFile);
    std::shared_ptr<Resident> resident;
    std::shared_ptr<computer::Computer> here;
    std::optional<Watch> watch;
};

TEST_F(MenuBar, TheStateFollowsTheReportAndTheWorkHere) {
    struct Case {
        std::string name;
        std::uint32_t needs, running, acts;
        base::Duration age;
        std::string tooltip;
        std::array<std::uint8_t, 4> centre;  // the badge's centre: the dot's ink, the ring's cleared inside
        base::Duration sleep;
    };
    const std::array<std::uint8_t, 4> none = pixel(icon(State::idle, 1.0f), 32, 10);
    for (const Case& c : {
             Case{"needs you over running", 1, 3, 0, 0s, "wenlox \u2014 1 thing needs you", kInk, 2s},
             Case{"needs you over acts here", 4, 0, 2, 0s, "wenlox \u2014 4 things need you", kInk, 2s},
             Case{"running in the workspace", 0, 3, 0, 0s, "wenlox \u2014 working", kClear, 320ms},
             Case{"an act in progress", 0, 0, 1, 0s, "wenlox \u2014 working", kClear, 320ms},
             Case{"a report 120 s old counts as none", 2, 3, 0, 120s, "wenlox", none, 2s},
             Case{"a report 119 s old counts", 2, 3, 0, 119s, "wenlox \u2014 2 things need you", kInk, 2s},
         }) {
        SCOPED_TRACE(c.name);
        resident_attention(*resident, c.needs, c.running, std::nullopt);
        here->acts = c.acts;
        clock.advance(c.age);
        EXPECT_EQ(pass(), c.sleep);
        EXPECT_EQ(look().tooltip, c.tooltip);
        EXPECT_EQ(pixel(look().icon, 32, 10), c.centre);
        EXPECT_TRUE(look().template_icon);
    }
}

TEST_F(MenuBar, TheWorkingGlyphPulsesIn320MillisecondSteps) {
    here->acts = 1;
    // A pixel of the glyph's frame, opaque at full strength.
    ASSERT_EQ(pixel(icon(State::idle, 1.0f), 6, 20)[3], 255);
    const base::Instant began = clock.now();
    for (int step = 0; step < 8; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(watch->pass(began + step * 320ms + 5ms), 320ms);
        const std::uint8_t alphas[] = {255, 219, 173, 133, 173, 219};
        EXPECT_EQ(pixel(look().icon, 6, 20)[3], alphas[step % 6]);
        EXPECT_EQ(pixel(look().icon, 26, 11), kInk);  // the ring, opaque throughout
    }
    // A slow pass skips frames instead of slowing the pulse.
    watch->pass(began + 10 * 320ms);
    EXPECT_EQ(pixel(look().icon, 6, 20)[3], 173);
}

TEST_F(MenuBar, ReducedMotionHoldsTheWorkingGlyphStillAndPassesSlowly) {
    test_support::FakeApp quiet{test_support::FakeApp::Answer::yes};
    ::mac::Installed<::mac::Presence> presence{std::make_unique<MotionPresence>(true)};
    test_support::TempDir other;
    load(quiet, std::vector<std::string>{"wenlox"}, other.path(), clock);
    auto there = std::make_shared<computer::Computer>(other.path() / "computer.json", computer::Config{});
    quiet.manage(there);
    update::manage(quiet);
    ASSERT_TRUE(quiet.build_tray({.id = "wenlox"}));
    there->acts = 1;
    Watch still{quiet, clock.now()};
    for (int step = 0; step < 4; ++step) {
        EXPECT_EQ(still.pass(clock.now()), 2s);
        EXPECT_EQ(quiet.tray_look("wenlox")->settings.icon, icon(State::working, 1.0f));
        clock.advance(320ms);
    }
    EXPECT_EQ(quiet.tray_look("wenlox")->settings.tooltip, "wenlox \u2014 working");
}

TEST_F(MenuBar, ARunningCodingSessionIsWorkHere) {
    test_support::CodingMac mac;
    const ::computer::code::Agent lasting{
        .version = "2.1.0",
        .path = test_support::place_claude(mac.dir.path() / "bin" / "claude", {{"STAND_IN_SLEEP", "60"}}),
        .supports = true};
    auto session = ::computer::code::SESSIONS.begin(mac.folder("Code/app"), lasting,
                                                    {.brief = "b", .id = base::uuid4()});
    ASSERT_TRUE(session);
    EXPECT_EQ(pass(), 320ms);
    EXPECT_EQ(look().tooltip, "wenlox \u2014 working");
    ::computer::code::SESSIONS.halt_in(std::nullopt, ::computer::code::Stopped::quit);
    ASSERT_TRUE(test_support::eventually([] { return !::computer::code::running(); }));
    EXPECT_EQ(pass(), 2s);
    EXPECT_EQ(look().tooltip, "wenlox");
    EXPECT_TRUE(test_support::eventually([] { return ::computer::code::SESSIONS.reap(); }));
}

TEST_F(MenuBar, LinesTakeTurnsInTheTitleAndFillTheTooltip) {
    resident_attention(*resident, 0, 0, std::vector<std::string>{"Drafting the brief", "Two saves", "Sent"});
    const base::Instant began = clock.now();
    for (const auto& [at, title] :
         std::vector<std::pair<base::Duration, std::string>>{{0s, "Drafting the brief"},
                                                             {5900ms, "Drafting the brief"},
                                                             {6s, "Two saves"},
                                                             {12s, "Sent"},
                                                             {18s, "Drafting the brief"}}) {
        watch->pass(began + at);
        EXPECT_EQ(look().title, title);
        EXPECT_EQ(look().tooltip, "wenlox\nDrafting the brief\nTwo saves\nSent");
    }
}

TEST_F(MenuBar, TheTickerSwitchedOffEmptiesTheTitleAndUnchecksItsItem) {
    resident_attention(*resident, 1, 0, std::vector<std::string>{"Waiting for you"});
    pass();
    EXPECT_EQ(look().title, "Waiting for you");
    EXPECT_EQ(look().menu, expected_menu(false, std::nullopt, true));

    EXPECT_FALSE(chosen(app, "ticker"));
    EXPECT_TRUE(notes_on_disk().icon_only);
    pass();
    EXPECT_EQ(look().title, std::nullopt);
    EXPECT_EQ(look().tooltip, "wenlox \u2014 1 thing needs you");
    EXPECT_EQ(look().menu, expected_menu(false, std::nullopt, false));

    chosen(app, "ticker");
    EXPECT_FALSE(notes_on_disk().icon_only);
    pass();
    EXPECT_EQ(look().title, "Waiting for you");
}

TEST_F(MenuBar, AWaitingUpdateAddsItsItemBeforeTheLastSeparator) {
    pass();
    wait_for("1.2.3");
    pass();
    EXPECT_EQ(look().menu, expected_menu(false, "1.2.3", true));
}

TEST_F(MenuBar, OnlyWhatChangedIsTouched) {
    pass();
    // The first pass sets everything once.
    EXPECT_EQ(app.tray_changes(),
              (std::vector<std::pair<std::string, TrayOp>>{{"wenlox", TrayOp::icon},
                                                           {"wenlox", TrayOp::template_icon},
                                                           {"wenlox", TrayOp::title},
                                                           {"wenlox", TrayOp::tooltip},
                                                           {"wenlox", TrayOp::menu}}));
    struct Step {
        std::string name;
        std::function<void()> change;
        std::vector<TrayOp> touched;
    };
    for (const Step& step : std::vector<Step>{
             {"nothing", [] {}, {}},
             {"time passing while idle", [&] { clock.advance(7s); }, {}},
             {"a report's lines",
              [&] { resident_attention(*resident, 0, 0, std::vector<std::string>{"Hi"}); },
              {TrayOp::title, TrayOp::tooltip}},
             {"the same report again",
              [&] { resident_attention(*resident, 0, 0, std::vector<std::string>{"Hi"}); },
              {}},
             {"This computer switched on",
              [&] { here->update([](auto& c) { c.enabled = true; }); },
              {TrayOp::menu}},
             {"an update waiting", [&] { wait_for("2.0.0"); }, {TrayOp::menu}},
             {"something needs the member",
              [&] { resident_attention(*resident, 1, 0, std::vector<std::string>{"Hi"}); },
              {TrayOp::icon, TrayOp::template_icon}},
             {"nothing again", [] {}, {}},
         }) {
        SCOPED_TRACE(step.name);
        app.forget_tray_changes();
        step.change();
        pass();
        std::vector<TrayOp> touched;
        for (const auto& [id, op] : app.tray_changes())
            touched.push_back(op);
        EXPECT_EQ(touched, step.touched);
    }
}

TEST_F(MenuBar, AMissingIconSkipsTheDrawingButNotTheSleep) {
    test_support::FakeApp bare;
    load(bare, std::vector<std::string>{"wenlox"}, dir.path(), clock);
    bare.manage(here);
    update::manage(bare);
    here->acts = 1;
    Watch blind{bare, clock.now()};
    // Working, but the icon was never found: the slow pace.
    EXPECT_EQ(blind.pass(clock.now()), 2s);
}

TEST_F(MenuBar, TheIdleRestartWaitsAMinuteOfHiddenWindowWithNothingGoingOn) {
    wait_for("1.2.3");
    resident->set_hidden_at(clock.now());
    clock.advance(59s + 999ms);
    pass();
    EXPECT_TRUE(updater->installed.empty());
    clock.advance(1ms);
    pass();
    EXPECT_EQ(updater->installed, std::vector<std::string>{"1.2.3"});
    // The restarted program comes back hidden: noted before the install.
    EXPECT_EQ(updater->hidden_at_install, std::vector<bool>{true});
    EXPECT_TRUE(resident->notes().start_hidden_once);
}

TEST_F(MenuBar, LookingOrWorkingPreventsTheIdleRestart) {
    const auto panel = glance(app);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(app.build_window({.label = "main", .visible = false}));
    struct Case {
        std::string name;
        std::function<void()> make, undo;
    };
    std::optional<::computer::OnScreen> question;
    for (const Case& c : std::vector<Case>{
             {"the glance panel visible", [&] { (void)panel->show(); }, [&] { (void)panel->hide(); }},
             {"an act in progress", [&] { here->acts = 1; }, [&] { here->acts = 0; }},
             {"a question on screen", [&] { question.emplace(); }, [&] { question.reset(); }},
             {"the main window shown again", [&] { show_main(app); },
              [&] { resident->set_hidden_at(clock.now() - 60s); }},
             {"no update waiting", [] {}, [&] { wait_for("1.2.3"); }},
         }) {
        SCOPED_TRACE(c.name);
        if (c.name != "no update waiting") wait_for("1.2.3");
        resident->set_hidden_at(clock.now() - 61s);
        c.make();
        app.settle();
        pass();
        EXPECT_TRUE(updater->installed.empty());
        c.undo();
        app.settle();
        pass();
        EXPECT_EQ(updater->installed, std::vector<std::string>{"1.2.3"});
        updater->installed.clear();
    }
}

TEST_F(MenuBar, AFailedIdleRestartIsToldInANotificationAndUndone) {
    test_support::Faked<::mac::Notifications, test_support::KeptNotifications> center;
    updater->install_answer = std::unexpected(std::string{"the disk that holds wenlox is full"});
    wait_for("1.2.3");
    resident->set_hidden_at(clock.now() - 60s);
    testing::internal::CaptureStderr();
    pass();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[resident] self-update failed: the disk that holds wenlox is full\n");
    EXPECT_EQ(updater->hidden_at_install, std::vector<bool>{true});
    EXPECT_FALSE(resident->notes().start_hidden_once);
    EXPECT_FALSE(notes_on_disk().start_hidden_once);
    // Nobody asked for it: no dialog takes the focus from what the member does.
    EXPECT_TRUE(app.messages().empty());
    ASSERT_EQ(center->posts.size(), 1u);
    EXPECT_EQ(center->posts[0].identifier, "update-not-installed");
    EXPECT_EQ(center->posts[0].title, "wenlox could not be updated");
    EXPECT_EQ(
        center->posts[0].body,
        "The update to version 1.2.3 could not be installed: the disk that holds wenlox is full. wenlox "
        "goes on as it is, and offers the update again when it next finds it.");
}

TEST_F(MenuBar, AnUpdateThatCannotBeInstalledSaysHowToUpdateInstead) {
    test_support::Faked<::mac::Notifications, test_support::KeptNotifications> center;
    const std::string how =
        "This wenlox was not installed from its own package into a folder of yours, so it cannot replace "
        "itself: update it as it was installed (with the system's package manager).";
    updater->installable_answer = std::unexpected(how);
    wait_for("1.2.3");
    resident->set_hidden_at(clock.now() - 60s);
    pass();
    EXPECT_EQ(look().menu, expected_menu(false, "1.2.3", true, false));
    // No restart is tried while nobody looks, and nothing is said then.
    EXPECT_TRUE(updater->installed.empty());
    EXPECT_TRUE(center->posts.empty());

    chosen(app, "update-how");
    const auto shown = app.messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Updating wenlox");
    EXPECT_EQ(shown[0].message, how);
    EXPECT_EQ(shown[0].kind, shell::Message::Kind::info);
    EXPECT_EQ(update::waiting(app), "1.2.3");

    // Once it can be, the restart is offered again.
    updater->installable_answer = {};
    pass();
    EXPECT_EQ(look().menu, expected_menu(false, "1.2.3", true));
}

// The member chose the restart: whatever stops it is shown to them, an install that failed as such, and a
// release found unreplaceable since the menu offered the restart in the words that say how to update.
TEST_F(MenuBar, AChosenRestartThatCannotInstallShowsWhy) {
    const std::string how =
        "This wenlox was not installed from its own package into a folder of yours, so it cannot replace "
        "itself: update it as it was installed (with the system's package manager).";
    const struct {
        bool installable;
        std::string why, shown;
    } cases[] = {
        {true, "the disk that holds wenlox is full",
         "The update to version 1.2.3 could not be installed: the disk that holds wenlox is full. wenlox "
         "goes on "
         "as it is, and offers the update again when it next finds it."},
        {false, how, how},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.why);
        const std::size_t before = app.messages().size();
        updater->installable_answer = {};
        updater->install_answer = {};
        if (one.installable)
            updater->install_answer = std::unexpected(one.why);
        else
            updater->installable_answer = std::unexpected(one.why);
        wait_for("1.2.3");
        testing::internal::CaptureStderr();
        chosen(app, "update");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[resident] restart to update failed: " + one.why + "\n");
        const auto shown = app.messages();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().title, "wenlox could not be updated");
        EXPECT_EQ(shown.back().message, one.shown);
        EXPECT_EQ(shown.back().kind, shell::Message::Kind::warning);
    }
}

TEST_F(MenuBar, TheComputerItemSwitchesOnItsOwnJobAndTheCheckFollows) {
    pass();
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        auto job = chosen(app, "computer");
        ASSERT_TRUE(job);
        ASSERT_TRUE(job->get());
        EXPECT_EQ(here->enabled(), on);
        EXPECT_EQ(look().menu, expected_menu(!on, std::nullopt, true));
        pass();
        EXPECT_EQ(look().menu, expected_menu(on, std::nullopt, true));
    }
}

TEST_F(MenuBar, TheOtherItems) {
    chosen(app, "quit");
    EXPECT_EQ(app.exits(), std::vector<int>{0});

    testing::internal::CaptureStderr();
    chosen(app, "update");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[resident] restart to update failed: no update is waiting\n");
    wait_for("1.2.3");
    chosen(app, "update");
    EXPECT_EQ(updater->installed, std::vector<std::string>{"1.2.3"});

    const auto main = *app.build_window({.label = "main", .visible = false});
    resident->set_hidden_at(clock.now());
    chosen(app, "open");
    app.settle();
    EXPECT_EQ(main->visible(), true);
    EXPECT_EQ(resident->hidden_at(), std::nullopt);

    chosen(app, "nothing of ours");
    EXPECT_EQ(app.exits(), std::vector<int>{0});
}

TEST(MenuBarInit, BuildsTheIconMakesThePanelAndStartsTheLoop) {
    test_support::TempDir dir;
    test_support::Resources resources;
    resources.lay(std::string{kGlyph},
                  test_support::read_file(WENLOX_SOURCE "/resources/menu-bar/glyph.png"));
    base::ManualClock clock;
    test_support::FakeApp app;
    load(app, std::vector<std::string>{"wenlox"}, dir.path(), clock);
    auto here = std::make_shared<computer::Computer>(dir.path() / "computer.json", computer::Config{});
    app.manage(here);
    update::manage(app);
    resident_attention(*app.state<Resident>(), 0, 0, std::vector<std::string>{"Reading"});
    {
        auto running = init(app, clock);
        ASSERT_TRUE(running) << running.error();
        ASSERT_TRUE(running->panel.get());
        const auto panel = app.window(kGlance);
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->visible(), false);

        // The first pass runs at once, then the loop sleeps two seconds.
        ASSERT_TRUE(clock.await_waiting(1));
        EXPECT_EQ(clock.next_deadline(), clock.now() + 2s);
        const auto look = app.tray_look("wenlox")->settings;
        EXPECT_EQ(look.icon, icon(State::idle, 1.0f));
        EXPECT_EQ(look.icon.width, 44u);
        EXPECT_TRUE(look.template_icon);
        EXPECT_FALSE(look.menu_on_left_click);
        EXPECT_EQ(look.menu, expected_menu(false, std::nullopt, true));
        EXPECT_EQ(look.title, "Reading");
        EXPECT_EQ(look.tooltip, "wenlox\nReading");

        // Work begins: the next pass, two seconds on, sees it and the loop quickens.
        here->acts = 1;
        clock.advance(2s);
        ASSERT_TRUE(test_support::eventually([&] { return clock.next_deadline() == clock.now() + 320ms; }));
        EXPECT_EQ(app.tray_look("wenlox")->settings.tooltip, "wenlox\nReading");
        EXPECT_EQ(pixel(app.tray_look("wenlox")->settings.icon, 26, 11), kInk);
        here->acts = 0;

        // Clicks reach the glance panel and the menu its items.
        ASSERT_TRUE(app.click_icon("wenlox", {.kind = shell::IconClick::Kind::released}));
        app.settle();
        EXPECT_EQ(panel->visible(), true);
        ASSERT_TRUE(app.choose_item("wenlox", "quit"));
        EXPECT_EQ(app.exits(), std::vector<int>{0});
    }
    // Dropping what runs ends the loop.
    EXPECT_EQ(clock.waiting(), 0u);
}

TEST(MenuBarInit, AnIconThatCannotBeBuiltIsTheFailure) {
    test_support::TempDir dir;
    test_support::FakeApp app;
    load(app, std::vector<std::string>{"wenlox"}, dir.path());
    EXPECT_EQ(init(app).error(), "the state computer::Computer is not registered");
    app.manage(std::make_shared<computer::Computer>(dir.path() / "computer.json", computer::Config{}));
    ASSERT_TRUE(app.build_tray({.id = "wenlox"}));
    EXPECT_EQ(init(app).error(), "a menu-bar icon with the id `wenlox` is there already");
}

}  // namespace
}  // namespace desktop::resident

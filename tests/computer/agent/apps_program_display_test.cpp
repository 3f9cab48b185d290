// The `wenlox` program itself working in another app on a real desktop: the tests' own GTK app
// (tests/sample-form/) on an X server and accessibility bus of the session's own, against a loopback
// executor. Each act is handed out alone and its answer awaited, unless a test hands several at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.hpp"
#include "base/proc.hpp"
#include "mac/accessibility.hpp"
#include "mac/pictures.hpp"
#include "mac/window_list.hpp"
#include "support/bus_template.hpp"
#include "support/compositor.hpp"
#include "support/executor.hpp"
#include "support/paired_program.hpp"
#include "support/processes.hpp"
#include "support/sample_form.hpp"
#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

constexpr auto kAnswersWithin = 60s;
constexpr std::string_view kForm = "Sample Form";

Json act(std::string_view name, Json arguments) {
    return {{"name", name}, {"arguments", std::move(arguments)}};
}

// The element of a reading with that role and name.
Json element(const Json& reading, std::string_view role, std::string_view name) {
    for (const auto& one : reading.value("elements", Json::array())) {
        if (one.value("role", "") == role && one.value("name", "") == name) return one;
    }
    return Json::object();
}

class ProgramApps : public testing::Test {
protected:
    // Starts the program; the app's desktop entry names it Sample Form.
    void start(std::vector<std::pair<std::string, std::string>> env = {}) {
        const fs::path entries = fs::path{std::getenv("XDG_DATA_HOME")} / "applications";
        test_support::write_file(
            entries / "sample-form.desktop",
            "[Desktop Entry]\nType=Application\nName=Sample Form\nExec=" WENLOX_SAMPLE_FORM "\n");
        test_support::write_file(
            entries / "sample-keys.desktop",
            "[Desktop Entry]\nType=Application\nName=Sample Keys\nExec=" WENLOX_SAMPLE_KEYS "\n");
        ASSERT_TRUE(program_.start(std::move(env)));
    }

    // Hands the acts out at the next poll; their calls' numbers.
    std::vector<int> hand(const std::vector<Json>& acts) {
        Json handed = Json::array();
        std::vector<int> calls;
        for (const auto& one : acts) {
            const int call = next_++;
            calls.push_back(call);
            handed.push_back({{"name", one["name"]},
                              {"call_id", "c-" + std::to_string(call)},
                              {"nonce", "n-" + std::to_string(call)},
                              {"by", "Ada"},
                              {"arguments", one["arguments"]}});
        }
        executor_.hand_out(handed);
        return calls;
    }

    // The answer of a call, once it is posted; when each call was answered, in the order they came.
    std::optional<Json> answer(int call) {
        const std::string path = "/api/executor/acts/c-" + std::to_string(call);
        for (const auto until = std::chrono::steady_clock::now() + kAnswersWithin;
             std::chrono::steady_clock::now() < until && !program_.started().ended();) {
            for (const auto& request : executor_.requests()) {
                if (request.method != "POST" || request.path != path) continue;
                const auto body = base::json::parse(request.body);
                if (body) return (*body)["result"];
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "call " << call << " was not answered";
        return std::nullopt;
    }
    // The calls in the order their answers were posted.
    std::vector<std::string> answered_order() const {
        std::vector<std::string> order;
        for (const auto& request : executor_.requests()) {
            if (request.method == "POST" && request.path.starts_with("/api/executor/acts/c-"))
                order.push_back(request.path.substr(std::string_view("/api/executor/acts/").size()));
        }
        return order;
    }

    Json ask(Json one) { return answer(hand({std::move(one)}).front()).value_or(Json::object()); }

    test_support::PairedProgram program_;
    test_support::Executor& executor_ = program_.executor();
    int next_ = 0;
};

// A Wayland compositor of the test's own beside the X display, where the program is started with
// `compositor_.session()` as a Wayland session's program is, and an app drawn on Wayland is started with
// `on_wayland_`; the test is skipped where no compositor starts.
class ProgramAppsOnWayland : public ProgramApps {
protected:
    void SetUp() override {
        if (!compositor_.up())
            GTEST_SKIP() << "no Wayland compositor starts on this machine: " << compositor_.why();
        on_wayland_ = compositor_.session();
        on_wayland_.emplace_back("GDK_BACKEND", "wayland");
    }

    const test_support::Compositor compositor_;
    std::vector<std::pair<std::string, std::string>> on_wayland_;
};

TEST_F(ProgramApps, ListsReadsTypesTicksPressesPicturesAndQuitsTheApp) {
    test_support::SampleForm form;
    ASSERT_TRUE(form.up());
    start();

    const Json apps = ask(act("ComputerApps", Json::object()));
    ASSERT_EQ(apps.value("success", false), true) << apps.dump();
    Json listed;
    // Listed by its desktop entry's name, as the Mac lists an app by its bundle's.
    for (const auto& one : apps["apps"])
        if (one["name"] == "sample-form") listed = one;
    EXPECT_EQ(listed["files"], Json::parse(R"([{"name":"Sample Form"}])")) << apps.dump();

    const Json reading = ask(act("AppRead", {{"app", kForm}}));
    ASSERT_EQ(reading.value("success", false), true) << reading.dump();
    EXPECT_EQ(reading["window"], kForm);
    EXPECT_EQ(reading["menus"], Json::parse(R"(["File"])"));
    EXPECT_EQ(element(reading, "StaticText", "Tell us who you are")["value"], "Tell us who you are");
    const Json field = element(reading, "TextField", "Name");
    const Json box = element(reading, "CheckBox", "Large print");
    const Json send = element(reading, "Button", "Send");
    ASSERT_TRUE(field.contains("ref") && box.contains("ref") && send.contains("ref")) << reading.dump();
    EXPECT_EQ(field["value"], "");
    EXPECT_EQ(box["value"], "0");

    const Json typed = ask(act("AppAct", {{"app", kForm},
                                          {"ref", field["ref"]},
                                          {"name", "Name"},
                                          {"action", "set"},
                                          {"value", "Ada Lovelace"}}));
    EXPECT_EQ(typed["receipt"],
              "Set \u201cName\u201d in sample-form \u2014 it reads \u201cAda Lovelace\u201d.")
        << typed.dump();
    EXPECT_TRUE(form.wrote("typed: Ada Lovelace"));
    const Json ticked = ask(
        act("AppAct", {{"app", kForm}, {"ref", box["ref"]}, {"name", "Large print"}, {"action", "press"}}));
    EXPECT_EQ(ticked.value("success", false), true) << ticked.dump();
    EXPECT_TRUE(form.wrote("ticked: yes"));
    const Json pressed =
        ask(act("AppAct", {{"app", kForm}, {"ref", send["ref"]}, {"name", "Send"}, {"action", "press"}}));
    EXPECT_EQ(pressed.value("success", false), true) << pressed.dump();
    EXPECT_TRUE(form.wrote("pressed: Send"));

    const Json menu = ask(act("AppRead", {{"app", kForm}, {"menu", "File"}}));
    EXPECT_EQ(
        menu["items"],
        Json::parse(R"([{"ref":"menu:File > Say Hello","name":"Say Hello","enabled":true,"submenu":false}])"))
        << menu.dump();
    const Json hello = ask(
        act("AppAct",
            {{"app", kForm}, {"ref", "menu:File > Say Hello"}, {"name", "Say Hello"}, {"action", "press"}}));
    EXPECT_EQ(hello.value("success", false), true) << hello.dump();
    EXPECT_TRUE(form.wrote("menu: Say Hello"));

    const Json seen = ask(act("AppSee", {{"app", kForm}}));
    EXPECT_EQ(seen["receipt"], "Looked at sample-form's window \u201cSample Form\u201d.") << seen.dump();
    const auto bytes = base::unbase64(seen.value("image", ""));
    ASSERT_TRUE(bytes && bytes->starts_with("\xff\xd8"));
    const fs::path jpeg = test_support::write_file(program_.temporary() / "seen.jpg", *bytes);
    const auto bitmap = mac::pictures().decode(jpeg, {.most_pixels = 100'000'000}, false);
    ASSERT_TRUE(bitmap);
    std::optional<mac::WindowInfo> window;
    for (const auto& one : mac::window_list().all())
        if (one.pid == form.pid()) window = one;
    ASSERT_TRUE(window);
    EXPECT_EQ(bitmap->width, static_cast<std::uint32_t>(window->width.value_or(0)));
    EXPECT_EQ(bitmap->height, static_cast<std::uint32_t>(window->height.value_or(0)));

    const Json quit = ask(act("ComputerQuit", {{"app", kForm}}));
    EXPECT_EQ(quit["receipt"], "Quit sample-form, by its own Quit. Opened again, it reopens what it keeps.")
        << quit.dump();
    EXPECT_TRUE(form.wrote("closing"));
    EXPECT_TRUE(form.ended());
}

TEST_F(ProgramAppsOnWayland, InAWaylandSessionAnAppDrawnOnWaylandIsListedReadAndPressedBesideTheXDisplays) {
    // One app drawn on Wayland, which the X display never sees, and one on the X display (as an app on
    // XWayland is), which the accessibility bus knows too.
    test_support::SampleForm wayland{test_support::SampleForm::kForm, false, on_wayland_};
    test_support::SampleForm x{test_support::SampleForm::kKeys};
    ASSERT_TRUE(wayland.up() && x.up());
    ASSERT_FALSE(std::ranges::any_of(mac::window_list().all(), [&](const mac::WindowInfo& window) {
        return window.pid == wayland.pid();
    }));
    start(compositor_.session());

    const Json apps = ask(act("ComputerApps", Json::object()));
    ASSERT_EQ(apps.value("success", false), true) << apps.dump();
    // Each once, named by its desktop entry (the one drawn on Wayland by its name on the bus), with its
    // window.
    std::vector<std::string> names;
    Json listed;
    for (const auto& one : apps["apps"]) {
        names.push_back(one.value("name", ""));
        if (one["name"] == "sample-form") listed = one;
    }
    EXPECT_EQ(std::ranges::count(names, "sample-form"), 1) << apps.dump();
    EXPECT_EQ(std::ranges::count(names, "sample-keys"), 1) << apps.dump();
    EXPECT_EQ(listed["files"], Json::parse(R"([{"name":"Sample Form"}])")) << apps.dump();

    const Json reading = ask(act("AppRead", {{"app", kForm}}));
    ASSERT_EQ(reading.value("success", false), true) << reading.dump();
    EXPECT_EQ(reading["window"], kForm);
    const Json field = element(reading, "TextField", "Name");
    const Json send = element(reading, "Button", "Send");
    ASSERT_TRUE(field.contains("ref") && send.contains("ref")) << reading.dump();
    const Json typed = ask(act(
        "AppAct",
        {{"app", kForm}, {"ref", field["ref"]}, {"name", "Name"}, {"action", "set"}, {"value", "Grace"}}));
    EXPECT_EQ(typed.value("success", false), true) << typed.dump();
    EXPECT_TRUE(wayland.wrote("typed: Grace"));
    const Json pressed =
        ask(act("AppAct", {{"app", kForm}, {"ref", send["ref"]}, {"name", "Send"}, {"action", "press"}}));
    EXPECT_EQ(pressed.value("success", false), true) << pressed.dump();
    EXPECT_TRUE(wayland.wrote("pressed: Send"));
}

// An app drawn on Wayland has no window the X display lists, and no program may read another's window there:
// it is pictured through the desktop's screenshot portal (a stand-in here). Its toolkit is never told where
// its window lies, so the accessibility bus gives it at the screen's corner, where a cut could be another
// app's: the member picks what to show in the portal's own dialog, and that picture is the answer, the
// portal's file removed once read.
TEST_F(ProgramAppsOnWayland, InAWaylandSessionAnAppDrawnOnWaylandIsPicturedAsTheMemberPicksItInThePortal) {
    test_support::SampleForm wayland{test_support::SampleForm::kForm, false, on_wayland_};
    ASSERT_TRUE(wayland.up());

    // What the member picks: a picture of the window, red.
    mac::Bitmap picked{.width = 472, .height = 389, .bands = 3, .pixels = {}};
    for (std::size_t at = 0; at < std::size_t{picked.width} * picked.height; ++at)
        picked.pixels.insert(picked.pixels.end(), {200, 30, 30});
    const test_support::TempDir shots;
    const fs::path picture =
        test_support::write_file(shots.path() / "picked.jpg", *mac::pictures().encode(picked, 100));
    const auto portal =
        test_support::screenshot_portal({{"picture", picture.string()}, {"folder", shots.path().string()}});
    start(compositor_.session());

    const Json seen = ask(act("AppSee", {{"app", kForm}}));
    EXPECT_EQ(seen["receipt"], "Looked at sample-form's window \u201cSample Form\u201d.") << seen.dump();
    const auto bytes = base::unbase64(seen.value("image", ""));
    ASSERT_TRUE(bytes && bytes->starts_with("\xff\xd8"));
    const fs::path jpeg = test_support::write_file(program_.temporary() / "seen.jpg", *bytes);
    const auto bitmap = mac::pictures().decode(jpeg, {.most_pixels = 100'000'000}, false);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, picked.width);
    EXPECT_EQ(bitmap->height, picked.height);
    // Asked once, for no window of its own, with the portal's own dialog; its picture is gone.
    const auto asked = portal.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].front(), "");
    EXPECT_NE(std::ranges::find(asked[0], "interactive=1"), asked[0].end());
    EXPECT_EQ(test_support::names_in(shots.path()), std::vector<std::string>{"picked.jpg"});
}

TEST_F(ProgramAppsOnWayland, InAWaylandSessionAScreenshotThePortalDoesNotGivePicturesNothing) {
    test_support::SampleForm wayland{test_support::SampleForm::kForm, false, on_wayland_};
    ASSERT_TRUE(wayland.up());
    const test_support::TempDir shots;
    const auto portal = test_support::screenshot_portal({{"response", 1}, {"folder", shots.path().string()}});
    start(compositor_.session());
    const Json seen = ask(act("AppSee", {{"app", kForm}}));
    EXPECT_EQ(seen.value("receipt", ""), "Nothing was seen: sample-form's window could not be pictured.")
        << seen.dump();
    EXPECT_EQ(portal.asked().size(), 1u);
}

// An app drawn on Wayland has no window on the X display to be asked to close; it is asked by the "quit"
// action its application exports on the session bus, as the desktop's own menus ask it, and only under an
// application id its own process owns. Without that action, or when the id is owned by another process (which
// exports one), it cannot be asked, and nothing is asked of either.
TEST_F(ProgramAppsOnWayland, InAWaylandSessionAnAppDrawnOnWaylandIsAskedToQuitByItsOwnQuitAction) {
    start(compositor_.session());
    const struct {
        std::string_view what;
        std::vector<std::string> words;  // the app's on Wayland (tests/sample-form/)
        std::vector<std::string> other;  // another app's on the X display, when it runs one
        bool quits;
    } cases[] = {
        {"its quit action", {"id=org.wenlox.FormThatQuits", "quit"}, {}, true},
        {"no quit action", {"id=org.wenlox.FormWithoutQuit"}, {}, false},
        {"its id another's",
         {"id=org.wenlox.FormShared", "shared", "quit"},
         {"id=org.wenlox.FormShared", "quit"},
         false},
    };
    for (const auto& c : cases) {
        std::optional<test_support::SampleForm> other;
        if (!c.other.empty()) {
            other.emplace(test_support::SampleForm::kKeys, false,
                          std::vector<std::pair<std::string, std::string>>{}, c.other);
            ASSERT_TRUE(other->up()) << c.what;
        }
        test_support::SampleForm app{test_support::SampleForm::kForm, false, on_wayland_, c.words};
        ASSERT_TRUE(app.up()) << c.what;

        const Json quit = ask(act("ComputerQuit", {{"app", kForm}}));
        if (c.quits) {
            EXPECT_EQ(quit["receipt"],
                      "Quit sample-form, by its own Quit. Opened again, it reopens what it keeps.")
                << c.what << ": " << quit.dump();
            EXPECT_TRUE(app.wrote("quitting")) << c.what;
            EXPECT_TRUE(app.ended()) << c.what;
        } else {
            EXPECT_EQ(quit["receipt"], "sample-form could not be asked to quit.")
                << c.what << ": " << quit.dump();
            EXPECT_EQ(quit["success"], false) << c.what;
            EXPECT_TRUE(app.running()) << c.what;
            EXPECT_EQ(std::ranges::count(app.lines(), "quitting"), 0) << c.what;
        }
        if (other) {
            EXPECT_TRUE(other->running()) << c.what;
            EXPECT_EQ(std::ranges::count(other->lines(), "quitting"), 0) << c.what;
        }
    }
}

TEST_F(ProgramApps, AGtk4AppsControlsReadByTheirNamesAndRoles) {
    test_support::SampleForm keys{test_support::SampleForm::kKeys};
    ASSERT_TRUE(keys.up());
    start();
    const Json reading = ask(act("AppRead", {{"app", "Sample Keys"}}));
    ASSERT_EQ(reading.value("success", false), true) << reading.dump();
    EXPECT_EQ(reading["window"], "Sample Keys");
    EXPECT_EQ(element(reading, "StaticText", "Add up the keys")["value"], "Add up the keys")
        << reading.dump();
    const Json field = element(reading, "TextField", "Sum");
    ASSERT_TRUE(field.contains("ref")) << reading.dump();
    EXPECT_EQ(field["value"], "");
    // A key that shows a picture alone is named by its tooltip, as GTK 4 names it.
    for (const auto name : {"7", "Clear"})
        EXPECT_TRUE(element(reading, "Button", name).contains("ref")) << name << ": " << reading.dump();
    EXPECT_EQ(element(reading, "CheckBox", "Large print")["value"], "0") << reading.dump();
    // A control's title is the control's alone, and no element goes by a widget's type.
    std::vector<std::string> names;
    for (const auto& one : reading["elements"])
        names.push_back(one.value("name", ""));
    EXPECT_EQ(std::ranges::count(names, "7"), 1) << reading.dump();
    EXPECT_EQ(std::ranges::count(names, "Large print"), 1) << reading.dump();
    EXPECT_TRUE(std::ranges::none_of(names, [](const std::string& name) { return name.starts_with("Gtk"); }))
        << reading.dump();

    const Json typed = ask(act("AppAct", {{"app", "Sample Keys"},
                                          {"ref", field["ref"]},
                                          {"name", "Sum"},
                                          {"action", "set"},
                                          {"value", "7+7"}}));
    EXPECT_EQ(typed.value("success", false), true) << typed.dump();
    EXPECT_TRUE(keys.wrote("typed: 7+7"));
}

TEST_F(ProgramApps, APressNeedsNoActionInAGtk3OrAGtk4App) {
    const test_support::SampleForm form;
    const test_support::SampleForm keys{test_support::SampleForm::kKeys};
    ASSERT_TRUE(form.up() && keys.up());
    start();
    const struct {
        std::string_view app;
        const test_support::SampleForm& shown;
        std::string_view role;
        std::string_view name;
        std::string_view line;
    } cases[] = {
        {kForm, form, "Button", "Send", "pressed: Send"},
        {kForm, form, "CheckBox", "Large print", "ticked: yes"},
        {"Sample Keys", keys, "Button", "7", "pressed: 7"},
        {"Sample Keys", keys, "Button", "Clear", "pressed: Clear"},
    };
    for (const auto& c : cases) {
        const Json reading = ask(act("AppRead", {{"app", c.app}}));
        const Json control = element(reading, c.role, c.name);
        ASSERT_TRUE(control.contains("ref")) << c.app << " " << c.name << ": " << reading.dump();
        const Json pressed = ask(act("AppAct", {{"app", c.app}, {"ref", control["ref"]}, {"name", c.name}}));
        EXPECT_EQ(pressed.value("success", false), true) << c.app << " " << c.name << ": " << pressed.dump();
        EXPECT_TRUE(c.shown.wrote(c.line)) << c.app << " " << c.name;
    }
}

TEST_F(ProgramApps, AnAppThatStopsAnsweringDidNotAnswerWhileOtherActsAreServed) {
    test_support::SampleForm form;
    ASSERT_TRUE(form.up());
    start();
    const Json reading = ask(act("AppRead", {{"app", kForm}}));
    const Json freeze = element(reading, "Button", "Freeze");
    ASSERT_TRUE(freeze.contains("ref")) << reading.dump();

    const Json press =
        act("AppAct", {{"app", kForm}, {"ref", freeze["ref"]}, {"name", "Freeze"}, {"action", "press"}});
    // The first press arms it; the second finds it answering the name it checks, and then nothing.
    const Json armed = ask(press);
    ASSERT_EQ(armed.value("success", false), true) << armed.dump();
    ASSERT_TRUE(form.wrote("armed"));
    const int pressed = hand({press}).front();
    ASSERT_TRUE(form.wrote("frozen"));
    const auto others = hand({act("ComputerFiles", {{"path", "~"}}), act("ComputerApps", Json::object())});
    const auto files = answer(others[0]);
    const auto apps = answer(others[1]);
    const auto frozen = answer(pressed);
    ASSERT_TRUE(files && apps && frozen);
    EXPECT_EQ(files->value("success", false), true) << files->dump();
    EXPECT_EQ(apps->value("success", false), true) << apps->dump();
    EXPECT_EQ(
        (*frozen)["receipt"],
        "Could not act in sample-form: sample-form did not answer after the press \u2014 read it again to "
        "see whether it took.")
        << frozen->dump();
    // The frozen app's answer came last: the others did not wait for it.
    const auto order = answered_order();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "c-" + std::to_string(pressed));
}

// An app that keeps its controls off the accessibility bus, as a GTK 2 app does without its bridge, while its
// window shows on the display: the agent is told they cannot be read, with the window the display shows.
TEST_F(ProgramApps, AnAppWithoutTheAccessibilityBridgeIsToldAsSuchNotAsWithoutAWindow) {
    test_support::SampleForm form{test_support::SampleForm::kForm, false, {{"NO_AT_BRIDGE", "1"}}};
    ASSERT_TRUE(form.up());
    start();
    const Json reading = ask(act("AppRead", {{"app", "sample-form"}}));
    ASSERT_EQ(reading.value("success", false), true) << reading.dump();
    EXPECT_EQ(reading.value("controls_readable", Json()), false) << reading.dump();
    EXPECT_EQ(reading["window"], kForm);
    const Json windows = reading.value("windows", Json::array());
    ASSERT_EQ(windows.size(), 1u) << reading.dump();
    EXPECT_EQ(windows[0]["title"], kForm);
    EXPECT_EQ(
        reading["receipt"],
        "sample-form's controls cannot be read: it does not give them to assistive tools, so none of them "
        "can be pressed or set. It has 1 window open: \u201cSample Form\u201d. AppSee shows what is in "
        "them.");
}

TEST_F(ProgramApps, WithoutAnAccessibilityBusTheAppActsAreRefused) {
    test_support::SampleForm form;
    ASSERT_TRUE(form.up());
    start({{"AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent"}});
    const Json reading = ask(act("AppRead", {{"app", kForm}}));
    EXPECT_EQ(reading["success"], false);
    EXPECT_EQ(reading["record"]["reason"], "accessibility") << reading.dump();
    const Json pressed =
        ask(act("AppAct", {{"app", kForm}, {"ref", "0"}, {"name", "Send"}, {"action", "press"}}));
    EXPECT_EQ(pressed["record"]["reason"], "accessibility") << pressed.dump();
}

}  // namespace

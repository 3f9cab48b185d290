// The working frame on a real desktop: the `wenlox` program working in the tests' own GTK app
// (tests/sample-form/) under a window manager, on the session's own X server, against a loopback executor.
// The frame's windows are found and pressed from outside, as the member's desktop sees them: by name with
// xdotool, placed with xwininfo, the pill's buttons told apart by their colour on the pill.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/proc.hpp"
#include "base/text.hpp"
#include "mac/linux/x11.hpp"
#include "support/desktop_home.hpp"
#include "support/paired_program.hpp"
#include "support/processes.hpp"
#include "support/sample_form.hpp"
#include "support/stand_ins.hpp"
#include "support/window_manager.hpp"
#include "test_paths.hpp"

namespace {

base::proc::Result x(std::string_view program, std::vector<std::string> args) {
    return test_support::desktop_tool(program, std::move(args), std::chrono::seconds(20));
}

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

constexpr auto kFrameAnswersWithin = 60s;
constexpr std::string_view kFrameForm = "Sample Form";
constexpr std::string_view kWorking = "Ada is working here";
constexpr std::string_view kPaused = "Paused \u2014 you're working here";

struct Placed {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Placed& placed) {
    return out << placed.width << "×" << placed.height << "+" << placed.x << "+" << placed.y;
}

// A window's place on the screen and size, as xwininfo tells them.
std::optional<Placed> placed(const std::string& window) {
    const auto told = x("xwininfo", {"-id", window});
    if (!told.ok()) return std::nullopt;
    Placed out;
    const auto read = [&](std::string_view key, int& into) {
        const auto at = told.out.find(key);
        if (at == std::string::npos) return false;
        into = std::atoi(told.out.c_str() + at + key.size());
        return true;
    };
    if (!read("Absolute upper-left X:", out.x) || !read("Absolute upper-left Y:", out.y) ||
        !read("Width:", out.width) || !read("Height:", out.height))
        return std::nullopt;
    return out;
}

// A window of the frame: its X window and where it lies.
struct Panel {
    std::string window;
    Placed at;
};

// The frame's windows on screen whose pill says `text`: the border first (the larger), then the pill; empty
// unless there are both.
std::vector<Panel> frame_saying(std::string_view text) {
    const auto found = x("xdotool", {"search", "--onlyvisible", "--name", "^" + std::string(text) + "$"});
    std::vector<Panel> out;
    for (const auto line : base::text::lines(found.out)) {
        if (line.empty()) continue;
        if (const auto at = placed(std::string(line))) out.push_back({std::string(line), *at});
    }
    if (out.size() != 2) return {};
    if (out[0].at.width * out[0].at.height < out[1].at.width * out[1].at.height) std::swap(out[0], out[1]);
    return out;
}

// The app's window (its client window, inside the window manager's decoration).
std::optional<mac::x11::Client> frame_window_of(pid_t pid) {
    for (const auto& client : mac::x11::clients())
        if (client.pid == pid) return client;
    return std::nullopt;
}

Placed placed(const mac::x11::Client& client) {
    return {client.x, client.y, static_cast<int>(client.width), static_cast<int>(client.height)};
}

// Where the frame lies around that window: the border exactly over it, the pill centred on it, 30 high, 14
// above its bottom edge.
::testing::AssertionResult around(const std::vector<Panel>& frame, const Placed& window) {
    if (frame.size() != 2) return ::testing::AssertionFailure() << "no frame is shown";
    const Placed& border = frame[0].at;
    const Placed& pill = frame[1].at;
    if (border != window)
        return ::testing::AssertionFailure()
               << "the border lies at " << border << ", the window at " << window;
    const bool centred = std::abs((pill.x + pill.width / 2.0) - (window.x + window.width / 2.0)) <= 1;
    if (pill.height != 30 || pill.y != window.y + window.height - 14 - 30 || !centred)
        return ::testing::AssertionFailure() << "the pill lies at " << pill << ", the window at " << window;
    return ::testing::AssertionSuccess();
}

// The pill's buttons from its right end (Stop first): the middle of each on the screen, found as the runs
// of the pill's middle row that are lighter than the pill.
std::vector<std::pair<int, int>> buttons(const Panel& pill) {
    const auto picture = mac::x11::picture(static_cast<std::uint32_t>(std::stoul(pill.window)));
    if (!picture) return {};
    const int row = static_cast<int>(picture->height / 2);
    const auto pill_coloured = [&](int column) {
        const std::uint8_t* pixel = picture->pixels.data() + (row * picture->width + column) * 3;
        return std::abs(pixel[0] - 222) < 16 && std::abs(pixel[1] - 90) < 16 && std::abs(pixel[2] - 43) < 16;
    };
    std::vector<std::pair<int, int>> out;
    int column = static_cast<int>(picture->width) - 3;
    for (int found = 0; found < 2; ++found) {
        while (column > 0 && pill_coloured(column))
            --column;
        const int right = column;
        while (column > 0 && !pill_coloured(column))
            --column;
        out.emplace_back(pill.at.x + (column + 1 + right) / 2, pill.at.y + row);
    }
    return out;
}

bool click(int at_x, int at_y) {
    return x("xdotool", {"mousemove", "--sync", std::to_string(at_x), std::to_string(at_y), "click", "1"})
        .ok();
}

class FrameOnScreen : public testing::Test {
protected:
    using Compositor = test_support::WindowManager::Compositor;

    ~FrameOnScreen() override {
        if (other_) other_->end();
    }

    // The window manager first, then the app, so that the app's window is managed from the start.
    void manage(Compositor compositor = Compositor::none) {
        manager_.emplace(compositor);
        ASSERT_TRUE(manager_->up());
        ASSERT_TRUE(form_.emplace().up());
    }

    // Another app, which the member works in when the agent starts.
    void elsewhere() {
        auto started = base::proc::start({.program = "/usr/bin/xmessage",
                                          .args = {"-geometry", "300x80+900+880", "another app"},
                                          .detached = true});
        ASSERT_TRUE(started);
        other_ = std::move(*started);
        // Its window first shows, which on a busy machine may take longer than xdotool's own wait.
        std::string shown;
        ASSERT_TRUE(test_support::eventually([&] {
            shown = x("xdotool", {"search", "--onlyvisible", "--name", "^xmessage$"}).out;
            return shown.find_first_of("0123456789") == 0;
        }));
        ASSERT_TRUE(activate(static_cast<std::uint32_t>(std::stoul(shown))));
    }

    void start() {
        test_support::write_file(
            fs::path{std::getenv("XDG_DATA_HOME")} / "applications" / "sample-form.desktop",
            "[Desktop Entry]\nType=Application\nName=Sample Form\nExec=" WENLOX_SAMPLE_FORM "\n");
        ASSERT_TRUE(program_.start());
        // Its window first shows, which on a busy machine may take longer than xdotool's own wait.
        ASSERT_TRUE(test_support::eventually([] {
            return !x("xdotool", {"search", "--onlyvisible", "--name", "^wenlox$"}).out.empty();
        }));
        aside();
    }

    // The program's own window out of the way (minimised), so that it covers neither the app nor the frame.
    // It comes forward again at times while the test runs (seen on a busy machine: active over the whole
    // screen when a click meant for the app came), so this is done again before each click and picture.
    static void aside() {
        const auto shown = x("xdotool", {"search", "--onlyvisible", "--name", "^wenlox$"});
        for (const auto window : base::text::lines(shown.out)) {
            if (!window.empty()) {
                EXPECT_TRUE(x("xdotool", {"windowminimize", "--sync", std::string(window)}).ok()) << window;
            }
        }
    }

    // A click on the screen, with the program's own window out of the way first.
    static bool press(int at_x, int at_y) {
        aside();
        return click(at_x, at_y);
    }

    // Makes the window the active one, as the member's click would, and waits until the window manager says
    // so.
    static bool activate(std::uint32_t window) {
        return x("xdotool", {"windowactivate", "--sync", std::to_string(window)}).ok() &&
               test_support::eventually([&] { return mac::x11::active() == window; });
    }

    // Hands out one act of the turn at the next poll; its call's number.
    int hand(std::string_view name, Json arguments, std::string_view turn, std::string_view by = "Ada") {
        const int call = next_++;
        executor_.hand_out(Json::array({{{"name", name},
                                         {"call_id", "c-" + std::to_string(call)},
                                         {"nonce", turn},
                                         {"by", by},
                                         {"arguments", std::move(arguments)}}}));
        return call;
    }

    // The answer of a call once it is posted; nothing while it is not (yet).
    std::optional<Json> posted(int call) const {
        const std::string path = "/api/executor/acts/c-" + std::to_string(call);
        for (const auto& request : executor_.requests()) {
            if (request.method != "POST" || request.path != path) continue;
            if (const auto body = base::json::parse(request.body)) return (*body)["result"];
        }
        return std::nullopt;
    }
    Json answer(int call) {
        for (const auto until = std::chrono::steady_clock::now() + kFrameAnswersWithin;
             std::chrono::steady_clock::now() < until && !program_.started().ended();) {
            if (auto found = posted(call)) return *found;
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "call " << call << " was not answered";
        return Json::object();
    }

    // Waits until the frame saying `text` lies around the app's window; the frame as last seen.
    std::vector<Panel> framed(std::string_view text, pid_t app) {
        std::vector<Panel> frame;
        test_support::eventually([&] {
            frame = frame_saying(text);
            const auto window = frame_window_of(app);
            return window && around(frame, placed(*window));
        });
        return frame;
    }

    // A picture of the whole screen, the program's own window out of the way, kept in the build's folder
    // `screenshots`.
    static void keep_screen(std::string_view name) {
        aside();
        const fs::path folder = test_support::screenshots();
        EXPECT_TRUE(x("import", {"-window", "root", (folder / name).string()}).ok()) << folder / name;
    }

    std::optional<test_support::WindowManager> manager_;
    std::optional<test_support::SampleForm> form_;
    std::optional<base::proc::Started> other_;
    test_support::PairedProgram program_;
    test_support::Executor& executor_ = program_.executor();
    int next_ = 0;
};

// The member works in the app when the turn's first act comes: the act waits, the frame shows paused around
// the app's window, follows it as it moves and is resized, leaves while it is minimised or another workspace
// shows, and Stop ends the turn: the act under way answers at once, and the service is asked to stop the
// turn.
TEST_F(FrameOnScreen, FollowsTheWindowAndStopEndsTheTurn) {
    manage();
    const auto& form = *form_;
    start();
    ASSERT_TRUE(activate(frame_window_of(form.pid())->id));

    const int reading = hand("AppRead", {{"app", kFrameForm}}, "turn-1");
    auto frame = framed(kPaused, form.pid());
    ASSERT_TRUE(around(frame, placed(*frame_window_of(form.pid()))));
    EXPECT_FALSE(posted(reading)) << "the act went on in the member's app";

    const auto window = frame_window_of(form.pid());
    ASSERT_TRUE(x("xdotool", {"windowmove", "--sync", std::to_string(window->id), "380", "260"}).ok());
    frame = framed(kPaused, form.pid());
    const auto moved = frame_window_of(form.pid());
    ASSERT_TRUE(around(frame, placed(*moved)));
    EXPECT_NE(placed(*moved), placed(*window));
    ASSERT_TRUE(x("xdotool", {"windowsize", "--sync", std::to_string(window->id), "520", "380"}).ok());
    frame = framed(kPaused, form.pid());
    const auto resized = frame_window_of(form.pid());
    ASSERT_TRUE(around(frame, placed(*resized)));
    EXPECT_EQ(resized->width, 520u);
    keep_screen("frame-paused.png");

    // Gone while the window is minimised, and while another workspace shows.
    const std::string id = std::to_string(window->id);
    ASSERT_TRUE(x("xdotool", {"windowminimize", "--sync", id}).ok());
    EXPECT_TRUE(test_support::eventually([&] { return frame_saying(kPaused).empty(); }));
    ASSERT_TRUE(x("xdotool", {"windowactivate", "--sync", id}).ok());
    frame = framed(kPaused, form.pid());
    ASSERT_TRUE(around(frame, placed(*frame_window_of(form.pid()))));
    ASSERT_TRUE(x("xdotool", {"set_desktop", "1"}).ok());
    EXPECT_TRUE(test_support::eventually([&] { return frame_saying(kPaused).empty(); }));
    ASSERT_TRUE(x("xdotool", {"set_desktop", "0"}).ok());
    frame = framed(kPaused, form.pid());
    ASSERT_TRUE(around(frame, placed(*frame_window_of(form.pid()))));

    const auto pressed = buttons(frame[1]);
    ASSERT_EQ(pressed.size(), 2u);
    const auto stopped_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(press(pressed[0].first, pressed[0].second));
    const Json stopped = answer(reading);
    // Well before the 25 seconds after which a paused act gives up by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 15s);
    EXPECT_EQ(stopped.value("success", true), false) << stopped.dump();
    EXPECT_EQ(stopped["record"].value("reason", ""), "paused") << stopped.dump();
    EXPECT_TRUE(test_support::eventually([&] {
        for (const auto& request : executor_.requests())
            if (request.method == "POST" && request.path == "/api/executor/stop")
                return base::json::parse(request.body).value_or(Json::object()) == Json{{"nonce", "turn-1"}};
        return false;
    }));
    EXPECT_TRUE(test_support::eventually([&] { return frame_saying(kPaused).empty(); }));
    // A stopped turn does nothing more.
    const Json again = answer(hand("AppRead", {{"app", kFrameForm}}, "turn-1"));
    EXPECT_EQ(again["record"].value("reason", ""), "paused") << again.dump();
}

// The agent works in the app while the member is elsewhere; the member's click into the app, through the
// border, takes it over: the pill turns paused, the turn's next act waits, and Continue lets it go on.
TEST_F(FrameOnScreen, ClickingIntoTheAppTakesItOverUntilContinue) {
    manage();
    const auto& form = *form_;
    start();
    elsewhere();

    const Json read = answer(hand("AppRead", {{"app", kFrameForm}}, "turn-2"));
    ASSERT_EQ(read.value("success", false), true) << read.dump();
    auto frame = framed(kWorking, form.pid());
    ASSERT_TRUE(around(frame, placed(*frame_window_of(form.pid()))));
    keep_screen("frame-working.png");

    // A click on the app's left edge, where the border lies over it.
    const auto window = frame_window_of(form.pid());
    ASSERT_TRUE(press(window->x + 1, window->y + static_cast<int>(window->height) / 2));
    frame = framed(kPaused, form.pid());
    ASSERT_TRUE(around(frame, placed(*frame_window_of(form.pid()))));
    EXPECT_EQ(mac::x11::active(), window->id);

    const int waiting = hand("AppRead", {{"app", kFrameForm}}, "turn-2");
    const auto pressed = buttons(frame[1]);
    ASSERT_EQ(pressed.size(), 2u);
    EXPECT_FALSE(posted(waiting)) << "the act went on in the member's app";
    ASSERT_TRUE(press(pressed[1].first, pressed[1].second));
    const Json went_on = answer(waiting);
    EXPECT_EQ(went_on.value("success", false), true) << went_on.dump();
    frame = framed(kWorking, form.pid());
    EXPECT_TRUE(around(frame, placed(*frame_window_of(form.pid()))));
}

// Where a compositor blends, the border is a see-through window over the whole of the app's, with its glow:
// a click anywhere on the app still reaches the app, and the pill's Stop still ends the turn.
TEST_F(FrameOnScreen, WithACompositorTheBorderIsSeeThroughAndLetsClicksThrough) {
    manage(Compositor::blending);
    const auto& form = *form_;
    start();
    elsewhere();

    const Json read = answer(hand("AppRead", {{"app", kFrameForm}}, "turn-3"));
    ASSERT_EQ(read.value("success", false), true) << read.dump();
    auto frame = framed(kWorking, form.pid());
    ASSERT_TRUE(around(frame, placed(*frame_window_of(form.pid()))));
    keep_screen("frame-composited.png");

    const auto window = frame_window_of(form.pid());
    ASSERT_TRUE(press(window->x + static_cast<int>(window->width) / 2, window->y + 10));
    frame = framed(kPaused, form.pid());
    ASSERT_TRUE(around(frame, placed(*frame_window_of(form.pid()))));
    EXPECT_EQ(mac::x11::active(), window->id);

    const auto pressed = buttons(frame[1]);
    ASSERT_EQ(pressed.size(), 2u);
    ASSERT_TRUE(press(pressed[0].first, pressed[0].second));
    EXPECT_TRUE(test_support::eventually([&] { return frame_saying(kPaused).empty(); }));
}

// An app window narrower than the pill, at the screen's left edge: the pill goes under the window, clear of
// the app's controls, and whole on the screen.
TEST_F(FrameOnScreen, ThePillOfANarrowWindowLiesUnderItOnTheScreen) {
    manage();
    const auto& form = *form_;
    start();
    const std::string id = std::to_string(frame_window_of(form.pid())->id);
    ASSERT_TRUE(
        x("xdotool", {"windowsize", "--sync", id, "300", "400", "windowmove", "--sync", id, "0", "100"})
            .ok());
    elsewhere();

    constexpr std::string_view kLongName = "Ada of the Analytical Engine Society";
    const Json read = answer(hand("AppRead", {{"app", kFrameForm}}, "turn-4", kLongName));
    ASSERT_EQ(read.value("success", false), true) << read.dump();
    const std::string saying = std::string(kLongName) + " is working here";
    std::vector<Panel> frame;
    ASSERT_TRUE(test_support::eventually([&] { return (frame = frame_saying(saying)).size() == 2; }));
    const Placed window = placed(*frame_window_of(form.pid()));
    const Placed& pill = frame[1].at;
    EXPECT_EQ(frame[0].at, window);
    EXPECT_GT(pill.width, window.width) << pill;
    EXPECT_GE(pill.x, 0) << pill;
    EXPECT_LE(pill.x + pill.width, 1280) << pill;
    EXPECT_EQ(pill.y, window.y + window.height + 6)
        << "the pill lies at " << pill << ", the window at " << window;
    keep_screen("frame-narrow.png");
}

}  // namespace

// The page-command handler as a page meets it: calls through the fake application's bridge, with recording
// bodies where a test needs to see what was decoded, and with the program's own bodies.
#include "commands/dispatch.hpp"

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "computer/agent/init.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/config.hpp"
#include "computer/finder.hpp"
#include "computer/workspace/edit_file.hpp"
#include "desktop/window.hpp"
#include "mac/dragging.hpp"
#include "support/fake_app.hpp"
#include "support/fake_opener.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"
#include "wenlox/build.hpp"

namespace commands {
namespace {

namespace fs = std::filesystem;
using base::Json;
using computer::Computer;
using computer::finder::Finder;

// A body that answers what it was given: each argument of its row under its key, null when not given.
Outcome recorded(Given& given) {
    Json out = Json::object();
    for (const Argument& argument : find(given.command())->arguments) {
        const std::string key{argument.key};
        switch (argument.kind) {
            case Kind::text:
                out[key] = given.maybe_text(key) ? Json(*given.maybe_text(key)) : Json(nullptr);
                break;
            case Kind::boolean:
                out[key] = given.maybe_boolean(key) ? Json(*given.maybe_boolean(key)) : Json(nullptr);
                break;
            case Kind::count:
                out[key] = given.count(key);
                break;
            case Kind::texts:
                out[key] = given.maybe_texts(key) ? Json(*given.maybe_texts(key)) : Json(nullptr);
                break;
            case Kind::map: {
                const auto pairs = given.maybe_map(key);
                if (!pairs) {
                    out[key] = nullptr;
                    break;
                }
                out[key] = Json::object();
                for (const auto& [name, value] : *pairs)
                    out[key][name] = value;
            }
        }
    }
    return out;
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override { app.handle_commands(handler(app)); }

    test_support::TempDir dir;
    test_support::ScopedEnv home{"HOME", dir.path().string()};
    test_support::FakeApp app;
};

class Decoding : public Dispatch {
protected:
    void SetUp() override {
        Dispatch::SetUp();
        app.manage(computer);
        app.manage(std::make_shared<Finder>());
    }
    std::shared_ptr<Computer> computer =
        std::make_shared<Computer>(dir.path() / "computer.json", computer::Config{});
};

TEST_F(Decoding, FollowsTheTableWithTheFrameworksTexts) {
    const std::string_view taken[] = {"computer_pair", "computer_rename",    "computer_list",
                                      "computer_move", "finder_set_enabled", "resident_open",
                                      "window_pin",    "window_compact",     "resident_attention"};
    std::vector<std::unique_ptr<base::Replaced<Body>>> bodies;
    for (const auto name : taken)
        bodies.push_back(std::make_unique<base::Replaced<Body>>(body(name), recorded));

    const Json object = Json::object();
    const struct {
        std::string_view what;
        std::string command;
        Json arguments;
        shell::Reply reply;
    } cases[] = {
        {"the missing one of two",
         "computer_pair",
         {{"token", "t"}, {"user", "u"}},
         std::unexpected("invalid args `api` for command `computer_pair`: command computer_pair missing "
                         "required key api")},
        {"of two missing, only the first is named",
         "computer_pair",
         {{"user", "u"}},
         std::unexpected("invalid args `token` for command `computer_pair`: command computer_pair missing "
                         "required key token")},
        {"an optional key missing",
         "computer_rename",
         {{"path", "/a"}, {"name", "b"}},
         Json{{"path", "/a"}, {"name", "b"}, {"workspaceId", nullptr}}},
        {"an optional key null",
         "computer_rename",
         {{"path", "/a"}, {"name", "b"}, {"workspaceId", nullptr}},
         Json{{"path", "/a"}, {"name", "b"}, {"workspaceId", nullptr}}},
        {"an optional key given",
         "computer_rename",
         {{"path", "/a"}, {"name", "b"}, {"workspaceId", "w1"}},
         Json{{"path", "/a"}, {"name", "b"}, {"workspaceId", "w1"}}},
        {"an optional key of the wrong type",
         "computer_rename",
         {{"path", "/a"}, {"name", "b"}, {"workspaceId", 7}},
         std::unexpected(
             "invalid args `workspaceId` for command `computer_rename`: invalid type: integer `7`, "
             "expected a string")},
        {"an extra key", "computer_list", {{"path", "/a"}, {"sort", "name"}}, Json{{"path", "/a"}}},
        {"a required key null",
         "computer_list",
         {{"path", nullptr}},
         std::unexpected(
             "invalid args `path` for command `computer_list`: invalid type: null, expected a string")},
        {"arguments that are no object", "computer_list", Json::array({"/a"}),
         std::unexpected(
             "invalid args `path` for command `computer_list`: command computer_list missing required "
             "key path")},
        {"a list holding a number",
         "computer_move",
         {{"paths", {"a", 5}}},
         std::unexpected(
             "invalid args `paths` for command `computer_move`: invalid type: integer `5`, expected a "
             "string")},
        {"a text for a list",
         "computer_move",
         {{"paths", "a"}},
         std::unexpected(
             "invalid args `paths` for command `computer_move`: invalid type: string \"a\", expected a "
             "sequence")},
        {"a list",
         "computer_move",
         {{"paths", {"a", "b"}}, {"to", nullptr}},
         Json{{"paths", {"a", "b"}}, {"to", nullptr}, {"workspaceId", nullptr}}},
        {"a text for a boolean",
         "finder_set_enabled",
         {{"enabled", "yes"}},
         std::unexpected(
             "invalid args `enabled` for command `finder_set_enabled`: invalid type: string \"yes\", "
             "expected a boolean")},
        {"a fraction for a boolean",
         "window_pin",
         {{"on", 1.5}},
         std::unexpected(
             "invalid args `on` for command `window_pin`: invalid type: floating point `1.5`, expected "
             "a boolean")},
        {"a boolean for a text",
         "resident_open",
         {{"surface", true}},
         std::unexpected(
             "invalid args `surface` for command `resident_open`: invalid type: boolean `true`, expected "
             "a string")},
        {"a list for a map",
         "resident_open",
         {{"surface", "s"}, {"params", Json::array()}},
         std::unexpected(
             "invalid args `params` for command `resident_open`: invalid type: sequence, expected a map")},
        {"a map holding a number",
         "resident_open",
         {{"surface", "s"}, {"params", {{"a", 1}}}},
         std::unexpected(
             "invalid args `params` for command `resident_open`: invalid type: integer `1`, expected a "
             "string")},
        {"a map",
         "resident_open",
         {{"surface", "s"}, {"params", {{"b", "2"}, {"a", "1"}}}},
         Json{{"surface", "s"}, {"params", {{"b", "2"}, {"a", "1"}}}}},
        {"a map for a boolean",
         "window_pin",
         {{"on", object}},
         std::unexpected(
             "invalid args `on` for command `window_pin`: invalid type: map, expected a boolean")},
        {"an unregistered state, before any argument", "resident_attention", object,
         std::unexpected("Command resident_attention needs the state `me`, which is not registered.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the glance panel may open a surface.
        const std::string window = c.command == "resident_open" ? "glance" : "main";
        EXPECT_EQ(app.call(window, c.command, c.arguments), c.reply);
    }

    // Bytes hold no argument, optional ones included; a command without arguments runs all the same.
    EXPECT_EQ(app.call_bytes("main", "computer_list", "raw").error(),
              "invalid args `path` for command `computer_list`: command computer_list expected a value for "
              "key path "
              "but the IPC call used a bytes payload");
    EXPECT_EQ(app.call_bytes("main", "window_compact", "raw"), Json::object());
}

TEST_F(Decoding, CountsAreWholeNumbersThatFitInThirtyTwoBits) {
    // The row's arguments as the bridge decodes them, without its state.
    Row row = *find("resident_attention");
    row.states.clear();
    const struct {
        Json needs;
        std::optional<std::string> error;
    } cases[] = {
        {0, std::nullopt},
        {4294967295u, std::nullopt},
        {-1, "invalid value: integer `-1`, expected u32"},
        {4294967296u, "invalid value: integer `4294967296`, expected u32"},
        {Json::parse("-1"), "invalid value: integer `-1`, expected u32"},
        {Json::parse("4294967296"), "invalid value: integer `4294967296`, expected u32"},
        {1.5, "invalid type: floating point `1.5`, expected u32"},
        {Json::parse("2.0"), "invalid type: floating point `2.0`, expected u32"},
        {"3", "invalid type: string \"3\", expected u32"},
        {nullptr, "invalid type: null, expected u32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needs.dump());
        Given given{app, "main", row};
        const auto failed = given.decode(Json{{"needs", c.needs}, {"running", 2}});
        if (c.error) {
            EXPECT_EQ(failed, "invalid args `needs` for command `resident_attention`: " + *c.error);
            continue;
        }
        ASSERT_EQ(failed, std::nullopt);
        EXPECT_EQ(given.count("needs"), c.needs.get<std::uint32_t>());
        EXPECT_EQ(given.count("running"), 2u);
        EXPECT_EQ(given.maybe_texts("lines"), std::nullopt) << "without lines it runs with none";
    }
}

TEST_F(Dispatch, AnUnregisteredStateNamesTheArgumentAndTheCommand) {
    base::Replaced status{body("finder_status"), recorded};
    base::Replaced list{body("computer_list"), recorded};
    EXPECT_EQ(app.call("main", "computer_list", {{"path", "/a"}}).error(),
              "Command computer_list needs the state `state`, which is not registered.");
    EXPECT_EQ(app.call("main", "finder_status").error(),
              "Command finder_status needs the state `computer`, which is not registered.");
    app.manage(std::make_shared<Computer>(dir.path() / "computer.json", computer::Config{}));
    EXPECT_EQ(app.call("main", "finder_status").error(),
              "Command finder_status needs the state `state`, which is not registered.");
}

TEST_F(Dispatch, OnceTheAgentStartedItsStatesAreFound) {
    test_support::ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
    base::ManualClock clock;
    const auto started = computer::agent::init(app, clock);
    ASSERT_TRUE(started);
    const auto& agent = *started;
    EXPECT_EQ(app.state<Computer>(), agent->shared());
    EXPECT_EQ(app.state<Finder>(), computer::finder::registered());

    std::vector<const void*> seen;
    base::Replaced status{body("finder_status"), [&](Given& given) -> Outcome {
                              seen = {&given.state<Computer>("computer"), &given.state<Finder>("state")};
                              return Json::object();
                          }};
    EXPECT_EQ(app.call("main", "finder_status"), Json::object());
    EXPECT_EQ(seen, (std::vector<const void*>{agent->shared().get(), computer::finder::registered().get()}));
}

TEST_F(Dispatch, InlineCommandsRunOnTheMainThreadAndTasksOnTheBlockingPool) {
    const auto where = [this](Given&) -> Outcome {
        return Json{{"main", app.on_main_thread()}, {"pool", base::pool_detail::on_pool_thread()}};
    };
    base::Replaced status{body("window_status"), where};
    base::Replaced notify{body("notify_status"), where};
    EXPECT_EQ(app.call("main", "window_status"), (Json{{"main", true}, {"pool", false}}));
    EXPECT_EQ(app.call("main", "notify_status"), (Json{{"main", false}, {"pool", true}}));
}

TEST_F(Dispatch, ATaskIsHandledAtOnceAndAnsweredByItsJob) {
    std::promise<void> go;
    auto released = go.get_future().share();
    base::Replaced status{body("notify_status"), [released](Given&) -> Outcome {
                              released.wait();
                              return std::unexpected("the member is away");
                          }};
    auto [sender, receiver] = base::one_shot<shell::Reply>();
    shell::Call call{
        "notify_status", Json::object(), "main",
        shell::Answer{"notify_status", [sender](shell::Reply reply) { sender.send(std::move(reply)); }}};
    EXPECT_TRUE(handle(app, call));
    go.set_value();
    const auto reply = receiver.wait_for(base::system_clock(), std::chrono::seconds{10});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error(), "the member is away");
}

TEST_F(Dispatch, ABodyThatThrowsFailsItsCallAlone) {
    base::Replaced status{body("window_status"),
                          [](Given& given) -> Outcome { return Json(given.text("no such key")); }};
    EXPECT_EQ(app.call("main", "window_status").error(),
              "Command window_status failed: command window_status has no argument no such key of that kind");
}

// A window to drag from, whose drops the member makes copies; it notes the windows the drags began in.
struct FakeDragging final : ::mac::Dragging {
    std::vector<std::string> windows;
    bool has_window(std::string_view) override { return true; }
    bool begin(std::string_view window, const std::vector<fs::path>&, Source& source) override {
        windows.emplace_back(window);
        source.ended(kCopy);
        return true;
    }
};

class Bodies : public Decoding {};

TEST_F(Bodies, TheProgramsOwnAnswerThroughTheBridge) {
    EXPECT_EQ(
        app.call("main", "finder_status"),
        (Json{{"supported", false}, {"browser", "finder"}, {"on", true}, {"locations", Json::array()}}));

    EXPECT_EQ(app.call("main", "finder_set_enabled", {{"enabled", false}}), (Json{{"on", false}}));
    const auto written = computer::parse_config(test_support::read_file(dir.path() / "computer.json"));
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->finder_off);

    EXPECT_EQ(app.call("main", "finder_open", {{"workspace", "w1"}, {"path", nullptr}}),
              (Json{{"ok", false}}));

    const fs::path root = dir.path() / "wenlox-Plans";
    test_support::write_file(root / "a.txt", "a");
    app.state<Finder>()->replace_locations({{{"id", "w1"}, {"enabled", true}, {"path", root.string()}}});
    test_support::Faked<::mac::Dragging, FakeDragging> dragging;
    EXPECT_EQ(app.call("main", "finder_drag", {{"workspace", "w1"}, {"places", {"a.txt"}}}),
              (Json{{"ok", true}, {"ended", "copied"}}));
    EXPECT_EQ(dragging->windows, std::vector<std::string>{"main"});

    const auto coding = app.call("main", "computer_coding");
    ASSERT_TRUE(coding) << coding.error();
    EXPECT_EQ((*coding)["folders"], Json::array());
    EXPECT_EQ((*coding)["full"], Json::array());
    // Full control for a folder the coding agent was never let into: the body's failure is the call's.
    EXPECT_EQ(
        app.call("main", "computer_coding_full", {{"folder", "~/Projects"}, {"on", true}}).error(),
        "A coding agent was never let into that folder; it is let in the first time work is handed over "
        "there.");

    // Asked for another app, the member closes the chooser.
    EXPECT_EQ(app.call("main", "computer_edit_file", {{"path", "/workspace/a.docx"}, {"app", "other"}}),
              (Json{{"ok", false}, {"why", "cancelled"}, {"reason", "No app was chosen."}}));
    EXPECT_EQ(app.file_choices().size(), 1u);
}

TEST_F(Bodies, TheMembersOpeningsAnswerThroughTheBridge) {
    const std::string off = "Switch on This computer in the wenlox app first.";
    EXPECT_EQ(app.call("main", "computer_reveal", {{"path", "/a"}}),
              (Json{{"ok", false}, {"why", "failed"}, {"reason", off}}));
    EXPECT_EQ(app.call("main", "computer_open_file", {{"path", "/a"}, {"app", "other"}}),
              (Json{{"ok", false}, {"why", "failed"}, {"reason", off}}));
    EXPECT_EQ(app.call("main", "computer_open_app", {{"name", "Calculator"}}),
              (Json{{"ok", false}, {"why", "off"}, {"reason", off}}));
    EXPECT_EQ(app.call("main", "computer_openers", {{"path", "/a/README"}}),
              (Json{{"ok", true}, {"apps", Json::array()}}));
    EXPECT_TRUE(app.file_choices().empty());
}

TEST_F(Bodies, TheApprovalKeyCommandsAnswerThroughTheBridge) {
    const test_support::ScopedEnv data{"XDG_DATA_HOME", (dir.path() / "data").string()};
    const std::string member = "0f8fad5b-d9cb-469f-a165-70867728950e";
    EXPECT_EQ(app.call("main", "approval_key_status", {{"user", "me"}}).error(), "not a member");
    EXPECT_EQ(app.call("main", "approval_key_keep", {{"user", member}, {"key", nullptr}}), Json(nullptr));
    EXPECT_EQ(app.call("main", "approval_key_sign", {{"user", member}, {"act", "{"}}).error(),
              "the act does not read");
    EXPECT_EQ(app.call("main", "approval_key_remove", {{"user", member}, {"target", member}, {"nonce", "n"}})
                  .error(),
              "no_key");
}

// The page asks to open a page of the web app in the browser: an address whose host a browser reads
// otherwise than the reader here, past a backslash, is refused.
TEST_F(Bodies, LinksOpenTakesTheWebAppsPagesAlone) {
    test_support::Faked<::mac::Opener, test_support::FakeOpener> opener;
    const std::string host{build::kWebHost};
    EXPECT_EQ(app.call("main", "links_open", {{"url", "https://evil.example\\@" + host + "/"}}).error(),
              "Not allowed to open url");
    EXPECT_EQ(app.call("main", "links_open", {{"url", "https://www." + host + "/w/1"}}), Json(nullptr));
    ASSERT_EQ(opener->opened().size(), 1u);
    EXPECT_EQ(opener->opened()[0], (::mac::Open{.what = ::mac::Address{"https://www." + host + "/w/1"}}));
}

TEST_F(Bodies, TheWindowShapesAnswerThroughTheBridge) {
    desktop::window::manage(app);
    EXPECT_EQ(app.call("main", "window_status"), (Json{{"compact", false}, {"pinned", false}}));
    EXPECT_EQ(
        app.call("main", "window_pin", {{"on", true}}),
        (Json{{"ok", false}, {"compact", false}, {"pinned", false}, {"error", "The window is not there."}}));
    app.set_screens({{.size = {1440, 900}, .scale = 1.0}});
    ASSERT_TRUE(app.build_window({.label = "main", .width = 1280, .height = 860}));
    EXPECT_EQ(app.call("main", "window_compact"), (Json{{"ok", true}, {"compact", true}, {"pinned", false}}));
    EXPECT_EQ(app.look("main")->inner, (shell::Size{400, 860}));
    EXPECT_EQ(app.emitted().back().first, "window-shape");
}

}  // namespace
}  // namespace commands

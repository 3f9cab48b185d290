#include "computer/agent/perform.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/apps.hpp"
#include "computer/apps/running.hpp"
#include "computer/apps/turn.hpp"
#include "computer/core/computer.hpp"
#include "computer/frame.hpp"
#include "mac/permissions.hpp"
#include "support/fake_ax.hpp"
#include "support/fake_permissions.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer::agent {
namespace {

namespace fs = std::filesystem;
using base::Json;

// On a Mac its apps' scripts change Keynote, Pages and Numbers documents; nothing here writes them back.
TEST(PerformWords, TheMacsWordsStandBesideThisComputers) {
    EXPECT_EQ(
        kNoEditors,
        (base::Worded{.on_mac = "Only a Word, Excel or PowerPoint file, a PDF, or on a Mac a Keynote, Pages "
                                "or Numbers file, is changed this way; a text file is written whole with "
                                "ComputerWriteFile.",
                      .on_linux = "Only a Word, Excel or PowerPoint file or a PDF is changed this way; a "
                                  "text file is written whole with ComputerWriteFile."}));
}

constexpr std::string_view kOff =
    R"({"success":false,"receipt":"The member has switched This computer off in the wenlox app, so nothing )"
    R"(was done.","record":{"act":"refused","subject":"","changed":false,"reason":"off"}})";

// The working frame as the dispatcher meets it: it records every hold asked for and every hold given back.
struct FakeFrame {
    struct Entered {
        std::string nonce, by;
        std::int64_t pid;
        bool active;
        bool operator==(const Entered&) const = default;
    };
    std::vector<Entered> entered;
    int released = 0;
    bool paused = false;
    base::Replaced<decltype(frame::enter)::Signature> enter{
        frame::enter,
        [this](std::string_view nonce, std::string_view by, std::int64_t pid,
               bool active) -> std::optional<frame::Working> {
            entered.push_back({std::string(nonce), std::string(by), pid, active});
            if (paused) return std::nullopt;
            return frame::Working{[this] { ++released; }};
        }};
};

const apps::Running kMail{
    .name = "Mail", .process = "MailProc", .names = {"Mail", "MailProc"}, .pid = 42, .active = true};

class Dispatcher : public ::testing::Test {
protected:
    Config enabled() const {
        Config config;
        config.enabled = true;
        config.folders = {dir.path().string()};
        config.machine = "m-1";
        return config;
    }

    // An entry that records the calls it gets and answers as the test says.
    struct Recording {
        Recording(Entry& entry, std::function<Outcome(const Call&)> answer = nullptr)
            : replaced(entry, [this, answer = std::move(answer)](const Call& call) -> Outcome {
                  calls.push_back({call.name, call.path, call.kind, call.offset, call.arguments, call.app});
                  return answer ? answer(call) : Outcome{acts::ok("Done.")};
              }) {}
        struct Seen {
            std::string name, path, kind;
            std::uint64_t offset;
            Json arguments;
            std::optional<acts::Addressed> app;
        };
        std::vector<Seen> calls;
        base::Replaced<Entry::Signature> replaced;
    };

    // Running apps as a test names them: "Mail" runs; "Never" is refused.
    base::Replaced<decltype(apps::window_app)::Signature> apps{
        apps::window_app, [](Computer&, std::string_view name) -> apps::Found {
            name = base::text::trim(name);
            if (name == "Mail") return kMail;
            if (name == "Never") return std::unexpected(acts::why("never", "Never is kept out."));
            return std::nullopt;
        }};
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", enabled()};
    FakeFrame frame;
};

TEST_F(Dispatcher, SwitchedOffRefusesEveryActWithReasonOff) {
    Recording reading{files::read_text_entry};
    computer.update([](Config& config) { config.enabled = false; });
    for (const char* name : {"ComputerReadFile", "AppRead", "Frobnicate", ""}) {
        const Json act = {
            {"name", name}, {"nonce", "n"}, {"arguments", {{"path", "~/a.txt"}, {"app", "Mail"}}}};
        EXPECT_EQ(base::json::compact(perform(computer, act)), kOff) << name;
    }
    EXPECT_TRUE(reading.calls.empty());
    EXPECT_TRUE(frame.entered.empty());
    EXPECT_EQ(base::json::compact(acts::switched_off()), kOff);
    EXPECT_EQ(
        base::json::compact(acts::switched_off(false)),
        R"({"success":false,"receipt":"The member has switched This computer off in the wenlox app, so )"
        R"(nothing was done.","record":{"act":"refused","subject":"","changed":false}})");
}

TEST_F(Dispatcher, AnActItDoesNotKnowIsRefusedByName) {
    base::Replaced<Entry::Signature> unbuilt{files::find_entry, nullptr};
    const struct {
        Json act;
        std::string receipt;
    } cases[] = {
        {{{"name", "Frobnicate"}}, "Frobnicate is not an act this computer performs."},
        {{{"arguments", {{"path", "~/a"}}}}, " is not an act this computer performs."},
        {{{"name", 7}}, " is not an act this computer performs."},
        {{{"name", "ComputerFind"}, {"arguments", {{"query", "x"}}}},
         "ComputerFind is not an act this computer performs."},
    };
    for (const auto& c : cases) {
        const Json answer = perform(computer, c.act);
        EXPECT_EQ(answer["success"], false);
        EXPECT_EQ(answer["receipt"], c.receipt);
        EXPECT_EQ(answer["record"]["act"], "refused");
    }
}

TEST_F(Dispatcher, AnOperationGetsTheActAsReadAndItsRefusalBecomesAFailure) {
    Recording reading{pdf::read_entry, [](const Call& call) -> Outcome {
                          if (call.offset == 0) return std::unexpected(acts::why("unread", "Read it first."));
                          return Json{{"success", true}, {"receipt", "Read."}, {"items", 2}};
                      }};
    const Json act = {{"name", "ComputerReadFile"},
                      {"call_id", "c"},
                      {"arguments", {{"path", " ~/A.PDF "}, {"offset", 20}, {"extra", true}}}};
    EXPECT_EQ(perform(computer, act), (Json{{"success", true}, {"receipt", "Read."}, {"items", 2}}));
    ASSERT_EQ(reading.calls.size(), 1u);
    EXPECT_EQ(reading.calls[0].name, "ComputerReadFile");
    EXPECT_EQ(reading.calls[0].path, " ~/A.PDF ");
    EXPECT_EQ(reading.calls[0].kind, "pdf");
    EXPECT_EQ(reading.calls[0].offset, 20u);
    EXPECT_EQ(reading.calls[0].arguments, act["arguments"]);

    const Json refused =
        perform(computer, {{"name", "ComputerReadFile"}, {"arguments", {{"path", "~/a.pdf"}}}});
    EXPECT_EQ(
        base::json::compact(refused),
        R"({"success":false,"receipt":"Read it first.","record":{"act":"refused","subject":"","changed":false,"reason":"unread"}})");

    // Arguments that are no object count as none.
    Recording listing{apps::apps_entry};
    perform(computer, {{"name", "ComputerApps"}, {"arguments", "all"}});
    ASSERT_EQ(listing.calls.size(), 1u);
    EXPECT_EQ(listing.calls[0].arguments, Json::object());
}

TEST_F(Dispatcher, AnEditNoEditorTakesIsRefused) {
    const Json answer =
        perform(computer, {{"name", "ComputerEditFile"}, {"arguments", {{"path", "~/a.txt"}}}});
    EXPECT_EQ(answer["receipt"], kNoEditor);
    EXPECT_EQ(
        answer["receipt"],
        "Only a Word, Excel or PowerPoint file or a PDF is changed this way; a text file is written whole "
        "with ComputerWriteFile.");
    EXPECT_FALSE(answer["record"].contains("reason"));
}

TEST_F(Dispatcher, AnActWithoutANonceTakesNoHold) {
    mac::Installed<mac::Permissions> permissions{std::make_unique<test_support::FakePermissions>(true, true)};
    Recording reading{apps::app_read_entry};
    for (const Json& nonce : {Json(), Json(""), Json(5)}) {
        Json act = {{"name", "AppRead"}, {"by", "Ada"}, {"arguments", {{"app", "Mail"}}}};
        if (!nonce.is_null()) act["nonce"] = nonce;
        EXPECT_EQ(perform(computer, act)["success"], true) << nonce.dump();
    }
    EXPECT_EQ(reading.calls.size(), 3u);
    EXPECT_TRUE(frame.entered.empty());
}

TEST_F(Dispatcher, PausedRefusesAndPerformsNothing) {
    mac::Installed<mac::Permissions> permissions{
        std::make_unique<test_support::FakePermissions>(true, false)};
    Recording acting{apps::app_act_entry};
    frame.paused = true;
    const Json answer =
        perform(computer,
                {{"name", "AppAct"}, {"nonce", "turn-1"}, {"by", "Ada"}, {"arguments", {{"app", " Mail "}}}});
    EXPECT_EQ(
        base::json::compact(answer),
        "{\"success\":false,\"receipt\":\"Nothing was done: they are working in Mail themselves, so work "
        "there is paused until they press Continue on it. Tell them that in one line; do not try another "
        "way.\",\"record\":{\"act\":\"refused\",\"subject\":\"\",\"changed\":false,\"reason\":\"paused\"}}");
    EXPECT_TRUE(acting.calls.empty());
    EXPECT_EQ(frame.entered, (std::vector<FakeFrame::Entered>{{"turn-1", "Ada", 42, true}}));
    EXPECT_EQ(frame.released, 0);
}

TEST_F(Dispatcher, EveryWayOutReleasesTheHold) {
    mac::Installed<mac::Permissions> permissions{std::make_unique<test_support::FakePermissions>(true, true)};
    const std::function<Outcome(const Call&)> endings[] = {
        [](const Call&) -> Outcome { return acts::ok("Pressed."); },
        [](const Call&) -> Outcome { return std::unexpected("The button is greyed out."); },
        [](const Call&) -> Outcome { throw std::runtime_error("gone"); },
    };
    int expected = 0;
    for (const auto& ending : endings) {
        Recording acting{apps::app_act_entry, ending};
        const Json act = {{"name", "AppAct"}, {"nonce", "turn-1"}, {"arguments", {{"app", "Mail"}}}};
        try {
            perform(computer, act);
        } catch (const std::runtime_error&) {
            // The pool that runs the dispatcher turns this into the answer that the act could not run.
        }
        EXPECT_EQ(acting.calls.size(), 1u);
        EXPECT_EQ(frame.released, ++expected);
    }
}

TEST_F(Dispatcher, AppsAreHeldOnlyWhileTheProgramMaySeeThem) {
    Recording acting{apps::app_act_entry};
    Recording seeing{see::mac::window_entry};
    const struct {
        bool trusted, screen;
        const char* name;
        bool held;
    } cases[] = {
        {false, true, "AppAct", false},
        {true, false, "AppAct", true},
        {true, false, "AppSee", false},
        {false, true, "AppSee", true},
    };
    for (const auto& c : cases) {
        mac::Installed<mac::Permissions> permissions{
            std::make_unique<test_support::FakePermissions>(c.trusted, c.screen)};
        frame.entered.clear();
        EXPECT_EQ(perform(computer,
                          {{"name", c.name}, {"nonce", "n"}, {"arguments", {{"app", "Mail"}}}})["success"],
                  true);
        EXPECT_EQ(frame.entered.size(), c.held ? 1u : 0u) << c.name << c.trusted << c.screen;
    }
    EXPECT_EQ(acting.calls.size(), 2u);
    EXPECT_EQ(seeing.calls.size(), 2u);
}

TEST_F(Dispatcher, AppSeeAddressesTheAppItFindsOrTheNameAsked) {
    mac::Installed<mac::Permissions> permissions{
        std::make_unique<test_support::FakePermissions>(false, false)};
    Recording seeing{see::mac::window_entry};
    perform(computer, {{"name", "AppSee"}, {"arguments", {{"app", "Mail"}}}});
    perform(computer, {{"name", "AppSee"}, {"arguments", {{"app", "  Preview \t"}}}});
    const Json refused = perform(computer, {{"name", "AppSee"}, {"arguments", {{"app", "Never"}}}});

    ASSERT_EQ(seeing.calls.size(), 2u);
    EXPECT_EQ(seeing.calls[0].app, (acts::Addressed{"Mail", "MailProc", 42}));
    EXPECT_EQ(seeing.calls[1].app, (acts::Addressed{"Preview", "Preview", 0}));
    EXPECT_EQ(refused["receipt"], "Never is kept out.");
    EXPECT_EQ(refused["record"]["reason"], "never");
}

// Pages runs with the file the act reads in its front window.
class FrontDocument : public Dispatcher {
protected:
    FrontDocument() {
        test_support::write_file(dir.path() / "Plan.pages", "pages");
        // Pages' front window names the document as apps do, with white space around the URL.
        auto window = test_support::FakeElement::make("AXWindow", "Plan");
        window->on_read = [this, shown = window.get()](std::string_view name) {
            if (name == "AXDocument") shown->store(name, " file://" + front + "\n");
        };
        auto app = test_support::FakeElement::make("AXApplication", "Pages");
        app->with("AXWindows", ::mac::Elements{window});
        ax->add_app(7, app);
    }

    std::string front = (dir.path() / "Plan.pages").string();
    // Pages reads it, as on a Mac: LibreOffice is not asked to.
    base::tools::Pointed no_soffice{"soffice", ""};
    mac::Installed<mac::Permissions> permissions{
        std::make_unique<test_support::FakePermissions>(true, false)};
    base::Replaced<decltype(apps::owner)::Signature> owner{
        apps::owner, [](std::string_view kind) -> std::optional<apps::DocApp> {
            if (kind == "pages") return apps::DocApp{.name = "Pages", .kind = "pages"};
            return std::nullopt;
        }};
    base::Replaced<decltype(apps::window_app)::Signature> pages{
        apps::window_app, [](Computer&, std::string_view name) -> apps::Found {
            if (name == "Pages")
                return apps::Running{.name = "Pages", .process = "Pages", .names = {"Pages"}, .pid = 7};
            return std::nullopt;
        }};
    test_support::Faked<::mac::Accessibility, test_support::FakeAccessibility> ax;
    Recording reading{native::read_entry};
    Recording editing{native::edit_entry};
};

TEST_F(FrontDocument, AReadWithoutPartTakesAHoldAndWithPartNone) {
    const std::string path = (dir.path() / "Plan.pages").string();
    const struct {
        Json arguments;
        bool held;
    } cases[] = {
        {{{"path", path}}, true},
        {{{"path", " " + path + " "}}, true},
        {{{"path", path}, {"part", nullptr}}, false},
        {{{"path", path}, {"part", "2"}}, false},
        {{{"path", path}, {"set", {{"tags", Json::array()}}}}, false},
    };
    for (const auto& c : cases) {
        frame.entered.clear();
        frame.released = 0;
        perform(computer,
                {{"name", "ComputerReadFile"}, {"nonce", "n"}, {"by", "Ada"}, {"arguments", c.arguments}});
        const std::vector<FakeFrame::Entered> held = {{"n", "Ada", 7, false}};
        EXPECT_EQ(frame.entered, c.held ? held : std::vector<FakeFrame::Entered>{}) << c.arguments.dump();
        EXPECT_EQ(frame.released, c.held ? 1 : 0) << c.arguments.dump();
    }

    frame.entered.clear();
    perform(computer, {{"name", "ComputerEditFile"}, {"nonce", "n"}, {"arguments", {{"path", path}}}});
    EXPECT_EQ(frame.entered.size(), 1u);
    EXPECT_EQ(editing.calls.size(), 1u);
}

TEST_F(FrontDocument, AnotherDocumentInFrontOrNoTrustTakesNoHold) {
    const std::string path = (dir.path() / "Plan.pages").string();
    const Json act = {{"name", "ComputerReadFile"}, {"nonce", "n"}, {"arguments", {{"path", path}}}};

    front = test_support::write_file(dir.path() / "Other.pages", "other").string();
    perform(computer, act);
    EXPECT_TRUE(frame.entered.empty());

    front = path;
    {
        mac::Installed<mac::Permissions> untrusted{
            std::make_unique<test_support::FakePermissions>(false, true)};
        perform(computer, act);
        EXPECT_TRUE(frame.entered.empty());
    }
    // Outside the granted folders the guard refuses, so no app is asked.
    computer.update([](Config& config) { config.folders = {"/nowhere"}; });
    perform(computer, act);
    EXPECT_TRUE(frame.entered.empty());
    EXPECT_EQ(reading.calls.size(), 3u);
}

TEST_F(FrontDocument, AnActOnTheFileHoldsTheWindowShowingItOnlyWhileSwitchedOn) {
    const std::string path = (dir.path() / "Plan.pages").string();
    const Json act = {
        {"name", "ComputerSave"}, {"nonce", "n"}, {"by", "Ada"}, {"arguments", {{"path", path}}}};
    {
        auto hold = apps::hand_on_file(computer, act);
        ASSERT_TRUE(hold && *hold);
        EXPECT_EQ(frame.entered, (std::vector<FakeFrame::Entered>{{"n", "Ada", 7, false}}));
    }
    EXPECT_EQ(frame.released, 1);

    frame.paused = true;
    const auto paused = apps::hand_on_file(computer, act);
    ASSERT_FALSE(paused);
    EXPECT_EQ(acts::fail(paused.error())["record"]["reason"], "paused");
    frame.paused = false;

    // Without a nonce there is no turn to hold.
    Json unturned = act;
    unturned.erase("nonce");
    const auto none = apps::hand_on_file(computer, unturned);
    EXPECT_TRUE(none && !*none);

    frame.entered.clear();
    computer.update([](Config& config) { config.enabled = false; });
    const auto off = apps::hand_on_file(computer, act);
    EXPECT_TRUE(off && !*off);
    computer.update([](Config& config) { config.enabled = true; });
    front = test_support::write_file(dir.path() / "Other.pages", "other").string();
    const auto elsewhere = apps::hand_on_file(computer, act);
    EXPECT_TRUE(elsewhere && !*elsewhere);
    EXPECT_TRUE(frame.entered.empty());
}

}  // namespace
}  // namespace computer::agent

#include "computer/apps/app_act.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "support/fake_permissions.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer::apps {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::int32_t kPid = 42;
const Json kNone;  // no `approvals` in the act

// The Mac as a test plays it: the front window's reading, the document shown in it and the platform's answer
// to the press, with every reading and every press counted.
struct FakeAppMac final : AppMac {
    Json window = {{"window", "Cart"}, {"elements", Json::array()}};
    std::optional<std::string> document;
    Json answer = {{"ok", true}};
    int reads = 0;
    std::vector<std::string> pressed;  // "{pid} {ref} {label} {action} {value}"

    Json read(std::string_view, std::int64_t) override {
        ++reads;
        return window;
    }
    std::optional<std::string> front_document(std::int64_t) override { return document; }
    Json act(std::string_view, std::int64_t pid, bool, std::string_view ref, std::string_view expected,
             std::string_view action, std::string_view value) override {
        pressed.push_back(fmt::format("{} {} {} {} {}", pid, ref, expected, action, value));
        return answer;
    }
};

// A window whose controls carry the words, one control each.
Json window_saying(std::string_view title, const std::vector<std::string>& words) {
    Json elements = Json::array();
    for (const auto& one : words)
        elements.push_back({{"ref", "0"}, {"role", "StaticText"}, {"name", one}});
    return {{"window", title}, {"elements", std::move(elements)}};
}

class AppAct : public ::testing::Test {
protected:
    AppAct() { running(kPid); }

    void running(std::int64_t pid) {
        workspace->apps = {::mac::RunningApp{.bundle = fs::path{"/Applications/Shop.app"},
                                             .shown = "Shop",
                                             .pid = pid,
                                             .active = true,
                                             .regular = true}};
    }
    Config config() const {
        Config made;
        made.enabled = true;
        made.folders = {granted.path().string()};
        return made;
    }
    static Json act_with(const Json& approvals) {
        Json act = {{"name", "AppAct"}};
        if (!approvals.is_null()) act["approvals"] = approvals;
        return act;
    }
    std::expected<Json, std::string> press(std::string_view name, const Json& act = Json::object(),
                                           std::string_view action = "press") {
        return app_act(computer, mac, act.empty() ? act_with(kNone) : act,
                       Press{.app = "Shop",
                             .ref = "0.1",
                             .name = std::string(name),
                             .action = std::string(action),
                             .value = "x"});
    }

    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    ::mac::Installed<::mac::Permissions> permissions{
        std::make_unique<test_support::FakePermissions>(true, true)};
    test_support::TempDir dir;
    test_support::TempDir granted;
    Computer computer{dir.path() / "computer.json", config()};
    FakeAppMac mac;
};

TEST_F(AppAct, TheGuardHoldsWhatPaysSignsUpAgreesClosesOrErases) {
    const Json pays_only = Json::array({"pays"});
    const struct {
        std::string label;
        std::string action;
        Json window;  // what the app's window says
        Json approvals;
        std::vector<std::string> held;  // empty: pressed (or set) at once
        bool left;
        int reads;  // the window is read only when the guard needs it, and then once
    } cases[] = {
        {"Buy now", "set", window_saying("Cart", {}), kNone, {}, false, 0},
        {"Buy now", "press", window_saying("Cart", {}), kNone, {"pays"}, false, 1},
        {"Buy now", "press", window_saying("Cart", {}), Json::array({"erases"}), {}, true, 0},
        {"Confirm", "press", window_saying("Cart", {"Total", "$12.00"}), kNone, {"pays"}, false, 1},
        {"Confirm", "press", window_saying("Cart", {"Your details"}), kNone, {}, true, 1},
        {"Cancel", "press", window_saying("Plan", {"This cannot be undone."}), kNone, {}, false, 0},
        {"Cancel subscription",
         "press",
         window_saying("Plan", {"This cannot be undone."}),
         kNone,
         {"erases"},
         false,
         1},
        {"Cancel subscription",
         "press",
         window_saying("Plan", {"You can come back any time."}),
         kNone,
         {},
         false,
         1},
        {"Delete account",
         "press",
         window_saying("Settings", {"This is permanent."}),
         kNone,
         {"closes"},
         true,
         1},
        {"I agree",
         "press",
         window_saying("News", {"We use cookies and our terms apply."}),
         kNone,
         {},
         false,
         1},
        {"I agree", "press", window_saying("Sign in", {"Terms of Service"}), kNone, {"agrees"}, false, 1},
        {"구매하기", "press", window_saying("장바구니", {}), kNone, {"pays"}, false, 1},
        {"구매하기", "press", window_saying("장바구니", {}), Json::array(), {}, true, 0},
        // `approvals` names what needs the member: a text, or a class in capitals, names nothing.
        {"Buy now", "press", window_saying("Cart", {}), "pays", {"pays"}, false, 1},
        {"Buy now", "press", window_saying("Cart", {}), Json::array({"Pays"}), {}, true, 0},
        {"Buy now", "press", window_saying("Cart", {}), pays_only, {"pays"}, false, 1},
        {"Sign up", "press", window_saying("Join", {}), pays_only, {}, false, 0},
        {"Sign up", "press", window_saying("Join", {}), kNone, {"signs_up"}, false, 1},
    };
    for (const auto& c : cases) {
        const std::string what = c.label + " " + c.action + " " + c.window.dump() + " " + c.approvals.dump();
        mac = FakeAppMac{};
        mac.window = c.window;
        const auto answer = press(c.label, act_with(c.approvals), c.action);
        ASSERT_TRUE(answer) << what << ": " << answer.error();
        EXPECT_EQ(mac.reads, c.reads) << what;
        if (!c.held.empty()) {
            EXPECT_EQ((*answer)["error"], "held") << what;
            EXPECT_EQ((*answer)["held"]["class"], Json(c.held)) << what;
            EXPECT_TRUE(mac.pressed.empty()) << what;
            continue;
        }
        EXPECT_EQ(mac.pressed.size(), 1u) << what;
        const Json& record = (*answer)["record"];
        EXPECT_EQ(record["act"], c.action == "set" ? "filled" : "pressed") << what;
        EXPECT_EQ(record.contains("left"), c.left) << what;
        EXPECT_EQ(record.value("left", true), true) << what;  // when there, it is true
    }
}

TEST_F(AppAct, TheHeldAnswerCarriesTheCardAndASignoffReleasesOnePress) {
    const auto held = press("Buy now");
    ASSERT_TRUE(held) << held.error();
    const std::string card =
        R"({"class":["pays"],"press":{"kind":"control","label":"Buy now"},"site":"Shop","window":"Cart"})";
    const Json expected = {
        {"success", false},
        {"error", "held"},
        {"receipt",
         "Pressing \u201cBuy now\u201d in Shop waits for the member's approval; nothing was pressed."},
        {"record", {{"act", "press"}, {"subject", "Shop"}, {"changed", false}}},
        {"held",
         {{"class", Json::array({"pays"})},
          {"drawing", card},
          {"hash", base::sha256_hex(card)},
          {"doc", "42:" + base::sha256_hex("Cart\nBuy now").substr(0, 32)}}}};
    EXPECT_EQ(base::json::compact(*held), base::json::compact(expected));
    EXPECT_EQ(mac.reads, 1);

    const Json given = (*held)["held"];
    Json act = act_with(kNone);
    act["signoff"] = {{"hash", given["hash"]}, {"doc", given["doc"]}, {"id", "once"}};
    const auto pressed = press("Buy now", act);
    ASSERT_TRUE(pressed) << pressed.error();
    EXPECT_EQ((*pressed)["receipt"], "Pressed \u201cBuy now\u201d in Shop.");
    EXPECT_EQ(mac.pressed, std::vector<std::string>{"42 0.1 Buy now press x"});

    const auto replayed = press("Buy now", act);
    ASSERT_TRUE(replayed);
    EXPECT_EQ((*replayed)["error"], "held");
    EXPECT_EQ(mac.pressed.size(), 1u);

    // A fresh sign-off drawn for this card does not release the press in another window or another process.
    act["signoff"]["id"] = "other window";
    mac.window["window"] = "Cart (2)";
    EXPECT_EQ((*press("Buy now", act))["error"], "held");
    act["signoff"]["id"] = "other process";
    mac.window["window"] = "Cart";
    running(kPid + 1);
    EXPECT_EQ((*press("Buy now", act))["error"], "held");
    EXPECT_EQ(mac.pressed.size(), 1u);
}

TEST_F(AppAct, APressOnADocumentInAGrantedFolderIsWitnessed) {
    const fs::path report = test_support::write_file(granted.path() / "Report.txt", "draft");
    test_support::TempDir elsewhere;
    const fs::path outside = test_support::write_file(elsewhere.path() / "Other.txt", "draft");

    mac.document = "file://" + report.string();
    mac.answer = {{"ok", true}, {"value_after", "Saved"}};
    const auto answer = press("Save");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["receipt"], "Pressed \u201cSave\u201d in Shop \u2014 it reads \u201cSaved\u201d.");
    ASSERT_TRUE(answer->contains("witness"));
    const Json& entry = (*answer)["witness"][0];
    EXPECT_EQ(entry["before"], entry["after"]);
    EXPECT_EQ(entry["after"]["sha256"], base::sha256_hex("draft"));
    EXPECT_EQ(acts::freshness(computer, report, acts::file_state(report)), acts::Freshness::known);

    mac.document = "file://" + outside.string();
    const auto unwitnessed = press("Save");
    ASSERT_TRUE(unwitnessed);
    EXPECT_FALSE(unwitnessed->contains("witness"));
    EXPECT_EQ(acts::freshness(computer, outside, acts::file_state(outside)), acts::Freshness::never_read);
}

TEST_F(AppAct, ThePlatformsRefusalsBecomeTheActs) {
    const struct {
        Json answer;
        std::string action;
        std::string text;
        std::optional<std::string> reason;
    } cases[] = {
        {{{"error", "signin"}},
         "set",
         "Nothing was typed: \u201cSave\u201d in Shop takes a password, and that is the member's own to "
         "type. Say "
         "so in a line.",
         "signin"},
        {{{"error", "name"}, {"now", "Save As\u2026"}},
         "press",
         "Nothing done: the control at 0.1 is now \u201cSave As\u2026\u201d, not \u201cSave\u201d. Read the "
         "window again.",
         std::nullopt},
        {{{"error", "name"}},
         "press",
         "Nothing done: the control at 0.1 is now \u201c\u201d, not \u201cSave\u201d. Read the window again.",
         std::nullopt},
        {{{"error", "a menu item is pressed, not set"}},
         "set",
         "Could not act in Shop: a menu item is pressed, not set.",
         std::nullopt},
        {{{"error", "no control at 0.1"}},
         "press",
         "Could not act in Shop: no control at 0.1.",
         std::nullopt},
    };
    for (const auto& c : cases) {
        mac.answer = c.answer;
        const auto answer = press("Save", act_with(kNone), c.action);
        ASSERT_FALSE(answer) << c.answer.dump();
        const acts::Plain said = acts::plain(answer.error());
        EXPECT_EQ(said.text, c.text);
        EXPECT_EQ(said.code, c.reason) << c.text;
    }
    EXPECT_EQ(mac.pressed.size(), std::size(cases));
}

TEST_F(AppAct, AnythingButSetIsAPress) {
    const struct {
        std::string_view asked;
        std::string_view told;
    } cases[] = {{"", "press"}, {"click", "press"}, {"Set", "press"}, {"press", "press"}, {"set", "set"}};
    for (const auto& c : cases) {
        mac.pressed.clear();
        const auto answer = press("Save", act_with(kNone), c.asked);
        ASSERT_TRUE(answer) << c.asked << ": " << answer.error();
        ASSERT_EQ(mac.pressed.size(), 1u) << c.asked;
        EXPECT_EQ(mac.pressed.front(), fmt::format("{} 0.1 Save {} x", kPid, c.told)) << c.asked;
        EXPECT_EQ((*answer)["record"]["act"], c.told == "set" ? "filled" : "pressed") << c.asked;
    }
}

TEST_F(AppAct, WithoutAccessibilityNothingIsReadOrPressed) {
    ::mac::Installed<::mac::Permissions> untrusted{
        std::make_unique<test_support::FakePermissions>(false, false)};
    const Json answer = agent::perform(
        computer,
        {{"name", "AppAct"}, {"arguments", {{"app", "Shop"}, {"ref", "0.1"}, {"name", "Buy now"}}}});
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["record"]["reason"], "accessibility");

    const auto refused = press("Buy now");
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error(),
        acts::why("accessibility",
                  "The desktop's accessibility bus does not answer, so wenlox cannot reach other apps."));
    EXPECT_EQ(mac.reads, 0);
    EXPECT_TRUE(mac.pressed.empty());
}

}  // namespace
}  // namespace computer::apps

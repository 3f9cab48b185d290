#include "computer/acts/answers.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

namespace computer::acts {
namespace {

using base::Json;

const std::string kUs = "\x1f";

Json refusal(std::string receipt, std::optional<std::string> reason) {
    Json record = {{"act", "refused"}, {"subject", ""}, {"changed", false}};
    if (reason) record["reason"] = *reason;
    return {{"success", false}, {"receipt", std::move(receipt)}, {"record", std::move(record)}};
}

// In this build's words: what this computer lacks, where a Mac names the pane that grants the permission.
std::string permission_sentence(std::string_view lacking) {
    return "Nothing was done: this needs " + std::string(lacking) + " \xe2\x80\x94 tell them so in one line.";
}

const std::string kNoScreen =
    "pictures of other apps' windows, which wenlox takes on an X display or, in a Wayland session, through "
    "the desktop's screenshot portal (xdg-desktop-portal); this session has neither";
const std::string kNoScripting = "an app's scripting (Apple events), which this computer does not have";
const std::string kNoPhotos = "a photo library wenlox may use, which this computer does not have";

TEST(Answers, OkKeepsItsKeysInOrderAndLeavesOutAMissingRecord) {
    EXPECT_EQ(base::json::compact(ok("Read a.txt.")), R"({"success":true,"receipt":"Read a.txt."})");
    Json record = {{"act", "wrote"}, {"subject", "a.txt"}, {"changed", true}};
    EXPECT_EQ(
        base::json::compact(ok("Wrote a.txt.", record)),
        R"({"success":true,"receipt":"Wrote a.txt.","record":{"act":"wrote","subject":"a.txt","changed":true}})");
}

TEST(Answers, FailCarriesTheReasonFrameIntoTheRecord) {
    struct Case {
        std::string text;
        Json answer;
    };
    const Case cases[] = {
        {why("busy", "The app is busy."), refusal("The app is busy.", "busy")},
        // A frame in the middle of a text is cut out with its code.
        {"Before " + kUs + "busy" + kUs + "after", refusal("Before after", "busy")},
        // A code outside the closed set is dropped, and so is its frame.
        {why("failed", "It failed."), refusal("It failed.", std::nullopt)},
        // A lone separator is part of the text.
        {"one" + kUs + "two", refusal("one" + kUs + "two", std::nullopt)},
        // So is a stray one after a frame, and two around more than one word make no frame.
        {why("busy", "The file a" + kUs + "b.txt is locked"),
         refusal("The file a" + kUs + "b.txt is locked", "busy")},
        {"Files a" + kUs + "b and c" + kUs + "d differ.",
         refusal("Files a" + kUs + "b and c" + kUs + "d differ.", std::nullopt)},
        {"a" + kUs + kUs + "b", refusal("a" + kUs + kUs + "b", std::nullopt)},
        {"No path given.", refusal("No path given.", std::nullopt)},
        // Only the first frame's code counts; every frame is cut out.
        {why("never", "a") + why("busy", "b"), refusal("ab", "never")},
        {why("off", std::string(kSwitchedOff)), refusal(std::string(kSwitchedOff), "off")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fail(c.text), c.answer) << c.text;
}

TEST(Answers, PermissionRefusalsNameTheSettingsPane) {
    struct Case {
        std::string text;
        std::string pane;
        std::string reason;
    };
    const Case cases[] = {
        {why("screen", "Could not see the window."), kNoScreen, "screen"},
        {why("speech", "x"), "speech recognition, which this computer does not have", "speech"},
        {why("photos", "x"), kNoPhotos, "photos"},
        {why("contacts", "x"),
         "the desktop's contact store (Evolution Data Server), which does not answer on this computer",
         "contacts"},
        {why("calendars", "x"),
         "the desktop's calendar store (Evolution Data Server), which does not answer on this computer",
         "calendars"},
        {why("reminders", "x"),
         "the desktop's task lists (Evolution Data Server), which do not answer on this computer",
         "reminders"},
        {why("accessibility", "x"), "the desktop's accessibility bus, which does not answer on this computer",
         "accessibility"},
        {"execution error: Not Authorized To Send Apple Events to Mail.", kNoScripting, "automation"},
        {"Mail got an error: (-1743)", kNoScripting, "automation"},
        // A code that names no permission does not stop the Apple-event test.
        {why("no_means", "error -1743"), kNoScripting, "automation"},
        // A permission code goes before the Apple-event test.
        {why("photos", "error -1743"), kNoPhotos, "photos"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fail(c.text), refusal(permission_sentence(c.pane), c.reason)) << c.text;
}

// A Mac names the System Settings pane that grants a permission; this build says what this computer lacks.
TEST(Answers, ThePermissionWordsOfTheMacStandBesideThisComputers) {
    EXPECT_EQ(
        kNoPermissions,
        (base::Worded{.on_mac = "Nothing was done: macOS is not giving the wenlox app {} access, which this "
                                "needs. The member is shown a button for it under this step \u2014 tell "
                                "them so in one line, and do not write out the steps.",
                      .on_linux = "Nothing was done: this needs {} \u2014 tell them so in one line."}));
    const std::pair<std::string_view, std::string_view> mac_panes[] = {
        {"screen", "Screen Recording"},     {"speech", "Speech Recognition"}, {"photos", "Photos"},
        {"contacts", "Contacts"},           {"calendars", "Calendars"},       {"reminders", "Reminders"},
        {"accessibility", "Accessibility"},
    };
    ASSERT_EQ(kPanes.size(), std::size(mac_panes));
    for (std::size_t i = 0; i < kPanes.size(); ++i) {
        EXPECT_EQ(kPanes[i].first, mac_panes[i].first);
        EXPECT_EQ(kPanes[i].second.on_mac, mac_panes[i].second);
        EXPECT_EQ(switch_name(kPanes[i].first), kPanes[i].second.on_linux);
    }
    EXPECT_EQ(kAutomationPanes.on_mac, "Automation");
}

TEST(Answers, PlainSplitsTheFrame) {
    auto [code, text] = plain(why("not_granted", "Outside."));
    EXPECT_EQ(code, "not_granted");
    EXPECT_EQ(text, "Outside.");
    auto unframed = plain("Outside.");
    EXPECT_EQ(unframed.code, std::nullopt);
    EXPECT_EQ(unframed.text, "Outside.");
    // The code is matched exactly, letter case included.
    EXPECT_EQ(plain(why("Busy", "x")).code, std::nullopt);
    EXPECT_EQ(why("busy", "x"),
              "\x1f"
              "busy\x1f"
              "x");
}

TEST(Answers, SwitchNameKnowsOnlyThePermissionCodes) {
    EXPECT_EQ(switch_name("screen"), kNoScreen);
    EXPECT_EQ(switch_name("automation"), std::nullopt);
    EXPECT_EQ(switch_name("busy"), std::nullopt);
    EXPECT_EQ(unsent("all fine"), std::nullopt);
}

TEST(Answers, UtcWritesCalendarTime) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {951'782'400, "2000-02-29T00:00:00Z"},
        {1'798'675'200, "2026-12-31T00:00:00Z"},
        {-62'135'596'800, "0001-01-01T00:00:00Z"},
        {253'402'300'799, "9999-12-31T23:59:59Z"},
        {253'402'300'800, "10000-01-01T00:00:00Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utc(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace computer::acts

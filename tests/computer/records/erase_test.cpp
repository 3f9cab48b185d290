#include "computer/records/erase.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/digest.hpp"
#include "computer/core/computer.hpp"
#include "computer/records/doors.hpp"
#include "support/fake_records.hpp"
#include "support/stand_ins.hpp"

namespace computer::records {
namespace {

using base::Json;

const Item kReview{.id = "E7",
                   .title = "Review “Q4”",
                   .shelf = "Work",
                   .fields = {{"title", "Review “Q4”"},
                              {"calendar", "Work"},
                              {"starts", "2026-11-18 10:00"},
                              {"ends", "2026-11-18 11:00"},
                              {"repeats", "every week"},
                              {"people", "Ana (accepted); Bo (not answered); me (accepted, them)"}},
                   .invited = 2};

const std::string kCard =
    R"({"class":["erases"],"kind":"event","press":{"kind":"file","label":"Delete “Review “Q4”” for good"},)"
    R"("site":"Review “Q4”","where":"Calendar › Work · 2026-11-18 10:00 to 2026-11-18 11:00 · 2 invited · )"
    R"(repeats every week, every occurrence"})";

class RecordErasing : public ::testing::Test {
protected:
    RecordErasing() { records.items_in(Place::Calendar) = {kReview}; }

    Json erase_act(std::string_view address, Json extra = Json::object()) {
        Json act = {{"name", "CalendarErase"}, {"arguments", {{"address", address}}}};
        for (auto& [key, value] : extra.items())
            act[key] = value;
        return act_on(records, computer, {Place::Calendar, Class::erase}, act);
    }
    static std::string text(const Json& json) { return base::json::compact(json).value(); }
    bool removed() const {
        return std::ranges::any_of(records.calls,
                                   [](const std::string& call) { return call.starts_with("remove"); });
    }

    test_support::FakeRecords records;
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", Config{}};
};

TEST_F(RecordErasing, TheCardAndItsDocumentBindTheEventAsItReads) {
    EXPECT_EQ(erase_card(Place::Calendar, kReview).value(), kCard);
    const std::string printed_event =
        "title: Review “Q4”\ncalendar: Work\nstarts: 2026-11-18 10:00\nends: 2026-11-18 11:00\nrepeats: "
        "every "
        "week\npeople: Ana (accepted); Bo (not answered); me (accepted, them)";
    const std::string doc = "0:" + base::sha256_hex(kCard + "\n" + printed_event).substr(0, 40);
    EXPECT_EQ(erase_doc(Place::Calendar, kCard, kReview), doc);

    EXPECT_EQ(text(erase_act("calendar:Work/E7", {{"approvals", {"erases"}}})),
              R"({"success":false,"error":"held","receipt":"Deleting “Review “Q4”” for good waits for the )"
              R"(member's approval; nothing was changed.","record":{"act":"erase","subject":"Review “Q4”",)"
              R"("changed":false},"held":{"class":["erases"],"drawing":)" +
                  base::json::compact(Json(kCard)).value() + R"(,"hash":")" + base::sha256_hex(kCard) +
                  R"(","doc":")" + doc + R"("}})");
    EXPECT_FALSE(removed());
}

TEST_F(RecordErasing, ASignOffReleasesTheCardOnce) {
    const Json held = erase_act("calendar:Work/E7");
    ASSERT_EQ(held["error"], "held");
    const Json signoff = {
        {"hash", held["held"]["hash"]}, {"doc", held["held"]["doc"]}, {"id", "erase-once-7"}};

    EXPECT_EQ(
        text(erase_act("calendar:Work/E7", {{"approvals", {"erases"}}, {"signoff", signoff}})),
        R"({"success":true,"receipt":"Deleted “Review “Q4”” from Calendar for good. It repeated: every )"
        R"(occurrence is gone. Everyone invited is told by the calendar's own server.","record":{"act":)"
        R"("erased","subject":"Review “Q4”","changed":true,"left":true}})");
    EXPECT_TRUE(records.items_in(Place::Calendar).empty());

    // The same sign-off again, over the same event: spent.
    records.items_in(Place::Calendar) = {kReview};
    records.calls.clear();
    EXPECT_EQ(erase_act("calendar:Work/E7", {{"signoff", signoff}})["error"], "held");
    EXPECT_FALSE(removed());
}

TEST_F(RecordErasing, ApprovalsSayWhetherTheMemberMustApprove) {
    const struct {
        Json approvals;
        bool held;
    } cases[] = {
        {Json::array({"erases"}), true}, {Json::array({"installs", "erases"}), true},
        {Json("erases"), true},          {nullptr, true},
        {Json::array(), false},          {Json::array({"installs"}), false},
    };
    for (const auto& c : cases) {
        records.items_in(Place::Calendar) = {kReview};
        records.calls.clear();
        const Json answer = erase_act("calendar:Work/E7", {{"approvals", c.approvals}});
        EXPECT_EQ(answer.contains("held"), c.held) << c.approvals.dump();
        EXPECT_EQ(removed(), !c.held) << c.approvals.dump();
    }
}

TEST_F(RecordErasing, OneOccurrenceGoesAlone) {
    const Json answer = erase_act("calendar:Work/E7@2026-11-25T10:00", {{"approvals", Json::array()}});
    EXPECT_EQ(
        answer["receipt"],
        "Deleted “Review “Q4”” from Calendar for good. Only this occurrence; the others of the repeating "
        "event stay. Everyone invited is told by the calendar's own server.");
    EXPECT_EQ(records.calls.back(), "remove Calendar E7@2026-11-25T10:00");

    Item once = kReview;
    once.occurrence = "2026-11-25T10:00";
    EXPECT_EQ(where_of(Place::Calendar, once),
              "Calendar › Work · 2026-11-18 10:00 to 2026-11-18 11:00 · 2 invited");
    once.fields.pop_back();
    once.fields.pop_back();
    once.occurrence.reset();
    once.invited = 1;
    records.items_in(Place::Calendar) = {once};
    EXPECT_EQ(
        erase_act("calendar:Work/E7", {{"approvals", Json::array()}})["receipt"],
        "Deleted “Review “Q4”” from Calendar for good. The other person invited is told by the calendar's "
        "own server.");
}

TEST_F(RecordErasing, TheCardSaysWhereEachKindOfRecordIs) {
    const struct {
        Place kind;
        Item item;
        std::string where;
    } cases[] = {
        {Place::Reminders,
         {.title = "Pay rent", .shelf = "Home", .fields = {{"due", "2026-12-01"}}},
         "Reminders › Home · due 2026-12-01"},
        {Place::Reminders, {.title = "Call", .fields = {{"done", "no"}}}, "Reminders"},
        {Place::Contacts,
         {.title = "Ana", .fields = {{"email", "ana@example.com"}, {"phone", "+1"}}},
         "Contacts · ana@example.com"},
        {Place::Contacts,
         {.title = "Ana", .shelf = "Family", .fields = {{"organisation", "Acme"}, {"phone", "+1"}}},
         "Contacts › Family · Acme"},
        {Place::Calendar,
         {.title = "Lunch", .fields = {{"starts", "2026-11-18"}, {"ends", "2026-11-18"}}},
         "Calendar · 2026-11-18"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(where_of(c.kind, c.item), c.where);
}

TEST_F(RecordErasing, RefusesWhatItCannotErase) {
    records.errors["remove"] = "That event is not in Calendar any more.";
    EXPECT_EQ(
        text(erase_act("calendar:Work/E7", {{"approvals", Json::array()}})),
        R"({"success":false,"receipt":"That event is not in Calendar any more.","record":{"act":"refused",)"
        R"("subject":"","changed":false}})");
    EXPECT_EQ(erase_act("calendar:Work", {{"approvals", Json::array()}})["receipt"],
              "Nothing was done: calendar:Work is not one event — name one as its List gives it "
              "(calendar:Name/…).");
    EXPECT_EQ(
        erase_act("calendar:Work/E8")["receipt"],
        "Nothing was done: no event is at calendar:Work/E8 — it was removed, or the address is not one a "
        "List gave. List its calendar again.");
}

}  // namespace
}  // namespace computer::records

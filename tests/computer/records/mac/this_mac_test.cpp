#include "computer/records/mac/this_mac.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "computer/core/computer.hpp"
#include "computer/records/doors.hpp"
#include "support/fake_record_stores.hpp"
#include "support/faked.hpp"
#include "support/local_zone.hpp"
#include "support/stand_ins.hpp"

namespace computer::records::mac {
namespace {

using namespace std::chrono_literals;
using base::Json;
using test_support::Faked;

class RecordStoresOnThisMac : public ::testing::Test {
protected:
    Faked<::mac::EventStore, test_support::FakeEventStore> events;
    Faked<::mac::ContactStore, test_support::FakeContactStore> contacts;
    Faked<::mac::PhotoLibrary, test_support::FakePhotoLibrary> photos;
    base::ManualClock clock;
    ThisMac here{clock};
};

TEST_F(RecordStoresOnThisMac, ReadsEachFrameworksPermissionNumbers) {
    constexpr auto N = Access::NotAsked, R = Access::Restricted, D = Access::Denied, F = Access::Full,
                   W = Access::WriteOnly, L = Access::Limited;
    const struct {
        int status;
        Access event, contact, photo;
    } cases[] = {
        {0, N, N, N}, {1, R, R, R}, {2, D, D, D}, {3, F, F, F}, {4, W, F, L}, {5, D, D, D}, {-1, D, D, D},
    };
    for (const auto& c : cases) {
        events->statuses = {c.status, c.status};
        contacts->now = c.status;
        photos->now = c.status;
        EXPECT_EQ(here.access(Place::Calendar), c.event) << c.status;
        EXPECT_EQ(here.access(Place::Reminders), c.event) << c.status;
        EXPECT_EQ(here.access(Place::Contacts), c.contact) << c.status;
        EXPECT_EQ(here.access(Place::Photos), c.photo) << c.status;
    }
    // Calendar and Reminders are let in apart.
    events->statuses = {3, 2};
    EXPECT_EQ(here.access(Place::Calendar), Access::Full);
    EXPECT_EQ(here.access(Place::Reminders), Access::Denied);
}

TEST_F(RecordStoresOnThisMac, NotesAndMailNeedNoQuestion) {
    for (const Place kind : {Place::Notes, Place::Mail}) {
        EXPECT_EQ(here.access(kind), Access::Full);
        EXPECT_EQ(here.ask(kind), Access::Full);
    }
    EXPECT_EQ(events->question.asked + contacts->question.asked + photos->question.asked, 0);
}

TEST_F(RecordStoresOnThisMac, AskingReadsThePermissionAgainAfterTheAnswer) {
    events->question.answer = 3;
    EXPECT_EQ(here.ask(Place::Reminders), Access::Full);
    EXPECT_EQ(events->statuses[1], 3);
    EXPECT_EQ(events->statuses[0], 0);
    contacts->question.answer = 2;
    EXPECT_EQ(here.ask(Place::Contacts), Access::Denied);
    photos->question.answer = 4;
    EXPECT_EQ(here.ask(Place::Photos), Access::Limited);
    EXPECT_EQ(clock.waiting(), 0u);
}

TEST_F(RecordStoresOnThisMac, AnAnswerThatLeavesThePermissionUnaskedIsNotAGrant) {
    // The completion says "granted" while the store still says it has not asked.
    std::jthread asking{[&] { EXPECT_EQ(here.ask(Place::Calendar), Access::NotAsked); }};
    ASSERT_TRUE(clock.await_waiting(1));
    ASSERT_EQ(events->question.pending.size(), 1u);
    events->question.pending.front()(true);
    asking.join();
}

TEST_F(RecordStoresOnThisMac, AStoreThatDropsTheQuestionEndsTheWaitAtOnce) {
    photos->question.answer.reset();
    std::jthread asking{[&] { EXPECT_EQ(here.ask(Place::Photos), Access::NotAsked); }};
    ASSERT_TRUE(clock.await_waiting(1));
    photos->question.pending.clear();
    asking.join();
}

TEST_F(RecordStoresOnThisMac, AQuestionNeverAnsweredGivesTheConsentAnswerAfterThreeMinutes) {
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", Config{}};
    const base::Instant start = clock.now();
    Json answer;
    std::jthread act{[&] {
        answer =
            act_on(here, computer, {Place::Calendar, Class::read},
                   {{"name", "CalendarRead"}, {"arguments", {{"verb", "List"}, {"address", "calendar:"}}}});
    }};
    ASSERT_TRUE(clock.await_waiting(1));
    EXPECT_EQ(clock.next_deadline(), start + 180s);
    clock.advance(180s);
    act.join();

    EXPECT_EQ(
        base::json::compact(answer).value(),
        R"({"success":false,"receipt":"Nothing was done: macOS is asking them whether wenlox may use )"
        R"(their calendars. Ask them to press Allow on macOS's question — it can be behind other windows — )"
        R"(then ask again.","record":{"act":"refused","subject":"Calendar","changed":false,)"
        R"("reason":"consent"}})");
    // The member answers at last: the channel is spent, and nothing more happens.
    ASSERT_EQ(events->question.pending.size(), 1u);
    events->question.pending.front()(true);
    events->question.pending.front()(true);
    EXPECT_EQ(events->question.asked, 1);
}

TEST_F(RecordStoresOnThisMac, TheFirstContactsAnswerEndsTheWaitAndASecondIsDropped) {
    contacts->question.answer.reset();
    std::jthread asking{[&] { EXPECT_EQ(here.ask(Place::Contacts), Access::Full); }};
    ASSERT_TRUE(clock.await_waiting(1));
    ASSERT_EQ(contacts->question.pending.size(), 1u);
    contacts->now = 3;
    contacts->question.pending.front()(true);
    asking.join();
    // Nobody waits any more: the second completion finds the channel spent.
    contacts->question.pending.front()(false);
    EXPECT_EQ(contacts->question.asked, 1);
    EXPECT_EQ(here.access(Place::Contacts), Access::Full);
}

TEST_F(RecordStoresOnThisMac, NowIsTheWallClockOfTheLocalZone) {
    test_support::LocalZone zone{"Asia/Tokyo"};
    clock.set_wall(std::chrono::sys_days{std::chrono::year{2026} / 11 / 18} + 1h + 30min + 59s);
    EXPECT_EQ(here.now(), (Civil{2026, 11, 18, 10, 30, false}));
}

// Without the records module beside it (as beside this test), and with no app to script.
TEST(OnThisBuild, TheStoresAreClosedAndTheScriptsCannotStart) {
    ThisMac here;
    for (const Place kind : {Place::Calendar, Place::Reminders, Place::Contacts, Place::Photos})
        EXPECT_EQ(here.access(kind), Access::Denied) << place::app(kind);
    EXPECT_EQ(here.ask(Place::Photos), Access::Denied);

    for (const Place kind : {Place::Notes, Place::Mail}) {
        EXPECT_EQ(here.shelves(kind).error(),
                  "Could not reach the app: this computer does not have the program");
        EXPECT_EQ(here.remove(kind, Item{.id = "1"}).error(),
                  "Could not reach the app: this computer does not have the program");
    }
    // Past the permission, the calendar store answers in its own words.
    EXPECT_EQ(here.item(Place::Calendar, "Work", "E1", std::nullopt).error(),
              "This computer has no calendar store.");
    EXPECT_EQ(here.items(Place::Reminders, std::nullopt, std::nullopt, "", 10).error(),
              "This computer has no calendar store.");
    // And so do the contact store and the photo library; a person or photo they cannot find is none.
    EXPECT_EQ(here.shelves(Place::Contacts).error(), "This computer has no contact store.");
    EXPECT_EQ(here.shelves(Place::Photos).error(), "This computer has no photo library.");
    EXPECT_EQ(here.item(Place::Contacts, "", "C1", std::nullopt).value(), std::nullopt);
    EXPECT_EQ(here.picture(Item{.id = "P1"}, "/tmp/x").error(), "That photo is not in Photos any more.");
}

}  // namespace
}  // namespace computer::records::mac

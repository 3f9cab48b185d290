// This build's calendar store where the records module is not beside the program (as beside this test):
// closed to the member's question, and past it a store that cannot be opened. The store itself is tested
// against the desktop's shared store in records/event_store_desktop_test.cpp.
#include "mac/event_store.hpp"

#include <gtest/gtest.h>

namespace mac {
namespace {

TEST(CalendarStoreWithoutItsModule, EveryCallAnswersThatThereIsNoStoreAndNothingIsWritten) {
    const auto store = built_in<EventStore>();
    const std::string missing = "This computer has no calendar store.";
    const std::unexpected<std::string> refused{missing};
    using Entity = EventStore::Entity;

    EXPECT_EQ(store->status(Entity::events), 2);
    EXPECT_EQ(store->status(Entity::reminders), 2);
    std::optional<bool> granted;
    store->request(Entity::events, [&](bool answer) { granted = answer; });
    EXPECT_EQ(granted, false);

    EXPECT_EQ(store->calendars(Entity::events), refused);
    EXPECT_EQ(store->calendar("W1"), refused);
    EXPECT_EQ(store->default_calendar(Entity::reminders), refused);
    EXPECT_EQ(store->events({EventStore::Calendar{.id = "W1"}}, base::WallTime{}, base::WallTime{}, {}),
              refused);
    EXPECT_EQ(store->item("E1"), refused);
    int called = 0;
    EXPECT_EQ(store->reminders({}, [&](auto) { ++called; }), refused);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(store->save(EventStore::Event{.title = "New"}, EventStore::Span::this_event), refused);
    EXPECT_EQ(store->remove(EventStore::Event{.id = "E1"}, EventStore::Span::future_events), refused);
    EXPECT_EQ(store->save(EventStore::Reminder{.title = "New"}), refused);
    EXPECT_EQ(store->remove(EventStore::Reminder{.id = "R1"}), refused);
}

}  // namespace
}  // namespace mac

// Contacts as this Mac answers it, over a contact store held in memory.
#include "computer/records/mac/contacts.hpp"

#include <gtest/gtest.h>

#include "computer/records/mac/this_mac.hpp"
#include "support/fake_record_stores.hpp"
#include "support/faked.hpp"

namespace computer::records::mac {
namespace {

using Contact = ContactStore::Contact;

class ContactsOnThisMac : public ::testing::Test {
protected:
    ContactsOnThisMac() {
        store->people = {
            {.id = "C1", .given = "Ada", .family = "Acme", .phones = {{.value = "5551234"}}},
            {.id = "C2",
             .given = "Bob",
             .family = "Stone",
             .organisation = "Acme Ltd",
             .emails = {{.value = "b@y"}}},
            {.id = "C3", .given = "Cy", .family = "Hill", .organisation = "ACME"},
            {.id = "C4", .given = "Di", .family = "Acme", .organisation = "Acme"},
        };
        store->groups_kept = {{.id = "G1", .name = "Club"}};
        store->members = {{"C2", "G1"}, {"C3", "G1"}};
    }

    std::vector<std::string> ids(const std::vector<Item>& items) {
        std::vector<std::string> found;
        for (const Item& item : items)
            found.push_back(item.id);
        return found;
    }

    test_support::Faked<::mac::ContactStore, test_support::FakeContactStore> store;
    ThisMac here;
};

TEST_F(ContactsOnThisMac, AQueryChoosesHowPeopleAreSearched) {
    using Ids = std::vector<std::string>;
    const Shelf club{.name = "Club", .id = "G1"};
    const struct {
        std::optional<Shelf> shelf;
        const char* query;
        std::size_t most;
        Ids found;
        std::vector<std::string> calls;
    } cases[] = {
        // A number: by phone, never by organisation.
        {std::nullopt, "555-1234", 10, {}, {"matching phone 555-1234"}},
        {std::nullopt, "b@y", 10, {"C2"}, {"matching email b@y"}},
        // A company's name: the people so named, then the people working there, none twice.
        {std::nullopt, "Acme", 10, {"C1", "C4", "C2", "C3"}, {"matching name Acme", "walk"}},
        {std::nullopt, "Acme", 3, {"C1", "C4", "C2"}, {"matching name Acme", "walk"}},
        {std::nullopt, "Acme", 2, {"C1", "C4"}, {"matching name Acme"}},
        // A group lists every member whatever the query.
        {club, "Zed", 10, {"C2", "C3"}, {"matching group G1"}},
        {std::nullopt, "", 10, {"C1", "C2", "C3", "C4"}, {"matching name "}},
    };
    for (const auto& c : cases) {
        store->calls.clear();
        const auto items = here.items(Place::Contacts, c.shelf, std::nullopt, c.query, c.most);
        ASSERT_TRUE(items) << c.query;
        EXPECT_EQ(ids(*items), c.found) << c.query << " " << c.most;
        EXPECT_EQ(store->calls, c.calls) << c.query << " " << c.most;
        for (const Item& item : *items)
            EXPECT_EQ(item.field("groups"), "") << item.id;
    }
}

TEST_F(ContactsOnThisMac, APersonReadAloneListsTheirGroups) {
    const auto read = here.item(Place::Contacts, "", "C2", std::nullopt).value();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->field("groups"), "Club");
    EXPECT_EQ(here.item(Place::Contacts, "", "C9", std::nullopt).value(), std::nullopt);
    EXPECT_EQ(here.shelves(Place::Contacts).value(), (std::vector<Shelf>{{.name = "Club", .id = "G1"}}));
}

TEST_F(ContactsOnThisMac, ChangesAreSavedAndReadBack) {
    const auto made = here.create(Place::Contacts, std::nullopt, {{"given", "Eve"}, {"email", "e@x (home)"}});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->title, "Eve");
    EXPECT_EQ(made->field("email"), "e@x (home)");

    const auto changed = here.change(Place::Contacts, Item{.id = "C3"}, {{"birthday", "--02-29"}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->field("birthday"), "--02-29");
    EXPECT_EQ(changed->field("groups"), "Club");

    EXPECT_EQ(here.put_in(Place::Contacts, Item{.id = "C1"}, Shelf{.name = "Club", .id = "G1"}).value(),
              std::nullopt);
    EXPECT_EQ(store->members.back(), (std::pair<std::string, std::string>{"C1", "G1"}));
    const auto group = here.make_shelf(Place::Contacts, "Choir").value();
    EXPECT_EQ(group, (Shelf{.name = "Choir", .id = "G2"}));
    EXPECT_TRUE(here.remove(Place::Contacts, Item{.id = "C4"}));
    EXPECT_FALSE(store->contact("C4"));
}

TEST_F(ContactsOnThisMac, WhatWentBetweenReadAndWriteIsRefusedAndNothingIsSaved) {
    const std::size_t people = store->people.size();
    store->calls.clear();
    EXPECT_EQ(here.change(Place::Contacts, Item{.id = "C9"}, {{"given", "X"}}).error(),
              "That person is not in Contacts any more.");
    EXPECT_EQ(here.remove(Place::Contacts, Item{.id = "C9"}).error(),
              "That person is not in Contacts any more.");
    EXPECT_EQ(here.put_in(Place::Contacts, Item{.id = "C9"}, Shelf{.id = "G1"}).error(),
              "That person is not in Contacts any more.");
    EXPECT_EQ(here.put_in(Place::Contacts, Item{.id = "C1"}, Shelf{.name = "Old", .id = "G9"}).error(),
              "That group is not in Contacts any more.");
    EXPECT_EQ(store->calls,
              (std::vector<std::string>{"contact C9", "contact C9", "contact C9", "contact C1", "groups"}));
    EXPECT_EQ(store->people.size(), people);

    store->refuse = "The store is read-only.";
    EXPECT_EQ(here.change(Place::Contacts, Item{.id = "C1"}, {{"given", "X"}}).error(),
              "The store is read-only.");
    EXPECT_EQ(here.make_shelf(Place::Contacts, "Choir").error(), "The store is read-only.");
    EXPECT_EQ(store->people[0].given, "Ada");
}

}  // namespace
}  // namespace computer::records::mac

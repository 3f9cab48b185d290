// This build's contact store over the desktop's shared store (Evolution Data Server), started on demand on
// the test's own session bus (tests/support/desktop-session); what each call wrote is read back by a second
// client of the store (tests/support/shared_store.hpp).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mac/contact_store.hpp"
#include "support/shared_store.hpp"

namespace mac {
namespace {

using Contact = ContactStore::Contact;
using Labelled = ContactStore::Labelled;
using By = ContactStore::Match::By;

const Contact kAda{
    .given = "Ada",
    .family = "Lovelace",
    .nickname = "Countess",
    .organisation = "Analytical Engines",
    .job_title = "Programmer",
    .emails = {{.value = "ada@example.com", .label = "_$!<Work>!$_"}, {.value = "ada@home.org"}},
    .phones = {{.value = "+44 20 7946 0018", .label = "_$!<Mobile>!$_"},
               {.value = "+44 20 7946 0999", .label = "my line"},
               {.value = "+44 20 7946 0555", .label = "iPhone"}},
    .birthday = DateParts{.month = 12, .day = 10}};

class DesktopContactStore : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = test_support::SharedStore::open();
        ASSERT_TRUE(opened) << opened.error();
        peer = std::move(*opened);
    }

    std::vector<std::string> named(const ContactStore::Match& match) {
        auto found = store->matching(match);
        EXPECT_TRUE(found) << found.error();
        std::vector<std::string> names;
        if (found)
            for (const Contact& person : *found)
                names.push_back(person.given + " " + person.family);
        return names;
    }

    std::string card_of(std::string_view words) {
        const auto cards = peer->cards_with(words);
        EXPECT_EQ(cards.size(), 1u) << words;
        return cards.empty() ? std::string{} : cards.front();
    }

    std::unique_ptr<test_support::SharedStore> peer;
    std::unique_ptr<ContactStore> store = built_in<ContactStore>();
};

TEST_F(DesktopContactStore, IsOpenWhileTheStoreAnswers) {
    EXPECT_EQ(store->status(), 3);
    std::optional<bool> granted;
    store->request([&](bool answer) { granted = answer; });
    EXPECT_EQ(granted, true);
    const auto groups = store->groups();
    ASSERT_TRUE(groups) << groups.error();
    EXPECT_TRUE(groups->empty());
}

TEST_F(DesktopContactStore, MakesAPersonWithTheirLabelsAndReadsThemBack) {
    const auto id = store->add(kAda);
    ASSERT_TRUE(id) << id.error();
    EXPECT_TRUE(id->starts_with(peer->book() + "/"));

    const std::string card = card_of("FN:Ada Lovelace");
    for (const std::string_view kept :
         {"N:Lovelace;Ada;;;", "NICKNAME:Countess", "ORG:Analytical Engines", "TITLE:Programmer",
          "EMAIL;TYPE=WORK:ada@example.com", "EMAIL:ada@home.org", "TYPE=CELL:+44 20 7946 0018",
          "TYPE=\"my line\":+44 20 7946 0999", "TYPE=CELL,IPHONE:+44 20 7946 0555", "BDAY:--1210",
          "X-EVOLUTION-FILE-AS:Lovelace\\, Ada"})
        EXPECT_NE(card.find(kept), std::string::npos) << kept << " in\n" << card;

    Contact expected = kAda;
    expected.id = *id;
    expected.full = "Ada Lovelace";
    EXPECT_EQ(store->contact(*id), expected);

    // A card laid by another client, with the vCard's own types and a postal address.
    const std::string other = peer->add_card(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Hopper;Grace;;;\r\nFN:Grace Hopper\r\n"
        "EMAIL;TYPE=HOME,INTERNET:grace@example.org\r\nTEL;TYPE=WORK,FAX:+1 212 555 0100\r\n"
        "TEL;TYPE=X-EVOLUTION-CALLBACK:+1 212 555 0199\r\nBDAY:1906-12-09\r\n"
        "ADR;TYPE=WORK:;;1 Navy Yard;Arlington;VA;22202;USA\r\nEND:VCARD\r\n");
    ASSERT_FALSE(other.empty());
    const auto grace = store->contact(peer->book() + "/" + other);
    ASSERT_TRUE(grace);
    EXPECT_EQ(grace->emails,
              (std::vector<Labelled>{{.value = "grace@example.org", .label = "_$!<Home>!$_"}}));
    EXPECT_EQ(grace->phones, (std::vector<Labelled>{{.value = "+1 212 555 0100", .label = "_$!<WorkFAX>!$_"},
                                                    {.value = "+1 212 555 0199", .label = "CALLBACK"}}));
    EXPECT_EQ(
        grace->addresses,
        (std::vector<Labelled>{{.value = "1 Navy Yard\nArlington VA 22202\nUSA", .label = "_$!<Work>!$_"}}));
    EXPECT_EQ(grace->birthday, (DateParts{.year = 1906, .month = 12, .day = 9}));
}

TEST_F(DesktopContactStore, ALabelWithALineBreakStaysWithinItsNumber) {
    const auto id = store->add(Contact{.given = "Eve",
                                       .emails = {{.value = "eve@example.com", .label = "club\rX-CR:1"}},
                                       .phones = {{.value = "+1 212 555 0100", .label = "desk\r\nX-LF:2"}}});
    ASSERT_TRUE(id) << id.error();
    const std::string card = card_of("FN:Eve");
    for (const std::string_view injected : {"\nX-CR", "\nX-LF"})
        EXPECT_EQ(card.find(injected), std::string::npos) << card;
    const auto eve = store->contact(*id);
    ASSERT_TRUE(eve);
    EXPECT_EQ(eve->emails, (std::vector<Labelled>{{.value = "eve@example.com", .label = "clubX-CR:1"}}));
    EXPECT_EQ(eve->phones, (std::vector<Labelled>{{.value = "+1 212 555 0100", .label = "deskX-LF:2"}}));
}

TEST_F(DesktopContactStore, FindsPeopleByEmailNumberAndName) {
    ASSERT_TRUE(store->add(kAda));
    ASSERT_TRUE(
        store->add({.given = "Grace", .family = "Hopper", .emails = {{.value = "grace@example.org"}}}));
    ASSERT_TRUE(store->add({.organisation = "Babbage & Co"}));
    ASSERT_TRUE(store->add_group("Club"));

    const struct {
        ContactStore::Match match;
        std::vector<std::string> found;
    } cases[] = {
        {{By::email, "ADA@example.com"}, {"Ada Lovelace"}},
        {{By::email, "ada@"}, {}},
        {{By::phone, "+442079460018"}, {"Ada Lovelace"}},
        {{By::phone, "+44 20 7946 0999"}, {"Ada Lovelace"}},
        {{By::phone, "+44 20 7946 0017"}, {}},
        {{By::name, "love"}, {"Ada Lovelace"}},
        {{By::name, "Countess"}, {"Ada Lovelace"}},
        {{By::name, "hopper"}, {"Grace Hopper"}},
        {{By::name, "nobody"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(named(c.match), c.found) << c.match.text;
    // No name: everybody, and never a group.
    auto everybody = named({By::name, ""});
    std::ranges::sort(everybody);
    EXPECT_EQ(everybody, (std::vector<std::string>{" ", "Ada Lovelace", "Grace Hopper"}));
    // The company is filed under its name, and has none of a person's.
    EXPECT_NE(card_of("FN:Babbage & Co").find("N:;;;;"), std::string::npos);

    std::vector<std::string> walked;
    ASSERT_TRUE(store->walk([&](const Contact& person) {
        walked.push_back(person.organisation);
        return walked.size() < 2;
    }));
    EXPECT_EQ(walked.size(), 2u);

    EXPECT_EQ(store->phone(" +44 20 7946 0018 "), "+44 20 7946 0018");
    EXPECT_EQ(store->phone("call me"), std::nullopt);
    EXPECT_EQ(store->phone(""), std::nullopt);
}

TEST_F(DesktopContactStore, ChangesAPersonAndKeepsWhatItWasNotToldOf) {
    // A note and a postal address, which this program never writes, and a shown name of the member's own.
    const std::string uid = peer->add_card(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Lady Lovelace\r\n"
        "EMAIL;TYPE=WORK:ada@example.com\r\nTEL;TYPE=CELL:+44 20 7946 0018\r\nNOTE:Met at the salon\r\n"
        "ADR;TYPE=HOME:;;12 St James's Square;London;;SW1Y 4JH;United Kingdom\r\nEND:VCARD\r\n");
    ASSERT_FALSE(uid.empty());
    const std::string id = peer->book() + "/" + uid;
    const auto read = store->contact(id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->full, "Lady Lovelace");
    Contact changed = *read;
    changed.nickname = "Countess";
    ASSERT_TRUE(store->update(changed));
    std::string card = card_of("NICKNAME:Countess");
    EXPECT_NE(card.find("FN:Lady Lovelace"), std::string::npos) << card;
    EXPECT_NE(card.find("NOTE:Met at the salon"), std::string::npos) << card;
    EXPECT_NE(card.find("ADR;TYPE=HOME:;;12 St James's Square;London;;SW1Y 4JH;United Kingdom"),
              std::string::npos)
        << card;

    changed.given = "Augusta Ada";
    changed.emails = {{.value = "countess@example.com", .label = "_$!<Other>!$_"},
                      {.value = "ada@club.example", .label = "chess club"}};
    changed.phones.clear();
    changed.birthday = DateParts{.year = 1815, .month = 12, .day = 10};
    ASSERT_TRUE(store->update(changed));
    changed.full = "Augusta Ada Lovelace";
    EXPECT_EQ(store->contact(id), changed);
    card = card_of("Augusta Ada");
    EXPECT_NE(card.find("N:Lovelace;Augusta Ada;;;"), std::string::npos) << card;
    // Renamed, they are shown and filed under their new name.
    EXPECT_NE(card.find("FN:Augusta Ada Lovelace"), std::string::npos) << card;
    EXPECT_NE(card.find("X-EVOLUTION-FILE-AS:Lovelace\\, Augusta Ada"), std::string::npos) << card;
    EXPECT_NE(card.find("EMAIL;TYPE=OTHER:countess@example.com"), std::string::npos) << card;
    EXPECT_NE(card.find("EMAIL;TYPE=\"chess club\":ada@club.example"), std::string::npos) << card;
    EXPECT_EQ(card.find("ada@example.com"), std::string::npos) << card;
    EXPECT_EQ(card.find("TEL"), std::string::npos) << card;
    EXPECT_NE(card.find("BDAY:1815-12-10"), std::string::npos) << card;
    EXPECT_NE(card.find("NOTE:Met at the salon"), std::string::npos) << card;

    changed.birthday.reset();
    ASSERT_TRUE(store->update(changed));
    EXPECT_EQ(card_of("Augusta Ada").find("BDAY"), std::string::npos);
}

TEST_F(DesktopContactStore, GroupsAreTheStoresContactListsAndARemovedPersonLeavesThem) {
    const auto ada = store->add(kAda);
    const auto grace = store->add({.given = "Grace", .family = "Hopper"});
    ASSERT_TRUE(ada && grace);
    const auto club = store->add_group("Club");
    ASSERT_TRUE(club) << club.error();
    EXPECT_EQ(store->groups().value(), (std::vector<ContactStore::Group>{{.id = *club, .name = "Club"}}));
    EXPECT_TRUE(named({By::group, *club}).empty());

    ASSERT_TRUE(store->add_member(*ada, *club));
    ASSERT_TRUE(store->add_member(*grace, *club));
    // Once is enough.
    ASSERT_TRUE(store->add_member(*ada, *club));
    EXPECT_EQ(named({By::group, *club}), (std::vector<std::string>{"Ada Lovelace", "Grace Hopper"}));
    const std::string list = card_of("X-EVOLUTION-LIST:TRUE");
    EXPECT_NE(list.find("FN:Club"), std::string::npos) << list;
    EXPECT_NE(list.find("X-EVOLUTION-DEST-EMAIL=\"ada@example.com\""), std::string::npos) << list;

    ASSERT_TRUE(store->remove(*ada));
    EXPECT_EQ(store->contact(*ada), std::nullopt);
    EXPECT_TRUE(peer->cards_with("FN:Ada Lovelace").empty());
    EXPECT_EQ(named({By::group, *club}), (std::vector<std::string>{"Grace Hopper"}));
    EXPECT_EQ(card_of("X-EVOLUTION-LIST:TRUE").find("ada@example.com"), std::string::npos);
}

TEST_F(DesktopContactStore, IdentifiersThatNameNothingFindNothingAndChangeNothing) {
    const auto ada = store->add(kAda);
    const auto club = store->add_group("Club");
    ASSERT_TRUE(ada && club);
    const auto before = peer->cards();
    for (const std::string& id :
         std::vector<std::string>{"", "Ada", peer->book() + "/nope", "no-book/x", *club}) {
        EXPECT_EQ(store->contact(id), std::nullopt) << id;
        EXPECT_FALSE(store->update({.id = id, .given = "X"})) << id;
        EXPECT_FALSE(store->remove(id)) << id;
        EXPECT_FALSE(store->add_member(id, *club)) << id;
        EXPECT_FALSE(store->add_member(*ada, id == *club ? *ada : id)) << id;
        EXPECT_TRUE(named({By::group, id == *club ? *ada : id}).empty()) << id;
    }
    EXPECT_EQ(peer->cards(), before);
}

}  // namespace
}  // namespace mac

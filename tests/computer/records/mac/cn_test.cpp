// People over a contact store held in memory: names, labels and labelled values, birthdays, and groups.
#include "computer/records/mac/cn.hpp"

#include <gtest/gtest.h>

#include "support/fake_record_stores.hpp"

namespace computer::records::mac {
namespace {

using Contact = ContactStore::Contact;
using Labelled = ContactStore::Labelled;

TEST(PersonName, LatinNamesTakeASpaceAndHangulNamesNone) {
    const struct {
        const char* given;
        const char* family;
        const char* name;
    } cases[] = {
        {"Ada", "Lovelace", "Ada Lovelace"},
        {"민준", "김", "김민준"},
        {"Ada", "", "Ada"},
        {"", "Lovelace", "Lovelace"},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(composed_name(c.given, c.family), c.name) << c.given << "/" << c.family;
}

TEST(ContactLabels, AreReadUnwrappedAndKeptAsTheStoreKnowsThem) {
    const std::pair<const char*, const char*> said[] = {
        {"_$!<Home>!$_", "home"}, {"_$!<Mobile>!$_", "mobile"}, {"Holiday Flat", "holiday flat"}, {"", ""}};
    for (const auto& [label, heard] : said)
        EXPECT_EQ(label_said(label), heard) << label;
    const std::pair<const char*, const char*> kept[] = {
        {"home", "_$!<Home>!$_"}, {" WORK ", "_$!<Work>!$_"},       {"iphone", "iPhone"},
        {"iPhone", "iPhone"},     {"Holiday Flat", "holiday flat"}, {"", ""}};
    for (const auto& [label, stored] : kept)
        EXPECT_EQ(label_kept(label), stored) << label;
}

TEST(ContactLabels, ValuesAreSplitAtCommasAndSemicolonsWithTheirLabels) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(values("a@x (work), b@y"), (Pairs{{"a@x", "work"}, {"b@y", ""}}));
    EXPECT_EQ(values(" 555 1234 (mobile));; ; x (y) z "), (Pairs{{"555 1234", "mobile"}, {"x (y) z", ""}}));
    EXPECT_EQ(values("a@x ()"), (Pairs{{"a@x", ""}}));
    EXPECT_EQ(values("a@x ("), (Pairs{{"a@x (", ""}}));
    EXPECT_EQ(values(""), Pairs{});
}

class PeopleInTheStore : public ::testing::Test {
protected:
    test_support::FakeContactStore store;
    Cn cn{store};
};

TEST_F(PeopleInTheStore, APersonReadsAsTheirFieldsAndAnOrganisationAloneAsItsTitle) {
    const Contact ada{.id = "C1",
                      .given = "Ada",
                      .family = "Lovelace",
                      .job_title = "Analyst",
                      .emails = {{.value = "ada@x", .label = "_$!<Home>!$_"}, {.value = "a@y"}},
                      .phones = {{.value = "555", .label = "iPhone"}},
                      .addresses = {{.value = " 12 Rue X \n\n 75001 Paris \n", .label = "_$!<Work>!$_"}},
                      .birthday = ::mac::DateParts{.month = 4, .day = 2}};
    const Item item = cn.item(ada, false);
    EXPECT_EQ(item.title, "Ada Lovelace");
    EXPECT_EQ(item.fields, (Fields{{"name", "Ada Lovelace"},
                                   {"given", "Ada"},
                                   {"family", "Lovelace"},
                                   {"job title", "Analyst"},
                                   {"email", "ada@x (home); a@y"},
                                   {"phone", "555 (iphone)"},
                                   {"address", "12 Rue X, 75001 Paris (work)"},
                                   {"birthday", "--04-02"}}));

    const Item acme = cn.item({.id = "C2", .organisation = "Acme"}, false);
    EXPECT_EQ(acme.title, "Acme");
    EXPECT_EQ(acme.fields, (Fields{{"organisation", "Acme"}}));
}

TEST_F(PeopleInTheStore, ThePersonReadsUnderTheFullNameTheCardCarriesUntilTheirNamesChange) {
    const struct {
        Contact person;
        std::string name;
    } cases[] = {
        {{.given = "J\u00fcrgen", .family = "M\u00fcller", .full = "Dr. J\u00fcrgen M\u00fcller"},
         "Dr. J\u00fcrgen M\u00fcller"},
        {{.given = "Yuki", .family = "Tanaka", .full = "\u7530\u4e2d \u7531\u7d00"},
         "\u7530\u4e2d \u7531\u7d00"},
        {{.given = "Ada", .family = "Lovelace"}, "Ada Lovelace"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cn.item(c.person, false).title, c.name);
        EXPECT_EQ(cn.item(c.person, false).field("name"), c.name);
    }
    Contact renamed = cases[0].person;
    cn.set(renamed, {{"family", "Meier"}});
    EXPECT_EQ(cn.item(renamed, false).field("name"), "J\u00fcrgen Meier");
}

TEST_F(PeopleInTheStore, NumbersGivenAgainWithoutALabelKeepTheirLabels) {
    Contact person{
        .id = "C1",
        .phones = {{.value = "555 1234", .label = "_$!<Work>!$_"}, {.value = "555 9999", .label = "iPhone"}}};
    cn.set(person, {{"phone", "5551234; 555 9999 (home); 555 0000"}});
    EXPECT_EQ(person.phones, (std::vector<Labelled>{{.value = "5551234", .label = "_$!<Work>!$_"},
                                                    {.value = "555 9999", .label = "_$!<Home>!$_"},
                                                    {.value = "555 0000"}}));
}

TEST_F(PeopleInTheStore, WrittenValuesAreStoredWithTheirLabelsAndReadBack) {
    Contact person{.id = "C1", .emails = {{.value = "old@x"}}, .phones = {{.value = "1"}}};
    cn.set(person, {{"email", "a@x (work), b@y"},
                    {"phone", "555 1234 (iphone); none (Holiday)"},
                    {"given", "Ada"},
                    {"name", "ignored"}});
    EXPECT_EQ(person.emails,
              (std::vector<Labelled>{{.value = "a@x", .label = "_$!<Work>!$_"}, {.value = "b@y"}}));
    // "none" holds no digit: the store makes no number of it, and it is dropped.
    EXPECT_EQ(person.phones, (std::vector<Labelled>{{.value = "555 1234", .label = "iPhone"}}));
    EXPECT_EQ(person.given, "Ada");

    cn.set(person, {{"email", "c@z (Holiday Flat)"}});
    EXPECT_EQ(person.emails, (std::vector<Labelled>{{.value = "c@z", .label = "holiday flat"}}));
    EXPECT_EQ(cn.item(person, false).field("email"), "c@z (holiday flat)");

    cn.set(person, {{"email", ""}});
    EXPECT_TRUE(person.emails.empty());
}

TEST_F(PeopleInTheStore, BirthdaysAreStoredWithOrWithoutAYear) {
    const struct {
        const char* written;
        std::optional<::mac::DateParts> stored;
        const char* read;
    } cases[] = {
        {"--04-02", ::mac::DateParts{.month = 4, .day = 2}, "--04-02"},
        {"--02-29", ::mac::DateParts{.month = 2, .day = 29}, "--02-29"},
        {"1990-04-02", ::mac::DateParts{.year = 1990, .month = 4, .day = 2}, "1990-04-02"},
        {"--02-30", std::nullopt, ""},
        {"soon", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        Contact person{
            .id = "C1", .given = "Ada", .birthday = ::mac::DateParts{.year = 1980, .month = 1, .day = 1}};
        cn.set(person, {{"birthday", c.written}});
        EXPECT_EQ(person.birthday, c.stored) << c.written;
        EXPECT_EQ(cn.item(person, false).field("birthday"), c.read) << c.written;
    }
}

TEST_F(PeopleInTheStore, GroupsAreFoundOnlyWhenAskedOneFetchEach) {
    store.people = {{.id = "C1", .given = "Ada"}};
    store.groups_kept = {
        {.id = "G1", .name = "Family"}, {.id = "G2", .name = "Club"}, {.id = "G3", .name = "Work"}};
    store.members = {{"C1", "G1"}, {"C1", "G3"}};

    EXPECT_EQ(cn.item(store.people[0], false).field("groups"), "");
    EXPECT_TRUE(store.calls.empty());
    EXPECT_EQ(cn.item(store.people[0], true).field("groups"), "Family; Work");
    EXPECT_EQ(store.calls, (std::vector<std::string>{"groups", "matching group G1", "matching group G2",
                                                     "matching group G3"}));
    EXPECT_EQ(cn.group("G2").value(), (ContactStore::Group{.id = "G2", .name = "Club"}));
    EXPECT_EQ(cn.group("G9").value(), std::nullopt);
}

}  // namespace
}  // namespace computer::records::mac

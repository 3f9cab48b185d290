#include "computer/records/mac/named.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace computer::records::mac {
namespace {

std::vector<std::string> names(const std::vector<Shelf>& shelves) {
    std::vector<std::string> out;
    for (const Shelf& shelf : shelves)
        out.push_back(shelf.name);
    return out;
}

TEST(Named, GivesSharedNamesTheirAccount) {
    const struct {
        std::vector<Shelf> shelves;
        std::vector<std::string> named;
    } cases[] = {
        {{{.name = "Home", .about = "iCloud"}, {.name = "home", .about = "On My Mac"}},
         {"Home (iCloud)", "home (On My Mac)"}},
        {{{.name = "Work", .about = "iCloud"}, {.name = "Work"}, {.name = "Work", .about = "Exchange"}},
         {"Work (iCloud)", "Work", "Work (Exchange)"}},
        {{{.name = "Work", .about = "iCloud"}, {.name = "Home", .about = "iCloud"}}, {"Work", "Home"}},
        // Full Unicode lower-casing: Ä and ä are one name.
        {{{.name = "Ärzte", .about = "a"}, {.name = "ärzte", .about = "b"}}, {"Ärzte (a)", "ärzte (b)"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const auto named_shelves = named(c.shelves);
        EXPECT_EQ(names(named_shelves), c.named);
        ASSERT_EQ(named_shelves.size(), c.shelves.size());
        for (std::size_t i = 0; i < c.shelves.size(); ++i)
            EXPECT_EQ(named_shelves[i].about, c.shelves[i].about);
    }
}

TEST(Has, FindsTheNeedleInAnyLetterCase) {
    const struct {
        std::string text, needle;
        bool found;
    } cases[] = {
        {"anything", "", true},
        {"", "", true},
        {"team meeting", "MEET", true},
        {"Team Meeting", "meeting", true},
        {"Straße", "STRASSE", false},
        {"ÜBERSICHT", "über", true},
        {"Zoë", "ZOË", true},
        {"meeting", "meetings", false},
        {"", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(has(c.text, c.needle), c.found) << c.text << " / " << c.needle;
}

}  // namespace
}  // namespace computer::records::mac

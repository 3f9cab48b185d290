// A member's home with ~/Documents granted, the settings beside it, and records of every kind in a
// `FakeRecords`: where the tests of changing records, composing mail and the record files work.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/computer.hpp"
#include "computer/records/read.hpp"
#include "support/fake_records.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

class RecordsHome : public ::testing::Test, protected GrantedHome {
protected:
    using Place = computer::records::Place;

    RecordsHome() : GrantedHome({"Documents"}) {
        records.shelves_in(Place::Calendar) = {{.name = "Work", .id = "c1"},
                                               {.name = "Holidays", .id = "c2", .writable = false}};
        records.items_in(Place::Calendar) = {
            {.id = "E1",
             .title = "Standup",
             .shelf = "Work",
             .fields = {{"title", "Standup"},
                        {"starts", "2026-11-18 10:00"},
                        {"ends", "2026-11-18 10:15"},
                        {"repeats", "every day"}}},
            {.id = "E2",
             .title = "Review",
             .shelf = "Work",
             .fields = {{"title", "Review"}, {"starts", "2026-11-18 10:00"}, {"ends", "2026-11-18 11:30"}},
             .invited = 2},
        };
        records.shelves_in(Place::Reminders) = {{.name = "Home", .id = "r1"}};
        records.items_in(Place::Reminders) = {{.id = "R1", .title = "Milk", .shelf = "Home"}};
        records.shelves_in(Place::Contacts) = {{.name = "Friends", .id = "g1"}};
        records.items_in(Place::Contacts) = {{.id = "P1", .title = "Ana Lima"}};
        records.shelves_in(Place::Notes) = {{.name = "Notes", .id = "f1"}, {.name = "Work", .id = "f2"}};
        records.items_in(Place::Notes) = {{.id = "N1", .title = "Plans", .shelf = "Work"}};
        records.items_in(Place::Photos) = {{.id = "X1", .title = "IMG_0001.JPG"}};
        records.shelves_in(Place::Mail) = {{.name = "Inbox"}, {.name = "Work/Inbox"}, {.name = "Archive"}};
        records.items_in(Place::Mail) = {{.id = "M9", .title = "Invoice", .shelf = "Work/Inbox"}};
    }

    // A file in the member's home, with its folders.
    std::filesystem::path file(std::string_view name, std::string_view bytes = "x") const {
        return write_file(home_ / name, bytes);
    }

    // The answer's JSON, after checking that it is one.
    static base::Json answer(const computer::records::Answer& got) {
        EXPECT_TRUE(got.has_value()) << (got ? "" : got.error());
        return got.value_or(base::Json());
    }
    // A refusal's text without its frame, after checking its reason code.
    static std::string refusal(const computer::records::Answer& got, std::string_view code = "no_means") {
        EXPECT_FALSE(got.has_value()) << (got ? got->dump() : "");
        if (got) return {};
        const auto plain = computer::acts::plain(got.error());
        EXPECT_EQ(plain.code.value_or(""), code) << plain.text;
        return plain.text;
    }
    static std::string text(const base::Json& json) { return base::json::compact(json).value(); }

    // Whether the fake was asked to change anything (reading is not changing).
    bool changed_anything() const {
        constexpr std::string_view kChanges[] = {"create ",   "change ",     "put_in ", "remove ",
                                                 "put_back ", "make_shelf ", "import ", "export ",
                                                 "compose ",  "attachments "};
        return std::ranges::any_of(records.calls, [&](const std::string& call) {
            return std::ranges::any_of(kChanges,
                                       [&](std::string_view change) { return call.starts_with(change); });
        });
    }

    FakeRecords records;
};

}  // namespace test_support

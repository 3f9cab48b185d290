#include "computer/records/doors.hpp"

#include <gtest/gtest.h>

#include <string>

#include "computer/core/computer.hpp"
#include "support/fake_records.hpp"
#include "support/stand_ins.hpp"

namespace computer::records {
namespace {

using base::Json;

class Doors : public ::testing::Test {
protected:
    Json act(Door door, Json arguments = Json::object()) {
        return act_on(records, computer, door, {{"arguments", std::move(arguments)}});
    }
    static std::string text(const Json& answer) { return base::json::compact(answer).value(); }

    test_support::FakeRecords records;
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", Config{}};
};

TEST_F(Doors, EachPermissionGivesItsAnswer) {
    // In this build's words, which say what this computer lacks.
    const auto permission = [](std::string_view lacking, std::string_view code) {
        return R"({"success":false,"receipt":"Nothing was done: this needs )" + std::string(lacking) +
               R"( — tell them so in one line.","record":{"act":"refused","subject":"",)"
               R"("changed":false,"reason":")" +
               std::string(code) + R"("}})";
    };
    const std::string calendars =
        "the desktop's calendar store (Evolution Data Server), which does not answer on this computer";
    const std::string reminders =
        "the desktop's task lists (Evolution Data Server), which do not answer on this computer";
    const std::string contacts =
        "the desktop's contact store (Evolution Data Server), which does not answer on this computer";
    const std::string photos = "a photo library wenlox may use, which this computer does not have";
    const struct {
        Door door;
        Access access;
        std::string answer;
    } cases[] = {
        {{Place::Calendar, Class::read}, Access::Denied, permission(calendars, "calendars")},
        {{Place::Calendar, Class::change}, Access::WriteOnly, permission(calendars, "calendars")},
        {{Place::Reminders, Class::erase}, Access::Denied, permission(reminders, "reminders")},
        {{Place::Contacts, Class::read}, Access::Denied, permission(contacts, "contacts")},
        {{Place::Photos, Class::see}, Access::WriteOnly, permission(photos, "photos")},
        {{Place::Notes, Class::read},
         Access::Denied,
         R"({"success":false,"receipt":"Nothing was done: they said no when macOS asked whether wenlox may use )"
         R"(their notes; it is theirs to change, in System Settings › Privacy & Security › Automation › )"
         R"(wenlox.","record":{"act":"refused","subject":"","changed":false,"reason":"declined"}})"},
        {{Place::Mail, Class::send},
         Access::WriteOnly,
         R"({"success":false,"receipt":"Nothing was done: macOS lets wenlox only add to their mail, never read )"
         R"(them; full access is theirs to give, in System Settings › Privacy & Security › Automation › )"
         R"(wenlox.","record":{"act":"refused","subject":"","changed":false,"reason":"declined"}})"},
        {{Place::Contacts, Class::erase},
         Access::Restricted,
         R"({"success":false,"receipt":"Nothing was done: this Mac does not let wenlox use their contacts (a )"
         R"(profile or Screen Time restricts it), and that is not theirs to change in wenlox. Tell them that in )"
         R"(one line.","record":{"act":"refused","subject":"","changed":false,"reason":"never"}})"},
        {{Place::Photos, Class::read},
         Access::NotAsked,
         R"({"success":false,"receipt":"Nothing was done: macOS is asking them whether wenlox may use their )"
         R"(photos. Ask them to press Allow on macOS's question — it can be behind other windows — then ask )"
         R"(again.","record":{"act":"refused","subject":"Photos","changed":false,"reason":"consent"}})"},
    };
    for (const auto& c : cases) {
        const Place kind = c.door.kind;
        records.let(kind, c.access);
        records.calls.clear();
        EXPECT_EQ(text(act(c.door, {{"verb", "List"}, {"address", std::string(place::prefix(kind))}})),
                  c.answer)
            << place::app(kind);
        // Nothing but the permission was looked at.
        const std::string app{place::app(kind)};
        const std::vector<std::string> looked = c.access == Access::NotAsked
                                                    ? std::vector<std::string>{"access " + app, "ask " + app}
                                                    : std::vector<std::string>{"access " + app};
        EXPECT_EQ(records.calls, looked) << place::app(kind);
    }
}

TEST_F(Doors, AsksOnlyWhileTheSystemHasNotAsked) {
    const struct {
        Access now, after;
        bool reads;
    } cases[] = {
        {Access::NotAsked, Access::Full, true},
        {Access::NotAsked, Access::Denied, false},
        {Access::Full, Access::Denied, true},
        {Access::Limited, Access::Denied, true},
    };
    records.shelves_in(Place::Reminders) = {Shelf{.name = "Home"}};
    for (const auto& c : cases) {
        records.access_now[1] = c.now;
        records.asked[1] = c.after;
        records.calls.clear();
        const Json answer = act({Place::Reminders, Class::read}, {{"address", "reminders:"}});
        EXPECT_EQ(answer["success"], c.reads);
        const bool asked = std::ranges::count(records.calls, "ask Reminders") == 1;
        EXPECT_EQ(asked, c.now == Access::NotAsked);
    }
}

TEST_F(Doors, ChangingAndSendingReachTheirSideOfTheFront) {
    base::Replaced<Answer(Records&, Computer&, Place, std::string_view, std::string_view, const Json&)>
        changing{change,
                 [](Records&, Computer&, Place kind, std::string_view verb, std::string_view address,
                    const Json&) -> Answer {
                     return std::unexpected(fmt::format("{} {} {}", place::app(kind), verb, address));
                 }};
    base::Replaced<Answer(Records&, Computer&, std::string_view, const Json&, bool)> sending{
        compose,
        [](Records&, Computer&, std::string_view address, const Json& arguments, bool send) -> Answer {
            return std::unexpected(
                fmt::format("{} {} {}", address, base::json::text_at(arguments, "content"), send));
        }};
    EXPECT_EQ(act({Place::Notes, Class::change}, {{"verb", "Move"}, {"address", "notes:A/1"}})["receipt"],
              "Notes Move notes:A/1");
    EXPECT_EQ(act({Place::Mail, Class::send},
                  {{"address", "mail:Outbox"}, {"content", "to: a@example.com"}})["receipt"],
              "mail:Outbox to: a@example.com true");
}

}  // namespace
}  // namespace computer::records
